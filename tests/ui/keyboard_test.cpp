/*
 * Checks that the kit can be worked by keyboard and through the accessibility interfaces, and that
 * table columns get the widths their rules demand. The gallery cases build the full gallery page,
 * find controls in its object tree by type, focus policy or accessible name, and drive them with
 * synthetic keys. The focus ring and arrow cases build small windows of their own where positions
 * are known. The widget cases rest on KitTest, which turns animations off so that focus and
 * colours can be read straight after an event; the table cases call the layout functions without a
 * window.
 */
#include "kit_support.h"
#include "platform/z_fonts.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_table.h"
#include "ui/components/z_text.h"
#include "ui/gallery/z_gallery.h"
#include "ui/layout/z_flow.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSet>
#include <QVBoxLayout>
#include <array>

namespace {

// The height comes from the layout's height for this width, so the page is laid out in full. The
// caller owns the page, and the widgets found in it live only as long as the returned pointer. The
// exposure check is an EXPECT because an ASSERT cannot return from a function that gives back a
// value.
std::unique_ptr<QWidget> shownGallery(int width) {
    std::unique_ptr<QWidget> page(ZGallery::page());
    page->resize(width, page->layout()->heightForWidth(width));
    page->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    return page;
}

// Tests the TabFocus bit rather than equality, so StrongFocus and WheelFocus widgets count too. A
// widget with a focus proxy is left out, since its focus goes to the proxy. The list is in object
// tree order, which need not be the Tab order, so callers should compare it as a set.
QList<QWidget*> expectedStops(QWidget* page) {
    QList<QWidget*> stops;
    for (QWidget* w : page->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible() && !w->focusProxy()) stops << w;
    return stops;
}

// Matches the accessible name exactly and returns the first hit in tree order, or null when there
// is none. Looking up by name lets the tests find gallery controls that have no object name.
template <class T>
T* findByText(QWidget* root, const QString& text) {
    for (T* w : root->findChildren<T*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        if (a && a->text(QAccessible::Name) == text) return w;
    }
    return nullptr;
}

}  // namespace

TEST_F(KitTest, TabVisitsEveryEnabledControlOnce) {
    auto page = shownGallery(1400);
    const QList<QWidget*> stops = expectedStops(page.get());
    // A floor on the count, so the walk below cannot pass on a page that has hardly any stops.
    ASSERT_GT(stops.size(), 40);
    // Disabled and loading controls are never stops.
    for (ZButton* b : page->findChildren<ZButton*>()) {
        if (!b->isEnabled() || b->isLoading()) {
            EXPECT_FALSE(stops.contains(b)) << b->label().toStdString();
        }
    }

    // The walk may start at any stop because Tab goes round in a ring. The list opens with the
    // widget that really has focus, not with the one that was asked to take it.
    stops.first()->setFocus(Qt::OtherFocusReason);
    QList<QWidget*> visited{QApplication::focusWidget()};
    // One press fewer than there are stops: with 3 stops, 2 presses after the first should reach
    // them all.
    for (qsizetype i = 1; i < stops.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    // Equal sizes mean no widget came up twice, and equal sets mean none was missed and no
    // unexpected one took focus. The order of the visits is not checked.
    const QSet<QWidget*> unique(visited.begin(), visited.end());
    EXPECT_EQ(unique.size(), visited.size()) << "a control was visited twice";
    EXPECT_EQ(unique, QSet<QWidget*>(stops.begin(), stops.end()));
    // One more Tab comes back round to the first.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), visited.first());
}

TEST_F(KitTest, EnterAndSpaceFireOnce) {
    auto page = shownGallery(1000);
    int checked = 0;
    // The clicks are counted per control with a fresh spy, so the expected totals run 1, 2, 3, 4
    // through the Return, Space, keypad Enter and held Space steps.
    for (ZControl* control : page->findChildren<ZControl*>()) {
        // Inactive controls are passed over, and so are the filter chips, the segmented control
        // and the icon affix, which this one-click-per-key rule is not applied to.
        if (!control->isActive() || qobject_cast<ZFilterChips*>(control) || qobject_cast<ZSegmented*>(control) ||
            qobject_cast<ZIconAffix*>(control))
            continue;
        QSignalSpy clicks(control, &ZControl::clicked);
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, Qt::Key_Return);
        EXPECT_EQ(clicks.count(), 1) << control->metaObject()->className();
        QTest::keyClick(control, Qt::Key_Space);
        EXPECT_EQ(clicks.count(), 2) << control->metaObject()->className();
        QTest::keyClick(control, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(clicks.count(), 3) << control->metaObject()->className();
        // Held down: auto-repeat fires nothing more.
        QTest::sendKeyEvent(QTest::KeyAction::Press, control, Qt::Key_Space, ' ', Qt::NoModifier);
        // The last argument marks the event as an auto-repeat. No release is sent between the
        // press and this event, so a count of 4 means the press itself fired and the repeat added
        // nothing.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        QApplication::sendEvent(control, &repeat);
        EXPECT_EQ(clicks.count(), 4) << control->metaObject()->className();
        ++checked;
    }
    // Guards against the loop skipping nearly everything and passing without having tested much.
    EXPECT_GT(checked, 30);
}

TEST_F(KitTest, AccessibleRolesAndNames) {
    auto page = shownGallery(1400);
    struct Row {
        QWidget* widget;
        QAccessible::Role role;
        QString name;
    };
    // value(0) gives null on an empty list, where indexing would be invalid, so a missing row
    // fails the next check instead of crashing.
    auto* table = page->findChildren<ZTableRow*>().value(0);
    ASSERT_NE(table, nullptr);
    QLineEdit* customer = nullptr;
    for (QLineEdit* e : page->findChildren<QLineEdit*>())
        if (e->accessibleName() == QStringLiteral("Customer name")) customer = e;
    const QList<Row> rows = {
        {findByText<ZButton>(page.get(), QStringLiteral("Save bill")), QAccessible::Button, QStringLiteral("Save bill")},
        {findByText<ZIconButton>(page.get(), QStringLiteral("Print")), QAccessible::Button, QStringLiteral("Print")},
        {findByText<ZIconButton>(page.get(), QStringLiteral("Close")), QAccessible::Button, QStringLiteral("Close")},
        {findByText<ZToggleRow>(page.get(), QStringLiteral("Print after saving")), QAccessible::CheckBox,
         QStringLiteral("Print after saving")},
        {findByText<ZSegmented>(page.get(), QStringLiteral("View")), QAccessible::PageTabList, QStringLiteral("View")},
        {findByText<ZFilterChips>(page.get(), QStringLiteral("Period")), QAccessible::PageTabList, QStringLiteral("Period")},
        {findByText<ZCard>(page.get(), QStringLiteral("Open bill")), QAccessible::Button, QStringLiteral("Open bill")},
        {findByText<ZListRow>(page.get(), QStringLiteral("Sales history")), QAccessible::Button, QStringLiteral("Sales history")},
        {findByText<ZTextAction>(page.get(), QStringLiteral("See all")), QAccessible::Button, QStringLiteral("See all")},
        {findByText<ZTextAction>(page.get(), QStringLiteral("Set up printer")), QAccessible::Button,
         QStringLiteral("Set up printer")},
        {table, QAccessible::Row, QStringLiteral("INV0142, Ravi Kumar, 3, ₹1,240.00")},
        {customer, QAccessible::EditableText, QStringLiteral("Customer name")},
        {findByText<ZText>(page.get(), QStringLiteral("Buttons")), QAccessible::StaticText, QStringLiteral("Buttons")},
        {page->findChildren<ZProgressBar*>().value(0), QAccessible::ProgressBar, QStringLiteral("35%")},
    };
    // A null widget or interface ends the test here with the row's name, because the lines after
    // it dereference both.
    for (const Row& r : rows) {
        ASSERT_NE(r.widget, nullptr) << r.name.toStdString();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(r.widget);
        ASSERT_NE(a, nullptr) << r.name.toStdString();
        EXPECT_EQ(a->role(), r.role) << r.name.toStdString();
        EXPECT_EQ(a->text(QAccessible::Name), r.name);
    }
    auto* toggle = findByText<ZToggleRow>(page.get(), QStringLiteral("Print after saving"));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(toggle)->state().checked);
    auto* loading = findByText<ZButton>(page.get(), QStringLiteral("Saving"));
    ASSERT_NE(loading, nullptr);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(loading)->state().busy);
    auto* off = findByText<ZButton>(page.get(), QStringLiteral("Off"));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(off)->state().disabled);
    // The press action runs the control.
    auto* save = findByText<ZButton>(page.get(), QStringLiteral("Save bill"));
    // The spy is attached before the action runs, so the single click it counts comes from the
    // accessible press alone, with no mouse or key event involved.
    QSignalSpy clicks(save, &ZControl::clicked);
    QAccessible::queryAccessibleInterface(save)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(KitTest, FocusRingShowsAfterTabNotAfterClick) {
    auto w = window({360, 120});
    auto* row = new QHBoxLayout(w.get());
    row->setContentsMargins(30, 30, 30, 30);
    row->setSpacing(40);
    auto* a = new ZButton(QStringLiteral("First"), ZButtonVariant::outline);
    auto* b = new ZButton(QStringLiteral("Second"), ZButtonVariant::outline);
    row->addWidget(a);
    row->addWidget(b);
    QTest::qWait(10);
    // Just outside the box's left edge, where the ring is drawn.
    const auto ringSpot = [&](ZButton* button) {
        // Three pixels left of the button's box at half its height, mapped to window coordinates.
        // The 30 px margin and the 40 px spacing keep this spot clear of the neighbouring button.
        return button->mapTo(w.get(), QPoint(int(button->box().left()) - 3, int(button->box().center().y())));
    };
    // Sampled inside the 30 px margin, where no button can draw, as the reference for "no ring".
    const QColor background = pixel(w.get(), QPoint(5, 5));
    QTest::mouseClick(a, Qt::LeftButton, {}, a->box().center().toPoint());
    ASSERT_TRUE(a->hasFocus());
    EXPECT_EQ(pixel(w.get(), ringSpot(a)), background);
    shot(w.get(), QStringLiteral("focus_after_click"));

    QTest::keyClick(a, Qt::Key_Tab);
    ASSERT_TRUE(b->hasFocus());
    const QColor ring = pixel(w.get(), ringSpot(b));
    const QColor brand = ZTheme::colors().brand;
    // The channel differences are summed, so the ring only has to be near the brand colour:
    // differences of 20, 30 and 30 add up to 80 and pass, while 30 each make 90 and fail.
    EXPECT_LT(std::abs(ring.red() - brand.red()) + std::abs(ring.green() - brand.green()) + std::abs(ring.blue() - brand.blue()), 90)
        << ring.name().toStdString();
    EXPECT_EQ(pixel(w.get(), ringSpot(a)), background);
    shot(w.get(), QStringLiteral("focus_after_tab"));

    // A click puts the pointer back in charge: the ring goes.
    QTest::mouseClick(b, Qt::LeftButton, {}, b->box().center().toPoint());
    EXPECT_EQ(pixel(w.get(), ringSpot(b)), background);
}

// A group of controls in a flow moves by arrows: Left and Right through the order, Up and
// Down to the nearest one in the row above or below; at the group's edge the key passes on.
TEST_F(KitTest, ArrowsMoveThroughAFlowOfControls) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    QList<QWidget*> buttons;
    for (int i = 0; i < 5; ++i)
        buttons << new ZButton(QStringLiteral("Size %1").arg(i), ZButtonVariant::outline, ZButtonSize::sm);
    column->addWidget(new ZFlow(buttons, 8));
    // All five labels differ only in their digit, so the first button's width stands for the rest
    // when the window is sized.
    const int w = buttons[0]->sizeHint().width();
    // With w = 80 this is 240 + 16 + 40 = 296 px, while four buttons would need 4 * 80 + 3 * 8 =
    // 344. The spare half button leaves room for small width differences without letting a fourth
    // into the row.
    window.resize(3 * w + 2 * 8 + w / 2, 200);  // three in a row, then two
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Confirms the rows are 0 1 2 over 3 4 before the cases rely on it; with another wrapping
    // their targets would mean nothing.
    ASSERT_EQ(buttons[3]->y(), buttons[4]->y());
    ASSERT_GT(buttons[3]->y(), buttons[0]->y());
    struct Case {
        int from;
        Qt::Key key;
        int to;
    };
    // Right from 2 runs on to 3 in the next row. Down from 2 lands on 4, as the lower row has
    // nothing straight below it. The last three cases press towards an edge of the group, where
    // focus must stay put.
    for (const Case& c : {Case{0, Qt::Key_Right, 1}, Case{2, Qt::Key_Right, 3}, Case{3, Qt::Key_Left, 2},
                          Case{1, Qt::Key_Down, 4}, Case{0, Qt::Key_Down, 3}, Case{2, Qt::Key_Down, 4},
                          Case{4, Qt::Key_Up, 1}, Case{0, Qt::Key_Left, 0}, Case{4, Qt::Key_Right, 4},
                          Case{1, Qt::Key_Up, 1}}) {
        SCOPED_TRACE(std::to_string(c.from) + " key " + std::to_string(c.key));
        buttons[c.from]->setFocus(Qt::TabFocusReason);
        QTest::keyClick(buttons[c.from], c.key);
        EXPECT_EQ(QApplication::focusWidget(), buttons[c.to]);
    }
    // Enter takes the focused one.
    QSignalSpy clicked(static_cast<ZControl*>(buttons[4]), &ZControl::clicked);
    // Focus is set on 1 and moved by Down to 4, so the Return goes to the widget the arrow chose
    // and the spy on 4 proves it.
    buttons[1]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(buttons[1], Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(clicked.count(), 1);
}

// Optional columns give way whole when not every column fits at its floor; a table fits
// while the rest do.
TEST(ZTableLayoutTest, OptionalColumnsGiveWayWhole) {
    // Flex 0 with a fixed width of 72; the other two columns share what is left and have floors of
    // 100 and 130.
    ZColumn items{QStringLiteral("Items"), 0, 72.0, true};
    items.optional = true;
    const QList<ZColumn> columns{{QStringLiteral("Bill"), 2, std::nullopt, false, 100}, items,
                                 {QStringLiteral("Amount"), 2, std::nullopt, true, 130}};
    struct Case {
        double width;
        double items;  // the optional column's width
        bool fits;
    };
    // All three need 100 + 72 + 130 = 302, so at 301 Items drops to 0 instead of shrinking. The
    // other two need 230, so 229 no longer fits.
    for (const Case& c : {Case{400, 72, true}, Case{302, 72, true}, Case{301, 0, true}, Case{230, 0, true},
                          Case{229, 0, false}}) {
        SCOPED_TRACE(c.width);
        const QList<QRectF> cells = ZTableLayout::cells(columns, QRectF(0, 0, c.width, 52));
        EXPECT_DOUBLE_EQ(cells[1].width(), c.items);
        EXPECT_EQ(ZTableLayout::fits(columns, c.width), c.fits);
        if (c.fits) {
            EXPECT_GE(cells[2].width() + 1e-9, 130);  // the amount keeps its floor
            EXPECT_LE(cells[2].right(), c.width + 0.5);
        }
    }
}

// A floor holds the widest text with the cell's padding; a text's widest shape is its
// widest digit in every place.
TEST(ZTableLayoutTest, FloorsHoldTheirTextsWhole) {
    // Text widths depend on the font, so the fonts are loaded before anything is measured; this
    // test has no fixture to do it.
    ZFonts::load();
    const ZTextStyle body = ZTextStyles(ZColors::tealLight()).body();
    double most = 0;
    // Each sample has the same form as ₹10.50, so the widest shape must be at least as wide as the
    // widest of them.
    for (const char* digits : {"₹00.00", "₹11.11", "₹44.44", "₹88.88"})
        most = std::max(most, body.width(QString::fromUtf8(digits)));
    const double shape = ZTableLayout::widestShape(QStringLiteral("₹10.50"), [&](const QString& t) { return body.width(t); });
    EXPECT_GE(shape, most);
    EXPECT_GE(shape, body.width(QStringLiteral("₹10.50")));
    const double floor = ZTableLayout::floorFor(body, {QStringLiteral("₹118.00"), QStringLiteral("₹1,23,456.00")});
    // The widest text is rounded up to a whole pixel, then gets one more pixel and the padding of
    // both sides: a text of 80.3 gives 82 plus twice the padding.
    EXPECT_DOUBLE_EQ(floor, std::ceil(body.width(QStringLiteral("₹1,23,456.00"))) + 1 + 2 * ZTableLayout::cellPadding);
}

// A flex column with a floor keeps it; the other flex columns give way by their shares.
TEST(ZTableLayoutTest, AFlexColumnKeepsItsFloor) {
    const QList<ZColumn> columns{{QStringLiteral("Bill"), 2, std::nullopt, false, 150},
                                 {QStringLiteral("Date"), 3, std::nullopt},
                                 {QStringLiteral("Customer"), 3, std::nullopt},
                                 {QStringLiteral("Items"), 0, 72.0, true}};
    struct Case {
        double width;
        std::array<double, 3> flex;  // Bill, Date, Customer
    };
    // Items takes its fixed 72 first, leaving 800, 400 and 100 to split 2:3:3. At 472 Bill is held
    // at 150, so the remaining 250 is halved between Date and Customer.
    for (const Case& c : {Case{872, {200, 300, 300}},    // room for all: the shares
                          Case{472, {150, 125, 125}},    // Bill's share (100) is below its floor
                          Case{172, {100, 0, 0}}}) {     // not even the floor: all that is free
        SCOPED_TRACE(c.width);
        const QList<QRectF> cells = ZTableLayout::cells(columns, QRectF(0, 0, c.width, 52));
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(cells[i].width(), c.flex[size_t(i)]) << i;
        EXPECT_DOUBLE_EQ(cells[3].width(), 72);
        EXPECT_DOUBLE_EQ(cells[3].right(), std::max(c.width, cells[2].right() + 72));
    }
}
