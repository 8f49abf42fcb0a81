/*
 * Draws a selectable bar chart and a single labelled bar line with QPainter. In the chart, the
 * data gives the axis top, from which barRect() derives each bar, scaled by the running grow
 * value; painting, hit testing and the accessible columns share columnRect(). Pointer and
 * assistive presses meet in tap(), arrow keys go straight to select(), which starts the header's
 * cross-fade. The selection is an index into the data, so setData() clears it when the number of
 * bars changes. ZBarLine stands apart and paints only from the Look it was given.
 */
#include "ui/components/z_chart.h"

#include "platform/haptics.h"
#include "theme/z_icon.h"
#include "theme/z_theme.h"
#include "theme/z_tokens.h"
#include "ui/motion/z_motion_widgets.h"
#include "utils/z_format.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

// The tap area of one bar's column: an accessible button the chart paints under.
class ZChartColumn : public QWidget, public ZAccessibleInfo {
public:
    ZChartColumn(ZBarChart* chart, int index) : QWidget(chart), m_chart(chart), m_index(index) {
        // The chart takes the pointer; the column stands for its bar to assistive technology.
        setAttribute(Qt::WA_NoSystemBackground);
        // Mouse events pass through to the chart, which finds the column itself in columnAt();
        // without this the children would cover the plot and swallow them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return m_chart->barDescription(m_index); }
    void addAccessibleState(QAccessible::State& state) const override {
        state.checkable = true;
        state.checked = m_chart->selected() == m_index;
    }
    // Takes the same path as a mouse click, so a second press on the selected bar clears it here
    // too.
    bool accessiblePress() override {
        m_chart->tap(m_index);
        return true;
    }

private:
    ZBarChart* m_chart;
    int m_index;
};

namespace {

// Draws one line of `style` with its baseline at y, starting at x (or ending there when
// `right`); gives its width.
double zChartLineAt(QPainter& p, const ZTextStyle& style, double x, double baseline, const QString& text,
                    double maxWidth) {
    // The spare line height is split evenly above and below the glyphs to find the top of the box.
    // With ascent 10, descent 4 and a line of 20, the box starts 13 above the baseline: 3 of spare
    // space plus the ascent. Texts of different sizes can thus share one baseline.
    const QFontMetricsF fm(style.font);
    const double line = std::max(style.lineHeight(), fm.ascent() + fm.descent());
    const double top = baseline - ((line - fm.ascent() - fm.descent()) / 2 + fm.ascent());
    const double w = std::min(maxWidth, style.width(text));
    style.draw(p, QRectF(x, top, w + 1, line), text);
    return w;
}

}  // namespace

ZBarChart::ZBarChart(QWidget* parent)
    : QWidget(parent),
      m_valueLabel([](double v) { return ZFormat::money(v); }),
      m_axisLabel([](double v) { return ZFormat::moneyCompact(v); }),
      m_emptyText(QStringLiteral("No sales in this period")),
      m_growAnimation(new QVariantAnimation(this)),
      m_fadeAnimation(new QVariantAnimation(this)) {
    ZControl::registerAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_growAnimation->setDuration(growMs);
    m_growAnimation->setStartValue(0.0);
    m_growAnimation->setEndValue(1.0);
    connect(m_growAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_grow = v.toDouble();
        update();
    });
    m_fadeAnimation->setDuration(fadeMs);
    m_fadeAnimation->setStartValue(0.0);
    m_fadeAnimation->setEndValue(1.0);
    connect(m_fadeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_fade = v.toDouble();
        update();
    });
    // Colours and text styles are read from the theme at each paint, so a repaint is all a theme
    // change needs.
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
    setFixedHeight(sizeHint().height());
}

void ZBarChart::setData(const QList<ZBarDatum>& data) {
    const bool regrow = data.size() != m_data.size();
    m_data = data;
    if (regrow) {
        // Both indices are used unchecked when the header is painted, so they must go before a
        // shorter list can leave them past its end. The fade is ended with them, as there is no
        // old header left to fade out.
        m_selected.reset();
        m_shownBefore.reset();
        m_fade = 1;
        m_fadeAnimation->stop();
        startGrow();
    }
    // The height depends on whether there are bars: at the default plot height it is 168 when
    // empty and 34 + 8 + 168 = 210 otherwise.
    setFixedHeight(sizeHint().height());
    // Called directly because a new number of bars at an unchanged widget size brings no resize
    // event.
    syncColumns();
    update();
}

void ZBarChart::setPlotHeight(double px) {
    // The floor of 40 leaves at least 20 px for the bars above the 20 px label band.
    m_height = std::max(40.0, px);
    setFixedHeight(sizeHint().height());
    syncColumns();
    update();
}

void ZBarChart::setValueLabel(std::function<QString(double)> format) {
    m_valueLabel = std::move(format);
    update();
}

void ZBarChart::setAxisLabel(std::function<QString(double)> format) {
    m_axisLabel = std::move(format);
    update();
}

void ZBarChart::setEmptyText(const QString& text) {
    m_emptyText = text;
    update();
}

void ZBarChart::select(std::optional<int> index) {
    // An index outside the data becomes no selection, which keeps m_selected valid for the
    // unchecked lookups in headerText() and paintHeader().
    if (index && (*index < 0 || *index >= m_data.size())) index.reset();
    if (index == m_selected) return;
    // The old selection is saved before it is replaced, since the header paints it at 1 - m_fade
    // while the new one comes in at m_fade.
    m_shownBefore = m_selected;
    m_selected = index;
    m_fadeAnimation->stop();
    if (zStill()) {
        m_fade = 1;
    } else {
        m_fade = 0;
        m_fadeAnimation->start();
    }
    if (QAccessible::isActive()) {
        // The chart's accessible text is the header text, so a change of selection changes its
        // name.
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

void ZBarChart::tap(int index) {
    Haptics::selectionClick();
    select(m_selected == index ? std::nullopt : std::optional<int>(index));
}

void ZBarChart::startGrow() {
    m_growAnimation->stop();
    // With nothing to grow, or when zStill() holds, the bars go straight to full height; m_grow
    // must then be 1, because barRect() scales by it.
    if (m_data.isEmpty() || zStill()) {
        m_grow = 1;
        return;
    }
    m_grow = 0;
    m_growAnimation->start();
}

double ZBarChart::niceCeiling(double x) {
    // Written as !(x > 0) so that NaN is caught as well. Infinity has to be turned away here,
    // since dividing it by 10 would never end the loop below.
    if (!(x > 0) || !std::isfinite(x)) return 100;
    double b = 1;
    // Finds the power of ten at or below x, though never less than 1. For 230, b is 100 and m is
    // 2.3, so the result is 500; for 1000, m is exactly 1 and the result stays 1000. A value below
    // 1, such as 0.3, gives 1.
    for (double rest = std::abs(x); rest >= 10; rest /= 10) b *= 10;
    const double m = x / b;
    if (m <= 1) return b;
    if (m <= 2) return b * 2;
    if (m <= 5) return b * 5;
    return b * 10;
}

double ZBarChart::barProgress(int index, int count, double g) {
    if (count <= 0) return 1;
    // Each bar waits for its share of the first half of the animation, then uses all the time
    // left, so they all finish together at g = 1. Bar 6 of 12 has d = 0.25: it starts at g = 0.25
    // and at g = 0.625 is halfway, before easing. The cap of 0.5 keeps the divisor from reaching
    // zero.
    const double d = std::min(0.5, double(index) / (2.0 * count));
    const double t = std::clamp((g - d) / (1 - d), 0.0, 1.0);
    static const QEasingCurve easeOut = ZTokens::cubic(0.215, 0.61, 0.355, 1);
    return easeOut.valueForProgress(t);
}

double ZBarChart::axisTop() const {
    double max = 0;
    for (const ZBarDatum& d : m_data)
        if (std::isfinite(d.value)) max = std::max(max, d.value);
    return max > 0 ? niceCeiling(max) : 100;
}

int ZBarChart::peakIndex() const {
    int peak = -1;
    // The strict comparison keeps the first of several equal values.
    for (int i = 0; i < m_data.size(); ++i)
        if (peak < 0 || m_data[i].value > m_data[peak].value) peak = i;
    return peak;
}

int ZBarChart::labelStep() const {
    const int n = int(m_data.size());
    // Rounds n / 8 up in integer arithmetic: 8 bars give 1, 9 give 2 and 12 give 2. The lower
    // limit of 1 keeps showsLabel() from dividing by zero when there are no bars.
    return std::clamp((n + 7) / 8, 1, 1000);
}

bool ZBarChart::showsLabel(int index) const { return index % labelStep() == 0 || m_selected == index; }

QStringList ZBarChart::tickTexts() const {
    const double top = axisTop();
    // The order must match the line positions in paintEvent(): top, middle, base.
    return {m_axisLabel(top), m_axisLabel(top / 2), m_axisLabel(0)};
}

QString ZBarChart::headerText() const {
    if (!m_selected) return QStringLiteral("Click a bar for details");
    const ZBarDatum& d = m_data[*m_selected];
    return m_valueLabel(d.value) + QLatin1Char(' ') + d.detail;
}

QString ZBarChart::barDescription(int index) const {
    if (index < 0 || index >= m_data.size()) return {};
    const ZBarDatum& d = m_data[index];
    QString text = d.label + QStringLiteral(": ") + m_valueLabel(d.value);
    if (!d.detail.isEmpty()) text += QStringLiteral(", ") + d.detail;
    return text;
}

QString ZBarChart::accessibleText() const { return m_data.isEmpty() ? m_emptyText : headerText(); }

QRectF ZBarChart::plotRect() const {
    // The tick texts and their gap take the left 48 px, so a chart 320 wide has 272 px for its
    // columns.
    const double left = tickWidth + tickGap;
    return QRectF(left, headerHeight + headerGap, std::max(0.0, width() - left), m_height);
}

double ZBarChart::barArea() const { return std::max(0.0, m_height - labelBand); }

QRectF ZBarChart::columnRect(int index) const {
    const QRectF plot = plotRect();
    const int n = int(m_data.size());
    if (n == 0 || index < 0 || index >= n) return {};
    const double w = plot.width() / n;
    return QRectF(plot.left() + index * w, plot.top(), w, plot.height());
}

QRectF ZBarChart::barRect(int index) const {
    const QRectF column = columnRect(index);
    // An index outside the data gives a null column, and returning here keeps the lookup below
    // within the list.
    if (column.isNull()) return {};
    const double avail = barArea();
    const double value = m_data[index].value;
    // A value that is not finite gets no share of the height, and a negative one is clamped to 0.
    // On an axis up to 500, a value of 230 has the share 0.46, which is about 68 of the 148 px
    // available at the default height.
    const double share = std::isfinite(value) ? std::clamp(value / axisTop(), 0.0, 1.0) : 0.0;
    double h = share * barProgress(index, int(m_data.size()), m_grow) * avail;
    // A value above 0 is at least minBar high, even at the start of the animation, so a tiny
    // amount still shows; zero and negative values have no bar.
    h = value > 0 ? std::clamp(h, std::min(minBar, avail), avail) : 0.0;
    const double base = column.top() + avail;
    // A narrow chart keeps its bars: the space beside a bar is at most a quarter of its column.
    const double inset = std::min(columnInset, column.width() / 4);
    return QRectF(column.left() + inset, base - h, column.width() - 2 * inset, h);
}

QSize ZBarChart::sizeHint() const {
    // Without bars only the empty text shows, in a box as high as the plot.
    return QSize(320, int(std::ceil(m_data.isEmpty() ? m_height : headerHeight + headerGap + m_height)));
}
QSize ZBarChart::minimumSizeHint() const { return QSize(120, sizeHint().height()); }

// Columns are added and removed only at the end, so the column at position i always carries index
// i and the remaining ones keep their identity for assistive technology.
void ZBarChart::syncColumns() {
    const int n = int(m_data.size());
    while (m_columns.size() > n) delete m_columns.takeLast();
    while (m_columns.size() < n) {
        auto* column = new ZChartColumn(this, int(m_columns.size()));
        // A child created after its parent became visible stays hidden until it is shown.
        column->show();
        m_columns.append(column);
    }
    for (int i = 0; i < n; ++i) m_columns[i]->setGeometry(columnRect(i).toAlignedRect());
}

void ZBarChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    syncColumns();
}

void ZBarChart::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ShowToParent && m_grow < 1 && m_growAnimation->state() != QAbstractAnimation::Running)
        startGrow();
}

int ZBarChart::columnAt(const QPointF& pos) const {
    // QRectF counts its edges as inside, so a point on the border of two columns goes to the left
    // one.
    for (int i = 0; i < m_data.size(); ++i)
        if (columnRect(i).contains(pos)) return i;
    return -1;
}

void ZBarChart::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton ? columnAt(event->position()) : -1;
    QWidget::mousePressEvent(event);
}

void ZBarChart::mouseReleaseEvent(QMouseEvent* event) {
    const int at = event->button() == Qt::LeftButton ? columnAt(event->position()) : -1;
    // A click counts only when press and release fall in the same column, so dragging to another
    // bar cancels it.
    if (at >= 0 && at == std::exchange(m_pressed, -1)) tap(at);
    QWidget::mouseReleaseEvent(event);
}

void ZBarChart::mouseMoveEvent(QMouseEvent* event) {
    setCursor(columnAt(event->position()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void ZBarChart::keyPressEvent(QKeyEvent* event) {
    const int n = int(m_data.size());
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (n == 0) break;
        const bool right = event->key() == Qt::Key_Right;
        // Without a selection, Right starts at the first bar and Left at the last. The clamp stops
        // at the ends instead of wrapping round.
        int next = m_selected ? *m_selected + (right ? 1 : -1) : (right ? 0 : n - 1);
        next = std::clamp(next, 0, n - 1);
        if (next != m_selected) {
            Haptics::selectionClick();
            select(next);
        }
        // The key is consumed even at the end of the row, where nothing changes, so it does not
        // move on to a parent widget.
        return;
    }
    case Qt::Key_Escape:
        // Escape is consumed only when there is a selection to clear; otherwise it goes to the
        // base class, so that a surrounding dialog can still use it.
        if (m_selected) {
            select(std::nullopt);
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void ZBarChart::paintHeader(QPainter& p, std::optional<int> selected, double opacity) const {
    if (opacity <= 0) return;
    const ZColors& c = ZTheme::colors();
    const ZTextStyles t = ZTheme::text();
    p.save();
    p.setOpacity(opacity);
    if (!selected) {
        const ZTextStyle caption = t.caption();
        ZIcon("touch_app").paint(p, QRectF(0, (headerHeight - 13) / 2, 13, 13), 13, c.textFaint);
        caption.draw(p, QRectF(18, 0, width() - 18, headerHeight), QStringLiteral("Click a bar for details"));
    } else {
        const ZBarDatum& d = m_data[*selected];
        const ZTextStyle value = t.figure(19, 700, c.text);
        // Value and detail are drawn on this one baseline, so the small caption lines up with the
        // larger figure.
        const double baseline = headerHeight / 2 + QFontMetricsF(value.font).ascent() / 2 - 1;
        const double w = zChartLineAt(p, value, 0, baseline, m_valueLabel(d.value), width());
        if (!d.detail.isEmpty())
            zChartLineAt(p, t.caption(), w + 8, baseline, d.detail, std::max(0.0, width() - w - 8));
    }
    p.restore();
}

void ZBarChart::paintEvent(QPaintEvent*) {
    const ZColors& c = ZTheme::colors();
    const ZTextStyles t = ZTheme::text();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_data.isEmpty()) {
        t.small().draw(p, QRectF(0, 0, width(), height()), m_emptyText, Qt::AlignCenter);
        return;
    }
    // Header, cross-fading from what it showed before.
    if (m_fade < 1) paintHeader(p, m_shownBefore, 1 - m_fade);
    // Once m_fade reaches 1 only this header is drawn; during a fade the two opacities add up to
    // 1.
    paintHeader(p, m_selected, m_fade);

    const QRectF plot = plotRect();
    const double avail = barArea();
    const double top = plot.top(), mid = plot.top() + avail / 2, base = plot.top() + avail;

    // Ticks, right-aligned and centred on their lines.
    ZTextStyle tick = t.caption().withSize(9.5);
    tick.height = 1.0;
    const QStringList ticks = tickTexts();
    const double ys[] = {top, mid, base};
    for (int i = 0; i < 3; ++i) {
        const double lh = tick.lineHeight() + 2;
        p.save();
        const QRectF box(0, ys[i] - lh / 2, tickWidth, lh);
        p.setClipRect(box);
        tick.draw(p, box, ticks[i], Qt::AlignRight | Qt::AlignVCenter);
        p.restore();
    }
    // Grid.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRectF(plot.left(), top, plot.width(), 1), c.border);
    p.fillRect(QRectF(plot.left(), mid, plot.width(), 1), c.border);
    p.setRenderHint(QPainter::Antialiasing, true);

    // Bars and their labels.
    const QColor full = c.chart.isEmpty() ? c.brand : c.chart.first();
    // The factor multiplies the colour's own alpha, so a chart colour that is already translucent
    // is dimmed in proportion.
    const QColor dimmed = ZColorMath::withOpacity(full, 0.35 * full.alphaF());
    const int peak = peakIndex();
    ZTextStyle label = t.caption().withSize(10);
    for (int i = 0; i < m_data.size(); ++i) {
        const QRectF bar = barRect(i);
        const bool selected = m_selected == i;
        if (bar.height() > 0) {
            // The corner radius is limited by half the width and by the height, so that the curves
            // neither cross nor drop below the base: a bar 3 px high gets at most 3. Only the top
            // corners are rounded.
            const double r = std::min({4.0, bar.width() / 2, bar.height()});
            QPainterPath path;
            path.moveTo(bar.left(), bar.bottom());
            path.lineTo(bar.left(), bar.top() + r);
            path.quadTo(bar.left(), bar.top(), bar.left() + r, bar.top());
            path.lineTo(bar.right() - r, bar.top());
            path.quadTo(bar.right(), bar.top(), bar.right(), bar.top() + r);
            path.lineTo(bar.right(), bar.bottom());
            path.closeSubpath();
            p.setPen(selected ? QPen(c.text, 1.5) : Qt::NoPen);
            p.setBrush(m_selected && !selected ? dimmed : full);
            p.drawPath(path);
        }
        if (!showsLabel(i)) continue;
        const QRectF column = columnRect(i);
        const QRectF band(column.center().x() - labelWidth / 2, base + 6, labelWidth, 14);
        ZTextStyle s = label.withColor(selected ? c.text : c.textFaint).withWeight(selected || i == peak ? 700 : 500);
        s.height = 14.0 / 10;
        p.save();
        // The text box is as wide as the label and centred on the band, so a label over 44 px is
        // clipped equally on both sides and stays out of the area beyond.
        p.setClipRect(band);
        const double w = s.width(m_data[i].label);
        s.draw(p, QRectF(band.center().x() - w / 2 - 1, band.top(), w + 2, band.height()), m_data[i].label,
               Qt::AlignHCenter | Qt::AlignVCenter);
        p.restore();
    }
    // Base line over the bars' feet.
    p.setRenderHint(QPainter::Antialiasing, false);
    // Drawn after the bars so that it covers the lower edge of the selected bar's outline.
    p.fillRect(QRectF(plot.left(), base, plot.width(), 1), c.borderStrong);
    if (hasFocus() && ZFocusVisible::keyboard()) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(c.brand, ZTokens::focusWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(plot).adjusted(-2, -2, 2, 2), 8, 8);
    }
}

// ---- ZBarLine ----

ZBarLine::ZBarLine(Look look, QWidget* parent) : QWidget(parent), m_look(std::move(look)) {
    setAccessibleName(m_look.label + QStringLiteral(" ") + m_look.value);
    setMinimumHeight(minHeight);
}

namespace {

// Shared by valueWidthFor() and paintEvent(), so that the measured width fits the font that is
// painted.
ZTextStyle barValueStyle(const ZTextStyles& t, const QColor& color) { return t.numeric(14, 700, color); }

}  // namespace

double ZBarLine::valueWidthFor(const QStringList& values, double least) {
    const ZTextStyle style = barValueStyle(ZTheme::text(), ZTheme::colors().text);
    double widest = least;
    // Rounds up and adds 1 px, the same rule as in paintEvent(): a text 90.3 wide needs 92. With
    // the two in step, no line of the group has to widen its value and shorten its own bar.
    for (const QString& v : values) widest = std::max(widest, std::ceil(style.width(v)) + 1);
    return widest;
}

void ZBarLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZColors& c = ZTheme::colors();
    const ZTextStyles t = ZTheme::text();
    const double h = height();
    const ZTextStyle labelStyle = m_look.muted ? t.caption() : t.small();
    labelStyle.draw(p, QRectF(0, 0, m_look.labelWidth - 8, h), m_look.label);
    const ZTextStyle valueStyle = barValueStyle(t, m_look.valueColor.resolve(c));
    // The value is never cut: the bar gives way.
    const double valueWidth = std::max(m_look.valueWidth, std::ceil(valueStyle.width(m_look.value)) + 1);
    valueStyle.draw(p, QRectF(width() - valueWidth, 0, valueWidth, h), m_look.value, Qt::AlignRight | Qt::AlignVCenter);
    const QRectF track(m_look.labelWidth, (h - m_look.barHeight) / 2,
                       std::max(0.0, width() - m_look.labelWidth - valueWidth - 10), m_look.barHeight);
    const double r = m_look.barHeight / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(c.sunken);
    p.drawRoundedRect(track, r, r);
    QRectF fill = track;
    fill.setWidth(std::clamp(m_look.fraction, 0.0, 1.0) * track.width());
    if (fill.width() > 0) {
        p.setBrush(m_look.bar.resolve(c));
        // A short fill gets a smaller horizontal radius, half its own width, so its two rounded
        // ends meet without overlapping.
        p.drawRoundedRect(fill, std::min(r, fill.width() / 2), r);
    }
}
