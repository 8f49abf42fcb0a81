/*
 * Paints three decorations that let the mouse through: a corner glow, concentric rings and a dot.
 * Each repaints when the theme changes and takes its colour from the theme during painting, so no
 * theme colour is stored in a widget. The glow follows its parent's width through an event filter,
 * while rings and dot have a fixed size given by their hint. Glow and rings clip themselves to the
 * nearest card before drawing, and the rings come from a small store of finished images.
 */
#include "ui/components/z_decor.h"

#include "theme/z_theme.h"
#include "ui/components/z_card.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QList>
#include <cmath>
#include <utility>

namespace {

// Keeps a decoration inside the rounded corners of a card that clips.
void clipToCard(QPainter& p, const QWidget* self) {
    // The nearest card above decides alone: if it does not clip, the search ends there and cards
    // further out are not asked.
    for (const QWidget* w = self->parentWidget(); w; w = w->parentWidget()) {
        auto* card = qobject_cast<const ZCard*>(w);
        if (!card) continue;
        if (!card->clips()) return;
        QPainterPath path;
        // The painter works in the decoration's coordinates, so the card's corner is mapped into
        // them: a decoration at (300, 0) in its card gets a path starting at (-300, 0).
        path.addRoundedRect(QRectF(self->mapFrom(card, QPoint(0, 0)), QSizeF(card->size())), ZCard::radius, ZCard::radius);
        p.setClipPath(path);
        return;
    }
}

}  // namespace

ZGlowWash::ZGlowWash(QWidget* parent, double size, double opacity, const ZColorRef& color)
    : QWidget(parent), m_size(size), m_opacity(opacity), m_color(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
    if (parent) {
        parent->installEventFilter(this);
        place();
        lower();
    }
}

void ZGlowWash::place() {
    const int edge = int(std::ceil(m_size));
    // Flush with the right edge: a 400 px glow in a 1000 px wide parent starts at x = 600. In a
    // narrower parent x turns negative and the left part is cut off.
    setGeometry(parentWidget()->width() - edge, 0, edge, edge);
}

bool ZGlowWash::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void ZGlowWash::paintEvent(QPaintEvent*) {
    const QColor c = m_color.orElse(ZTheme::colors(), &ZColors::accent);
    QRadialGradient g(QPointF(width() / 2.0, height() / 2.0), m_size / 2);
    g.setColorAt(0, ZColorMath::withOpacity(c, m_opacity));
    g.setColorAt(1, ZColorMath::withOpacity(c, 0));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    clipToCard(p, this);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QRectF(0, 0, m_size, m_size));
}

ZRipple::ZRipple(double size, int rings, double opacity, QWidget* parent)
    : QWidget(parent), m_size(size), m_rings(rings), m_opacity(opacity) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

QSize ZRipple::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

void ZRipple::paint(QPainter& p, const QRectF& square, const QColor& color, int rings, double opacity) {
    if (rings <= 0) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    const double half = std::min(square.width(), square.height()) / 2;
    for (int i = 1; i <= rings; ++i) {
        // Runs from 1/rings to 1, and sets radius, opacity and pen width together. With 4 rings at
        // opacity 0.16, the innermost has opacity 0.132 and a 1.38 px pen, the outermost 0.048 and
        // 0.72 px.
        const double a = double(i) / rings;
        p.setPen(QPen(ZColorMath::withOpacity(color, (1 - 0.7 * a) * opacity), (1 - 0.55 * a) * 1.6));
        p.drawEllipse(square.center(), a * half, a * half);
    }
    p.restore();
}

QImage ZRipple::picture(double size, int rings, double opacity, const QColor& color, double dpr) {
    // Pages that show rings come and go (each sale's completion): their few looks are drawn once.
    struct Look {
        double size, opacity, dpr;
        int rings;
        QRgb color;
        bool operator==(const Look&) const = default;
    };
    // One list per thread, so no lock is needed.
    thread_local QList<std::pair<Look, QImage>> kept;
    const Look look{size, opacity, dpr, rings, color.rgba()};
    for (const auto& [k, image] : kept)
        if (k == look) return image;
    const int side = int(std::ceil(size * dpr));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is made, so that paint() can work in px: size 150 at a ratio of 1.5
    // fills 225 device pixels.
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        paint(p, QRectF(0, 0, size, size), color, rings, opacity);
    }
    // At 16 looks the one added first goes, however recently it was used.
    if (kept.size() >= 16) kept.removeFirst();
    kept.append({look, image});
    return image;
}

void ZRipple::paintEvent(QPaintEvent*) {
    QPainter p(this);
    clipToCard(p, this);
    p.drawImage(QPointF(0, 0), picture(m_size, m_rings, m_opacity, ZTheme::colors().accent, devicePixelRatioF()));
}

ZDot::ZDot(double size, const ZColorRef& color, QWidget* parent) : QWidget(parent), m_size(size), m_color(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

QSize ZDot::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

void ZDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color.orElse(ZTheme::colors(), &ZColors::textMuted));
    p.drawEllipse(QRectF(0, 0, m_size, m_size));
}
