/*
 * Checks the stepper, slider, reorder list and dropdown by sending mouse and key events to the
 * widgets and comparing their values with the signals they emit. The stepper tests build their
 * widgets on the spot, while the other three controls have fixtures that build one widget and
 * record its signals in a list. Many tables run on a single widget, so a row starts where the last
 * one ended; the stepper tables make a new widget for each case. A recurring check is that an
 * input which changes nothing also reports nothing.
 */
#include "kit_support.h"
#include "ui/components/z_dropdown.h"
#include "ui/components/z_list.h"
#include "ui/components/z_reorder_list.h"
#include "ui/components/z_slider.h"
#include "ui/components/z_stepper.h"
#include "utils/z_format.h"

#include <QApplication>
#include <QListView>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <optional>

namespace {

// The parent owns the stepper. Tests that make one per case delete it themselves, so they do not
// pile up at the same spot in the window.
ZStepper* stepper(QWidget* parent, double minimum, double maximum, double step, double value) {
    auto* s = new ZStepper(parent);
    s->setRange(minimum, maximum);
    s->setStep(step);
    s->setValue(value);
    s->move(20, 20);
    s->show();
    return s;
}

void click(QWidget* w, QPoint at) { QTest::mouseClick(w, Qt::LeftButton, {}, at); }

}  // namespace

// ---- ZStepper ----

TEST_F(KitTest, StepperButtonsStopAtTheirBoundsAndAValueOffTheStepsMovesFromWhereItIs) {
    struct Case {
        double minimum, maximum, step, value;
        bool canLess, canMore;
        double afterLess, afterMore;  // the value after a click on each button
    };
    // 1020 in steps of 8 is the case off the steps: one more would be 1028, past 1024, so plus is
    // stopped and the value is not pulled up to 1024. One less gives 1012, counted from 1020 and
    // not from the nearest step.
    const Case cases[] = {
        {24, 96, 1, 96, true, false, 95, 96},
        {24, 96, 1, 24, false, true, 24, 25},
        {256, 1024, 8, 1020, true, false, 1012, 1020},
        {256, 1024, 8, 256, false, true, 256, 264},
        {0, 8, 1, 0, false, true, 0, 1},
        {0, 8, 1, 8, true, false, 7, 8},
        {0, 10, 0.5, 9.5, true, true, 9, 10},
    };
    auto w = window();
    for (const Case& k : cases) {
        SCOPED_TRACE(ZFormat::number(k.value).toStdString());
        // Each direction gets a new stepper, so both clicks start from the case's value.
        for (const bool more : {false, true}) {
            ZStepper* s = stepper(w.get(), k.minimum, k.maximum, k.step, k.value);
            EXPECT_EQ(s->canLess(), k.canLess);
            EXPECT_EQ(s->canMore(), k.canMore);
            QSignalSpy changed(s, &ZStepper::valueChanged);
            click(s, s->centreOf(more ? ZStepper::Part::more : ZStepper::Part::less));
            const double expected = more ? k.afterMore : k.afterLess;
            EXPECT_DOUBLE_EQ(s->value(), expected);
            // A click on a stopped button leaves the value alone and must not signal a change.
            EXPECT_EQ(changed.size(), expected == k.value ? 0 : 1);
            delete s;
        }
    }
}

// The bill's and the bounded styles leave the value to their owner: a step asks for one
// more or one less (the bounded clamped to its bounds, the bill's at 1 for 0, which takes
// the line off) and shows nothing until the owner sets it. The bill's takes no Tab stop.
TEST_F(KitTest, StepperStylesHeldByTheirOwnerAskWithinTheirBounds) {
    // One stepper style and one press on it. An empty asked means the press must emit nothing,
    // which differs from asking for 0.
    struct Case {
        const char* name;
        std::function<ZStepper*(QWidget*)> make;
        ZStepper::Part press;
        std::optional<double> asked;
        bool tabStop;
    };
    // The steps here are whole ones: weighed 1.5 asks for 0.5. From 2 with a most of 2.5, plus
    // would ask for 3 and is cut to 2.5; at 2.5 or at 0 there is nothing left to ask for.
    const Case cases[] = {
        {"bill at 1", [](QWidget* w) { return ZStepper::forBill(1, QStringLiteral("pc"), false, w); }, ZStepper::Part::less,
         0.0, false},
        {"bill weighed", [](QWidget* w) { return ZStepper::forBill(1.5, QStringLiteral("kg"), false, w); },
         ZStepper::Part::less, 0.5, false},
        {"bill compact", [](QWidget* w) { return ZStepper::forBill(5, QStringLiteral("pc"), true, w); }, ZStepper::Part::more,
         6.0, false},
        {"bounded below its most", [](QWidget* w) { return ZStepper::bounded(2, 2.5, w); },
         ZStepper::Part::more, 2.5, true},
        {"bounded at its most", [](QWidget* w) { return ZStepper::bounded(2.5, 2.5, w); },
         ZStepper::Part::more, std::nullopt, true},
        {"bounded at 0", [](QWidget* w) { return ZStepper::bounded(0, ZStepper::unlimited, w); },
         ZStepper::Part::less, std::nullopt, true},
    };
    auto w = window();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ZStepper* s = k.make(w.get());
        s->move(20, 20);
        s->show();
        const double before = s->value();
        std::optional<double> asked;
        QObject::connect(s, &ZStepper::chosen, s, [&asked](double v) { asked = v; });
        click(s, s->centreOf(k.press));
        EXPECT_EQ(asked, k.asked);
        // Nobody answers the request in this test, so the value must still be the one from before
        // the click.
        EXPECT_DOUBLE_EQ(s->value(), before);
        // Turning the stepper off and on must leave its focus policy as it was: the bill's must
        // not gain a Tab stop, nor the bounded lose its own.
        s->setEnabled(false);
        s->setEnabled(true);
        EXPECT_EQ(s->focusPolicy() != Qt::NoFocus, k.tabStop);
        delete s;
    }
}

TEST_F(KitTest, StepperTakesHalfStepsThroughItsFormatterAndIsMutedAtZero) {
    auto w = window();
    ZStepper* s = stepper(w.get(), 0, 3, 0.5, 1);
    s->setFormatter([](double v) { return ZFormat::fixed(v, 1) + QStringLiteral(" mm"); });
    EXPECT_EQ(s->text(), QStringLiteral("1.0 mm"));
    QList<double> seen;
    QObject::connect(s, &ZStepper::valueChanged, s, [&](double v) { seen << v; });
    for (int i = 0; i < 5; ++i) click(s, s->centreOf(ZStepper::Part::more));  // the fifth is past 3
    EXPECT_EQ(seen, (QList<double>{1.5, 2, 2.5, 3}));
    EXPECT_EQ(s->text(), QStringLiteral("3.0 mm"));
    // Six clicks bring 3 down to 0; the seventh finds minus stopped.
    for (int i = 0; i < 7; ++i) click(s, s->centreOf(ZStepper::Part::less));
    EXPECT_DOUBLE_EQ(s->value(), 0);
    EXPECT_TRUE(s->face().muted);
    EXPECT_FALSE(s->face().canLess);
    // Steps of 0.1 land on tenths, not on 0.30000000000000004.
    ZStepper* tenths = stepper(w.get(), 0, 1, 0.1, 0);
    for (int i = 0; i < 3; ++i) click(tenths, tenths->centreOf(ZStepper::Part::more));
    // This compares exactly on purpose: EXPECT_DOUBLE_EQ allows a few units in the last place and
    // would accept 0.30000000000000004 as 0.3.
    EXPECT_EQ(tenths->value(), 0.3);
    EXPECT_EQ(tenths->text(), ZFormat::number(0.3));
}

// Each key is tried on a new stepper at 4.5 with steps of 0.5, so plus gives 5 and minus gives 4.
// Making the value tappable must change only what Return and Enter do; the stepping keys act the
// same either way, and a letter does nothing.
TEST_F(KitTest, StepperKeysStepAndEnterTapsTheValue) {
    struct Case {
        Qt::Key key;
        double expected;
        int taps;
    };
    const Case cases[] = {
        {Qt::Key_Plus, 5, 0}, {Qt::Key_Equal, 5, 0}, {Qt::Key_Up, 5, 0},    {Qt::Key_Minus, 4, 0},
        {Qt::Key_Down, 4, 0}, {Qt::Key_Return, 4.5, 1}, {Qt::Key_Enter, 4.5, 1}, {Qt::Key_A, 4.5, 0},
    };
    auto w = window();
    for (const bool tappable : {true, false}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(QKeySequence(k.key).toString().toStdString());
            ZStepper* s = stepper(w.get(), 0, 10, 0.5, 4.5);
            s->setValueTappable(tappable);
            QSignalSpy taps(s, &ZStepper::valueTapped);
            s->setFocus();
            QTest::keyClick(s, k.key);
            EXPECT_DOUBLE_EQ(s->value(), k.expected);
            EXPECT_EQ(taps.size(), tappable ? k.taps : 0);
            delete s;
        }
    }
    // A tap on the value taps it; a press that slides onto plus steps nothing.
    ZStepper* s = stepper(w.get(), 0, 10, 1, 4);
    s->setValueTappable(true);
    QSignalSpy taps(s, &ZStepper::valueTapped);
    click(s, s->centreOf(ZStepper::Part::value));
    EXPECT_EQ(taps.size(), 1);
    // Press and release fall on different parts, so neither counts: the value stays 4 and the tap
    // count stays at the 1 from the click before.
    QTest::mousePress(s, Qt::LeftButton, {}, s->centreOf(ZStepper::Part::value));
    QTest::mouseRelease(s, Qt::LeftButton, {}, s->centreOf(ZStepper::Part::more));
    EXPECT_EQ(s->value(), 4);
    EXPECT_EQ(taps.size(), 1);
}

// Uses only the stepper's static functions, which work on a box and a painter, so a row can show a
// stepper without a widget of its own.
TEST_F(KitTest, StepperPaintsAndHitTestsABoxInsideADelegateRow) {
    // A list row 400 x 56 with the stepper's box at its right end, as a delegate lays it.
    const QSizeF size = ZStepper::sizeFor(QStringLiteral("12"));
    // The box ends 12 px from the row's right edge and is centred in its height of 56.
    const QRectF box(400 - 12 - size.width(), (56 - size.height()) / 2, size.width(), size.height());
    struct Case {
        QPointF at;
        ZStepper::Part part;
    };
    // Points 2 px inside opposite corners still count as minus and plus, so each end takes taps
    // over more than its sign. The points that hit nothing lie just left of the box, far left in
    // the row and just below the box.
    const Case cases[] = {
        {box.topLeft() + QPointF(2, 2), ZStepper::Part::less},
        {box.center(), ZStepper::Part::value},
        {box.bottomRight() - QPointF(2, 2), ZStepper::Part::more},
        {ZStepper::centreOf(box, ZStepper::Part::less), ZStepper::Part::less},
        {ZStepper::centreOf(box, ZStepper::Part::more), ZStepper::Part::more},
        {box.topLeft() - QPointF(1, 0), ZStepper::Part::none},
        {QPointF(20, 28), ZStepper::Part::none},
        {QPointF(box.center().x(), box.bottom() + 2), ZStepper::Part::none},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ZStepper::partAt(box, k.at), k.part) << k.at.x() << "," << k.at.y();

    // The painted minus is brand when it works and faint when it does not: the inkiest
    // pixel of its bar is nearer the brand when it works.
    const ZColors& c = ZTheme::colors();
    // The sum of the differences in red, green and blue: 0 for equal colours, 765 for black
    // against white.
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // Paints a row and returns, from the 17 x 11 pixels around the middle of minus, the one
    // farthest from the sunken colour. Searching an area saves the test from knowing exactly where
    // the stroke falls.
    const auto inkiestMinus = [&](bool canLess) {
        QImage row(400, 56, QImage::Format_ARGB32);
        row.fill(c.surface);
        QPainter p(&row);
        ZStepperFace face;
        face.text = QStringLiteral("12");
        face.canLess = canLess;
        ZStepper::paint(p, box, face, c);
        p.end();
        const QPoint mid = ZStepper::centreOf(box, ZStepper::Part::less).toPoint();
        QColor inkiest = c.sunken;
        for (int y = mid.y() - 5; y <= mid.y() + 5; ++y)
            for (int x = mid.x() - 8; x <= mid.x() + 8; ++x)
                if (distance(row.pixelColor(x, y), c.sunken) > distance(inkiest, c.sunken)) inkiest = row.pixelColor(x, y);
        return inkiest;
    };
    const QColor on = inkiestMinus(true);
    const QColor off = inkiestMinus(false);
    // The two states are compared with each other and not with exact colours, as smoothed edges
    // may mix the stroke with what lies behind it.
    EXPECT_LT(distance(on, c.brandDeep), distance(off, c.brandDeep));
    EXPECT_LT(distance(off, c.textFaint), distance(on, c.textFaint));
}

// ---- ZSlider ----

class SliderTest : public KitTest {
protected:
    // The signal is connected after the range and step are set, so the list of reports starts with
    // what the test itself does.
    void SetUp() override {
        KitTest::SetUp();
        w = window({500, 120});
        s = new ZSlider(w.get());
        s->setRange(20, 100);
        s->setStep(5);
        s->setSuffix(QStringLiteral("%"));
        s->setGeometry(10, 10, 400, 64);
        s->show();
        QObject::connect(s, &ZSlider::valueChanged, s, [this](double v) { reported << v; });
    }
    // Checks the whole record and not just the last value, so a single report off the steps or out
    // of 20 to 100 during a drag fails the test.
    void expectMultiplesOfFive() const {
        for (double v : reported) {
            EXPECT_GE(v, 20);
            EXPECT_LE(v, 100);
            EXPECT_DOUBLE_EQ(std::fmod(v, 5.0), 0.0) << v;
        }
    }
    std::unique_ptr<QWidget> w;
    // Owned by the window above; the fixture must not delete it.
    ZSlider* s = nullptr;
    QList<double> reported;
};

TEST_F(SliderTest, KeysMoveByStepsAndStayInTheRange) {
    struct Case {
        Qt::Key key;
        double expected;
    };
    // Read as one chain from 75. The arrows move by one step of 5 and the page keys by 10, so Page
    // Up takes 75 to 85 and Page Down brings it back.
    const Case cases[] = {
        {Qt::Key_Right, 80}, {Qt::Key_Up, 85},    {Qt::Key_Left, 80},  {Qt::Key_Down, 75},     {Qt::Key_PageUp, 85},
        {Qt::Key_PageDown, 75}, {Qt::Key_End, 100}, {Qt::Key_Right, 100}, {Qt::Key_PageUp, 100}, {Qt::Key_Home, 20},
        {Qt::Key_Left, 20},  {Qt::Key_PageDown, 20},
    };
    s->setValue(75);
    s->setFocus();
    for (const Case& k : cases) {
        QTest::keyClick(s, k.key);
        EXPECT_DOUBLE_EQ(s->value(), k.expected) << QKeySequence(k.key).toString().toStdString();
    }
    // Twelve keys give eight reports: Right and Page Up at 100, and Left and Page Down at 20, move
    // nothing and report nothing.
    EXPECT_EQ(reported, (QList<double>{80, 85, 80, 75, 85, 75, 100, 20}));
    EXPECT_EQ(s->bubbleText(), QStringLiteral("20%"));
    EXPECT_TRUE(s->bubbleVisible());
}

TEST_F(SliderTest, TheMouseGivesOnlyMultiplesOfTheStep) {
    s->setValue(50);
    const QRectF track = s->trackRect();
    // A press, a drag across the whole track and past both ends, and a release.
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(int(track.left() + track.width() * 0.33), 44));
    // The drag runs from 20 px left of the slider to 420, past its width of 400, so the value has
    // to be held at both ends.
    for (int x = -20; x <= 420; x += 7) QTest::mouseMove(s, QPoint(x, 44));
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(420, 44));
    ASSERT_GE(reported.size(), 10);
    expectMultiplesOfFive();
    EXPECT_EQ(reported.first(), 45);  // a third of 20..100 is 46.4: the nearest step
    EXPECT_TRUE(reported.contains(20));
    EXPECT_EQ(reported.last(), 100);
    // A click lands on the step nearest the pointer.
    reported.clear();
    // 62 lies between the steps 60 and 65 and is nearer to 60.
    QTest::mouseClick(s, Qt::LeftButton, {}, s->pointOf(62) + QPoint(0, 0));
    EXPECT_EQ(reported, QList<double>{60});
    expectMultiplesOfFive();
}

TEST_F(SliderTest, AValueOutsideShowsAtTheNearerEndAndMovesOnToSteps) {
    s->setValue(130);
    EXPECT_EQ(s->value(), 100);
    // A value out of the range maps to the same point as the end it lies beyond, so callers need
    // not clamp it first.
    EXPECT_EQ(s->pointOf(130), s->pointOf(100));
    EXPECT_EQ(s->bubbleText(), QStringLiteral("100%"));
    EXPECT_TRUE(reported.isEmpty());  // showing a value reports nothing
    s->setFocus();
    QTest::keyClick(s, Qt::Key_Left);
    EXPECT_EQ(reported, QList<double>{95});
    s->setValue(3);
    EXPECT_EQ(s->value(), 20);
    s->setValue(22);  // off the steps: the next step each way
    // From 22 the key goes to 25, the next multiple of 5, and not to 27; Left from 22 goes to 20
    // in the same way.
    QTest::keyClick(s, Qt::Key_Right);
    EXPECT_EQ(s->value(), 25);
    s->setValue(22);
    QTest::keyClick(s, Qt::Key_Left);
    EXPECT_EQ(s->value(), 20);
    expectMultiplesOfFive();
}

// ---- ZReorderList ----

class ReorderTest : public KitTest {
protected:
    // The rows are added before the geometry is set, because the list's height for the width is
    // asked for once and has to include them all.
    void SetUp() override {
        KitTest::SetUp();
        w = window({420, 500});
        list = new ZReorderList(w.get());
        for (const QString& k : keys0) {
            auto* row = new ZToggleRow(k, QStringLiteral("Normal · middle"));
            list->addRow(k, k, row);
        }
        list->setGeometry(0, 0, 420, list->heightForWidth(420));
        list->show();
        QObject::connect(list, &ZReorderList::moved, list, [this](const QString& key, int to) { moves << std::make_pair(key, to); });
    }
    // The middle of the row now at `index`, in the list's coordinates.
    QPoint rowCentre(int index) const { return list->row(list->keys()[index])->parentWidget()->geometry().center(); }
    // Drags the row at `from` by its handle to land at `to`.
    void drag(int from, int to) {
        // Presses the handle, moves in four equal parts and releases. The drop index is checked
        // while the button is still down, since a release clears it.
        ZDragHandle* h = list->handle(list->keys()[from]);
        const QPoint grip = h->rect().center();
        QTest::mousePress(h, Qt::LeftButton, {}, grip);
        // The target lies 2 px beyond the middle of the row at to, in the direction of the drag,
        // so the pointer has clearly crossed it. With to equal to from, the pointer goes to the
        // row's own middle.
        const int target = to == from ? rowCentre(from).y() : rowCentre(to).y() + (to > from ? 2 : -2);
        // The path is kept in the list's coordinates, and each point is mapped to the handle just
        // before it is sent. Should the handle move during the drag, the pointer still follows a
        // straight line down the list.
        const QPoint start = h->mapTo(list, grip);
        for (int step = 1; step <= 4; ++step) {
            const QPoint at(start.x(), start.y() + (target - start.y()) * step / 4);
            QTest::mouseMove(h, h->mapFrom(list, at));
        }
        EXPECT_EQ(list->dropIndex(), to);
        QTest::mouseRelease(h, Qt::LeftButton, {}, h->mapFrom(list, QPoint(start.x(), target)));
    }

    // The order the rows are added in; tests compare with it to show that nothing moved.
    const QStringList keys0 = {QStringLiteral("logo"), QStringLiteral("name"), QStringLiteral("address"),
                               QStringLiteral("gstin"), QStringLiteral("items"), QStringLiteral("footer")};
    std::unique_ptr<QWidget> w;
    ZReorderList* list = nullptr;
    QList<std::pair<QString, int>> moves;
};

TEST_F(ReorderTest, DraggingAHandleMovesItsRowWhereTheLineShows) {
    struct Case {
        int from, to;
    };
    // The moves follow one another on the same list, so the expected order is worked out from the
    // keys as they are before each drag.
    for (const Case k : {Case{2, 4}, Case{2, 0}, Case{0, 5}, Case{5, 0}, Case{3, 3}, Case{4, 1}}) {
        SCOPED_TRACE(std::to_string(k.from) + " to " + std::to_string(k.to));
        QStringList expected = list->keys();
        const QString key = expected[k.from];
        // The target is the row's index in the finished list: moving 2 to 4 puts address after
        // items, at index 4.
        expected.move(k.from, k.to);
        moves.clear();
        drag(k.from, k.to);
        EXPECT_EQ(list->keys(), expected);
        EXPECT_EQ(list->dropIndex(), -1);
        // A row dropped on its own place must keep quiet, so an owner is told only of real
        // changes.
        if (k.from == k.to)
            EXPECT_TRUE(moves.isEmpty());
        else
            EXPECT_EQ(moves, (QList<std::pair<QString, int>>{{key, k.to}}));
        // The rows sit one under another again in the new order.
        for (int i = 1; i < 6; ++i) EXPECT_LT(rowCentre(i - 1).y(), rowCentre(i).y());
    }
    EXPECT_EQ(list->handle(QStringLiteral("gstin"))->accessibleText(), QStringLiteral("Drag gstin"));
}

TEST_F(ReorderTest, APressOffTheHandleDragsNothing) {
    QWidget* row = list->row(QStringLiteral("address"));
    const QPoint from = row->rect().center();
    QTest::mousePress(row, Qt::LeftButton, {}, from);
    for (int dy = 20; dy <= 200; dy += 20) QTest::mouseMove(row, from + QPoint(0, dy));
    // Checked before the release, so it shows that no drag began at all, not just that none was
    // finished.
    EXPECT_EQ(list->dropIndex(), -1);
    QTest::mouseRelease(row, Qt::LeftButton, {}, from + QPoint(0, 200));
    EXPECT_EQ(list->keys(), keys0);
    EXPECT_TRUE(moves.isEmpty());
}

TEST_F(ReorderTest, AltArrowsMoveTheFocusedRow) {
    struct Case {
        QString key;
        Qt::Key arrow;
        int to;  // -1: no move
    };
    // The rows build on each other: address starts at 2, goes up to 1 and 0, cannot go further,
    // then comes back to 1. Footer starts last, so it can only go up, to 4.
    const Case cases[] = {
        {QStringLiteral("address"), Qt::Key_Up, 1},   {QStringLiteral("address"), Qt::Key_Up, 0},
        {QStringLiteral("address"), Qt::Key_Up, -1},  {QStringLiteral("address"), Qt::Key_Down, 1},
        {QStringLiteral("footer"), Qt::Key_Down, -1}, {QStringLiteral("footer"), Qt::Key_Up, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key.toStdString());
        // The handle or anything in the row may hold the focus.
        QWidget* focus = k.arrow == Qt::Key_Up ? static_cast<QWidget*>(list->handle(k.key)) : list->row(k.key);
        focus->setFocus();
        moves.clear();
        QTest::keyClick(focus, k.arrow, Qt::AltModifier);
        if (k.to < 0) {
            EXPECT_TRUE(moves.isEmpty());
        } else {
            EXPECT_EQ(moves, (QList<std::pair<QString, int>>{{k.key, k.to}}));
            EXPECT_EQ(list->keys().indexOf(k.key), k.to);
        }
        // The focus stays on the same widget after a move, so pressing the arrow again moves the
        // same row on.
        EXPECT_EQ(QApplication::focusWidget(), focus);
    }
}

// ---- ZDropdown ----

class DropdownTest : public KitTest {
protected:
    // The starting unit is set before the signal is connected, so the record of changes begins
    // empty.
    void SetUp() override {
        KitTest::SetUp();
        w = window({420, 700});
        QList<ZChoice> units;
        for (const char* u : {"pc", "kg", "g", "L", "ml", "pkt", "box", "dozen", "m"})
            units << ZChoice{QString::fromLatin1(u), QString::fromLatin1(u), ZIcon()};
        d = new ZDropdown(units, w.get());
        d->setLabel(QStringLiteral("Unit"));
        d->setCurrent(QStringLiteral("kg"));
        d->setGeometry(20, 20, 300, d->heightForWidth(300));
        d->show();
        QObject::connect(d, &ZDropdown::currentChanged, d, [this](const QVariant& v) { changes << v.toString(); });
        d->setFocus();
    }
    // The text of the row marked in the open list, which may differ from the chosen value until
    // Return or a tap.
    QString highlighted() const { return d->popupList()->currentIndex().data().toString(); }
    std::unique_ptr<QWidget> w;
    ZDropdown* d = nullptr;
    QStringList changes;
};

TEST_F(DropdownTest, TypeAheadChoosesInTheBoxAndMovesInTheOpenList) {
    EXPECT_EQ(d->boxRect().height(), 50);
    EXPECT_GT(d->boxRect().top(), 0);  // under its label
    // Closed: typing and Up/Down choose at once.
    QTest::keyClicks(d, QStringLiteral("d"));
    EXPECT_EQ(d->current().toString(), QStringLiteral("dozen"));
    QTest::keyClick(d, Qt::Key_Down);
    EXPECT_EQ(d->current().toString(), QStringLiteral("m"));
    QTest::keyClick(d, Qt::Key_Down);  // the last stays
    EXPECT_EQ(changes, (QStringList{QStringLiteral("dozen"), QStringLiteral("m")}));
    // Letters typed within this interval are read as one word. Waiting it out makes the next
    // letter start a new search.
    QTest::qWait(QApplication::keyboardInputInterval() + 50);

    // Open: letters move the highlight only; "p", "k" reads "pk".
    QTest::keyClick(d, Qt::Key_Return);
    ASSERT_TRUE(d->isOpen());
    EXPECT_EQ(highlighted(), QStringLiteral("m"));
    // Typed without a pause, the two letters are searched together: "p" alone would also fit pc,
    // but "pk" fits only pkt.
    QTest::keyClicks(d->popupList(), QStringLiteral("pk"));
    EXPECT_EQ(highlighted(), QStringLiteral("pkt"));
    EXPECT_EQ(d->current().toString(), QStringLiteral("m"));
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    // The search starts after the highlighted pkt, finds no further "p" below it and wraps round
    // to pc at the top.
    QTest::keyClick(d->popupList(), Qt::Key_P);  // the same letter again: the next "p…"
    EXPECT_EQ(highlighted(), QStringLiteral("pc"));
    QTest::keyClick(d->popupList(), Qt::Key_Down);
    EXPECT_EQ(highlighted(), QStringLiteral("kg"));
    QTest::keyClick(d->popupList(), Qt::Key_Return);
    EXPECT_FALSE(d->isOpen());
    EXPECT_EQ(d->current().toString(), QStringLiteral("kg"));
    EXPECT_EQ(changes.last(), QStringLiteral("kg"));
    // The popup list took the keys while it was open; on closing, the focus has to come back to
    // the box.
    EXPECT_EQ(QApplication::focusWidget(), d);
}

TEST_F(DropdownTest, EscapeAndATapOutsideKeepTheValueAndATapChooses) {
    QTest::keyClick(d, Qt::Key_Space);
    ASSERT_TRUE(d->isOpen());
    // Two steps down highlight L, so Escape has a moved highlight to throw away.
    QTest::keyClick(d->popupList(), Qt::Key_Down);
    QTest::keyClick(d->popupList(), Qt::Key_Down);
    QTest::keyClick(d->popupList(), Qt::Key_Escape);
    EXPECT_FALSE(d->isOpen());
    EXPECT_EQ(d->current().toString(), QStringLiteral("kg"));

    click(d, d->boxRect().center().toPoint());
    ASSERT_TRUE(d->isOpen());
    // This point is inside the window but clear of the box, near its bottom right corner.
    QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(400, 690));
    EXPECT_FALSE(d->isOpen());
    EXPECT_EQ(d->current().toString(), QStringLiteral("kg"));
    EXPECT_TRUE(changes.isEmpty());

    // The open list sits under the box; a tap on a row chooses it.
    click(d, d->boxRect().center().toPoint());
    ASSERT_TRUE(d->isOpen());
    EXPECT_GE(d->popup()->y(), d->mapTo(w.get(), d->boxRect().bottomLeft().toPoint()).y());
    QListView* view = d->popupList();
    // Row 5 counted from 0 is pkt. The click goes to the viewport, which is the widget that
    // receives the mouse in a Qt item view, and visualRect is in its coordinates.
    const QRect pkt = view->visualRect(view->model()->index(5, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pkt.center());
    EXPECT_FALSE(d->isOpen());
    EXPECT_EQ(changes, QStringList{QStringLiteral("pkt")});
}

// Uses integer values in place of strings. At y 600 in a window 700 high, the 50 px box leaves
// less than 50 px below it, so the list has to open upwards.
TEST_F(DropdownTest, AThousandItemsOpenAtOnceAboveABoxNearTheBottom) {
    QList<ZChoice> many;
    for (int i = 1; i <= 1000; ++i) many << ZChoice{i, QStringLiteral("Item %1").arg(i), ZIcon()};
    d->setItems(many);
    d->setCurrent(700);
    d->move(20, 600);
    d->open();
    ASSERT_TRUE(d->isOpen());
    EXPECT_EQ(d->popupList()->model()->rowCount(), 1000);
    EXPECT_EQ(highlighted(), QStringLiteral("Item 700"));
    // However many items there are, the popup is no higher than seven rows and 12 px; the rest is
    // reached by scrolling.
    EXPECT_LE(d->popup()->height(), 7 * ZDropdown::rowHeight + 12);
    EXPECT_LE(d->popup()->geometry().bottom(), d->y() + int(d->boxRect().top()));
    // End moves only the highlight, from 700 to the last row, and Enter then chooses that row's
    // value, the number 1000.
    QTest::keyClick(d->popupList(), Qt::Key_End);
    QTest::keyClick(d->popupList(), Qt::Key_Enter);
    EXPECT_EQ(d->current(), QVariant(1000));
}
