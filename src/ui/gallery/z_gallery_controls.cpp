/*
 * Builds the gallery's sample cards for the form controls, filled with made-up settings that show
 * normal, edge and disabled states. A section function makes a body widget, fills the layout that
 * ZGallery::column() gives for it, and returns the card that ZGallery::titled() wraps around it.
 * Nothing is shared between sections; handlers capture plain widget pointers and use a widget as
 * the connection's context, so Qt drops the connection when that widget goes. The date buttons
 * differ from the cards: they read the real date and open pickers whose answers come back through
 * whenResult().
 */
#include "ui/gallery/z_gallery_controls.h"

#include "ui/components/z_button.h"
#include "ui/components/z_calendar.h"
#include "ui/components/z_dropdown.h"
#include "ui/components/z_list.h"
#include "ui/components/z_reorder_list.h"
#include "ui/components/z_slider.h"
#include "ui/components/z_stepper.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/gallery/z_gallery.h"
#include "utils/futures.h"
#include "utils/z_format.h"
#include "widgets/date_picker.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Made without a parent, like the other helpers here; the layout it is added to hands it to the
// widget that owns the layout.
ZText* controlsCaption(const QString& text) { return new ZText(text, ZTextKind::caption); }

// A titled row with a stepper at its end.
ZListRow* stepperRow(const QString& title, const QString& subtitle, ZIcon icon, ZStepper* stepper) {
    auto* row = new ZListRow(title, subtitle);
    row->setIcon(icon);
    row->setTrailing(stepper);
    return row;
}

ZStepper* stepper(double minimum, double maximum, double step, double value) {
    // Range and step go in before the value, so the value is set against its final limits. With
    // stepper(50, 200, 10, 120), 120 never meets whatever limits a new ZStepper starts with.
    auto* s = new ZStepper;
    s->setRange(minimum, maximum);
    s->setStep(step);
    s->setValue(value);
    return s;
}

}  // namespace

QWidget* zGalleryCalendarSection() {
    auto* body = new QWidget;
    auto* column = ZGallery::column(body);
    // A fixed day instead of the current date, so the card shows the same month whenever it is
    // built. The selected day and the range below are chosen to lie before it.
    const QDate today(2026, 3, 16);
    column->addWidget(controlsCaption(QStringLiteral("A day: days after today are faded")));
    auto* day = new ZCalendar(ZCalendar::Mode::day);
    day->setObjectName(QStringLiteral("galleryCalendarDay"));
    day->setToday(today);
    // The upper bound is today itself, which puts March 17 and later out of bounds, as the caption
    // says. The lower bound works out to March 16, 2025.
    day->setBounds(today.addDays(-365), today);
    day->setSelected(QDate(2026, 3, 9));
    column->addWidget(day);
    column->addWidget(controlsCaption(QStringLiteral("A range: March 3 to March 12")));
    auto* range = new ZCalendar(ZCalendar::Mode::range);
    range->setObjectName(QStringLiteral("galleryCalendarRange"));
    range->setToday(today);
    range->setBounds(QDate(2024, 1, 1), today);
    // The caption above spells out these two dates by hand, so change both together.
    range->setRange(QDate(2026, 3, 3), QDate(2026, 3, 12));
    column->addWidget(range);
    return ZGallery::titled(QStringLiteral("Calendar"), body);
}

// Returns two buttons without a parent; the caller places them and so gives them an owner. Each
// button is the context for its own click and is passed to whenResult() and to the toast, so its
// handlers need nothing else from the window.
QList<QWidget*> zGalleryDateButtons() {
    auto* one = new ZButton(QStringLiteral("Date"), ZButtonVariant::tonal, ZButtonSize::sm);
    one->setIcon(ZIcon("calendar_today"));
    one->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* two = new ZButton(QStringLiteral("Dates"), ZButtonVariant::tonal, ZButtonSize::sm);
    two->setIcon(ZIcon("date_range"));
    two->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QObject::connect(one, &ZControl::clicked, one, [one] {
        // The date is read at the click, not when the button is built, so a window left open past
        // midnight offers the new day.
        const QDate now = QDate::currentDate();
        whenResult(one, pickDate(one, now.addDays(-365), now, now), [one](const std::optional<QDate>& day) {
            // An empty result means no day was chosen, and then no toast is shown.
            if (day) ZFeedback::toast(one, ZFormat::date(*day));
        });
    });
    QObject::connect(two, &ZControl::clicked, two, [two] {
        const QDate now = QDate::currentDate();
        whenResult(two, pickDateRange(two, QDate(2024, 1, 1), now, std::nullopt), [two](const std::optional<DateRange>& r) {
            // The start of the range carries a time, which date() drops. The last day is asked of
            // lastDayOf() and not read from the range directly.
            if (r) ZFeedback::toast(two, ZFormat::date(r->from.date()) + QStringLiteral(" – ") + ZFormat::date(lastDayOf(*r)));
        });
    });
    return {one, two};
}

QWidget* zGalleryStepperSection() {
    auto* body = new QWidget;
    auto* column = ZGallery::column(body, 4);
    auto* letters = stepper(24, 96, 1, 42);
    letters->setTooltips(QStringLiteral("Fewer letters"), QStringLiteral("More letters"));
    column->addWidget(stepperRow(QStringLiteral("Letters a line"), QStringLiteral("Steps of 1 from 24 to 96"),
                                 ZIcon("text_fields"), letters));
    // Steps of 8 from 256 reach 1016 and then 1024, so 1020 lies between two of them. A full step
    // up would give 1028, past the limit of 1024, which is the case this row shows.
    auto* dots = stepper(256, 1024, 8, 1020);
    dots->setObjectName(QStringLiteral("galleryStepperDots"));
    column->addWidget(stepperRow(QStringLiteral("Dots across"), QStringLiteral("1020 is off the steps of 8: plus is off"),
                                 ZIcon("straighten"), dots));
    // The value starts on the lower limit, to show the control when it can't go down.
    auto* feed = stepper(0, 8, 1, 0);
    feed->setObjectName(QStringLiteral("galleryStepperFeed"));
    column->addWidget(stepperRow(QStringLiteral("Feed after print"), QStringLiteral("Muted at 0, minus off"),
                                 ZIcon("arrow_downward"), feed));
    auto* size = stepper(50, 200, 10, 120);
    size->setObjectName(QStringLiteral("galleryStepperSize"));
    size->setFormatter([](double v) { return ZFormat::number(v) + QStringLiteral("%"); });
    column->addWidget(stepperRow(QStringLiteral("Text size"), QStringLiteral("A formatter: per cent"), ZIcon("title"), size));
    auto* gap = stepper(0, 10, 0.5, 2);
    gap->setObjectName(QStringLiteral("galleryStepperGap"));
    // Steps of 0.5 need one decimal, so that whole and half values keep the same form, such as 2.0
    // mm and 2.5 mm.
    gap->setFormatter([](double v) { return ZFormat::fixed(v, 1) + QStringLiteral(" mm"); });
    gap->setValueTappable(true);
    // The third tooltip is for the value itself, which can be clicked here because of
    // setValueTappable().
    gap->setTooltips(QStringLiteral("Less"), QStringLiteral("More"), QStringLiteral("Type a size"));
    column->addWidget(stepperRow(QStringLiteral("Label gap"), QStringLiteral("Steps of 0.5; click the value to type one"),
                                 ZIcon("tune"), gap));
    column->addWidget(controlsCaption(QStringLiteral("Bill line · product tile (at 1: delete) · bounded, at its most")));
    auto* bill = ZStepper::forBill(1.5, QStringLiteral("kg"), false);
    bill->setObjectName(QStringLiteral("galleryStepperBill"));
    auto* tile = ZStepper::forBill(1, QStringLiteral("pc"), true);
    tile->setObjectName(QStringLiteral("galleryStepperTile"));
    // Value and limit are the same number, so this one starts at its most.
    auto* bounded = ZStepper::bounded(2.5, 2.5);
    bounded->setObjectName(QStringLiteral("galleryStepperBounded"));
    auto* held = new QHBoxLayout;
    held->setSpacing(12);
    // Each handler copies its own s, so a stepper updates only itself. A request below zero is
    // shown as 0, for example -0.5 becomes 0. The handler only sets a value, so the product tile
    // stays on the card even when its delete end is used.
    for (ZStepper* s : {bill, tile, bounded}) {
        // These ask for a value; the gallery, as their owner, shows it.
        QObject::connect(s, &ZStepper::chosen, s, [s](double v) { s->setValue(std::max(v, 0.0)); });
        held->addWidget(s);
    }
    held->addStretch(1);
    column->addLayout(held);
    auto* focused = stepper(1, 99, 1, 3);
    // Only one widget in a window can hold the keyboard focus, so the focused look is set as a
    // preview and doesn't depend on where the focus is.
    focused->setPreview(ZControl::Preview::focused);
    auto* disabled = stepper(1, 99, 1, 3);
    disabled->setEnabled(false);
    auto* states = new QHBoxLayout;
    states->setSpacing(12);
    states->addWidget(focused);
    states->addWidget(disabled);
    // The caption takes the spare width, which keeps the two steppers together at the start of the
    // row.
    states->addWidget(controlsCaption(QStringLiteral("Focused · disabled")), 1);
    column->addSpacing(8);
    column->addLayout(states);
    return ZGallery::titled(QStringLiteral("Stepper"), body);
}

QWidget* zGallerySliderSection() {
    auto* body = new QWidget;
    auto* column = ZGallery::column(body, 8);
    // This text is written by hand to match the starting value of 75. The slider gets that value
    // before the connection below is made, so the signal doesn't fill in the label at the start.
    auto* width = new ZText(QStringLiteral("Width: 75% of the paper"), ZTextKind::small);
    column->addWidget(width);
    auto* slider = new ZSlider;
    slider->setObjectName(QStringLiteral("gallerySlider"));
    slider->setRange(20, 100);
    slider->setStep(5);
    slider->setSuffix(QStringLiteral("%"));
    slider->setValue(75);
    slider->setBubbleShown(true);
    slider->setAccessibleName(QStringLiteral("Logo width"));
    // The label is the context, so the connection ends with it. Moving the slider to 40 makes the
    // text "Width: 40% of the paper".
    QObject::connect(slider, &ZSlider::valueChanged, width, [width](double v) {
        width->setText(QStringLiteral("Width: ") + ZFormat::number(v) + QStringLiteral("% of the paper"));
    });
    column->addWidget(slider);
    column->addWidget(controlsCaption(QStringLiteral("A stored 130 shows at the end; disabled below")));
    auto* outside = new ZSlider;
    outside->setObjectName(QStringLiteral("gallerySliderOutside"));
    outside->setRange(20, 100);
    outside->setStep(5);
    outside->setSuffix(QStringLiteral("%"));
    // Deliberately above the range of 20 to 100, to show how a stored value that no longer fits is
    // drawn.
    outside->setValue(130);
    outside->setAccessibleName(QStringLiteral("Logo width, stored 130"));
    column->addWidget(outside);
    auto* off = new ZSlider;
    off->setRange(0, 10);
    off->setValue(4);
    off->setEnabled(false);
    off->setAccessibleName(QStringLiteral("Disabled"));
    column->addWidget(off);
    return ZGallery::titled(QStringLiteral("Slider"), body);
}

QWidget* zGalleryReorderSection() {
    auto* body = new QWidget;
    auto* column = ZGallery::column(body, 8);
    column->addWidget(controlsCaption(QStringLiteral("Drag a handle, or Alt+Up / Alt+Down on a row")));
    auto* list = new ZReorderList;
    list->setObjectName(QStringLiteral("galleryReorder"));
    const QList<std::pair<QString, QString>> parts = {
        {QStringLiteral("Logo"), QStringLiteral("Add a logo below")},
        {QStringLiteral("Shop name"), QStringLiteral("Large · middle · bold")},
        {QStringLiteral("Address"), QStringLiteral("Normal · middle")},
        {QStringLiteral("GSTIN"), QStringLiteral("On GST bills, when the shop has a GSTIN")},
        {QStringLiteral("Items"), QStringLiteral("Normal · left")},
        {QStringLiteral("Footer"), QStringLiteral("Hidden")},
    };
    for (const auto& [label, line] : parts) {
        auto* row = new ZToggleRow(label, line);
        // The second text doubles as the switch's state: only the row whose line is exactly
        // "Hidden" starts off. Rewording that line in the list above would turn the Footer row on.
        row->setValue(line != QStringLiteral("Hidden"));
        // The label is also the row's key, which moved() reports back. Two parts with the same
        // label could not be told apart in the text below.
        list->addRow(label, label, row);
    }
    column->addWidget(list);
    auto* moved = controlsCaption(QString());
    // The position counts from 0 and the text from 1, so a Footer dragged to the top reads "Footer
    // moved to place 1".
    QObject::connect(list, &ZReorderList::moved, moved, [moved](const QString& key, int to) {
        moved->setText(key + QStringLiteral(" moved to place ") + QString::number(to + 1));
    });
    column->addWidget(moved);
    return ZGallery::titled(QStringLiteral("Reorder list"), body);
}

QWidget* zGalleryDropdownSection() {
    auto* body = new QWidget;
    auto* column = ZGallery::column(body);
    QList<ZChoice> units;
    for (const char* u : {"pc", "kg", "g", "L", "ml", "pkt", "box", "dozen", "m"})
        units << ZChoice{QString::fromLatin1(u), QString::fromLatin1(u), ZIcon()};
    auto* unit = new ZDropdown(units);
    unit->setObjectName(QStringLiteral("galleryDropdownUnit"));
    unit->setLabel(QStringLiteral("Unit"));
    unit->setCurrent(QStringLiteral("kg"));
    // "No category" has a null QVariant as its value, while the real categories have numbers. The
    // current value 2 picks the longest label, to show how the closed field copes with it.
    auto* category = new ZDropdown({{QVariant(), QStringLiteral("No category"), ZIcon()},
                                    {1, QStringLiteral("Groceries"), ZIcon()},
                                    {2, QStringLiteral("Household cleaning supplies, detergents and bathroom care"), ZIcon()},
                                    {3, QStringLiteral("Snacks"), ZIcon()}});
    category->setObjectName(QStringLiteral("galleryDropdownCategory"));
    category->setLabel(QStringLiteral("Category"));
    category->setCurrent(2);
    QList<ZChoice> many;
    // Numbers are padded to four digits, from Item 0001 to Item 1000, so all labels have the same
    // length. The size of the list puts scrolling and typing to choose to the test.
    for (int i = 1; i <= 1000; ++i) many << ZChoice{i, QStringLiteral("Item %1").arg(i, 4, 10, QChar(u'0')), ZIcon()};
    auto* thousand = new ZDropdown(many);
    thousand->setLabel(QStringLiteral("A thousand items"));
    // No current value is set on this one, so the hint has a reason to show.
    thousand->setHint(QStringLiteral("Choose one"));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(unit, 1);
    row->addWidget(thousand, 2);
    column->addLayout(row);
    column->addWidget(category);
    column->addWidget(controlsCaption(QStringLiteral("Up/Down or type to choose; Enter opens the list")));
    return ZGallery::titled(QStringLiteral("Drop-down"), body);
}
