/*
 * Gives checkout tests a temporary shop with its own provider container, a window holding the
 * payment page, and helpers that type, click and read what is shown. A test sets up cart,
 * customers and settings, calls openCheckout(), drives the page by widget names, and reads the
 * outcome from the screen or by SQL from the shop's database. Sharing and bill sending go to
 * recorders kept in the fixture; the container points back at them, so the shop has to be
 * destroyed before they are. Saves and page changes finish on the event loop, which is why several
 * helpers turn it or wait before they answer.
 */
#pragma once

#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "data/db/executor.h"
#include "data/models/printer_settings.h"
#include "net/storage_service.h"
#include "output/print_service.h"
#include "platform/print_dialog.h"
#include "platform/system_appearance.h"
#include "printing/receipt_builder.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "screens/checkout/checkout_routes.h"
#include "screens/checkout/checkout_screen.h"
#include "screens/checkout/sale_complete_screen.h"
#include "screens/checkout/sale_share.h"
#include "screens/common/screen_routes.h"
#include "settings/settings_controller.h"
#include "support/await.h"
#include "support/screenshots.h"
#include "support/temp_shop.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_field.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "ui/layout/z_page.h"
#include "utils/futures.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// Sending recorded instead of shared.
class RecordingSaleShare : public SaleShare {
public:
    // One entry per call, the way of sending followed by the bill number, for example "pdf
    // INV-0001", so a test can tell which way was taken and for which bill.
    QStringList sent;
    QFuture<void> whatsappPdf(QWidget*, const ReceiptData& r) override {
        sent << QStringLiteral("pdf ") + r.sale.billNo;
        return readyFuture();
    }
    QFuture<void> moreOptions(QWidget*, const ReceiptData& r) override {
        sent << QStringLiteral("more ") + r.sale.billNo;
        return readyFuture();
    }
};

// A print dialog that answers as told: printed, or cancelled.
class AnsweringPrintDialog : public PrintDialog {
public:
    bool answer = false;
    // Goes up before the answer is given, so a dialog that was cancelled counts too.
    int shown = 0;
    QFuture<bool> print(const QByteArray&, const QString&) override {
        ++shown;
        return readyFuture(answer);
    }
};

// A real shop in a temporary folder; the payment page opens over a stand-in of the
// new-sale page in a navigator window, as the counter opens it.
class CheckoutUi : public ::testing::Test {
protected:
    void SetUp() override {
        SystemAppearance::setAnimationsOffOverride(true);
        ZTheme::install();
        ZTheme::instance()->apply(ZColors::tealLight(), false);
        shop = std::make_unique<TempShop>();
        // The provider wants a shared_ptr, but the object is a member of the fixture. The empty
        // deleter leaves it alone when the container lets go; the default one would delete memory
        // that was never allocated by itself.
        container().overrideProvider<SaleShare>(saleShareProvider, [this](ProviderContainer&) {
            return std::shared_ptr<SaleShare>(&share, [](SaleShare*) {});
        });
        addCheckoutRoutes(container().read(screenRoutesProvider));
        cart().setBillSender([this](const Sale& s) { whatsapp << s; });
        // With both switches off, a click on Complete saves without a sheet in between and totals
        // keep their paise. A test that is about the sheet or the round-off turns them on for
        // itself.
        settings([](AppSettings& s) {
            s.profile.businessName = QStringLiteral("Anand Stores");
            s.confirmBeforeSave = false;
            s.roundOffTotals = false;
        });
        printer([](PrinterSettings& p) { p.printMode = PrintMode::manual; });
    }
    // The window goes first, as its pages work on the shop's container, then the shop, while share
    // and whatsapp are still alive. The theme and the animation override belong to the whole
    // process, so they are put back for the next test.
    void TearDown() override {
        navigator.reset();
        shop.reset();
        ZTheme::instance()->apply(ZColors::tealLight(), false);
        SystemAppearance::setAnimationsOffOverride(std::nullopt);
    }

    ProviderContainer& container() { return shop->container(); }
    CartController& cart() { return container().read(cartProvider); }
    // The callback changes a copy of the current settings, so what it does not touch keeps its
    // value. The update is awaited: the next line of the test already runs under the new settings.
    void settings(const std::function<void(AppSettings&)>& change) {
        awaitFuture(container().read(settingsProvider).update([&](const AppSettings& s) {
            AppSettings next = s;
            change(next);
            return next;
        }));
    }
    void printer(const std::function<void(PrinterSettings&)>& change) {
        PrinterSettings p = container().read(printerSettingsProvider).state();
        change(p);
        container().read(printerSettingsProvider).save(p);
    }

    // Builds the Product by hand from the values it inserted, without reading the row back. A
    // further column that the cart needs has to be set in both places.
    Product product(const QString& name, double price, const QString& barcode = {}, double stock = 50) {
        const QString at = QStringLiteral("2025-01-05T09:05:00.000");
        const qint64 id = shop->sync([&](Executor& ex) {
            // An empty barcode is passed as no value and not as an empty text, and the Product
            // below leaves its barcode unset to match.
            return ex.insert(QStringLiteral("products"), Row{{"name", name},
                                                             {"price", price},
                                                             {"barcode", barcode.isEmpty() ? std::optional<QString>() : std::optional<QString>(barcode)},
                                                             {"stock_qty", stock},
                                                             {"track_stock", true},
                                                             {"created_at", at},
                                                             {"updated_at", at}});
        });
        Product p;
        p.id = id;
        p.name = name;
        p.price = price;
        p.stockQty = stock;
        p.trackStock = true;
        if (!barcode.isEmpty()) p.barcode = barcode;
        return p;
    }
    Customer customer(const QString& name = QStringLiteral("Kavya"), const QString& phone = QStringLiteral("9847012345")) {
        Customer c;
        c.name = name;
        c.phone = phone;
        c.createdAt = QDateTime(QDate(2025, 1, 5), QTime(9, 0));
        // The id of the new row goes on the customer returned, so a bill given this customer
        // refers to a stored one. Each call inserts another row, even for the same name and phone.
        c.id = shop->sync([&](Executor& ex) {
            return ex.insert(QStringLiteral("customers"),
                             Row{{"name", c.name}, {"phone", c.phone}, {"created_at", QStringLiteral("2025-01-05T09:00:00.000")}});
        });
        return c;
    }
    SqlValue scalar(const QString& sql) {
        return shop->sync([sql](Executor& ex) { return ex.scalar(sql); });
    }
    double real(const QString& sql) { return scalar(sql).toReal(); }
    QString text(const QString& sql) { return scalar(sql).toText(); }
    qint64 count(const QString& table) { return scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); }

    // The stand-in new-sale page at the root and the payment page pushed over it.
    CheckoutScreen* openCheckout(int width = 1400, int height = 900) {
        ZPageSpec rootSpec;
        rootSpec.title = QStringLiteral("New sale");
        auto* root = new ZPage(new QWidget, rootSpec);
        root->setObjectName(QStringLiteral("newSaleStandIn"));
        // May be called again within a test. The assignment destroys the window of the earlier
        // call, so widget pointers taken from it are dead from here on.
        navigator = std::make_unique<ZNavigator>(root);
        navigator->resize(width, height);
        navigator->show();
        navigator->activateWindow();  // the keys go to the active window
        EXPECT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
        QWidget* page = container().read(screenRoutesProvider).page(container(), QStringLiteral("CheckoutScreen"), QStringLiteral("Payment"));
        navigator->push(page);
        QCoreApplication::processEvents();
        // An edit's page reads what the bill was paid before its Complete takes a click.
        auto* complete = page->findChild<ZButton*>(QStringLiteral("completeButton"));
        EXPECT_TRUE(complete && spinUntil([complete] { return !complete->isLoading(); }));
        // Null if the route gave another kind of page; callers check before they use it.
        return qobject_cast<CheckoutScreen*>(page);
    }
    template <class W = QWidget>
    W* find(QWidget* root, const QString& name) {
        return root ? root->findChild<W*>(name) : nullptr;
    }
    // A widget of that name is shown on the page (replaced ones may linger hidden).
    static bool visible(QWidget* root, const QString& name) {
        // Lets a show or hide that is still queued take effect before the widgets are asked.
        QCoreApplication::processEvents();
        for (QWidget* w : root->findChildren<QWidget*>(name))
            if (w->isVisibleTo(root)) return true;
        return false;
    }
    ZTextField* field(const QString& name) { return find<ZTextField>(navigator->top(), name); }
    // Types at the cursor and clears nothing first, so a second call adds to the text. The ASSERT
    // leaves only this helper: after a missing field the test is marked failed but runs on.
    void type(const QString& fieldName, const QString& text) {
        ZTextField* f = field(fieldName);
        ASSERT_NE(f, nullptr) << fieldName.toStdString();
        f->lineEdit()->setFocus();
        QTest::keyClicks(f->lineEdit(), text);
    }
    void enter(const QString& fieldName) {
        ZTextField* f = field(fieldName);
        ASSERT_NE(f, nullptr);
        f->lineEdit()->setFocus();
        QTest::keyClick(f->lineEdit(), Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    static ZButton* buttonLabelled(QWidget* root, const QString& label) {
        QCoreApplication::processEvents();  // widgets added to a shown layout show on the next turn
        if (!root) return nullptr;
        for (ZButton* b : root->findChildren<ZButton*>())
            if (b->label() == label && b->isVisibleTo(root)) return b;
        return nullptr;
    }
    // False for null, so ASSERT_TRUE(click(find(...))) also catches a name that was not found. The
    // point is in the widget's own coordinates: a size of 100 by 40 gives (49, 19), because
    // QRect's last column and row are 99 and 39.
    static bool click(QWidget* w) {
        if (!w) return false;
        QTest::mouseClick(w, Qt::LeftButton, {}, QRect(QPoint(), w->size()).center());
        QCoreApplication::processEvents();
        return true;
    }
    QWidget* overlay() { return ZFeedback::topOverlay(navigator.get()); }
    // The overlay comes up on a later turn of the event loop, hence the wait. False means the
    // button did not show in time, or was gone again before the click.
    bool clickInOverlay(const QString& label) {
        if (!spinUntil([&] { return buttonLabelled(overlay(), label) != nullptr; })) return false;
        return click(buttonLabelled(overlay(), label));
    }
    QString overlayText() {
        QStringList texts;
        if (QWidget* o = overlay())
            for (ZText* t : o->findChildren<ZText*>()) texts << t->text();
        return texts.join(QLatin1Char('\n'));
    }
    QString toastText() {
        QWidget* toast = ZFeedback::currentToast(navigator.get());
        if (!toast) return {};
        auto* message = toast->findChild<ZText*>(QStringLiteral("zToastMessage"));
        return message ? message->text() : QString();
    }
    // A wait that runs out is not reported here; the cast then gives null, which the caller has to
    // check.
    SaleCompleteScreen* waitForComplete() {
        spinUntil([&] { return qobject_cast<SaleCompleteScreen*>(navigator->top()) != nullptr; });
        return qobject_cast<SaleCompleteScreen*>(navigator->top());
    }
    QString textOf(const QString& name) {
        auto* t = find<ZText>(navigator->top(), name);
        return t ? t->text() : QString();
    }

    // The page whole at a width, light or dark: <name>_<width>_<light|dark>.png.
    void screenshots(const QString& name, const QList<int>& widths = {420, 1400}) {
        for (const bool dark : {false, true}) {
            ZTheme::instance()->apply(dark ? ZColors::tealDark() : ZColors::tealLight(), false);
            for (const int width : widths) {
                navigator->resize(width, 900);
                QCoreApplication::processEvents();
                int height = 900;
                // A page that scrolls gets a window tall enough for its whole body, but at least
                // 900: a body of 1000 gives 58 + 1000 + 120 = 1178, one of 700 stays at 900. The
                // width is set beforehand because the body's height depends on it. With an overlay
                // up the height stays 900.
                if (auto* page = qobject_cast<ZPage*>(navigator->top()); page && page->scrollArea() && !overlay()) {
                    QWidget* body = page->scrollArea()->widget();
                    height = std::max(900, 58 + body->heightForWidth(page->scrollArea()->viewport()->width()) + 120);
                }
                navigator->resize(width, height);
                QTest::qWait(30);
                navigator->grab().save(
                    screenshotPath(QStringLiteral("%1_%2_%3.png").arg(name).arg(width).arg(dark ? "dark" : "light")));
            }
        }
        // Leaves the light theme and a 1400 by 900 window behind, whatever size the page was
        // opened at.
        ZTheme::instance()->apply(ZColors::tealLight(), false);
        navigator->resize(1400, 900);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<TempShop> shop;
    RecordingSaleShare share;
    QList<Sale> whatsapp;
    std::unique_ptr<ZNavigator> navigator;
};
