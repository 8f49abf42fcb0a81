/*
 * Drives the UI kit's widgets and compares what they report or paint with expected numbers,
 * colours and signals. Most tests build widgets in a window from the fixture, let the event loop
 * lay them out, then send synthetic mouse and key events and read back rectangles, skins, signal
 * spies or grabbed pixels. Others ask a widget or helper directly with no window, or paint the
 * same thing two ways and compare images. The haptics record and the shown theme outlive a single
 * widget, so tests clear the record before reading it, and the theme test ends on the theme it
 * began with.
 */
#include "kit_support.h"
#include "support/await.h"
#include "platform/haptics.h"
#include "theme/app_themes.h"
#include "theme/theme_controller.h"
#include "theme/z_text_cuts.h"
#include "ui/components/z_avatar.h"
#include "ui/components/z_button.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_table.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {


// The hash of the avatar tint, written out plainly.
int referenceTint(const QString& name) {
    // Trimming comes first, so names that differ only in outer blanks share a tint and a name of
    // blanks alone counts as empty, giving -1.
    const QString t = name.trimmed();
    if (t.isEmpty()) return -1;
    quint64 h = 0;
    // h stays below 2^31, so h * 31 plus one UTF-16 unit fits easily in 64 bits and nothing wraps
    // before the masks. The result is non-negative, which keeps h % 4 within 0 to 3. For "A" the
    // loop runs once: 0 * 31 + 65 = 65, and 65 % 4 gives tint 1.
    for (QChar c : t) h = ((h * 31 + c.unicode()) & 0xFFFFFFFFull) & 0x7FFFFFFFull;
    return int(h % 4);
}

}  // namespace

TEST_F(KitTest, ExpandedButtonKeepsToTheWideCap) {
    struct Case {
        int column;
        bool expand;
        QString label;
        double want;
    };
    const QString longLabel(200, QChar(u'W'));
    ZButton probe(QStringLiteral("Save"));
    // The natural width depends on the font in use, so it is measured from a probe button instead
    // of being written as a number.
    const double natural = probe.sizeHint().width();
    // The cap depends on the column: above 560 the box stops at 400, and up to 560 it may fill the
    // column. So 561 gives 400 while 560 gives 560. Without expand the box takes its label's width
    // under the same cap: the 200-letter label gets 400 in a column of 900 but 500 in a column of
    // 500.
    const QList<Case> cases = {
        {900, true, QStringLiteral("Save"), 400}, {561, true, QStringLiteral("Save"), 400},
        {560, true, QStringLiteral("Save"), 560}, {320, true, QStringLiteral("Save"), 320},
        {900, false, QStringLiteral("Save"), natural}, {900, false, longLabel, 400},
        {500, false, longLabel, 500},
    };
    for (const Case& c : cases) {
        ZButton b(c.label);
        b.setExpand(c.expand);
        // No layout is involved: the widget itself takes the full column width, and box() is the
        // smaller painted part inside it.
        b.resize(c.column, 46);
        EXPECT_DOUBLE_EQ(b.box().width(), c.want) << c.column << " expand " << c.expand;
        // A capped box sits in the middle of the column: 400 wide in 900 runs from 250 to 650,
        // centre 450.
        EXPECT_DOUBLE_EQ(b.box().center().x(), c.column / 2.0) << "centred in " << c.column;
    }
}

// A label too long for its button wraps onto lines and the button grows; only a button
// held below that height cuts it, and the cut is seen by the text-cut recording.
TEST_F(KitTest, AButtonWrapsALabelThatDoesNotFitRatherThanCuttingIt) {
    auto w = window({300, 300});
    auto* column = new QVBoxLayout(w.get());
    // The window is the Qt parent, so it deletes the button and the layout; the raw pointers here
    // must not be deleted.
    auto* b = new ZButton(QStringLiteral("Sign in with the shop's Google account"), ZButtonVariant::tonal, ZButtonSize::md, w.get());
    b->setIcon(ZIcon("login"));
    b->setExpand(true);
    column->addWidget(b);
    column->addStretch();
    // Laid out at its width, it asks for the height of its lines.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->height() > 46; }, kHungWaitMs)) << b->height();
    EXPECT_GE(b->labelLines(b->width()).size(), 2);
    // 46 is the height of a single line, so the button must go back to it once the offered width
    // is large enough, even though it is taller at the moment.
    EXPECT_EQ(b->heightForWidth(1000), 46) << "one line where it fits";
    EXPECT_EQ(b->box().height(), b->height());
    {
        // The recording lives in its own block so that it has ended before the second one below
        // starts. grab() paints at once, which makes any cut happen while the recording is alive.
        ZTextCuts::Recording cuts;
        (void)w->grab();
        EXPECT_TRUE(cuts.cuts().isEmpty()) << qPrintable(cuts.cuts().value(0).shown);
    }
    // A fixed height overrules the height the layout would give for the wrapped lines. The events
    // processed next let the layout apply it before the grab.
    b->setFixedHeight(46);
    QCoreApplication::processEvents();
    ZTextCuts::Recording cuts;
    (void)w->grab();
    ASSERT_EQ(cuts.cuts().size(), 1);
    EXPECT_EQ(cuts.cuts()[0].widget, b);
    // The record keeps the full label in text and the string actually drawn in shown, which ends
    // in an ellipsis.
    EXPECT_EQ(cuts.cuts()[0].text, b->label());
    EXPECT_TRUE(cuts.cuts()[0].shown.endsWith(QChar(0x2026)));
}

TEST_F(KitTest, LoadingAndDisabledButtonsIgnoreInputAndLookDisabled) {
    auto w = window({400, 200});
    auto* column = new QVBoxLayout(w.get());
    auto* loading = new ZButton(QStringLiteral("Save"));
    auto* outline = new ZButton(QStringLiteral("Back"), ZButtonVariant::outline);
    column->addWidget(loading);
    column->addWidget(outline);
    // The spy has to exist before the clicks, as it counts only signals sent after it was made.
    QSignalSpy clicks(loading, &ZControl::clicked);
    loading->setLoading(true);
    outline->setEnabled(false);
    QTest::qWait(10);
    EXPECT_EQ(loading->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(outline->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(loading, Qt::LeftButton, {}, loading->box().center().toPoint());
    // The key event is sent straight to the widget, although it cannot take focus. This checks
    // that the button itself ignores Return, not merely that keys fail to reach it.
    QTest::keyClick(loading, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 0);

    const ZColors c = ZColors::tealLight();
    // Both buttons are in the disabled look, but by different routes: one through setLoading, the
    // other through setEnabled(false). The filled button turns to the sunken colour, while the
    // outline one must not gain a fill.
    const ZButtonSkin busy = loading->currentSkin();
    EXPECT_EQ(busy.foreground, c.textFaint);
    EXPECT_EQ(busy.background, c.sunken);
    EXPECT_FALSE(busy.glow);
    const ZButtonSkin off = outline->currentSkin();
    EXPECT_EQ(off.background.alpha(), 0);  // stays transparent
    EXPECT_EQ(off.border, c.border);      // keeps its border, in the border colour
    shot(w.get(), QStringLiteral("button_loading_disabled"));

    // The same click is repeated after loading ends. Its count of 1 also shows that the earlier
    // zero came from the loading state and not from a click that missed the box.
    loading->setLoading(false);
    EXPECT_EQ(loading->focusPolicy(), Qt::StrongFocus);
    // The haptics record is shared by the whole process, so it is emptied right before the one
    // click whose feedback is checked.
    Haptics::clearRecorded();
    QTest::mouseClick(loading, Qt::LeftButton, {}, loading->box().center().toPoint());
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(Haptics::recorded(), QList<Haptics::Kind>{Haptics::Kind::selectionClick});
}

TEST_F(KitTest, PrimaryButtonPaintsTheBrandOfTheThemeShown) {
    auto w = window({300, 100});
    auto* column = new QVBoxLayout(w.get());
    auto* b = new ZButton(QStringLiteral("Go"));
    b->setExpand(true);
    column->addWidget(b);
    QTest::qWait(10);
    // The spot is 6 pixels in from the left edge and 23 down, half of the 46-pixel height. On an
    // expanded button that is clear of the rounded corners and of the centred label, so the pixel
    // shows the plain fill.
    const QPoint spot = (b->box().topLeft() + QPointF(6, 23)).toPoint();
    EXPECT_EQ(pixel(b, spot), ZColors::tealLight().brand);
    // The order makes each step a real change: teal light at the start, then grape dark, grape
    // light, teal dark and teal light. The last step also puts back the theme the first check
    // found.
    for (const QString& id : {QStringLiteral("grape"), QStringLiteral("teal")}) {
        const AppTheme& theme = AppThemes::byId(id);
        for (ThemeMode mode : {ThemeMode::dark, ThemeMode::light}) {
            zShowTheme(theme, mode, false);
            EXPECT_EQ(pixel(b, spot), theme.colors(brightnessFor(mode)).brand) << id.toStdString();
        }
    }
}

TEST_F(KitTest, TextFieldWidthOnDesktopAndNarrowWindows) {
    struct Case {
        int window;
        int offered;
        double want;
    };
    // Two widths decide the result. In a window of 1200 an offer of 721 or more is cut to 640,
    // while 720 and 700 are used in full. In a window of 1000 the same offer of 1000 is not cut,
    // so the limit depends on the window as well as on the space offered.
    for (const Case& c : QList<Case>{{1200, 1000, 640}, {1200, 721, 640}, {1200, 720, 720}, {1200, 700, 700},
                                     {1000, 1000, 1000}}) {
        auto w = window({c.window, 300});
        auto* field = new ZTextField;
        // The field gets its window before it is measured, because its width rule depends on that
        // window. Setting a parent hides a widget in Qt, hence the show() below.
        field->setParent(w.get());
        field->setLabel(QStringLiteral("Name"));
        field->resize(c.offered, field->heightForWidth(c.offered));
        field->show();
        EXPECT_DOUBLE_EQ(field->fieldRect().width(), c.want) << c.window << "/" << c.offered;
        // The box starts at the left edge of the offered space, unlike a capped button, which is
        // centred.
        EXPECT_DOUBLE_EQ(field->boxRect().left(), 0);
    }
}

// An autofocus field takes the keyboard once shown, but not when hidden again before that
// (a sheet closed by Enter at once): the focus stays where the page put it.
TEST_F(KitTest, AutofocusFieldTakesTheKeyboardOnlyWhileShown) {
    for (const bool hiddenAgain : {true, false}) {
        auto w = window({600, 300});
        auto* other = new QLineEdit(w.get());
        other->show();
        // Qt reports a focus widget only for an active window, so without this wait the focus
        // checks could fail for reasons unrelated to the field.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        other->setFocus(Qt::OtherFocusReason);
        auto* field = new ZTextField;
        field->setParent(w.get());
        field->setAutofocus(true);
        field->show();
        if (hiddenAgain) {
            field->hide();
            other->setFocus(Qt::OtherFocusReason);
        }
        // A focus request still queued from show() is delivered here, so a hidden field that
        // grabbed the keyboard late would be caught.
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), hiddenAgain ? static_cast<QWidget*>(other) : field->lineEdit()) << hiddenAgain;
    }
}

TEST_F(KitTest, TextFieldErrorAndNote) {
    ZTextField field;
    field.setLabel(QStringLiteral("Mobile"));
    // Heights are compared at one fixed width, so a difference comes from the note and not from
    // other wrapping.
    const int bare = field.heightForWidth(300);
    field.setNote(QStringLiteral("Bills go to this number"));
    const int withNote = field.heightForWidth(300);
    EXPECT_GT(withNote, bare);
    field.setError(QString());
    EXPECT_FALSE(field.hasError());  // "" is no error: the note shows
    EXPECT_EQ(field.heightForWidth(300), withNote);
    field.setError(QStringLiteral("Enter 10 digits"));
    EXPECT_TRUE(field.hasError());

    ZTextField numeric;
    numeric.setNumeric(true);
    EXPECT_DOUBLE_EQ(numeric.inputStyle().size, 22);
    EXPECT_EQ(numeric.inputStyle().font.weight(), QFont::Bold);
    // The hint is one step lighter than the typed figure, which tells an empty amount from an
    // entered one.
    EXPECT_EQ(numeric.hintStyle().font.weight(), QFont::DemiBold);
    // One typed amount, not a column: its figures keep their own widths, as the input draws them.
    EXPECT_FALSE(numeric.inputStyle().tabular);
    EXPECT_FALSE(numeric.hintStyle().tabular);
}

TEST_F(KitTest, FiltersRefuseWholeEdits) {
    struct Case {
        ZInputFilter filter;
        const char* name;
        QString text;
        bool ok;
    };
    const ZInputFilter amount = ZInputFilters::amount();
    const ZInputFilter digits = ZInputFilters::digitsOnly();
    const ZInputFilter four = ZInputFilters::maxLength(4);
    // A filter judges the whole text after each edit, so unfinished amounts such as "", "12." and
    // ".5" must pass or they could not be typed. Seven digits before the point and three after it
    // pass, while eight or four fail. Digits of other scripts and full-width digits are refused as
    // well. The last case has six UTF-16 units but passes a limit of 4, so the limit does not
    // count units.
    const QList<Case> cases = {
        {amount, "amount", QStringLiteral("1234567.125"), true}, {amount, "amount", QStringLiteral(""), true},
        {amount, "amount", QStringLiteral("12."), true},         {amount, "amount", QStringLiteral(".5"), true},
        {amount, "amount", QStringLiteral("12345678"), false},   {amount, "amount", QStringLiteral("1.1234"), false},
        {amount, "amount", QStringLiteral("-1"), false},         {amount, "amount", QStringLiteral("1e5"), false},
        {amount, "amount", QStringLiteral("١٢"), false},          {amount, "amount", QStringLiteral("1,000"), false},
        {amount, "amount", QStringLiteral(" 1"), false},         {digits, "digits", QStringLiteral("0042"), true},
        {digits, "digits", QStringLiteral("12a"), false},        {digits, "digits", QStringLiteral("１２"), false},
        {four, "max 4", QStringLiteral("abcd"), true},           {four, "max 4", QStringLiteral("abcde"), false},
        {four, "max 4", QStringLiteral("നമസ്കാ"), true},  // letters with their marks count once
    };
    for (const Case& c : cases) EXPECT_EQ(c.filter(c.text), c.ok) << c.name << ": " << c.text.toStdString();

    // In a field: typing and pasting that break a filter change nothing.
    auto w = window({400, 200});
    auto* field = new ZTextField;
    field->setParent(w.get());
    field->resize(380, 80);
    field->setFilters({ZInputFilters::amount()});
    field->show();
    QSignalSpy changes(field, &ZTextField::changed);
    // Traced key by key: "1", "12", then "12a" is refused, "12.", "12.5", and "12.5-" is refused.
    // The cursor stays at the end, so the keys after a refused one still land in the right place.
    QTest::keyClicks(field->lineEdit(), QStringLiteral("12a.5-"));
    EXPECT_EQ(field->text(), QStringLiteral("12.5"));
    // The inserted text would make "12.599999999", with too many decimals. The edit is refused as
    // a whole and not shortened to what would fit.
    field->lineEdit()->insert(QStringLiteral("99999999"));  // a paste
    EXPECT_EQ(field->text(), QStringLiteral("12.5"));
    EXPECT_EQ(changes.last().first().toString(), QStringLiteral("12.5"));
}

TEST_F(KitTest, SearchFieldClearSendsEmptyTextBeforeCleared) {
    auto w = window({400, 120});
    auto* search = new ZSearchField(QStringLiteral("Search"));
    search->setParent(w.get());
    search->resize(380, 80);
    search->show();
    QStringList events;
    QObject::connect(search, &ZTextField::changed, [&](const QString& t) { events << QStringLiteral("changed:") + t; });
    QObject::connect(search, &ZSearchField::cleared, [&] { events << QStringLiteral("cleared"); });
    // The clear button exists only while there is text, so suffix() is asked again after each
    // change instead of being kept in a variable.
    EXPECT_EQ(search->suffix(), nullptr);
    QTest::keyClicks(search->lineEdit(), QStringLiteral("dal"));
    ASSERT_NE(search->suffix(), nullptr);
    // Typing "dal" has already sent its own changed signals; dropping them leaves just what the
    // click on the clear button causes.
    events.clear();
    QTest::mouseClick(search->suffix(), Qt::LeftButton);
    // The order matters to listeners: on cleared, a handler can rely on the empty text having been
    // announced already.
    EXPECT_EQ(events, (QStringList{QStringLiteral("changed:"), QStringLiteral("cleared")}));
    EXPECT_EQ(search->text(), QString());
    EXPECT_EQ(search->suffix(), nullptr);
    EXPECT_TRUE(search->lineEdit()->hasFocus());
}

TEST_F(KitTest, AvatarTintHash) {
    // 5000 letters push the running hash past 31 bits again and again, where arithmetic in a
    // signed 32-bit type could turn negative and give an index outside 0 to 3.
    const QString longName(5000, QChar(u'ഴ'));
    for (const QString& name : {QStringLiteral("Ravi Kumar"), QStringLiteral("Meena"), QStringLiteral("A"), longName,
                                QStringLiteral("city fresh mart")}) {
        const int i = ZAvatar::tintIndex(name);
        EXPECT_EQ(i, referenceTint(name)) << name.left(20).toStdString();
        EXPECT_GE(i, 0);
        EXPECT_LE(i, 3);
    }
    EXPECT_EQ(ZAvatar::tintIndex(QStringLiteral("  Meena \t")), ZAvatar::tintIndex(QStringLiteral("Meena")));
    EXPECT_EQ(ZAvatar::tintIndex(QString()), -1);
    EXPECT_EQ(ZAvatar::tintIndex(QStringLiteral("   ")), -1);
    const ZColors c = ZColors::tealDark();
    // A blank name has index -1, which must not reach the chart list; the brand colour is used in
    // its place.
    EXPECT_EQ(ZAvatar::tint(QStringLiteral(" "), c), c.brand);
    EXPECT_EQ(ZAvatar::tint(QStringLiteral("Meena"), c), c.chart[ZAvatar::tintIndex(QStringLiteral("Meena"))]);
}

// A row of chips wider than its place shows a chevron on the edge it continues past; a
// click there scrolls, and no chip is chosen by it.
TEST_F(KitTest, AChipRowWiderThanItsPlaceSaysItScrolls) {
    auto w = window({300, 120});
    auto* column = new QVBoxLayout(w.get());
    QList<ZChoice> options;
    for (int i = 0; i < 12; ++i) options << ZChoice{i, QStringLiteral("Category %1").arg(i), {}};
    auto* chips = new ZFilterChips(options);
    chips->setSelected(0);
    column->addWidget(chips);
    QTest::qWait(10);
    QSignalSpy choices(chips, &ZFilterChips::chosen);
    // At the start the row stands at its left end, so it continues only to the right.
    EXPECT_FALSE(chips->moreLeft());
    ASSERT_TRUE(chips->moreRight());
    // The chevron is drawn on the right edge, in the text colour.
    const QImage drawn = chips->grab().toImage().scaled(chips->size());
    const QColor ink = ZTheme::colors().text;
    int inked = 0;
    for (int x = chips->width() - 28; x < chips->width(); ++x)
        for (int y = 0; y < chips->height(); ++y) {
            const QColor px = drawn.pixelColor(x, y);
            // The comparison is evaluated before the addition, so each pixel adds 1 or 0: it
            // counts as ink when its three channel differences sum to less than 60. That tolerance
            // lets softened edges of the chevron count too.
            inked += std::abs(px.red() - ink.red()) + std::abs(px.green() - ink.green()) + std::abs(px.blue() - ink.blue()) < 60;
        }
    EXPECT_GE(inked, 5);
    shot(chips, QStringLiteral("chip_row_more_right"));
    const double before = chips->chipRects()[0].left();
    // The click lands 8 pixels from the right edge, inside the strip searched for the chevron
    // above. A chip may lie beneath it, which is why the choices are counted afterwards.
    QTest::mouseClick(chips, Qt::LeftButton, {}, QPoint(chips->width() - 8, chips->height() / 2));
    // chipRects() follows the scrolling, so moving on to the right shows as the first chip's left
    // edge getting smaller.
    EXPECT_LT(chips->chipRects()[0].left(), before);
    EXPECT_TRUE(chips->moreLeft());
    EXPECT_EQ(choices.count(), 0);
    // Wide enough for all: no chevrons.
    w->resize(3000, 120);
    QTest::qWait(10);
    // The row was scrolled by the click, so this also requires the offset to go back to the start
    // once everything fits.
    EXPECT_FALSE(chips->moreLeft());
    EXPECT_FALSE(chips->moreRight());
}

// A headline figure is one amount, not a column: its digits take their own widths.
TEST_F(KitTest, AStatTilesFigureIsAsWideAsItsOwnDigits) {
    auto w = window({300, 200});
    auto* column = new QVBoxLayout(w.get());
    // Both values have the same number of characters. With equal-width figures they would measure
    // the same, so only figures with their own widths make the ones narrower than the eights.
    auto* narrow = new ZStatTile(QStringLiteral("Sales"), QStringLiteral("₹111.11"), ZIcon("payments"));
    auto* wide = new ZStatTile(QStringLiteral("Sales"), QStringLiteral("₹888.88"), ZIcon("payments"));
    column->addWidget(narrow);
    column->addWidget(wide);
    QTest::qWait(10);
    // The figure is an inner widget found by its object name, so renaming that object breaks this
    // test.
    auto* a = narrow->findChild<QWidget*>(QStringLiteral("zStatValue"));
    auto* b = wide->findChild<QWidget*>(QStringLiteral("zStatValue"));
    ASSERT_TRUE(a && b);
    EXPECT_LT(a->sizeHint().width(), b->sizeHint().width());
}

TEST_F(KitTest, ChoicesIgnoreTheSelectedOptionAndMoveByArrows) {
    auto w = window({500, 200});
    auto* column = new QVBoxLayout(w.get());
    const QList<ZChoice> options = {{1, QStringLiteral("One"), {}}, {2, QStringLiteral("Two"), {}},
                                    {3, QStringLiteral("Three"), {}}};
    auto* chips = new ZFilterChips(options);
    chips->setSelected(2);
    auto* segmented = new ZSegmented(options);
    // Setting a value that is not among the options must be tolerated; the outcome is checked
    // further down.
    segmented->setSelected(42);  // not an option
    column->addWidget(chips);
    column->addWidget(segmented);
    QTest::qWait(10);
    QSignalSpy chipChoices(chips, &ZFilterChips::chosen);
    QSignalSpy segChoices(segmented, &ZSegmented::chosen);

    // The selected chip: no haptic, no callback.
    Haptics::clearRecorded();
    // chipRects() is in option order, so index 1 is the option with value 2, the one already
    // selected.
    QTest::mouseClick(chips, Qt::LeftButton, {}, chips->chipRects()[1].center().toPoint());
    EXPECT_EQ(chipChoices.count(), 0);
    EXPECT_TRUE(Haptics::recorded().isEmpty());
    QTest::mouseClick(chips, Qt::LeftButton, {}, chips->chipRects()[2].center().toPoint());
    ASSERT_EQ(chipChoices.count(), 1);
    // The signal carries the option's value and not its position: the chip at index 2 reports 3.
    EXPECT_EQ(chipChoices.last().first().toInt(), 3);
    EXPECT_EQ(Haptics::recorded(), QList<Haptics::Kind>{Haptics::Kind::selectionClick});
    chips->setFocus(Qt::TabFocusReason);
    // Each arrow press chooses at once: 3 to 2, then 2 to 1, and the third press has nowhere to go
    // and does not wrap round. With the earlier click that makes three signals in total.
    QTest::keyClick(chips, Qt::Key_Left);
    QTest::keyClick(chips, Qt::Key_Left);
    QTest::keyClick(chips, Qt::Key_Left);  // already first: nothing
    EXPECT_EQ(chips->selected().toInt(), 1);
    EXPECT_EQ(chipChoices.count(), 3);

    // An unknown value: thumb on the first segment, nothing selected.
    EXPECT_EQ(segmented->selectedIndex(), -1);
    EXPECT_DOUBLE_EQ(segmented->thumbRect().left(), 4);
    shot(w.get(), QStringLiteral("choices_unknown_value"));
    segmented->setFocus(Qt::TabFocusReason);
    // With nothing selected, Right picks the first segment instead of skipping to the second,
    // although the thumb is already drawn there.
    QTest::keyClick(segmented, Qt::Key_Right);
    EXPECT_EQ(segmented->selected().toInt(), 1);
    QTest::keyClick(segmented, Qt::Key_Right);
    EXPECT_EQ(segmented->selected().toInt(), 2);
    const QRectF thumb = segmented->thumbRect();
    QTest::mouseClick(segmented, Qt::LeftButton, {}, thumb.center().toPoint());  // the selected one
    // Two signals come from the two key presses; the click on the selected segment adds none.
    EXPECT_EQ(segChoices.count(), 2);
    // The thumb moves inside an inset of 4 on each side, split into three equal parts. At a width
    // of 308 the second segment would start at 4 + 300 / 3 = 104. The thirds are rarely exact,
    // hence the tolerance.
    EXPECT_NEAR(thumb.left(), 4 + (segmented->width() - 8) / 3.0, 0.01);
}

TEST_F(KitTest, ShortTableRowStaysAlignedWithItsHeader) {
    auto w = window({1200, 300});  // a desktop window: tables show their header there
    auto* column = new QVBoxLayout(w.get());
    column->setSpacing(0);
    // The Qty column has a fixed width of 72, which wins over its share of 1; the other two divide
    // the remaining space 6 to 2.
    const QList<ZColumn> columns = {{QStringLiteral("Item"), 6, std::nullopt, false},
                                    {QStringLiteral("Qty"), 1, 72.0, true},
                                    {QStringLiteral("Amount"), 2, std::nullopt, true}};
    auto* header = new ZTableHeader(columns);
    auto* full = new ZTableRow(columns, {new ZCellText(QStringLiteral("Rice")), new ZCellText(QStringLiteral("2"), ZCellStyle::plain, true),
                                         new ZCellText(QStringLiteral("₹120.00"), ZCellStyle::strong, true)});
    auto* extra = new ZCellText(QStringLiteral("beyond"));
    // This row gives four cells for three columns: the two null cells must leave their columns
    // empty without shifting anything, and the fourth has no column to go into.
    auto* shortRow = new ZTableRow(columns, {new ZCellText(QStringLiteral("Dal")), nullptr, nullptr, extra});
    shortRow->setLast(true);
    column->addWidget(header);
    column->addWidget(full);
    column->addWidget(shortRow);
    column->addStretch();
    QTest::qWait(10);
    const QList<QRectF> head = header->cellRects();
    ASSERT_EQ(head.size(), 3);
    EXPECT_DOUBLE_EQ(head[1].width(), 72);
    for (ZTableRow* r : {full, shortRow}) {
        const QList<QRectF> cells = r->cellRects();
        // The number of rectangles follows the columns, not the cells handed in, so a row with a
        // cell too many still has three.
        ASSERT_EQ(cells.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(cells[i].left(), head[i].left()) << i;
            EXPECT_DOUBLE_EQ(cells[i].width(), head[i].width()) << i;
        }
    }
    EXPECT_FALSE(extra->isVisible());
    // QRect::right() is the last pixel inside the rectangle, while QRectF::right() is the edge
    // itself, hence the - 1. A content edge at 488.0 means a cell whose right() is 487.
    EXPECT_EQ(full->cells()[2]->geometry().right(), int(ZTableLayout::content(full->cellRects()[2]).right()) - 1);
    EXPECT_GE(shortRow->height(), 56);
    shot(w.get(), QStringLiteral("table_short_row"));
}

// A plain row's frame is filled as one rect and its side and bottom lines as one-pixel
// bars on whole pixels; it must cover exactly what stroking the outline covers.
TEST_F(KitTest, TableRowFrameCoversWhatItsStrokedOutlineCovers) {
    const ZColors& c = ZTheme::colors();
    const auto stroked = [&](QPainter& p, const QRectF& row, bool selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(selected ? c.brandSoft : c.surface);
        p.drawRect(row);
        // Half-pixel offsets centre the one-pixel pen on pixels. For the row 300 by 56 the lines
        // run at x 0.5 and 299.5 and y 55.5, covering columns 0 and 299 and pixel row 55. The top
        // is not moved, since the path draws no line there.
        const QRectF r = row.adjusted(0.5, 0, -0.5, -0.5);
        QPainterPath lines;
        lines.moveTo(r.topLeft());
        lines.lineTo(r.bottomLeft());
        lines.lineTo(r.bottomRight());
        lines.lineTo(r.topRight());
        p.setPen(QPen(c.border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(lines);
    };
    // The tiny rows make the side and bottom lines touch or overlap, and the 1 by 1 row is nothing
    // but border. The last one starts off the pixel grid, where rounding could make bars and
    // strokes differ.
    const QRectF rows[] = {QRectF(0, 0, 300, 56), QRectF(7, 11, 120, 40), QRectF(5, 9, 3, 3), QRectF(5, 9, 4, 2),
                           QRectF(5, 9, 1, 1), QRectF(3.5, 9.25, 60, 20)};
    for (const QRectF& row : rows)
        for (const bool selected : {false, true}) {
            QImage expected(320, 80, QImage::Format_ARGB32_Premultiplied);
            // Red is a background that shows both kinds of error: a pixel painted outside the
            // frame and one inside left unpainted.
            expected.fill(Qt::red);
            QImage got = expected;
            {
                QPainter p(&expected);
                stroked(p, row, selected);
            }
            {
                // The painter's block ends before the comparison, so painting on the image is
                // finished by then.
                QPainter p(&got);
                zPaintTableRowFrame(p, row, selected, false, c);
            }
            EXPECT_EQ(got, expected) << row.x() << "," << row.y() << " " << row.width() << "x" << row.height();
        }
}

TEST_F(KitTest, ListAndToggleRowRules) {
    auto w = window({500, 300});
    auto* column = new QVBoxLayout(w.get());
    auto* plain = new ZListRow(QStringLiteral("Plain"));
    plain->setChevron(true);  // no tap handler: no chevron
    auto* tappable = new ZListRow(QStringLiteral("Tappable"));
    tappable->setChevron(true);
    tappable->setTappable(true);
    auto* trailing = new ZListRow(QStringLiteral("Trailing"));
    trailing->setChevron(true);
    trailing->setTappable(true);
    // A trailing widget takes the chevron's place, even though this row is tappable and asked for
    // one.
    trailing->setTrailing(new ZPill(QStringLiteral("New")));
    auto* toggle = new ZToggleRow(QStringLiteral("Print"));
    // The casts give the list a single element type, which a range-for over a braced list needs.
    for (QWidget* r : {static_cast<QWidget*>(plain), static_cast<QWidget*>(tappable), static_cast<QWidget*>(trailing),
                       static_cast<QWidget*>(toggle)})
        column->addWidget(r);
    QTest::qWait(10);
    EXPECT_TRUE(plain->currentLayout().chevron.isNull());
    EXPECT_FALSE(tappable->currentLayout().chevron.isNull());
    EXPECT_TRUE(trailing->currentLayout().chevron.isNull());
    EXPECT_EQ(plain->focusPolicy(), Qt::NoFocus);

    // Layouts are kept per width; they follow the row's own changes and its widgets' sizes.
    const int oneLine = tappable->heightForWidth(300);
    // The height for 300 was just asked for and may be kept, so a title change has to drop that
    // stored layout or the old height would come back.
    tappable->setTitle(QStringLiteral("A title long enough to need a second line at this width"));
    EXPECT_GT(tappable->heightForWidth(300), oneLine);
    const double pillLeft = trailing->currentLayout().trail.left();
    qobject_cast<ZPill*>(trailing->trailing())->setText(QStringLiteral("New this week"));
    // The layout is read with no wait in between, so a resized pill must count at once. The longer
    // pill grows to the left, which makes its left edge smaller.
    EXPECT_LT(trailing->currentLayout().trail.left(), pillLeft);

    QSignalSpy toggled(toggle, &ZToggleRow::toggled);
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(20, toggle->height() / 2));
    // The trailing widget's geometry is in the row's coordinates, so its centre can be clicked on
    // the row itself. Both places switch the toggle once: off to on, then on to off.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->trailing()->geometry().center());
    ASSERT_EQ(toggled.count(), 2);
    EXPECT_TRUE(toggled[0].first().toBool());
    EXPECT_FALSE(toggled[1].first().toBool());
    toggle->setEnabled(false);
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(20, toggle->height() / 2));
    QTest::keyClick(toggle, Qt::Key_Space);
    // The count is still 2, so neither the mouse nor the Space key got through while the row was
    // disabled.
    EXPECT_EQ(toggled.count(), 2);
}

// A row stretched by its layout keeps its content in the middle, not at the top.
TEST_F(KitTest, ListRowGivenMoreHeightCentresItsContent) {
    auto w = window(QSize(400, 300));
    auto* row = new ZListRow(QStringLiteral("Kavya"), QStringLiteral("9876543210"), w.get());
    row->setLeading(new ZAvatar(QStringLiteral("Kavya"), 38));
    const int natural = row->heightForWidth(360);
    // Here the row is stretched directly, with 60 more than it asks for, so centred content has 30
    // extra above and below.
    row->setGeometry(0, 0, 360, natural + 60);
    row->show();
    const ZListRowLayout l = row->currentLayout();
    EXPECT_NEAR(l.text.center().y(), row->height() / 2.0, 1.0);
    // The avatar's geometry is in whole pixels, and so is its centre, so it gets a wider tolerance
    // than the text.
    EXPECT_NEAR(row->findChild<ZAvatar*>()->geometry().center().y(), row->height() / 2.0, 2.0);
}

TEST_F(KitTest, ProgressBarClampsItsValue) {
    // On a bar of 200, 1.4 would give 280 and is held at 200, -0.2 is held at 0, and 0.25 gives
    // 50. NaN compares false with both bounds, so a plain range check could let it through; it
    // must count as 0.
    for (const auto& [value, want] : QList<std::pair<double, double>>{{1.4, 200}, {-0.2, 0}, {0.25, 50}, {qQNaN(), 0}}) {
        ZProgressBar bar;
        bar.resize(200, 6);
        bar.setValue(value);
        EXPECT_DOUBLE_EQ(bar.fillWidth(), want) << value;
    }
}
