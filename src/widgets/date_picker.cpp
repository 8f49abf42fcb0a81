/*
 * Asks for a day or a span of days in a sheet and gives the answer as a future. Both questions
 * take the same path: dateSheet builds the body, the starting choice is set within the bounds, the
 * calendar's signals are tied to closing the sheet, and ZFeedback::sheet opens it last. The value
 * passed to closeSheet has the type the sheet was opened for, QDate or DateRange. SheetDatePicker
 * puts the two functions behind the DatePicker interface.
 */
#include "widgets/date_picker.h"

#include "ui/components/z_calendar.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "utils/z_format.h"

#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace {

// The sheet's body: a line of guidance over the calendar.
struct DateSheet {
    QWidget* content;
    ZText* note;
    ZCalendar* calendar;
};

// The widgets start without a parent; the layout gives the note and the calendar to content, so
// whoever owns content owns them all. The bounds are set here so that the callers can place a day
// and read first() and last() afterwards.
DateSheet dateSheet(ZCalendar::Mode mode, QDate first, QDate last) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("dateSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* calendar = new ZCalendar(mode);
    calendar->setBounds(first, last);
    auto* note = new ZText(QString(), ZTextKind::small);
    note->setObjectName(QStringLiteral("dateSheetNote"));
    column->addWidget(note);
    column->addWidget(calendar);
    return {content, note, calendar};
}

QString spanText(QDate first, QDate last) {
    return QStringLiteral("Days from ") + ZFormat::date(std::min(first, last)) + QStringLiteral(" to ") +
           ZFormat::date(std::max(first, last));
}

}  // namespace

// A range's end is exclusive, so one millisecond is taken off before the day is read: a range
// ending 6 May 00:00 gives 5 May, one ending 6 May 12:00 gives 6 May. With no valid end, or one
// not after the start, it is the start's day.
QDate lastDayOf(const DateRange& range) {
    if (!range.to.isValid() || range.to <= range.from) return range.from.date();
    return range.to.addMSecs(-1).date();
}

QFuture<std::optional<QDate>> pickDate(QWidget* context, QDate first, QDate last, QDate initial) {
    const DateSheet s = dateSheet(ZCalendar::Mode::day, first, last);
    s.note->setText(spanText(first, last));
    // A day outside the bounds opens on the nearer end; none opens on today, held the same
    // way, with nothing chosen.
    s.calendar->setCurrent(initial);
    if (initial.isValid()) s.calendar->setSelected(s.calendar->current());
    QObject::connect(s.calendar, &ZCalendar::picked, s.content,
                     [content = s.content](QDate day) { ZFeedback::closeSheet(content, day); });
    return ZFeedback::sheet<QDate>(context, s.content, QStringLiteral("Choose a date"));
}

QFuture<std::optional<DateRange>> pickDateRange(QWidget* context, QDate first, QDate last,
                                                const std::optional<DateRange>& initial) {
    const DateSheet s = dateSheet(ZCalendar::Mode::range, first, last);
    const QString firstNote = QStringLiteral("Click the first day, then the last");
    s.note->setText(firstNote);
    if (initial && initial->from.isValid()) {
        // Each end is held by itself: with bounds 10 to 20 May, 8 to 12 May shows as 10 to 12, and
        // 1 to 5 May shrinks to the 10th alone.
        const QDate start = std::clamp(initial->from.date(), s.calendar->first(), s.calendar->last());
        const QDate end = std::clamp(lastDayOf(*initial), s.calendar->first(), s.calendar->last());
        s.calendar->setRange(start, end);
    } else {
        s.calendar->setCurrent(QDate::currentDate());
    }
    QObject::connect(s.calendar, &ZCalendar::rangeStarted, s.content, [note = s.note](QDate start) {
        note->setText(QStringLiteral("From ") + ZFormat::date(start) + QStringLiteral(" · now click the last day"));
    });
    QObject::connect(s.calendar, &ZCalendar::rangePicked, s.content, [content = s.content](QDate start, QDate end) {
        // Picks of 3 and 5 May give 3 May 00:00 to 6 May 00:00, which lastDayOf turns back into 5
        // May.
        ZFeedback::closeSheet(content, DateRange{start.startOfDay(), end.addDays(1).startOfDay()});
    });
    return ZFeedback::sheet<DateRange>(context, s.content, QStringLiteral("Choose the dates"));
}

// The leading :: is needed: inside the class the plain name finds this method, which would call
// itself without end.
QFuture<std::optional<QDate>> SheetDatePicker::pickDate(QWidget* context, QDate first, QDate last, QDate initial) {
    return ::pickDate(context, first, last, initial);
}

QFuture<std::optional<DateRange>> SheetDatePicker::pickDateRange(QWidget* context, QDate first, QDate last,
                                                                 const std::optional<DateRange>& initial) {
    return ::pickDateRange(context, first, last, initial);
}

const Provider<DatePicker> datePickerProvider{
    "datePicker", [](ProviderContainer&) -> std::shared_ptr<DatePicker> { return std::make_shared<SheetDatePicker>(); }};
