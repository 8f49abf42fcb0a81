/*
 * Shows one month as a grid of days and lets the user choose a day or a range by mouse or
 * keyboard. The calendar holds all the dates; the grid inside it reads them to paint and reports
 * back through pick() for a choice and setCurrent() for a move. The shown month follows the
 * current day, so the arrows and keys work by moving that day, which held() keeps within the
 * bounds. State changes end in refresh(), which brings the title, arrows and grid up to date
 * before signals go out.
 */
#include "ui/components/z_calendar.h"

#include "platform/haptics.h"
#include "theme/z_theme.h"
#include "theme/z_tokens.h"
#include "ui/components/z_button.h"
#include "ui/components/z_text.h"
#include "utils/z_format.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kCalendarHeader = 44;        // the month's name and the arrows
constexpr int kCalendarHeaderGap = 4;
constexpr int kCalendarWeekdays = 28;      // the row of weekday letters
constexpr int kCalendarRow = 44;           // one week
constexpr int kCalendarWeeks = 6;          // always six rows, so the height never jumps
constexpr double kCalendarCell = 56;   // the widest a day's cell gets
constexpr double kCalendarDot = 38;        // a day's circle

// Sunday comes first, matching the column order that firstCell() sets up.
const std::array<const char*, 7> kCalendarWeekdayNames = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};

// Example: in 500 px the grid takes 7 * 56 = 392 and the rest becomes side margins; below 392 the
// cells shrink.
double calendarGridWidth(double width) { return std::min(width, 7 * kCalendarCell); }

}  // namespace

// The weekday letters and the six weeks of the shown month.
class ZCalendarGrid : public ZControl {
public:
    explicit ZCalendarGrid(ZCalendar* calendar) : ZControl(calendar), m_cal(calendar) {
        setObjectName(QStringLiteral("zCalendarGrid"));
        // Without tracking, moves arrive only while a button is held, and the hovered day would
        // not follow the pointer.
        setMouseTracking(true);
        setPressScale(1);
        setAccessibleName(QStringLiteral("Days"));
    }

    // Called from ZCalendar::refresh(), because ringRect() moves with the current day.
    void refreshEffectNow() { refreshEffect(); }
    double cellWidth() const { return width() / 7.0; }
    // The first cell's day: the Sunday on or before the month's first day.
    QDate firstCell() const {
        const QDate m = m_cal->m_month;
        // Qt counts Monday as 1 and Sunday as 7, so the remainder is the number of days back to
        // Sunday: a month starting on a Wednesday goes back 3, one starting on a Sunday 0.
        return m.addDays(-(m.dayOfWeek() % 7));
    }
    QRectF cellRect(QDate day) const {
        const qint64 i = firstCell().daysTo(day);
        // Comparing the month number is enough, since 42 days cannot reach the same month of
        // another year. Days of the neighbouring months get a null rectangle.
        if (i < 0 || i >= 7 * kCalendarWeeks || day.month() != m_cal->m_month.month()) return {};
        // Example: with the 1st on a Wednesday, the 10th has i = 12, so column 5 (Friday) in the
        // second row.
        return {double(i % 7) * cellWidth(), kCalendarWeekdays + double(i / 7) * kCalendarRow, cellWidth(), double(kCalendarRow)};
    }
    QRectF dotRect(QDate day) const {
        const QRectF cell = cellRect(day);
        if (cell.isNull()) return {};
        // A 56 px cell gets the full 38 px circle, a 36 px cell one of 34, so circles of
        // neighbouring days do not touch.
        const double d = std::min(kCalendarDot, cell.width() - 2);
        return {cell.center().x() - d / 2, cell.center().y() - d / 2, d, d};
    }
    // The inverse of cellRect(); invalid for the weekday letters, for places outside the grid and
    // for cells of another month.
    QDate dayAt(const QPointF& pos) const {
        // Negative offsets must be refused before the casts, which round towards zero and would
        // put a point just outside into the first column or row.
        if (pos.y() < kCalendarWeekdays || pos.x() < 0 || pos.x() >= width()) return {};
        const int col = int(pos.x() / cellWidth());
        const int row = int((pos.y() - kCalendarWeekdays) / kCalendarRow);
        if (row >= kCalendarWeeks) return {};
        const QDate day = firstCell().addDays(row * 7 + col);
        return day.month() == m_cal->m_month.month() ? day : QDate();
    }
    bool inBounds(QDate day) const { return day.isValid() && day >= m_cal->m_first && day <= m_cal->m_last; }

    QSize sizeHint() const override { return {int(7 * kCalendarCell), kCalendarWeekdays + kCalendarWeeks * kCalendarRow}; }
    QAccessible::Role accessibleRole() const override { return QAccessible::Table; }
    QString accessibleText() const override { return ZFormat::date(m_cal->m_current); }

protected:
    // The focus ring surrounds the current day's circle, not the whole grid.
    QRectF ringRect() const override { return dotRect(m_cal->m_current); }
    double ringRadius() const override { return ringRect().width() / 2; }
    double ringGap() const override { return 1; }

    void activate() override {
        // A mouse release leaves its day in m_clicked; without one, the current day is chosen.
        const QDate day = m_clicked.isValid() ? m_clicked : m_cal->m_current;
        // Cleared before pick(), whose signals run other code.
        m_clicked = {};
        if (inBounds(day)) m_cal->pick(day);
        ZControl::activate();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QDate day = dayAt(event->position());
        // The base class still gets the release, so it can end its press, but at a position
        // outside the widget, so it does not count as a click on the grid.
        if (event->button() == Qt::LeftButton && !inBounds(day)) {
            // A tap on a faded day or between weeks does nothing.
            QMouseEvent outside(event->type(), QPointF(-1, -1), event->scenePosition(), event->globalPosition(),
                                event->button(), event->buttons(), event->modifiers());
            ZControl::mouseReleaseEvent(&outside);
            return;
        }
        // Valid only during the base call, where activate() reads it; cleared afterwards so a
        // later activation from the keyboard does not choose an old day.
        m_clicked = day;
        ZControl::mouseReleaseEvent(event);
        m_clicked = {};
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        const QDate day = dayAt(event->position());
        // Days out of bounds count as no hover, so they get no highlight and do not stretch the
        // band of a range.
        const QDate hovered = inBounds(day) ? day : QDate();
        if (hovered != m_cal->m_hovered) {
            m_cal->m_hovered = hovered;
            update();
        }
        ZControl::mouseMoveEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        m_cal->m_hovered = {};
        update();
        ZControl::leaveEvent(event);
    }
    bool event(QEvent* event) override {
        // Accepting the override makes Qt deliver the key as a normal key press instead of letting
        // a shortcut in the window take it.
        if (event->type() == QEvent::ShortcutOverride && moveOf(static_cast<QKeyEvent*>(event)).isValid()) {
            event->accept();
            return true;
        }
        return ZControl::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        const QDate to = moveOf(event);
        if (to.isValid()) {
            ZFocusVisible::setKeyboard(true);
            // The target may lie out of bounds or in another month; setCurrent() holds it and
            // turns the page. At a bound the key is still accepted, so it does not pass on to a
            // parent.
            m_cal->setCurrent(to);
            event->accept();
            return;
        }
        ZControl::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        const ZColors& c = ZTheme::colors();
        const ZTextStyles t(c);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ZTextStyle weekday = t.caption().withColor(c.textFaint);
        for (int i = 0; i < 7; ++i)
            weekday.draw(p, QRectF(i * cellWidth(), 0, cellWidth(), kCalendarWeekdays), QString::fromLatin1(kCalendarWeekdayNames[i]),
                         Qt::AlignCenter);

        // The band of a range: the one chosen, or from the start to the day under the
        // pointer or the keyboard while the end is awaited.
        QDate a, b;
        if (m_cal->m_mode == ZCalendar::Mode::range && m_cal->m_start.isValid()) {
            a = m_cal->m_start;
            b = m_cal->m_end.isValid() ? m_cal->m_end
                : m_cal->m_hovered.isValid() ? m_cal->m_hovered
                                             : m_cal->m_current;
            // The pointer may be before the start, and the band is drawn from the earlier day to
            // the later.
            if (b < a) std::swap(a, b);
        }
        const QDate first = m_cal->m_month;
        const int days = first.daysInMonth();
        // Days of other months are not drawn, so a range that began in an earlier month shows its
        // band from the 1st on.
        for (int d = 0; d < days; ++d) {
            const QDate day = first.addDays(d);
            const QRectF cell = cellRect(day);
            const QRectF dot = dotRect(day);
            const bool enabled = isEnabled() && inBounds(day);
            const bool inBand = a.isValid() && day >= a && day <= b;
            // While the end is awaited only the start gets a filled circle. Example: start on the
            // 10th, pointer on the 14th: the band covers 10 to 14, but the 14th stays unfilled
            // until it is picked.
            const bool end = a.isValid() && (day == a || day == b) && (m_cal->m_end.isValid() || day == m_cal->m_start);
            const bool chosen = (m_cal->m_mode == ZCalendar::Mode::day && day == m_cal->m_selected) || end;
            if (inBand && a != b) {
                QRectF band(cell.left(), dot.top(), cell.width(), dot.height());
                // At both ends the band stops at the middle of the cell, so it runs out under the
                // circle instead of past it.
                if (day == a) band.setLeft(cell.center().x());
                if (day == b) band.setRight(cell.center().x());
                p.setPen(Qt::NoPen);
                p.setBrush(c.brandSoft);
                p.drawRect(band);
            }
            p.setPen(Qt::NoPen);
            if (chosen) {
                p.setBrush(enabled ? c.brand : c.textFaint);
                p.drawEllipse(dot);
            } else if (enabled && day == m_cal->m_hovered) {
                QColor ink = c.brand;
                ink.setAlphaF(ZTokens::highlightOpacity * 1.5);
                p.setBrush(ink);
                p.drawEllipse(dot);
            }
            // Today's outline is left out under a filled circle.
            if (!chosen && day == m_cal->m_today) {
                p.setPen(QPen(enabled ? c.brand : c.textFaint, ZTokens::borderWidth));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
            }
            ZTextStyle style = t.body();
            // The order matters: a chosen day keeps its light-on-brand text even when out of
            // bounds, and an out-of-bounds day stays faint even inside the band.
            if (chosen)
                style = t.bodyStrong().withColor(c.onBrand);
            else if (!enabled)
                style = style.withColor(c.textFaint);
            else if (inBand || day == m_cal->m_today)
                style = t.bodyStrong().withColor(c.brandDeep);
            p.setOpacity(enabled || chosen ? 1.0 : 0.6);
            style.draw(p, dot, QString::number(day.day()), Qt::AlignCenter);
            p.setOpacity(1.0);
        }
    }

private:
    // The day a key moves to; invalid for a key that moves nothing.
    QDate moveOf(const QKeyEvent* key) const {
        // Arrow keys on the number pad carry this modifier and should work like the others; any
        // other modifier leaves the key to the base class.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods != Qt::NoModifier || !isActive()) return {};
        const QDate at = m_cal->m_current;
        switch (key->key()) {
        case Qt::Key_Left: return at.addDays(-1);
        case Qt::Key_Right: return at.addDays(1);
        case Qt::Key_Up: return at.addDays(-7);
        case Qt::Key_Down: return at.addDays(7);
        // addMonths() shortens the day where needed: from 31 January, Page Down goes to the last
        // day of February.
        case Qt::Key_PageUp: return at.addMonths(-1);
        case Qt::Key_PageDown: return at.addMonths(1);
        case Qt::Key_Home: return QDate(at.year(), at.month(), 1);
        case Qt::Key_End: return QDate(at.year(), at.month(), at.daysInMonth());
        default: return {};
        }
    }

    ZCalendar* m_cal;
    // The day under a mouse release while the base class handles it; otherwise invalid.
    QDate m_clicked;
};

// ---- ZCalendar ----

ZCalendar::ZCalendar(Mode mode, QWidget* parent)
    : QWidget(parent),
      m_mode(mode),
      m_first(1900, 1, 1),
      m_last(2199, 12, 31),
      m_today(QDate::currentDate()) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The grid first: it is the first Tab stop and takes the focus when a sheet opens.
    m_grid = new ZCalendarGrid(this);
    m_title = new ZText(QString(), ZTextKind::bodyStrong, this);
    m_title->setObjectName(QStringLiteral("zCalendarMonth"));
    m_title->setMaxLines(1);
    m_previous = new ZIconButton(ZIcon("chevron_left"), QStringLiteral("Previous month"), this);
    m_next = new ZIconButton(ZIcon("chevron_right"), QStringLiteral("Next month"), this);
    // Moves the current day rather than just the page, so the grid always has a current day in
    // view.
    connect(m_previous, &ZControl::clicked, this, [this] { setCurrent(m_current.addMonths(-1)); });
    connect(m_next, &ZControl::clicked, this, [this] { setCurrent(m_current.addMonths(1)); });
    m_current = m_today;
    m_month = QDate(m_current.year(), m_current.month(), 1);
    // Must come last, as it uses the title, both arrows and the grid.
    refresh();
}

QWidget* ZCalendar::grid() const { return m_grid; }

// An invalid day stands for today, or the nearest bound if today lies outside: with bounds from
// the 10th to the 20th and today the 25th, the result is the 20th. The clamp needs m_first <=
// m_last, which setBounds() ensures.
QDate ZCalendar::held(QDate day) const {
    if (!day.isValid()) return m_first > m_today ? m_first : m_last < m_today ? m_last : m_today;
    return std::clamp(day, m_first, m_last);
}

void ZCalendar::setBounds(QDate first, QDate last) {
    if (!first.isValid() || !last.isValid()) return;
    m_first = std::min(first, last);
    m_last = std::max(first, last);
    // Brings the current day inside the new bounds, which may turn the page and emit
    // currentChanged().
    setCurrent(m_current);
    refresh();
}

void ZCalendar::setToday(QDate today) {
    m_today = today;
    refresh();
}

// An invalid day clears the selection and leaves the shown month alone. picked() is not emitted,
// though currentChanged() may be.
void ZCalendar::setSelected(QDate day) {
    m_selected = day;
    if (day.isValid()) setCurrent(day);
    refresh();
}

// An invalid start clears the range, an invalid end makes it a single day, and reversed days are
// swapped: 20 to 12 becomes 12 to 20.
void ZCalendar::setRange(QDate start, QDate end) {
    if (!start.isValid()) {
        m_start = m_end = QDate();
    } else {
        m_start = start;
        m_end = end.isValid() ? end : start;
        if (m_end < m_start) std::swap(m_start, m_end);
        setCurrent(m_start);
    }
    refresh();
}

void ZCalendar::setCurrent(QDate day) {
    const QDate to = held(day);
    const bool change = to != m_current;
    m_current = to;
    // Month and current day are set together, so that the current day has a cell to carry the
    // focus ring.
    m_month = QDate(to.year(), to.month(), 1);
    refresh();
    if (change) emit currentChanged(to);
}

void ZCalendar::showMonth(QDate day) {
    if (!day.isValid()) return;
    const QDate month(day.year(), day.month(), 1);
    // From November to February of the next year: 12 + (2 - 11) = 3 months. The current day keeps
    // its number where the month allows.
    const int shift = (month.year() - m_month.year()) * 12 + (month.month() - m_month.month());
    setCurrent(m_current.addMonths(shift));
}

// Compares whole months, so a partly allowed month can still be reached: with the first bound on
// 10 June, going back from 5 July aims at 5 June and is held at the 10th.
bool ZCalendar::canShowPrevious() const { return m_month > QDate(m_first.year(), m_first.month(), 1); }

bool ZCalendar::canShowNext() const { return m_month < QDate(m_last.year(), m_last.month(), 1); }

// In range mode the first pick sets the start and drops the old end, and the next one closes the
// range, in either order; picking the same day twice gives a one-day range. currentChanged(), if
// the day moved, comes before the other signals.
void ZCalendar::pick(QDate day) {
    if (!day.isValid() || day < m_first || day > m_last) return;
    Haptics::selectionClick();
    setCurrent(day);
    if (m_mode == Mode::day) {
        m_selected = day;
        refresh();
        emit picked(day);
        return;
    }
    if (!isPickingEnd()) {
        m_start = day;
        m_end = QDate();
        refresh();
        emit rangeStarted(day);
        return;
    }
    m_end = day;
    if (m_end < m_start) std::swap(m_start, m_end);
    refresh();
    emit rangePicked(m_start, m_end);
}

QPoint ZCalendar::centreOf(QDate day) const {
    const QRectF cell = m_grid->cellRect(day);
    if (cell.isNull()) return {-1, -1};
    return m_grid->mapTo(this, cell.center().toPoint());
}

// The width plays no part, as the rows have a fixed height: 44 + 4 + 28 + 6 * 44 = 340.
int ZCalendar::heightForWidth(int) const { return kCalendarHeader + kCalendarHeaderGap + kCalendarWeekdays + kCalendarWeeks * kCalendarRow; }

QSize ZCalendar::sizeHint() const { return {int(7 * kCalendarCell), heightForWidth(0)}; }

QSize ZCalendar::minimumSizeHint() const { return {7 * 36, heightForWidth(0)}; }

void ZCalendar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const double w = calendarGridWidth(width());
    const double left = std::floor((width() - w) / 2);
    const QSize arrow = m_next->sizeHint();
    // Placed from right to left, since each position depends on the one before. Example: at 500 px
    // with 40 px arrows the grid starts at 54, the next arrow at 406, the previous one at 362, and
    // the title gets 362 - 54 - 12 = 296.
    m_next->setGeometry(int(left + w - arrow.width()), (kCalendarHeader - arrow.height()) / 2, arrow.width(), arrow.height());
    m_previous->setGeometry(m_next->x() - 4 - arrow.width(), m_next->y(), arrow.width(), arrow.height());
    const int titleHeight = m_title->heightForWidth(std::max(1, m_previous->x() - int(left) - 12));
    m_title->setGeometry(int(left + 12), (kCalendarHeader - titleHeight) / 2, std::max(1, m_previous->x() - int(left) - 12),
                         titleHeight);
    m_grid->setGeometry(int(left), kCalendarHeader + kCalendarHeaderGap, int(w), kCalendarWeekdays + kCalendarWeeks * kCalendarRow);
}

void ZCalendar::refresh() {
    m_title->setText(ZFormat::monthYear(m_month));
    m_previous->setEnabled(canShowPrevious());
    m_next->setEnabled(canShowNext());
    // After the page turns, the hovered day may no longer be shown; kept, it would still pull the
    // band of an unfinished range towards it.
    if (m_hovered.isValid() && (m_hovered.month() != m_month.month() || m_hovered.year() != m_month.year())) m_hovered = {};
    m_grid->refreshEffectNow();
    m_grid->update();
}
