#pragma once

#include "data/models/catalogue.h"
#include "data/models/parties.h"
#include "data/models/purchase.h"
#include "data/models/sale.h"
#include "data/models/stock_batch.h"
#include "screens/app_shell_fixture.h"
#include "screens/sync/sync_screen_fixture.h"
#include "support/cloud_support.h"
#include "support/fake_files.h"
#include "ui/components/z_stepper.h"

#include <QList>
#include <QString>
#include <functional>

// The shop every sheet, prompt and dialog of the app opens over: the owner's pages with the
// app's routes, the cloud, the product library, the online pages and WhatsApp all served
// by the in-process stand-in, files picked by the test; records made on demand.
class CategoryList;

class SheetsTest : public SyncPagesTest {
public:
    // One thing a person can open: what it is, the source file that opens it, a text its
    // overlay shows once it is open, and how to open it over this shop (the way a user
    // does, or through the public function a screen calls).
    struct Opener {
        QString name;
        QString site;   // under src/, e.g. "screens/customers/customer_detail_screen.cpp"
        QString shows;  // a text of the open sheet or dialog (its title, as a rule)
        std::function<void(SheetsTest&)> open;
    };
    // Every sheet and prompt (sheets()) and every confirm dialog (dialogs()) the app opens.
    static const QList<Opener>& sheets();
    static const QList<Opener>& dialogs();

protected:
    void SetUp() override;
    void TearDown() override;

    // The window's width for what the opener shows.
    int shownWidth = 420;

    // A plain main page in a window of shownWidth; gives the page to open things over.
    QWidget* main();
    // `page` pushed over the main page at shownWidth.
    template <class P>
    P* screen(P* page) {
        return push(page, shownWidth);
    }

    // A record's page (a bill, a return, a purchase) pushed at shownWidth, once it shows
    // the record rather than its `loading` title.
    template <class P>
    P* record(P* page, const QString& loading) {
        screen(page);
        eventually([&] { return page->page() && page->page()->spec().title != loading; });
        return page;
    }

    // Records, each made once per case.
    template <class F>
    auto onDb(F&& fn) {
        auto done = awaitFuture(container->database().run(std::forward<F>(fn)));
        container->database().deliverWrites();
        return done;
    }
    Customer customer();            // "Anu Thomas", owing 500
    Supplier supplier();            // "Fresh Farms", owed 1,200
    Product product();              // "Tea", ₹40, 20 in stock, with a barcode
    Product variantBase();          // "Shirt" with sizes S and M
    Category category();            // "Snacks"
    Sale bill();                    // a bill of Tea to Anu, part paid
    Purchase purchase();            // 40 Tea from Fresh Farms on credit
    BatchLeft expiryBatch();        // "Milk", 12 packets expiring in 5 days
    QString staffId();              // "Ravi", a staff login
    SaleReturn saleReturn();        // 1 Tea back from the bill, cash refund
    std::pair<SaleReturn, Sale> exchange();  // 1 Tea exchanged for 1 Tea on a new bill
    PurchaseReturn purchaseReturn(); // 2 Tea back to Fresh Farms
    // Sync on through the cloud for this computer ("Counter 1"), the controller loaded.
    void syncOn();
    // Signed in to the cloud, where another device started the shop with its data.
    void joinedShop();
    // Signed in to the cloud, where another device's record waits without its upload.
    void plantDevice();
    // Sync on, with another device's log damaged and set aside; gives that device's id.
    QString damagedLog();
    // The category manager open over "Snacks", once its list shows it.
    CategoryList* categoryManager();
    // A network printer for bills.
    void setPrinter();
    // The service offers the optional update 2.4.0.
    void offerUpdate();
    // The main screen's platform and background work, under the test's hand.
    void shell();

    // Waits for the open sheet's row, option or button of that title and clicks it.
    bool choose(const QString& title);
    // Waits for the row, option or button of that title shown under `root` and clicks it.
    bool click(QWidget* root, const QString& title);
    // Picks the product named `name` in the open product picker, as a person types it.
    bool pickProduct(const QString& name);
    // Clicks the value of a stepper, which asks for a figure.
    void tapValue(ZStepper* stepper);
    // The first shown widget of type W under `root` (waited for), or null.
    template <class W>
    W* waitFor(const QWidget* root, const QString& name = {}) {
        W* found = nullptr;
        eventually([&] {
            for (W* w : root->findChildren<W*>(name))
                if (w->isVisible()) {
                    found = w;
                    return true;
                }
            return false;
        });
        return found;
    }

    FakeFilePicker files;
    std::optional<Customer> m_customer;
    std::optional<Supplier> m_supplier;
    std::optional<Product> m_product;
    std::optional<Product> m_variantBase;
    std::optional<Category> m_category;
    std::optional<Sale> m_bill;
    std::optional<Purchase> m_purchase;
    std::optional<BatchLeft> m_batch;
    QString m_staffId;
    std::unique_ptr<CloudDevice> m_other;
    FakeShellPlatform m_platform;
    // What an opener keeps alive while its sheet is open.
    std::shared_ptr<void> kept;
};
