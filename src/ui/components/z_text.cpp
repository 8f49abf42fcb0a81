#include "ui/components/z_text.h"

#include <QPainter>
#include <cmath>

ZTextStyle zTextStyle(ZTextKind kind, const ZTextStyles& t) {
    switch (kind) {
    case ZTextKind::display: return t.display();
    case ZTextKind::h1: return t.h1();
    case ZTextKind::h2: return t.h2();
    case ZTextKind::h3: return t.h3();
    case ZTextKind::body: return t.body();
    case ZTextKind::bodyStrong: return t.bodyStrong();
    case ZTextKind::bodyMuted: return t.bodyMuted();
    case ZTextKind::small: return t.small();
    case ZTextKind::label: return t.label();
    case ZTextKind::caption: return t.caption();
    case ZTextKind::overline: return t.overline();
    }
    return t.body();
}

ZText::ZText(const QString& text, ZTextKind kind, QWidget* parent) : QWidget(parent), m_text(text), m_kind(kind) {
    ZControl::registerAccessibility();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

void ZText::changed() {
    updateGeometry();
    update();
}

void ZText::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    changed();
}

void ZText::setKind(ZTextKind kind) {
    m_kind = kind;
    changed();
}

void ZText::setColor(const ZColorRef& color) {
    m_color = color;
    update();
}

void ZText::setWeight(int weight) {
    m_weight = weight;
    changed();
}

void ZText::setSize(double px) {
    m_size = px;
    changed();
}

void ZText::setOpacity(double opacity) {
    m_opacity = opacity;
    update();
}

void ZText::setMaxLines(int lines) {
    m_maxLines = lines;
    changed();
}

void ZText::setAlignment(Qt::Alignment align) {
    m_align = align;
    update();
}

void ZText::setUpperCase(bool upper) {
    m_upper = upper;
    changed();
}

ZTextStyle ZText::style() const {
    const ZColors& c = ZTheme::colors();
    ZTextStyle s = zTextStyle(m_kind, ZTextStyles(c));
    if (m_size > 0) s = s.withSize(m_size);
    if (m_weight > 0) s = s.withWeight(m_weight);
    if (m_color.isSet()) s.color = m_color.resolve(c);
    if (m_opacity < 1) s.color = ZColorMath::withOpacity(s.color, s.color.alphaF() * m_opacity);
    return s;
}

int ZText::heightForWidth(int width) const {
    return int(std::ceil(style().heightFor(shownText(), width, m_maxLines)));
}

QSize ZText::sizeHint() const {
    const ZTextStyle s = style();
    const double w = std::ceil(s.width(shownText())) + 1;
    return QSize(int(w), int(std::ceil(s.lineHeight())));
}

QSize ZText::minimumSizeHint() const {
    const ZTextStyle s = style();
    return QSize(int(std::min(40.0, std::ceil(s.width(shownText())) + 1)), int(std::ceil(s.lineHeight())));
}

void ZText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    style().drawLines(p, QRectF(rect()), shownText(), m_maxLines, m_align);
}
