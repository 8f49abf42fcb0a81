/*
 * Small themed widgets: a line, a progress bar, a toned message box, a heading and a row with a
 * label and a value. Those that paint themselves read ZTheme::colors() at paint time, so a new
 * theme needs little more than a repaint, while the banner must also hand its tone's colour to its
 * children again. Actions and the close button are built when first asked for and then kept. The
 * detail row caches its text measures, which have to be dropped when the value or the theme
 * changes.
 */
#include "ui/components/z_small.h"

#include "theme/z_tokens.h"
#include "ui/components/z_button.h"
#include "ui/components/z_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

// ---- ZDivider ----

ZDivider::ZDivider(double spacing, double indent, QWidget* parent) : QWidget(parent), m_spacing(spacing), m_indent(indent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Room for the 1 px line and the spacing, half above and half below it; a spacing of 12.5
    // gives 13.5, rounded up to 14.
    setFixedHeight(int(std::ceil(spacing + 1)));
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

QSize ZDivider::sizeHint() const { return QSize(int(2 * m_indent + 1), int(std::ceil(m_spacing + 1))); }

void ZDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRectF(m_indent, m_spacing / 2, width() - 2 * m_indent, 1), ZTheme::colors().border);
}

// ---- ZProgressBar ----

ZProgressBar::ZProgressBar(double value, QWidget* parent)
    : QWidget(parent), m_value(std::clamp(value, 0.0, 1.0)), m_fill(this, 320, ZTokens::standardCurve(), [this] { update(); }) {
    ZControl::registerAccessibility();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The first value is put in place with jump() rather than setTarget(), as there is no earlier
    // fill to move from.
    m_fill.jump(m_value);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

void ZProgressBar::setValue(double value) {
    // NaN would pass through std::clamp, so a value that is not finite counts as 0; this holds for
    // positive infinity too, which does not fill the bar.
    m_value = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    m_fill.setTarget(m_value);
}

void ZProgressBar::setColor(const ZColorRef& color) {
    m_color = color;
    update();
}

void ZProgressBar::setBarHeight(double px) {
    m_height = px;
    updateGeometry();
    update();
}

// Follows m_fill, not m_value, so it can differ from the value set until the fill gets there. The
// clamp keeps the painted bar within the track.
double ZProgressBar::fillWidth() const { return width() * std::clamp(m_fill.value(), 0.0, 1.0); }

QSize ZProgressBar::sizeHint() const { return QSize(120, int(std::ceil(m_height))); }

// Reads the value that was set, not the moving fill: 0.756 gives "76%" at once.
QString ZProgressBar::accessibleText() const { return QStringLiteral("%1%").arg(std::lround(m_value * 100)); }

void ZProgressBar::paintEvent(QPaintEvent*) {
    const ZColors& c = ZTheme::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A widget shorter than the bar's height squeezes the bar; a taller one centres it.
    const double h = std::min<double>(m_height, height());
    const QRectF track(0, (height() - h) / 2, width(), h);
    const double r = h / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(c.sunken);
    p.drawRoundedRect(track, r, r);
    const double w = fillWidth();
    if (w > 0) {
        p.setBrush(m_color.orElse(c, &ZColors::brand));
        // A fill narrower than its round ends gets a smaller horizontal radius: 3 px wide in an 8
        // px bar, it is 1.5 instead of 4.
        p.drawRoundedRect(QRectF(track.left(), track.top(), w, h), std::min(r, w / 2), r);
    }
}

// ---- ZBanner ----

ZIcon ZBanner::toneIcon(ZTone tone) {
    switch (tone) {
    case ZTone::success: return ZIcon("check_circle");
    case ZTone::danger: return ZIcon("error_outline");
    case ZTone::warning: return ZIcon("warning_amber");
    default: return ZIcon("info");
    }
}

namespace {
// The tone's foreground as a colour that follows theme changes.
QColor toneForeground(ZTone tone) { return ZToneColors::resolve(tone, ZTheme::colors()).foreground; }
}  // namespace

ZBanner::ZBanner(const QString& message, ZTone tone, const QString& title, QWidget* parent)
    : QWidget(parent), m_tone(tone) {
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(12, 12, 12, 12);
    m_row->setSpacing(12);
    m_iconView = new ZIconView(toneIcon(tone), 18);
    m_row->addWidget(m_iconView, 0, Qt::AlignTop);
    m_column = new QVBoxLayout;
    m_column->setSpacing(0);
    if (!title.isEmpty()) {
        auto* t = new ZText(title, ZTextKind::label);
        m_column->addWidget(t);
        m_column->addSpacing(2);
    }
    auto* text = new ZText(message, ZTextKind::small);
    text->setOpacity(0.92);
    m_column->addWidget(text);
    m_row->addLayout(m_column, 1);
    // The children hold a plain colour, which does not follow the theme, so it is set again at
    // each change. The action and the close button may not exist yet; they take the same colour
    // when they are made.
    const auto recolour = [this] {
        const QColor fg = toneForeground(m_tone);
        for (ZText* t : findChildren<ZText*>()) t->setColor(fg);
        m_iconView->setColor(fg);
        if (m_action) m_action->setColor(fg);
        if (m_close) m_close->setColor(fg);
        update();
    };
    connect(ZTheme::instance(), &ZTheme::changed, this, recolour);
    // Has to come after addLayout(): until the column joins the banner's layout, its texts have no
    // parent and findChildren() would miss them.
    recolour();
}

// A null icon brings back the tone's own.
void ZBanner::setIcon(ZIcon icon) { m_iconView->setIcon(icon.isNull() ? toneIcon(m_tone) : icon); }

void ZBanner::setAction(const QString& label) {
    // Only the first call builds the action, so the spacing and the connection are added once;
    // later calls change the label alone.
    if (!m_action) {
        m_action = new ZTextAction(label, ZTextKind::label);
        m_action->setUnderline(true);
        m_action->setColor(toneForeground(m_tone));
        connect(m_action, &ZControl::clicked, this, &ZBanner::actionTriggered);
        m_column->addSpacing(8);
        m_column->addWidget(m_action, 0, Qt::AlignLeft);
    }
    m_action->setText(label);
}

void ZBanner::setClosable(bool closable) {
    // Asking for false before any true builds nothing. Once made, the button is only hidden, so
    // its connection survives being turned off and on.
    if (closable && !m_close) {
        m_close = new ZIconButton(ZIcon("close"), QStringLiteral("Close"));
        m_close->setEdge(30);
        m_close->setIconSize(18);
        m_close->setColor(toneForeground(m_tone));
        connect(m_close, &ZControl::clicked, this, &ZBanner::closeRequested);
        m_row->addWidget(m_close, 0, Qt::AlignTop);
    }
    if (m_close) m_close->setVisible(closable);
}

void ZBanner::paintEvent(QPaintEvent*) {
    const ZToneColors t = ZToneColors::resolve(m_tone, ZTheme::colors());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.background);
    // The half-pixel inset puts the 1 px border on whole pixels. The radius runs along the middle
    // of that border, so its outer edge has a radius of 16.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15.5, 15.5);
}

// ---- ZSectionHeader ----

ZSectionHeader::ZSectionHeader(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), m_title(title) {
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 12);
    m_row->setSpacing(8);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(new ZText(title, ZTextKind::h3));
    m_subtitle = new ZText(subtitle, ZTextKind::caption);
    // Only hidden here: shown while it has no parent yet, it would open as a window of its own.
    if (subtitle.isEmpty()) m_subtitle->hide();
    column->addWidget(m_subtitle);
    m_row->addLayout(column, 1);
}

void ZSectionHeader::setSubtitle(const QString& subtitle) {
    m_subtitle->setText(subtitle);
    // The text has a parent by now, so showing it opens no window. Hidden, it takes no room in the
    // column.
    m_subtitle->setVisible(!subtitle.isEmpty());
}

QString ZSectionHeader::subtitle() const { return m_subtitle->text(); }

void ZSectionHeader::setAction(const QString& label) {
    if (!m_action) {
        m_action = new ZTextAction(label, ZTextKind::label);
        // Given as a member of ZColors, not as a fixed colour, since this class has no theme
        // handler that would set it again.
        m_action->setColor(&ZColors::brandDeep);
        m_action->setChevron(true);
        m_action->setPadding(QMargins(8, 4, 8, 4));
        connect(m_action, &ZControl::clicked, this, &ZSectionHeader::actionTriggered);
        m_row->addWidget(m_action, 0, Qt::AlignVCenter);
    }
    m_action->setText(label);
}

// ---- ZDetailRow ----

ZDetailRow::ZDetailRow(const QString& label, const QString& value, bool strong, QWidget* parent)
    : QWidget(parent), m_label(label), m_value(value), m_strong(strong) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The label wraps, so the row's height depends on its width and a layout has to ask for it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(ZTheme::instance(), &ZTheme::changed, this, [this] {
        dropHeight();
        update();
    });
}

void ZDetailRow::setValue(const QString& value) {
    m_value = value;
    // Must come before updateGeometry(): the layout then asks for the height again, and the cache
    // would answer with the old value's.
    dropHeight();
    updateGeometry();
    update();
}

// Marks both caches as empty: -1 is neither a text's width nor a width that a layout gives, so the
// next query measures again.
void ZDetailRow::dropHeight() {
    m_valueWidth = -1;
    m_heightWidth = -1;
}

double ZDetailRow::valueWidth() const {
    // Measured on first use and kept, as both the height and each paint need it. The extra pixel
    // leaves room for rounding.
    if (m_valueWidth < 0) m_valueWidth = valueStyle().width(m_value) + 1;
    return m_valueWidth;
}

void ZDetailRow::setValueColor(const ZColorRef& color) {
    m_valueColor = color;
    // A colour does not change the text's size, so the cached measures stay.
    update();
}

ZTextStyle ZDetailRow::labelStyle() const {
    const ZTextStyles t = ZTheme::text();
    return m_strong ? t.body().withWeight(600) : t.small().withColor(ZTheme::colors().textMuted);
}

ZTextStyle ZDetailRow::valueStyle() const {
    const ZColors& c = ZTheme::colors();
    const QColor colour = m_valueColor.orElse(c, &ZColors::text);
    return m_strong ? ZTextStyles(c).numeric(19, 700, colour) : ZTextStyles(c).numeric(14, 600, colour);
}

int ZDetailRow::heightForWidth(int width) const {
    // Only the last width is remembered; a query for another one measures again and replaces it.
    if (width == m_heightWidth) return m_height;
    // The value takes at most 60% of the width, and the label gets the rest less a 12 px gap. At
    // 320, a value 80 px wide leaves 228 for the label, and one of 300 is held to 192 and leaves
    // 116.
    const double shown = std::min<double>(valueWidth(), width * 0.6);
    const double labelHeight = labelStyle().heightFor(m_label, std::max(1.0, width - shown - 12));
    // The 14 px are the 7 above and 7 below that paintEvent() leaves. A label 40 px high beside a
    // value line of 18 makes the row 54.
    m_height = int(std::ceil(std::max(labelHeight, valueStyle().lineHeight()) + 14));
    m_heightWidth = width;
    return m_height;
}

QSize ZDetailRow::sizeHint() const { return QSize(320, heightForWidth(320)); }

void ZDetailRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const ZTextStyle vs = valueStyle();
    // This split must match the one in heightForWidth(), or the label would wrap into a different
    // number of lines than the height allows for.
    const double shown = std::min<double>(valueWidth(), width() * 0.6);
    const double labelWidth = std::max(1.0, width() - shown - 12);
    labelStyle().drawLines(p, QRectF(0, 7, labelWidth, height() - 14), m_label);
    // The value stays on one line at the top, against the right side, while a long label runs on
    // downwards beside it.
    vs.draw(p, QRectF(width() - shown, 7, shown, vs.lineHeight()), m_value, Qt::AlignRight | Qt::AlignVCenter);
}
