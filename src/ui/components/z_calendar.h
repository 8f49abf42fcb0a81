#pragma once

#include "ui/components/z_control.h"

#include <QDate>
#include <QWidget>

class ZCalendarGrid;
class ZIconButton;
class ZText;

// The days of one month in a grid painted from the theme, a week a row from Sunday, for
// choosing a day or a range of days. Days outside first..last are faded and take no tap.
// The arrows beside the month's name page the months the bounds reach. Keyboard (on the
// grid, one Tab stop): the arrow keys move a day or a week, PageUp/PageDown a month,
// Home/End go to the month's first and last day, Enter or Space picks the day.
// A day: a pick emits picked(). A range: the first pick is the start, the second the end
// (the two swapped when the second is earlier), and rangePicked() gives both.
class ZCalendar : public QWidget {
    Q_OBJECT
public:
    enum class Mode { day, range };

    explicit ZCalendar(Mode mode = Mode::day, QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    // The days that can be picked; the current day is moved inside them.
    void setBounds(QDate first, QDate last);
    QDate first() const { return m_first; }
    QDate last() const { return m_last; }
    // The day marked as today (the system's date unless set).
    void setToday(QDate today);

    // The chosen day (day mode), marked in the grid; also becomes the current day.
    void setSelected(QDate day);
    QDate selected() const { return m_selected; }
    // The chosen range (range mode); an invalid start: none.
    void setRange(QDate start, QDate end);
    QDate rangeStart() const { return m_start; }
    QDate rangeEnd() const { return m_end; }
    // The start is picked and the end is awaited.
    bool isPickingEnd() const { return m_start.isValid() && !m_end.isValid(); }

    // The day the keyboard is on, held within the bounds; the grid shows its month.
    void setCurrent(QDate day);
    QDate current() const { return m_current; }
    // The first day of the month shown.
    QDate shownMonth() const { return m_month; }
    // Shows the month of `day`, held to the months the bounds reach; the current day
    // follows to the same day of that month.
    void showMonth(QDate day);
    // Picks `day` as a tap would (nothing for a day outside the bounds).
    void pick(QDate day);

    bool canShowPrevious() const;
    bool canShowNext() const;
    ZIconButton* previousButton() const { return m_previous; }
    ZIconButton* nextButton() const { return m_next; }
    // The grid of days (it takes the keyboard focus).
    QWidget* grid() const;
    // The middle of a day's cell in the calendar's coordinates (none when not shown).
    QPoint centreOf(QDate day) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void picked(QDate day);
    void rangeStarted(QDate start);
    void rangePicked(QDate start, QDate end);
    void currentChanged(QDate day);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class ZCalendarGrid;
    QDate held(QDate day) const;
    void refresh();

    Mode m_mode;
    QDate m_first;
    QDate m_last;
    QDate m_today;
    QDate m_selected;
    QDate m_start;
    QDate m_end;
    QDate m_current;
    QDate m_month;
    QDate m_hovered;
    ZText* m_title;
    ZIconButton* m_previous;
    ZIconButton* m_next;
    ZCalendarGrid* m_grid;
};
