#pragma once

#include "providers/provider_container.h"
#include "providers/provider_keys.h"

#include <QDate>
#include <QFuture>
#include <optional>

class QWidget;

// A day from first to last in a bottom sheet of `context`'s window: a ZCalendar opened on
// `initial` (a day outside first..last opens on the nearer end; none: today, held the same
// way). A tap on a day or Enter picks it; Escape or a tap outside gives none.
QFuture<std::optional<QDate>> pickDate(QWidget* context, QDate first, QDate last, QDate initial);
// A span of days the same way: the first pick is the start, the second the end (the two
// swapped when the end is earlier); the range runs from the start's midnight to the
// midnight after the end. `initial` is shown chosen, held within the bounds.
QFuture<std::optional<DateRange>> pickDateRange(QWidget* context, QDate first, QDate last,
                                                const std::optional<DateRange>& initial);

// The last day a range covers: the day before the midnight it ends at.
QDate lastDayOf(const DateRange& range);

// How screens ask for dates, so that screen tests answer without the sheet.
class DatePicker {
public:
    virtual ~DatePicker() = default;
    virtual QFuture<std::optional<QDate>> pickDate(QWidget* context, QDate first, QDate last, QDate initial) = 0;
    virtual QFuture<std::optional<DateRange>> pickDateRange(QWidget* context, QDate first, QDate last,
                                                            const std::optional<DateRange>& initial) = 0;
};

// The sheets above.
class SheetDatePicker : public DatePicker {
public:
    QFuture<std::optional<QDate>> pickDate(QWidget* context, QDate first, QDate last, QDate initial) override;
    QFuture<std::optional<DateRange>> pickDateRange(QWidget* context, QDate first, QDate last,
                                                    const std::optional<DateRange>& initial) override;
};

// The date picker of the screens: the sheets; tests put a scripted one in its place.
extern const Provider<DatePicker> datePickerProvider;
