/*
 * Draws the payment page and the sale-complete page at the suite's widths and themes, saves
 * pictures and measures the layout: even side margins, whole focus rings, and toasts that stay off
 * the bottom bar. The suite fills a cart, opens the checkout, and for the second page goes on
 * through the cash field until the sale is done. Two further tests run once at a fixed size and
 * look at the customer picker and the sheet of ways to send a bill.
 */
#include "look_checks.h"

#include "../checkout/checkout_fixture.h"
#include "data/repositories/sales_repository.h"
#include "screens/customers/customer_sheets.h"
#include "ui/components/z_decor.h"
#include "ui/components/z_list.h"

#include <QListView>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// The payment page and the sale-complete page as a new user meets them, at each width,
// light and dark.
class CheckoutLook : public Look::Case<CheckoutUi> {
protected:
    // One loose item with a fractional quantity, one in whole units and one open item. Price times
    // quantity gives 73.375 + 530 + 5, so the amounts are not all round.
    void fillCart() {
        cart().addProduct(product(QStringLiteral("Matta Rice (loose)"), 58.7), 1.25);
        cart().addProduct(product(QStringLiteral("Aashirvaad Atta 5kg"), 265), 2);
        cart().addOpenItem(QStringLiteral("Carry bag"), 5, 1, 0);
    }
    ZPage* top() { return qobject_cast<ZPage*>(navigator->top()); }
    // Takes the bar's parent, the strip around it, in window coordinates so that it can be
    // compared with the toast. The page on top must have a sticky bar.
    QRect strip() { return Look::inWindow(top()->stickyBar()->parentWidget()); }
    void expectToastClearOfBar(const QString& message) {
        ZFeedback::toast(top(), message);
        const QRect toast = Look::toastRect(navigator.get());
        // An ASSERT in a helper leaves only the helper, so the calling test goes on after a
        // failure here.
        ASSERT_FALSE(toast.isNull());
        EXPECT_FALSE(toast.intersects(strip())) << "toast " << toast.y() << ".." << toast.bottom() << ", bar from "
                                                << strip().y() << " at " << width();
    }
};

}  // namespace

TEST_P(CheckoutLook, Payment) {
    fillCart();
    CheckoutScreen* page = openCheckout(width(), 900);
    ASSERT_NE(page, nullptr);
    QCoreApplication::processEvents();
    Look::save(navigator.get(), Look::shotName(QStringLiteral("payment"), width(), isDark()));

    if (width() >= 1100) {
        // Only checked on wide windows; the two side margins may differ by up to 8 px.
        const Look::Sides sides = Look::bodySides(page);
        EXPECT_LE(std::abs(sides.left - sides.right), 8) << "left " << sides.left << ", right " << sides.right;
    }
    EXPECT_EQ(Look::barsWithArrows(navigator.get()), "");
    for (const char* name : {"discountField", "cashField"}) {
        ZTextField* f = field(QString::fromLatin1(name));
        ASSERT_NE(f, nullptr) << name;
        // Scrolled into view with 40 px to spare above or below, because a field at the edge of
        // the scroll area would have its ring cut by the viewport and fail for the wrong reason.
        page->scrollArea()->ensureWidgetVisible(f, 0, 40);
        Look::tabFocus(f);
        EXPECT_EQ(Look::ringCut(f), "") << name << " at " << width();
    }
    expectToastClearOfBar(QStringLiteral("Kavya buys at wholesale rates — prices updated"));
    Look::save(navigator.get(), Look::shotName(QStringLiteral("payment_toast"), width(), isDark()));

    // The form keeps its width when the page starts to scroll.
    QWidget* cash = find(page, QStringLiteral("cashCard"));
    ASSERT_NE(cash, nullptr);
    // Same width, two heights: at 2400 px nothing scrolls, at 560 px the page must. The asserts on
    // the scroll bar's maximum prove that both states were reached; without them the equal widths
    // would say nothing.
    navigator->resize(width(), 2400);
    QTest::qWait(20);
    ASSERT_EQ(page->scrollArea()->verticalScrollBar()->maximum(), 0) << "the tall window still scrolls";
    const int unscrolled = cash->width();
    navigator->resize(width(), 560);
    QTest::qWait(20);
    ASSERT_GT(page->scrollArea()->verticalScrollBar()->maximum(), 0) << "the short window does not scroll";
    EXPECT_EQ(cash->width(), unscrolled) << "at " << width();
}

TEST_P(CheckoutLook, SaleComplete) {
    fillCart();
    openCheckout(width(), 900);
    enter(QStringLiteral("cashField"));
    SaleCompleteScreen* done = waitForComplete();
    ASSERT_NE(done, nullptr);
    QTest::qWait(20);
    Look::save(navigator.get(), Look::shotName(QStringLiteral("sale_complete"), width(), isDark()));

    if (width() >= 1100) {
        const Look::Sides sides = Look::bodySides(done);
        EXPECT_LE(std::abs(sides.left - sides.right), 8) << "left " << sides.left << ", right " << sides.right;
    }
    EXPECT_EQ(Look::barsWithArrows(navigator.get()), "");
    // The success mark is drawn whole, below the window's top edge.
    auto* ripple = done->findChild<ZRipple*>();
    ASSERT_NE(ripple, nullptr);
    EXPECT_GE(Look::inWindow(ripple).top(), 8);
    ZButton* next = buttonLabelled(done, QStringLiteral("New sale"));
    ASSERT_NE(next, nullptr);
    Look::tabFocus(next);
    EXPECT_EQ(Look::ringCut(next), "");
    Look::save(navigator.get(), Look::shotName(QStringLiteral("sale_complete_focus"), width(), isDark()));
    // Comes last, so the toast is not in the pictures saved above.
    expectToastClearOfBar(QStringLiteral("Receipt printed"));
}

// The customer picker in a tall window: rows of one height, every customer in view.
TEST_F(CheckoutUi, CustomerPickerRowsSizeToTheirContent) {
    customer(QStringLiteral("Kavya"), QStringLiteral("9847012345"));
    // Has no phone number, so the two rows differ in content and must still come out equally high.
    customer(QStringLiteral("Ramesh"), QString());
    cart().addOpenItem(QStringLiteral("Sugar"), 46, 1, 0);
    openCheckout(1000, 1000);
    showCustomerPicker(navigator.get(), container());
    CustomerPicker* picker = nullptr;
    // The overlay is looked up again on each turn, since the sheet and its rows may arrive later.
    // The picker found last is used after the wait.
    ASSERT_TRUE(spinUntil([&] {
        picker = overlay() ? overlay()->findChild<CustomerPicker*>() : nullptr;
        return picker && picker->shownRows().size() == 2;
    }));
    QTest::qWait(30);
    Look::save(navigator.get(), QStringLiteral("look_customer_picker_1000_light"));
    QListView* list = picker->listView();
    for (int row = 0; row < 2; ++row) EXPECT_EQ(list->visualRect(list->model()->index(row, 0)).height(), int(RecordRow::height));
    // Everything fits: the list has nothing to scroll.
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
}

// The other ways to send a saved bill go at one tap: action rows, not circles to tick.
TEST_F(CheckoutUi, SendWaysAreActionRows) {
    cart().addOpenItem(QStringLiteral("Sugar"), 46, 1, 0);
    openCheckout(1000, 900);
    enter(QStringLiteral("cashField"));
    SaleCompleteScreen* done = waitForComplete();
    ASSERT_NE(done, nullptr);
    // The sale just made is the first in this database, so its id is 1. The result is dereferenced
    // at once, which relies on the bill having been saved.
    const Sale sale = shop->sync([](Executor& ex) { return *SalesRepository::byId(ex, 1); });
    BillSaleShare real(container());
    // The sheet is opened directly and not through a button, with a receipt built from the saved
    // sale and the current settings.
    real.moreOptions(done, ReceiptBuilder::build(sale, container().read(settingsProvider).state(), std::nullopt));
    ASSERT_TRUE(spinUntil([&] { return overlay() != nullptr; }));
    QTest::qWait(30);
    Look::save(navigator.get(), QStringLiteral("look_send_ways_1000_light"));
    EXPECT_TRUE(overlay()->findChildren<ZSheetOption*>().isEmpty());
    EXPECT_EQ(overlay()->findChildren<ZListRow*>().size(), 4);
}

// The widths and themes apply to CheckoutLook alone; the TEST_F cases above run once each.
INSTANTIATE_TEST_SUITE_P(Widths, CheckoutLook, Look::params(), Look::paramName);
