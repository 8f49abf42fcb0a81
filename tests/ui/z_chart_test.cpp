/*
 * Checks a bar chart from its scale arithmetic up to its taps, keys, animation and accessibility.
 * The scale tests call static functions with no widget; the others use a fixture that lays a chart
 * with known labels in a shown window and taps columns through the chart's own geometry. Bar texts
 * are built from the index, so an expected header or name tells which bar was chosen.
 */
#include "kit_support.h"
#include "platform/haptics.h"
#include "support/await.h"
#include "ui/components/z_chart.h"

#include <QAccessible>
#include <QVBoxLayout>

namespace {

// Bar 1 with value 8 becomes label "D1", value 8 and detail "1 bills"; with the fixture's value
// label its header reads "v8 1 bills".
QList<ZBarDatum> bars(const QList<double>& values) {
    QList<ZBarDatum> out;
    for (qsizetype i = 0; i < values.size(); ++i)
        out << ZBarDatum{QStringLiteral("D%1").arg(i), values[i], QStringLiteral("%1 bills").arg(i)};
    return out;
}

class ZBarChartTest : public KitTest {
protected:
    // A shown chart 600 px wide with plain number labels.
    ZBarChart* chart(const QList<double>& values) {
        // The window owns the chart through its layout, so a second call in one test would delete
        // the first chart.
        m_window = window({600, 260});
        auto* l = new QVBoxLayout(m_window.get());
        auto* c = new ZBarChart;
        c->setAxisLabel([](double v) { return QString::number(v); });
        c->setValueLabel([](double v) { return QStringLiteral("v") + QString::number(v); });
        c->setData(bars(values));
        l->addWidget(c);
        // The stretch takes the height left over, so the chart is not pulled to the full 260 px.
        l->addStretch(1);
        QTest::qWait(1);
        return c;
    }
    // Aims at the column and not the bar, so a bar of no height can still be tapped.
    static void tap(ZBarChart* c, int index) {
        QTest::mouseClick(c, Qt::LeftButton, {}, c->columnRect(index).center().toPoint());
    }
    std::unique_ptr<QWidget> m_window;
};

// Ceilings run 1, 2, 5 and then ten times that: 101 goes to 200, 1234 to 2000, 5001 to 10000. A
// value already on one stays, a small value such as 0.3 still gets 1, and zero or less gets 100.
TEST(ZBarChartScale, NiceCeilings) {
    const struct {
        double x, ceiling;
    } cases[] = {{0.3, 1}, {0.4, 1}, {7, 10}, {10, 10}, {100, 100}, {101, 200}, {1234, 2000},
                 {5000, 5000}, {5001, 10000}, {0, 100}, {-3, 100}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(ZBarChart::niceCeiling(c.x), c.ceiling) << c.x;
}

TEST(ZBarChartScale, LaterBarsStartLaterAndAllEndTogether) {
    // At 0.3 the first bar is already growing while the last is still waiting.
    EXPECT_GT(ZBarChart::barProgress(0, 10, 0.3), ZBarChart::barProgress(9, 10, 0.3));
    EXPECT_DOUBLE_EQ(ZBarChart::barProgress(9, 10, 0.45), 0);  // its delay is 0.45
    for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(ZBarChart::barProgress(i, 10, 1), 1);
}

TEST_F(ZBarChartTest, AllZerosRunToAHundredAndStillSelect) {
    ZBarChart* c = chart({0, 0, 0});
    EXPECT_EQ(c->tickTexts(), (QStringList{"100", "50", "0"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c->barRect(i).height(), 0);
    tap(c, 1);
    EXPECT_EQ(c->selected(), 1);
    EXPECT_EQ(c->headerText(), QStringLiteral("v0 1 bills"));
}

TEST_F(ZBarChartTest, HeightsFollowTheAxisWithAThreePixelFloor) {
    ZBarChart* c = chart({0.4});
    EXPECT_EQ(c->axisTop(), 1);
    const double area = 168 - ZBarChart::labelBand;
    EXPECT_NEAR(c->barRect(0).height(), 0.4 * area, 0.01);
    EXPECT_NEAR(c->barRect(0).bottom(), c->plotRect().top() + area, 0.01);

    // One part in 10000 of the area would be far below a pixel, so that bar is raised to 3 px. The
    // zero stays at no height, which keeps "very little" apart from "nothing".
    c->setData(bars({1, 10000, 0}));
    EXPECT_EQ(c->axisTop(), 10000);
    EXPECT_DOUBLE_EQ(c->barRect(0).height(), 3);
    EXPECT_DOUBLE_EQ(c->barRect(1).height(), area);
    EXPECT_DOUBLE_EQ(c->barRect(2).height(), 0);
}

TEST_F(ZBarChartTest, NarrowColumnsKeepTheirBars) {
    ZBarChart* c = chart(QList<double>(31, 5));
    c->setFixedWidth(180);  // columns of about 4 px
    QTest::qWait(1);
    for (int i = 0; i < 31; ++i) EXPECT_GT(c->barRect(i).width(), 1) << i;
}

TEST_F(ZBarChartTest, LabelsEveryFourthOfThirtyOneAndTheSelected) {
    ZBarChart* c = chart(QList<double>(31, 5));
    c->select(13);
    QList<int> shown;
    for (int i = 0; i < 31; ++i)
        if (c->showsLabel(i)) shown << i;
    // The selected 13 is added to the multiples of four, and its neighbour 12 keeps its label.
    EXPECT_EQ(shown, (QList<int>{0, 4, 8, 12, 13, 16, 20, 24, 28}));
}

TEST_F(ZBarChartTest, FirstOfEqualPeaksIsThePeak) {
    ZBarChart* c = chart({1, 5, 5, 2});
    EXPECT_EQ(c->peakIndex(), 1);
}

TEST_F(ZBarChartTest, TapTogglesAndGivesAHaptic) {
    ZBarChart* c = chart({3, 8, 2});
    // The record is not held by the chart, so it is emptied first and the final list holds just
    // the two taps below.
    Haptics::clearRecorded();
    tap(c, 1);
    EXPECT_EQ(c->selected(), 1);
    EXPECT_EQ(c->headerText(), QStringLiteral("v8 1 bills"));
    shot(m_window.get(), QStringLiteral("chart_selected"));
    tap(c, 1);
    EXPECT_FALSE(c->selected());
    EXPECT_EQ(c->headerText(), QStringLiteral("Click a bar for details"));
    EXPECT_EQ(Haptics::recorded(), (QList<Haptics::Kind>{Haptics::Kind::selectionClick, Haptics::Kind::selectionClick}));
}

TEST_F(ZBarChartTest, NewDataKeepsTheSelectionOnlyAtTheSameLength) {
    ZBarChart* c = chart({3, 8, 2});
    c->select(2);
    // Growth has to be allowed to animate here, or the value below 1 after the change of length
    // could not be seen.
    SystemAppearance::setAnimationsOffOverride(false);
    c->setData(bars({4, 4, 9}));
    EXPECT_EQ(c->selected(), 2);
    EXPECT_EQ(c->growValue(), 1);  // no regrowth
    c->setData(bars({4, 4, 9, 1}));
    EXPECT_FALSE(c->selected());
    EXPECT_LT(c->growValue(), 1);  // grows again
    EXPECT_TRUE(QTest::qWaitFor([c] { return c->growValue() == 1; }, kHungWaitMs));
}

TEST_F(ZBarChartTest, KeysMoveAndClearTheSelection) {
    ZBarChart* c = chart({3, 8, 2});
    c->setFocus();
    // Each step starts from the selection the one before left. With nothing selected, Right takes
    // the first bar and Left the last; at the last bar Right stays.
    const struct {
        Qt::Key key;
        std::optional<int> selected;
    } steps[] = {{Qt::Key_Right, 0}, {Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Right, 2},
                 {Qt::Key_Left, 1},  {Qt::Key_Escape, std::nullopt}, {Qt::Key_Left, 2}};
    for (const auto& s : steps) {
        QTest::keyClick(c, s.key);
        EXPECT_EQ(c->selected(), s.selected) << s.key;
    }
}

TEST_F(ZBarChartTest, EachBarIsAnAccessibleButton) {
    ZBarChart* c = chart({3, 8});
    QAccessibleInterface* chartInfo = QAccessible::queryAccessibleInterface(c);
    ASSERT_TRUE(chartInfo);
    ASSERT_EQ(chartInfo->childCount(), 2);
    QAccessibleInterface* bar = chartInfo->child(1);
    EXPECT_EQ(bar->role(), QAccessible::Button);
    EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("D1: v8, 1 bills"));
    // The press action goes through the accessibility interface, with no mouse or key, and must
    // select the same bar as a tap would.
    bar->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(c->selected(), 1);
}

TEST_F(ZBarChartTest, EmptyDataShowsOnlyTheText) {
    ZBarChart* c = chart({});
    c->setEmptyText(QStringLiteral("No sales in this period"));
    EXPECT_EQ(c->height(), 168);
    EXPECT_EQ(c->accessibleText(), QStringLiteral("No sales in this period"));
    // With no bars there is nothing for the key to move to, so the selection stays empty.
    QTest::keyClick(c, Qt::Key_Right);
    EXPECT_FALSE(c->selected());
}

}  // namespace
