#include "../app_shell_fixture.h"
#include "../page_reading.h"

#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/purchase_repository.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "data/repositories/sales_seed.h"
#include "expenses/expense_repository.h"
#include "online/online_providers.h"
#include "online/online_shop_service.h"
#include "standin/routes_online.h"
#include "screens/app/app_screens.h"
#include "screens/billing/sale_screen.h"
#include "screens/bills/return_detail_screen.h"
#include "screens/bills/sale_detail_screen.h"
#include "screens/bills/sale_rows.h"
#include "screens/bills/sales_history_screen.h"
#include "screens/customers/customer_detail_screen.h"
#include "screens/expenses/expenses_screen.h"
#include "screens/gst/gst_reports_screen.h"
#include "screens/labels/labels_screen.h"
#include "screens/loyalty/loyalty_screen.h"
#include "screens/online/online_orders_screen.h"
#include "screens/online/qr_menu_screen.h"
#include "screens/products/deleted_products_screen.h"
#include "screens/purchases/purchase_detail_screen.h"
#include "screens/purchases/purchase_return_detail_screen.h"
#include "screens/purchases/purchases_screen.h"
#include "screens/purchases/supplier_detail_screen.h"
#include "screens/tables/tables_screen.h"
#include "support/await.h"
#include "support/drawn_text.h"
#include "tables/table_repository.h"
#include "theme/z_text_cuts.h"
#include "ui/components/z_state.h"
#include "utils/z_format.h"
#include "widgets/paged.h"

#include <QRegularExpression>

// Every page that lists money, drawn at 420, 1000 and 1400 px (and at 1100 and 1200, where
// the tables and the full menu come in) in the app's own frame (the bar or the rail beside
// its tabs), over a shop with large amounts and long names: no amount is cut or drawn past
// an edge anywhere, and no date or time that a row stands on is cut either.

namespace {

using namespace SalesSeed;

// An amount as ZFormat writes it (with its sign), or a compact one ("₹3.5L").
const QRegularExpression kAmount(QStringLiteral("[-+]?₹\\d[\\d,]*(\\.\\d+)?(K|L|Cr)?"));
// A text that is a date or a time and nothing else: "17 Dec · 6:03 PM", "Dec 17, 2025", "6:03 PM".
const QRegularExpression kDate(QStringLiteral(
    "^(\\d{1,2} [A-Z][a-z]{2}( · \\d{1,2}:\\d{2} [AP]M)?|[A-Z][a-z]{2} \\d{1,2}, \\d{4}( · \\d{1,2}:\\d{2} [AP]M)?|\\d{1,2}:\\d{2} [AP]M)$"));
// A full date inside a line ("INV-0006 · Dec 5, 2025 · 1 item"): when the row was.
const QRegularExpression kDateIn(QStringLiteral("[A-Z][a-z]{2} \\d{1,2}, \\d{4}"));

// Why a cut text must not have been cut ("" when it may be): an amount in it that does not
// show whole, or the whole text a date.
std::string faultOf(const ZTextCuts::Cut& cut) {
    // A clipped text runs past its edge, so there is no shortened version to compare with: any
    // amount in it, or a text that is just a date, counts as a fault.
    if (cut.clipped) {
        if (kDate.match(cut.text).hasMatch() || kAmount.match(cut.text).hasMatch()) return "drawn past the edge";
        return {};
    }
    if (kDate.match(cut.text).hasMatch()) return "a date is cut";
    // Each amount must be found whole in what was shown. A text "Rice · ₹1,234.50" shown as "Rice
    // · ₹1,2…" fails, because the pattern takes in the decimals and "₹1,234.50" is not in the
    // shown part; shown as "Ri… · ₹1,234.50" it would pass.
    for (auto it = kAmount.globalMatch(cut.text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!cut.shown.contains(m.captured())) return "the amount " + m.captured().toStdString() + " is cut";
    }
    // Here only the date has to survive: "INV-0006 · Dec 5, 2025 · 1 item" may lose its end, but
    // not a part of "Dec 5, 2025".
    for (auto it = kDateIn.globalMatch(cut.text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!cut.shown.contains(m.captured())) return "the date " + m.captured().toStdString() + " is cut";
    }
    return {};
}

// The parameter is the window's width in px. Each case gets its own freshly seeded shop, and the
// ids kept by seed let the tests open the detail pages directly.
class FiguresLook : public AppShellTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        // The base class goes first because the container and the platform used below come from
        // it. The clock is set before seeding and before a page is built, so that pages count 17
        // December 2025 as today.
        AppShellTest::SetUp();
        container->setClock([this] { return now; });
        platform.at = now;
        registerAppScreens(routes());
        update([](AppSettings& s) { s.profile.businessName = QStringLiteral("Sree Krishna Wholesale Provisions"); });
        seed();
    }

    int width() const { return GetParam(); }

    // Runs a database job, waits for its result, then delivers the write notices and handles
    // pending events, so listeners have heard of the change before the caller goes on. The result
    // is held in a variable, so the job must return something.
    template <class F>
    auto run(F&& fn) {
        auto out = awaitFuture(container->database().run(std::forward<F>(fn)));
        container->database().deliverWrites();
        QCoreApplication::processEvents();
        return out;
    }

    // A shop a wholesale dealer keeps: bills up to lakhs, dues, a cancelled bill, a return.
    void seed() {
        // The job runs while this function waits for it, so capturing this and filling the id
        // members from inside is fine.
        run([this](Executor& ex) {
            Customer long1;
            long1.name = QStringLiteral("Sreelakshmi Venkataraman Pillai");
            long1.phone = QStringLiteral("9876543210");
            Customer long2;
            long2.name = QStringLiteral("Mohammed Abdul Rahman Kunjumon");
            long2.phone = QStringLiteral("9447012345");
            sreelakshmi = CustomerRepository::save(ex, long1);
            // Saved with an opening balance of 987654.5, so this customer's page has a large sum
            // even apart from the bills.
            rahman = CustomerRepository::saveWithOpening(ex, long2, 987654.5);
            // Saves a bill with one line whose price is the whole amount. Leaving paid out passes
            // nullopt on to billDraft, while 0.0 is a real value and leaves the full amount
            // unpaid. The name is written into the bill as well as the customer's id.
            const auto billOf = [&](double amount, const char* at, std::optional<double> paid = std::nullopt,
                                    std::optional<qint64> customer = std::nullopt, const QString& name = {}) {
                Sale draft = billDraft({billLine(std::nullopt, QStringLiteral("Basmati rice 25 kg"), amount, 1)}, customer,
                                       paid, at);
                if (!name.isEmpty()) draft.customerName = name;
                return saveBill(ex, draft);
            };
            // Five bills fall on 17 December, the day of the fixed clock, and two on earlier days.
            // The Screenshots test counts rows, so adding a bill here changes what it must expect.
            billOf(118, "2025-12-17T12:58:00.000");
            billOf(1234567.89, "2025-12-17T10:08:00.000", std::nullopt, rahman, QStringLiteral("Mohammed Abdul Rahman Kunjumon"));
            billOf(123456, "2025-12-17T11:58:00.000", 0.0, sreelakshmi, QStringLiteral("Sreelakshmi Venkataraman Pillai"));
            const Sale cancelled = billOf(264, "2025-12-17T18:03:00.000");
            // Cancelled after it was saved, so it stays in the shop as a void bill. The
            // Screenshots test steps over it on the Bills tab.
            SalesRepository::voidSale(ex, *cancelled.id);
            const Sale returned = billOf(45678.9, "2025-12-17T20:28:00.000");
            // Takes back one unit of the bill's first line, index 0, refunded in cash; that is the
            // full quantity sold.
            saleReturn = *ReturnRepository::create(ex, returnDraft(returned.id, {backLine(0, 1)}, RefundMethod::cash, std::nullopt,
                                                     "2025-12-17T21:08:00.000"),
                                     plainSettings()).id;
            billOf(98765.4, "2025-12-05T10:08:00.000", 0.0, rahman, QStringLiteral("Mohammed Abdul Rahman Kunjumon"));
            bigBill = *billOf(9876543.21, "2025-12-16T22:08:00.000", 1234.5, rahman, QStringLiteral("Mohammed Abdul Rahman Kunjumon")).id;

            const QString stamp = QStringLiteral("2025-12-01T09:05:00.000");
            // The braced list needs tuples of one and the same type, which is why whole numbers
            // are written as 3.0 or 0.0 here. The last number is is_active: the saffron has 0, so
            // the shop also holds an inactive product with a large price and a long name.
            for (const auto& [name, price, stock, active] :
                 {std::tuple{"Aashirvaad Shudh Chakki Atta Whole Wheat Flour 10 kg", 123456.0, 1234.5, 1},
                  std::tuple{"Tea", 99999.99, 3.0, 1}, std::tuple{"Cardamom", 4567.0, 0.0, 1},
                  std::tuple{"Kashmiri Mongra Saffron Premium Grade A 5 g tin", 987654.32, 2.0, 0}})
                ex.insert(QStringLiteral("products"), Row{{"name", QString::fromUtf8(name)},
                                                          {"is_active", active},
                                                          {"price", price},
                                                          {"cost", price / 2},
                                                          {"unit", QStringLiteral("kg")},
                                                          {"barcode", QStringLiteral("8901725181109")},
                                                          {"stock_qty", stock},
                                                          {"track_stock", 1},
                                                          {"created_at", stamp},
                                                          {"updated_at", stamp}});

            Supplier dealer;
            dealer.name = QStringLiteral("Sri Venkateswara Agencies and Distributors");
            dealer.phone = QStringLiteral("9847012345");
            // Saved first, because the purchase and its return both carry the supplier's id.
            supplier = PurchaseRepository::saveSupplier(ex, dealer);
            Purchase p;
            p.supplierId = supplier;
            p.supplierName = dealer.name;
            p.billNo = QStringLiteral("SVA/2025-26/004512");
            p.billDate = at("2025-12-15T10:00:00.000");
            p.createdAt = p.billDate;
            PurchaseItem line;
            line.name = QStringLiteral("Aashirvaad Shudh Chakki Atta Whole Wheat Flour 10 kg");
            line.qty = 100;
            line.cost = 12345.67;
            p.items = {line};
            // Agrees with the line: 100 × 12345.67 = 1234567. With 4567 paid, 1230000 is still
            // owed.
            p.total = 1234567.0;
            p.paid = 4567.0;
            const Purchase saved = PurchaseRepository::create(ex, p, false);
            purchase = *saved.id;
            PurchaseReturn back;
            back.purchaseId = saved.id;
            back.purchaseBillNo = saved.billNo;
            back.supplierId = supplier;
            back.supplierName = dealer.name;
            PurchaseReturnItem item;
            // The index of the purchase's line that goes back. Ten of its hundred units at
            // 12345.67 make the total of 123456.7 set below.
            item.purchaseLine = 0;
            item.name = line.name;
            item.qty = 10;
            item.cost = line.cost;
            back.items = {item};
            back.total = 123456.7;
            purchaseReturn = *ReturnRepository::createPurchaseReturn(ex, back).id;

            // An open table with dear lines, and a parcel.
            TableOrder order;
            order.tableKey = QStringLiteral("t1");
            order.label = QStringLiteral("Table 1");
            // The lines come to 12 × 12345 = 148140 and 150 × 999 = 149850, so the order stands at
            // 297990. The quantities are written as doubles to keep both tuples the same type.
            for (const auto& [name, qty, price] : {std::tuple{"Chicken biryani family pack with raita", 12.0, 12345.0},
                                                   std::tuple{"Tea", 150.0, 999.0}}) {
                CartLine l;
                l.isOpenItem = true;
                l.name = QString::fromUtf8(name);
                l.qty = qty;
                l.unitPrice = price;
                order.lines << l;
            }
            order.createdAt = at("2025-12-17T22:58:00.000");
            TableRepository::save(ex, order, order.createdAt);
            // The same order object is used again: with a new key and label it is saved as a
            // second order with the same lines.
            order.tableKey = QStringLiteral("p1");
            order.label = QStringLiteral("Parcel 1");
            TableRepository::save(ex, order, order.createdAt);

            // Dated in the clock's month. Together they come to 1156789.4, so the sum is a long
            // figure as well.
            for (const auto& [category, amount] : {std::pair{"Rent", 123456.0}, std::pair{"Salaries", 987654.5},
                                                   std::pair{"Electricity", 45678.9}}) {
                Expense e;
                e.spentOn = at("2025-12-10T10:00:00.000");
                e.category = QString::fromUtf8(category);
                e.amount = amount;
                e.note = QStringLiteral("Godown and shop front, December, paid to the landlord by cheque");
                ExpenseRepository::save(ex, e);
            }
            // The value means nothing; run stores its job's result, which a job returning void
            // could not give.
            return 0;
        });
    }

    // Shows `page` in a window of the case's width and waits until it is drawn the same
    // twice: its data read and its skeletons gone.
    void showSettled(QWidget* page) {
        show(page, width(), 1000);
        navigator->activateWindow();
        settled();
    }
    // Compares two grabs in a row and ends when they are equal. The first grab is compared with an
    // empty image, so at least two are taken. While a skeleton is visible no grab is made, so a
    // still placeholder cannot pass for a finished page.
    void settled() {
        QImage last;
        const bool settled = spinUntil([&] {
            QCoreApplication::processEvents();
            // Hidden skeletons are passed over, since they may stay in the widget tree after the
            // data has come.
            for (QWidget* w : navigator->findChildren<ZSkeleton*>())
                if (w->isVisible()) return false;
            const QImage now = navigator->grab().toImage();
            const bool same = now == last;
            last = now;
            return same;
        });
        // EXPECT and not ASSERT: the test goes on and still reports the texts cut on a page that
        // kept changing.
        EXPECT_TRUE(settled) << "the page never settled";
    }

    // The texts the window's painting cuts that a person must read whole.
    std::string cutFigures() {
        // The recording has to exist before the grab, because the cuts are noted while the widgets
        // paint. The grab paints the window anew and its picture is kept for the report.
        ZTextCuts::Recording cuts;
        const QPixmap drawn = navigator->grab();
        QStringList out;
        for (const ZTextCuts::Cut& cut : cuts.cuts()) {
            const std::string fault = faultOf(cut);
            if (!fault.empty())
                out << QStringLiteral("%1 (\"%2\" shows \"%3\", %4)")
                           .arg(QString::fromStdString(fault), cut.text, cut.shown, DrawnText::whereDrawn(cut.widget));
        }
        // The same text may be cut in the same way more than once; one line in the report is
        // enough.
        out.removeDuplicates();
        if (!out.isEmpty()) {
            // The window as it was drawn, for a person to see what was cut.
            const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
            // The name of a parameterised test holds a slash, as in "Home/420", which would be
            // read as a folder in a file name. The counter keeps several failures in one test from
            // overwriting each other's picture.
            const QString name = QStringLiteral("figures_cut_%1_%2.png")
                                     .arg(QString::fromLatin1(test->name()).replace(u'/', u'_'))
                                     .arg(++shots);
            drawn.save(screenshotPath(name));
            out << QStringLiteral("(drawn: %1)").arg(name);
        }
        // With nothing cut this is an empty string, which the tests compare with "". On a failure
        // the message then lists the cut texts.
        return out.join(QStringLiteral("\n")).toStdString();
    }

    // The main screen at its slot (as its tab or menu item opens it), settled.
    MainScreen* openTab(int slot, int height = 1000) {
        // Starts at slot 0 and changes to the wanted slot only after the window is shown, so the
        // tab is opened as a switch within a running screen. A new main screen is made on each
        // call.
        auto* main = new MainScreen(*container, 0);
        show(main, width(), height);
        if (slot != 0) main->selectTab(slot);
        settled();
        return main;
    }

    // Late enough that the bills, the return and the table orders seeded for this day all lie in
    // the past.
    QDateTime now = at("2025-12-17T23:30:00.000");
    qint64 sreelakshmi = 0;
    qint64 rahman = 0;
    qint64 bigBill = 0;
    qint64 supplier = 0;
    qint64 purchase = 0;
    qint64 saleReturn = 0;
    qint64 purchaseReturn = 0;
    int shots = 0;
};

}  // namespace

TEST_P(FiguresLook, Home) {
    openTab(0);
    // Saved before the check, so there is a picture to look at whether or not the check passes.
    navigator->grab().save(screenshotPath(QStringLiteral("figures_home_%1.png").arg(width())));
    EXPECT_EQ(cutFigures(), "");
}

TEST_P(FiguresLook, Bills) {
    MainScreen* main = openTab(5);
    navigator->grab().save(screenshotPath(QStringLiteral("figures_bills_%1.png").arg(width())));
    EXPECT_EQ(cutFigures(), "");
    // The cast also proves that slot 5 holds the bill history; another screen there would give
    // null and stop the test.
    auto* bills = qobject_cast<SalesHistoryScreen*>(main->slotContent(5));
    ASSERT_NE(bills, nullptr);
    // The view changes inside the same screen, so it has to settle again before the next painting
    // is judged.
    bills->setView(SalesHistoryScreen::View::returns);
    settled();
    EXPECT_EQ(cutFigures(), "");
}

TEST_P(FiguresLook, ProductsCustomersAndReports) {
    for (const int slot : {1, 6, 3}) {
        SCOPED_TRACE(slot);
        openTab(slot);
        EXPECT_EQ(cutFigures(), "");
    }
}

TEST_P(FiguresLook, CustomerAndBillPages) {
    for (const qint64 id : {sreelakshmi, rahman}) {
        // The customer is read back from the database, since the page takes the whole record and
        // seed keeps only the id.
        const std::optional<Customer> c = run([id](Executor& ex) { return CustomerRepository::byId(ex, id); });
        ASSERT_TRUE(c);
        showSettled(new CustomerDetailScreen(*container, *c));
        EXPECT_EQ(cutFigures(), "") << c->name.toStdString();
    }
    showSettled(new SaleDetailScreen(*container, bigBill));
    EXPECT_EQ(cutFigures(), "");
    showSettled(new ReturnDetailScreen(*container, saleReturn));
    EXPECT_EQ(cutFigures(), "");
}

// The counter: a bill being made of dear lines with long names, and the tables' orders.
TEST_P(FiguresLook, SaleAndTables) {
    CartController& cart = container->read(cartProvider);
    // The two lines come to 1481481.36 and just under 9950000, so the line totals and the bill's
    // total are long figures next to a long name.
    cart.addOpenItem(QStringLiteral("Aashirvaad Shudh Chakki Atta Whole Wheat Flour 10 kg"), 123456.78, 12);
    cart.addOpenItem(QStringLiteral("Tea"), 99999.99, 99.5);
    showSettled(new SaleScreen(*container));
    EXPECT_EQ(cutFigures(), "");
    // The cart is shared through the container, so it is emptied before the tables page opens and
    // the dear lines do not carry over.
    cart.clear();
    showSettled(new TablesScreen(*container));
    EXPECT_EQ(cutFigures(), "");
}

TEST_P(FiguresLook, TaxLoyaltyLabelsAndTheMenu) {
    // The pages have different types, so the list's type is spelled out as QWidget pointers. All
    // of them are built before the first is shown, and the class name in the message tells which
    // one failed.
    for (QWidget* page : std::initializer_list<QWidget*>{new GstReportsScreen(*container), new LoyaltyScreen(*container),
                                                         new LabelsScreen(*container), new QrMenuScreen(*container),
                                                         new DeletedProductsScreen(*container)}) {
        showSettled(page);
        EXPECT_EQ(cutFigures(), "") << page->metaObject()->className();
    }
}

TEST_P(FiguresLook, PurchasesSuppliersAndExpenses) {
    auto* purchases = new PurchasesScreen(*container);
    showSettled(purchases);
    // One purchases page is kept and switched through its tabs, which also covers what a tab
    // change leaves behind in the layout.
    for (const PurchasesScreen::Tab tab : {PurchasesScreen::Tab::purchases, PurchasesScreen::Tab::returns,
                                           PurchasesScreen::Tab::suppliers}) {
        purchases->setTab(tab);
        settled();
        EXPECT_EQ(cutFigures(), "") << int(tab);
    }
    showSettled(new SupplierDetailScreen(*container, supplier));
    EXPECT_EQ(cutFigures(), "");
    showSettled(new PurchaseDetailScreen(*container, purchase));
    EXPECT_EQ(cutFigures(), "");
    showSettled(new PurchaseReturnDetailScreen(*container, purchaseReturn));
    EXPECT_EQ(cutFigures(), "");
    auto* expenses = new ExpensesScreen(*container);
    showSettled(expenses);
    EXPECT_EQ(cutFigures(), "");
    // Waited for before settling; otherwise two equal pictures of the page as it was could pass
    // for the profit view.
    awaitFuture(expenses->showProfit(true));
    settled();
    EXPECT_EQ(cutFigures(), "");
}

namespace {

// What an amount drawn in `box` (window coordinates) of `image` shows: the whole amount, its
// ink as wide as `amount` set in its style, reading as one number: no gap inside it wider
// than the font's own proportional setting of the same amount has.
void expectAmountReads(const QImage& image, const QRect& box, const QString& amount, const QString& where) {
    SCOPED_TRACE(where.toStdString() + " " + amount.toStdString());
    // The pixels are read by position below, so a box reaching outside the picture, such as a row
    // below the window's edge, must stop the check here.
    ASSERT_TRUE(image.rect().contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height() << " in " << image.width() << "x" << image.height();
    // The ground is taken as the most frequent colour in the box, so the same code works in light
    // and dark and on tinted rows. It relies on the digits covering less of the box than the
    // ground does.
    const QRgb background = Drawn::mostCommon(image.copy(box));
    // Finds the first and last pixel columns that hold ink. Scanning a column stops at its first
    // inked pixel, since one is enough to count the column.
    int first = -1, last = -1;
    for (int x = box.left(); x <= box.right(); ++x)
        for (int y = box.top(); y <= box.bottom(); ++y)
            if (DrawnText::inked(image.pixel(x, y), background)) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    ASSERT_GE(first, 0) << "nothing is drawn";
    const ZTextStyles t(ZTheme::colors());
    // Both end columns count, hence the + 1: ink from column 100 to 163 is 64 px wide. A cut
    // amount comes out narrower than the style's own width for the text, and 3 px are allowed for
    // the space around the outer digits. The style must be the one the rows draw with.
    EXPECT_NEAR(last - first + 1, t.numeric(15, 700).width(amount), 3);
    // The same amount in the font's proportional figures, on the same ground.
    QImage plain(box.size() + QSize(80, 0), QImage::Format_ARGB32_Premultiplied);
    plain.fill(background);
    {
        // The painter lives in its own block so that it has finished before the image is read.
        QPainter p(&plain);
        t.figure(15, 700).draw(p, QRectF(plain.rect()), amount, Qt::AlignRight | Qt::AlignVCenter);
    }
    // The widest gap in the row may be at most 1 px more than in the proportional setting. A
    // larger one would make the amount look like two numbers.
    EXPECT_LE(DrawnText::widestInkGap(image, box, background), DrawnText::widestInkGap(plain, plain.rect(), background) + 1);
}

}  // namespace

constexpr int kShotHeight = 1600;

// Home and Bills as a shopkeeper sees them at 420 and 1400 px, light and dark: every bill's
// amount drawn whole and reading as one number, nothing a row stands on cut.
TEST_P(FiguresLook, Screenshots) {
    // Cases at the other widths end here as skipped, not passed.
    if (width() != 420 && width() != 1400) GTEST_SKIP() << "screenshots are taken at 420 and 1400 px";
    for (const bool isDark : {false, true}) {
        // Set before the screen is made, so that the page is built and painted in that theme from
        // the start.
        dark(isDark);
        const QString look = QStringLiteral("%1_%2").arg(width()).arg(isDark ? "dark" : "light");

        // Tall enough for every row to show above the bottom bar.
        MainScreen* main = openTab(0, kShotHeight);
        const QImage home = Drawn::save(navigator.get(), QStringLiteral("figures_home_") + look);
        Drawn::expectBrightness(home, isDark, look);
        EXPECT_EQ(cutFigures(), "") << look.toStdString();
        const QList<SaleRowView*> rows = shownChildren<SaleRowView>(main);
        // Six of the seven seeded bills. The count is asserted because first() and the loop below
        // would otherwise run on an empty or wrong list.
        ASSERT_EQ(rows.size(), 6);
        EXPECT_EQ(rows.first()->isTable(), width() == 1400);
        for (SaleRowView* row : rows) {
            // The box is in the row's own coordinates with fractions. It is widened to whole
            // pixels and then moved into the window's coordinates, which are those of the saved
            // picture.
            const QRect box = row->amountBox().toAlignedRect().translated(row->mapTo(navigator.get(), QPoint(0, 0)));
            expectAmountReads(home, box, ZFormat::money(row->sale().total), QStringLiteral("Home ") + look);
        }

        main = openTab(5, kShotHeight);
        const QImage bills = Drawn::save(navigator.get(), QStringLiteral("figures_bills_") + look);
        Drawn::expectBrightness(bills, isDark, look);
        EXPECT_EQ(cutFigures(), "") << look.toStdString();
        auto* screen = qobject_cast<SalesHistoryScreen*>(main->slotContent(5));
        ASSERT_NE(screen, nullptr);
        auto* model = static_cast<PagedRowModel<Sale>*>(screen->model());
        auto* delegate = qobject_cast<SaleRowsDelegate*>(screen->list()->itemDelegate());
        ASSERT_NE(delegate, nullptr);
        // Matches the five bills of 17 December, the cancelled one among them.
        ASSERT_EQ(model->rowCount(), 5);
        EXPECT_EQ(delegate->isTable(), width() == 1400);
        for (int i = 0; i < model->rowCount(); ++i) {
            const Sale* sale = model->item(i);
            // The model gives null for a row whose bill is not there, so this guards the reads
            // below.
            ASSERT_NE(sale, nullptr);
            if (sale->isVoid()) continue;  // struck through: its line runs through the gaps
            // As the view paints it: no wider than the viewport.
            QRect rect = screen->list()->visualRect(model->index(i, 0));
            rect.setWidth(std::min(rect.width(), screen->list()->viewport()->width()));
            // visualRect works in the viewport's coordinates and so does the box made from it,
            // hence the mapping starts from the viewport and not from the list, whose frame or
            // header could shift it.
            const QRect box = delegate->amountBox(rect, i).toAlignedRect().translated(
                screen->list()->viewport()->mapTo(navigator.get(), QPoint(0, 0)));
            expectAmountReads(bills, box, ZFormat::money(sale->total), QStringLiteral("Bills ") + look);
        }
    }
    // Puts the light theme back after the dark round.
    dark(false);
}

// Orders from the online page, of dear lines for a long name.
TEST_P(FiguresLook, OnlineOrders) {
    container->overrideProvider<OnlineShopService>(onlineShopServiceProvider, [this](ProviderContainer& c) {
        return std::make_shared<OnlineShopService>(c.database(), c.storage(), c.read(deviceServiceProvider), standIn.client());
    });
    // Must name the same shop the order is added to below, or the page would ask for another
    // shop's orders.
    container->storage().saveString(QStringLiteral("tenant_id"), kStandInShop);
    using Json = nlohmann::ordered_json;
    // Twelve at 12345 make the order's total of 148140, so the line and the total agree.
    const Json lines = Json::array({{{"id", "x"}, {"name", "Chicken biryani family pack with raita"}, {"price", 12345.0},
                                     {"qty", 12}, {"unit", "pc"}}});
    standin::online::addOrder(standIn.server(), kStandInShop,
                              {{"customerName", "Sreelakshmi Venkataraman Pillai"}, {"customerPhone", "9847012345"},
                               {"mode", "delivery"}, {"address", "Flat 12B, Kailas Apartments, MG Road, Ernakulam"},
                               {"items", lines}, {"total", 148140.0}});
    auto* page = new OnlineOrdersScreen(*container);
    showSettled(page);
    // The page may already look settled before its orders arrive, so the first card is awaited and
    // the page settled once more.
    ASSERT_TRUE(spinUntil([&] { return !page->orderCards().isEmpty(); }));
    settled();
    EXPECT_EQ(cutFigures(), "");
}

// 1000 and 1100 lie on either side of the width where the tables come in. The width becomes the
// case's name, as in Home/420, which cutFigures uses in its file names.
INSTANTIATE_TEST_SUITE_P(Widths, FiguresLook, ::testing::Values(420, 1000, 1100, 1200, 1400),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });
