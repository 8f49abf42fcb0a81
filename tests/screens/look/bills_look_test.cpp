#include "look_checks.h"

#include "../bills/bills_fixture.h"
#include "screens/bills/sale_detail_screen.h"
#include "screens/bills/sales_history_screen.h"
#include "ui/components/z_table.h"
#include "widgets/paged.h"


namespace {

// The bill history (as the Bills tab) and a bill's page, at each width, light and dark.
class BillsLook : public Look::Case<BillsTest> {
protected:
    // `count` bills of today, a minute apart.
    void dayOfBills(int count) {
        for (int i = 0; i < count; ++i) {
            const QByteArray at = QDateTime(QDate(2025, 3, 1), QTime(8, 0)).addSecs(60 * i).toString(Qt::ISODateWithMs).toLatin1();
            bill(40 + i, at.constData());
        }
    }
    static bool listShown(SalesHistoryScreen* s) {
        auto* model = static_cast<PagedRowModel<Sale>*>(s->model());
        return s->totals().has_value() && model && model->rowCount() > 0 && model->item(0) != nullptr;
    }
};

}  // namespace

TEST_P(BillsLook, BillHistory) {
    dayOfBills(120);
    auto* s = show(new SalesHistoryScreen(*container, std::nullopt, true), width(), 900);
    ASSERT_TRUE(spinUntil([&] { return listShown(s); }));
    QTest::qWait(30);
    Look::save(navigator.get(), Look::shotName(QStringLiteral("bill_history"), width(), isDark()));

    EXPECT_EQ(Look::barsWithArrows(navigator.get()), "");
    // The table header only over table rows (a desktop window); cards go without it.
    auto* header = s->findChild<ZTableHeader*>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->isVisibleTo(s), width() >= 1100) << "at " << width();
    // The list takes the height it is given: on the wide window, down to the bottom.
    if (width() >= 1100) {
        const int below = navigator->height() - Look::inWindow(s->list()).bottom();
        EXPECT_LE(below, 40) << "the list stops " << below << " px above the bottom";
    }
    if (width() >= 1100) {
        const Look::Sides sides = Look::bodySides(s);
        EXPECT_LE(std::abs(sides.left - sides.right), 8) << "left " << sides.left << ", right " << sides.right;
    }

    // A new query shows its first row at the top, wherever the last one was scrolled to.
    s->list()->scrollToBottom();
    QTest::qWait(60);
    ASSERT_GT(s->list()->verticalScrollBar()->value(), 0);
    ZTextField* search = s->findChild<ZTextField*>(QStringLiteral("historySearch"));
    ASSERT_NE(search, nullptr);
    search->lineEdit()->setFocus();
    QTest::keyClicks(search->lineEdit(), QStringLiteral("0"));
    ASSERT_TRUE(spinUntil([&] { return listShown(s); }));
    QTest::qWait(60);
    EXPECT_EQ(s->list()->verticalScrollBar()->value(), 0);
    EXPECT_GE(s->list()->visualRect(s->model()->index(0, 0)).top(), 0);
    Look::tabFocus(search);
    EXPECT_EQ(Look::ringCut(search), "");
    Look::save(navigator.get(), Look::shotName(QStringLiteral("bill_history_search"), width(), isDark()));
}

TEST_P(BillsLook, BillDetail) {
    const qint64 kavya = customer(QStringLiteral("Kavya"), QStringLiteral("9876543210"));
    const Sale due = bill(1000, "2025-03-01T10:15:00.000", 400, kavya);
    show(placeholderPage(QStringLiteral("Home")), width(), 900);
    auto* s = new SaleDetailScreen(*container, *due.id);
    navigator->push(s);
    ASSERT_TRUE(spinUntil([&] { return s->page() && s->page()->spec().title != QStringLiteral("Bill"); }));
    QTest::qWait(30);
    Look::save(navigator.get(), Look::shotName(QStringLiteral("bill_detail"), width(), isDark()));

    ZPage* page = s->page();
    if (width() >= 1100) {
        const Look::Sides sides = Look::bodySides(page);
        EXPECT_LE(std::abs(sides.left - sides.right), 8) << "left " << sides.left << ", right " << sides.right;
    }
    EXPECT_EQ(Look::barsWithArrows(navigator.get()), "");
    // The due card's button says what it does.
    EXPECT_NE(buttonLabelled(page, QStringLiteral("Record payment")), nullptr);
    // The page's date reads as in the other page headers.
    EXPECT_EQ(page->spec().subtitle, QStringLiteral("Mar 1, 2025 · 10:15 AM"));
    ASSERT_NE(page->appBar(), nullptr);
    Look::tabFocus(page->appBar()->backButton());
    EXPECT_EQ(Look::ringCut(page->appBar()->backButton()), "");
    EXPECT_EQ(Look::textsUnderRing(page->appBar()->backButton()), "");

    ZFeedback::toast(page, QStringLiteral("Receipt printed"));
    const QRect toast = Look::toastRect(navigator.get());
    ASSERT_FALSE(toast.isNull());
    ASSERT_NE(page->stickyBar(), nullptr);
    EXPECT_FALSE(toast.intersects(Look::inWindow(page->stickyBar()->parentWidget()))) << "at " << width();
    Look::save(navigator.get(), Look::shotName(QStringLiteral("bill_detail_toast"), width(), isDark()));
}

INSTANTIATE_TEST_SUITE_P(Widths, BillsLook, Look::params(), Look::paramName);
