/*
 * Draws short formatted figures in three shapes: a strip of small metrics, a tile with an icon and
 * one value, and a brand card that can carry such a strip. The strip builds its text styles from
 * the current theme each time it is measured or painted, so a theme change needs just a repaint.
 * In the brand card applyColors() pushes colours into the icon and label and swaps the sheen when
 * the brightness changes. Its ring and sheen lie outside the layout, so resizeEvent() has to size
 * them.
 */
#include "ui/components/z_stat.h"

#include "ui/components/z_chip.h"
#include "ui/components/z_list.h"
#include "ui/components/z_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// One line scaled down to fit its width, never wrapped; the style is read at paint time.
class ZFittedLine : public QWidget {
public:
    // The style is called here for the height, so an empty function would throw. The height is set
    // once; a theme change repaints the line but does not measure it again, so the style must keep
    // its line height across themes.
    ZFittedLine(std::function<ZTextStyle()> style, QWidget* parent = nullptr) : QWidget(parent), m_style(std::move(style)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(int(std::ceil(m_style().lineHeight())));
        connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
    }
    void setText(const QString& text) {
        m_text = text;
        update();
    }
    QString text() const { return m_text; }
    QSize sizeHint() const override { return QSize(int(std::ceil(m_style().width(m_text))), height()); }
    // Does not depend on the text: the layout may squeeze the line below the text's width, and
    // drawFitted() then scales the text into what is left.
    QSize minimumSizeHint() const override { return QSize(20, height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        m_style().drawFitted(p, QRectF(rect()), m_text);
    }

private:
    std::function<ZTextStyle()> m_style;
    QString m_text;
};

QColor zMetricValueColor(const ZColors& c, bool light) {
    if (!light) return c.text;
    return c.isDark() ? ZColorMath::argb(0xFFE9FBFF) : QColor(Qt::white);
}

QColor zMetricLabelColor(const ZColors& c, bool light) {
    if (!light) return c.textFaint;
    return ZColorMath::withOpacity(c.isDark() ? ZColorMath::argb(0xFFB9E9F5) : QColor(Qt::white), 0.75);
}

ZTextStyle zMetricLabelStyle(const ZColors& c, bool light) {
    ZTextStyle s{ZTextStyles::font(10.5, 700, 0.9), zMetricLabelColor(c, light), 10.5, 1.3, false};
    return s;
}

ZTextStyle zMetricValueStyle(const ZColors& c, bool light) {
    ZTextStyle s{ZTextStyles::font(15, 700, -0.5), zMetricValueColor(c, light), 15, 1.1, false};
    return s;
}

}  // namespace

// ---- ZMetricStrip ----

ZMetricStrip::ZMetricStrip(const QList<ZMetricItem>& items, bool light, QWidget* parent)
    : QWidget(parent), m_items(items), m_light(light) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height depends on the two line heights and not on the items, so it is set once and
    // setItems() leaves it alone.
    setFixedHeight(sizeHint().height());
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

void ZMetricStrip::setItems(const QList<ZMetricItem>& items) {
    m_items = items;
    updateGeometry();
    update();
}

QSize ZMetricStrip::sizeHint() const {
    const ZColors& c = ZTheme::colors();
    const double h = zMetricLabelStyle(c, m_light).lineHeight() + 3 + zMetricValueStyle(c, m_light).lineHeight();
    // 120 px for each item, and one item's worth for an empty strip: three items ask for 360, none
    // for 120.
    return QSize(int(120 * std::max<qsizetype>(1, m_items.size())), int(std::ceil(h)));
}

QSize ZMetricStrip::minimumSizeHint() const { return QSize(40, sizeHint().height()); }

// Splits the width into equal cells and takes sideSpace off at inner edges only, so the first box
// starts flush left and the last ends flush right. With 360 px and three items the boxes span 0 to
// 108, 132 to 228 and 252 to 360.
QList<QRectF> ZMetricStrip::itemRects() const {
    QList<QRectF> out;
    const int n = int(m_items.size());
    if (n == 0) return out;
    const double w = double(width()) / n;
    for (int i = 0; i < n; ++i) {
        const double left = i * w + (i > 0 ? sideSpace : 0);
        const double right = (i + 1) * w - (i < n - 1 ? sideSpace : 0);
        // Cells narrower than their side spaces would give a negative width: three items in 60 px
        // put the middle one from 32 to 28, which becomes 0.
        out << QRectF(left, 0, std::max(0.0, right - left), height());
    }
    return out;
}

QList<double> ZMetricStrip::separators() const {
    QList<double> out;
    const int n = int(m_items.size());
    // Starts at 1, so one item or none has no separator. Rounding sets each line on a whole
    // coordinate: 100 px and three items give 33 and 67.
    for (int i = 1; i < n; ++i) out << std::round(double(width()) * i / n);
    return out;
}

void ZMetricStrip::paintEvent(QPaintEvent*) {
    const ZColors& c = ZTheme::colors();
    QPainter p(this);
    const QColor line = m_light ? ZColorMath::withOpacity(Qt::white, 0.2) : c.border;
    for (const double x : separators()) p.fillRect(QRectF(x, 0, 1, height()), line);
    const ZTextStyle label = zMetricLabelStyle(c, m_light);
    const ZTextStyle value = zMetricValueStyle(c, m_light);
    const QList<QRectF> boxes = itemRects();
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const QRectF& b = boxes[i];
        label.draw(p, QRectF(b.left(), 0, b.width(), label.lineHeight()), m_items[i].label.toUpper());
        // The 3 px here is the gap counted in sizeHint(); change both together.
        value.drawFitted(p, QRectF(b.left(), label.lineHeight() + 3, b.width(), value.lineHeight()), m_items[i].value);
    }
}

// ---- ZStatTile ----

class ZStatTile::Value : public ZFittedLine {
public:
    using ZFittedLine::ZFittedLine;
};

ZStatTile::ZStatTile(const QString& label, const QString& value, ZIcon icon, ZTone tone, const QString& caption,
                     std::function<void()> onTap, QWidget* parent)
    : ZCard(ZCardTone::plain, 16, parent) {
    // Tested before the handler is moved into the lambda below, after which onTap no longer
    // reliably holds it.
    setTappable(bool(onTap));
    if (onTap) connect(this, &ZControl::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    auto* head = new QHBoxLayout;
    head->setSpacing(0);
    auto* tile = new ZIconTile(icon, tone, 34);
    tile->setIconSize(17);
    head->addWidget(tile, 0, Qt::AlignTop);
    head->addSpacing(8);
    auto* name = new ZText(label, ZTextKind::caption);
    name->setColor(&ZColors::textMuted);
    name->setMaxLines(2);
    head->addWidget(name, 1, Qt::AlignVCenter);
    body()->setSpacing(0);
    body()->addLayout(head);
    body()->addSpacing(12);
    m_value = new Value([] { return ZTheme::text().figure(24, 700); });
    m_value->setObjectName(QStringLiteral("zStatValue"));
    m_value->setText(value);
    add(m_value);
    body()->addSpacing(4);
    m_caption = new ZText(caption, ZTextKind::caption);
    m_caption->setMaxLines(1);
    add(m_caption);
}

void ZStatTile::setValue(const QString& value) { m_value->setText(value); }
void ZStatTile::setCaption(const QString& caption) { m_caption->setText(caption); }
QString ZStatTile::value() const { return m_value->text(); }

// ---- ZHeroMetric ----

// An icon in a colour given at paint time.
class ZHeroMetric::Glyph : public QWidget {
public:
    Glyph(ZIcon icon, QWidget* parent = nullptr) : QWidget(parent), m_icon(icon) { setFixedSize(16, 16); }
    // Invalid until applyColors() sets it; whoever changes it must call update() too.
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        m_icon.paint(p, QRectF(rect()), 16, color);
    }

private:
    ZIcon m_icon;
};

namespace {

// The ring behind the hero card's content: only its lower left arc shows.
class ZHeroRing : public QWidget {
public:
    explicit ZHeroRing(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        const ZColors& c = ZTheme::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A 150-px circle drawn as a 22-px border, 46 px above the top and 34 px past the right.
        const QRectF circle(width() + 34 - 150, -46, 150, 150);
        p.setPen(QPen(ZColorMath::withOpacity(ZHeroMetric::foreground(c), 0.13), 22));
        p.setBrush(Qt::NoBrush);
        // The pen straddles its path, 11 px to each side, so the path is inset by 11 to keep the
        // outer edge on the 150-px circle. On a 300-px card the band runs from x 184 to 206 at its
        // left.
        p.drawEllipse(circle.adjusted(11, 11, -11, -11));
    }
};

// A fully rounded chip of the caption, as wide as its text or, on a narrow card, cut.
class ZHeroChip : public QWidget {
public:
    ZHeroChip(const QString& text, QWidget* parent = nullptr) : QWidget(parent), m_text(text) {
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        setFixedHeight(sizeHint().height());
    }
    QSize sizeHint() const override {
        const ZTextStyle s = style();
        return QSize(int(std::ceil(s.width(m_text) + 24)), int(std::ceil(s.lineHeight() + 10)));
    }
    // A chip shorter than kLeast keeps its own width as minimum, so a 40-px chip is not widened
    // while a 200-px one may shrink to 64.
    QSize minimumSizeHint() const override { return QSize(std::min(sizeHint().width(), kLeast), sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        const QColor fg = ZHeroMetric::foreground(ZTheme::colors());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ZColorMath::withOpacity(fg, 0.16));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        style().draw(p, QRectF(rect()).adjusted(12, 5, -12, -5), m_text);
    }

private:
    static constexpr int kLeast = 64;  // narrowest: a few letters and the ellipsis
    ZTextStyle style() const {
        return ZTheme::text().caption().withWeight(600).withColor(ZHeroMetric::foreground(ZTheme::colors()));
    }
    QString m_text;
};

}  // namespace

QColor ZHeroMetric::foreground(const ZColors& c) { return c.isDark() ? ZColorMath::argb(0xFFE9FBFF) : QColor(Qt::white); }

ZHeroMetric::ZHeroMetric(const Spec& spec, QWidget* parent) : ZCard(ZCardTone::brand, 0, parent), m_spec(spec) {
    setClip(true);
    m_ring = new ZHeroRing(this);
    body()->setContentsMargins(20, 20, 20, 20);
    body()->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setSpacing(0);
    m_icon = new Glyph(spec.icon);
    head->addWidget(m_icon, 0, Qt::AlignVCenter);
    head->addSpacing(6);
    m_label = new ZText(spec.label, ZTextKind::small);
    m_label->setWeight(600);
    m_label->setMaxLines(1);
    head->addWidget(m_label, 1, Qt::AlignVCenter);
    // The card takes over the pill and the strip, so a Spec that holds either serves one card
    // only.
    if (spec.pill) head->addWidget(spec.pill, 0, Qt::AlignVCenter);
    body()->addLayout(head);
    body()->addSpacing(8);
    const auto figureStyle = [] { return ZTheme::text().figure(34, 700, foreground(ZTheme::colors())); };
    // A counted number wins over spec.value. m_count stays null in the other case, and
    // figureText() relies on that to know which type m_figure has.
    if (spec.counted) {
        m_count = new ZCountUp;
        m_count->setStyle(figureStyle);
        m_count->setDurationMs(ZCountUp::defaultDurationMs);
        m_count->setCounted(*spec.counted);
        m_figure = m_count;
    } else {
        auto* line = new ZFittedLine(figureStyle);
        line->setText(spec.value);
        m_figure = line;
    }
    add(m_figure);
    if (!spec.caption.isEmpty()) {
        body()->addSpacing(8);
        m_chip = new ZHeroChip(spec.caption);
        body()->addWidget(m_chip, 0, Qt::AlignLeft);
    }
    if (spec.strip) {
        body()->addSpacing(16);
        add(spec.strip);
    }
    // Has to follow the creation of the ring, icon and label, which applyColors() uses without a
    // null check.
    applyColors();
    connect(ZTheme::instance(), &ZTheme::changed, this, &ZHeroMetric::applyColors);
}

QString ZHeroMetric::figureText() const {
    if (m_count) return m_count->text();
    // The constructor makes m_figure a ZFittedLine whenever m_count is null, so the cast holds.
    return static_cast<ZFittedLine*>(m_figure)->text();
}

void ZHeroMetric::applyColors() {
    const ZColors& c = ZTheme::colors();
    const QColor fg = foreground(c);
    m_icon->color = ZColorMath::withOpacity(fg, 0.85);
    m_icon->update();
    m_label->setColor(ZColorMath::withOpacity(fg, 0.85));
    const double peak = c.isDark() ? 0.07 : 0.1;
    // The sheen keeps its colour; a change of brightness makes a new one.
    if (!m_sheen || m_sheen->property("dark").toBool() != c.isDark()) {
        const bool first = !m_sheen;
        delete m_sheen;
        m_sheen = new ZAmbientSheen(fg, peak, this);
        // Remembers the brightness this sheen was made for, to compare at the next theme change.
        m_sheen->setProperty("dark", c.isDark());
        m_sheen->lower();
        // Lowered after the sheen, so the ring ends up at the very bottom, then the sheen, then
        // the content.
        m_ring->lower();
        m_sheen->setGeometry(rect());
        // A child made while its parent is already visible stays hidden until shown; the first
        // sheen appears together with the card.
        if (!first) m_sheen->show();
    }
}

void ZHeroMetric::resizeEvent(QResizeEvent* event) {
    ZCard::resizeEvent(event);
    m_ring->setGeometry(rect());
    if (m_sheen) m_sheen->setGeometry(rect());
}
