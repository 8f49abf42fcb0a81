#pragma once

#include "utils/futures.h"
#include "widgets/date_picker.h"

#include <QList>
#include <gtest/gtest.h>

// Answers a screen's date questions from a script, in order, and records each question.
// No answer left gives none (the user closed the sheet). An answer outside the bounds the
// screen gave fails the test: the real sheet could never give it.
class ScriptedDatePicker : public DatePicker {
public:
    struct Ask {
        bool range = false;
        QDate first;
        QDate last;
        QDate initialDay;                      // pickDate
        std::optional<DateRange> initialRange; // pickDateRange
    };

    void answerDay(std::optional<QDate> day) { m_days.append(day); }
    void answerRange(std::optional<DateRange> range) { m_ranges.append(range); }
    // Every question asked, oldest first.
    const QList<Ask>& asked() const { return m_asked; }

    QFuture<std::optional<QDate>> pickDate(QWidget*, QDate first, QDate last, QDate initial) override {
        m_asked.append({false, first, last, initial, std::nullopt});
        std::optional<QDate> answer = m_days.isEmpty() ? std::nullopt : m_days.takeFirst();
        if (answer && (*answer < first || *answer > last))
            ADD_FAILURE() << "scripted day " << answer->toString(Qt::ISODate).toStdString() << " lies outside "
                          << first.toString(Qt::ISODate).toStdString() << ".." << last.toString(Qt::ISODate).toStdString();
        return readyFuture(answer);
    }
    QFuture<std::optional<DateRange>> pickDateRange(QWidget*, QDate first, QDate last,
                                                    const std::optional<DateRange>& initial) override {
        m_asked.append({true, first, last, QDate(), initial});
        std::optional<DateRange> answer = m_ranges.isEmpty() ? std::nullopt : m_ranges.takeFirst();
        if (answer && (answer->from.date() < first || lastDayOf(*answer) > last))
            ADD_FAILURE() << "scripted range from " << answer->from.toString(Qt::ISODate).toStdString()
                          << " lies outside " << first.toString(Qt::ISODate).toStdString() << ".."
                          << last.toString(Qt::ISODate).toStdString();
        return readyFuture(answer);
    }

private:
    QList<std::optional<QDate>> m_days;
    QList<std::optional<DateRange>> m_ranges;
    QList<Ask> m_asked;
};
