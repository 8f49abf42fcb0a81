#pragma once

#include "theme/z_icon.h"
#include "theme/z_theme.h"
#include "ui/components/z_card.h"
#include "ui/motion/z_motion_widgets.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class ZCountUp;
class ZPill;
class ZText;

// One figure of a metric strip: its label, its value already formatted, and the number
// behind it (not shown).
struct ZMetricItem {
    QString label;
    QString value;
    double number = 0;
};

// A row of small figures sharing the width equally, 1-px separators between them.
// `light` draws them for a brand or dark background.
class ZMetricStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr double sideSpace = 12;

    explicit ZMetricStrip(const QList<ZMetricItem>& items = {}, bool light = false, QWidget* parent = nullptr);
    void setItems(const QList<ZMetricItem>& items);
    const QList<ZMetricItem>& items() const { return m_items; }
    bool isLight() const { return m_light; }

    // Where each item's texts go and where the separators stand, at the current width.
    QList<QRectF> itemRects() const;
    QList<double> separators() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<ZMetricItem> m_items;
    bool m_light;
};

// A small statistic card: a tinted icon and the label, the value large (scaled down to
// fit), a caption. Tappable when given a handler.
class ZStatTile : public ZCard {
    Q_OBJECT
public:
    ZStatTile(const QString& label, const QString& value, ZIcon icon, ZTone tone = ZTone::brand,
              const QString& caption = {}, std::function<void()> onTap = {}, QWidget* parent = nullptr);
    void setValue(const QString& value);
    void setCaption(const QString& caption);
    QString value() const;

private:
    class Value;
    Value* m_value;
    ZText* m_caption;
};

// The brand-coloured headline card of a screen: a slow sheen and a decorative ring
// behind an icon and label (and a pill), the figure large (counted up when given as a
// number), an optional caption chip and an optional strip of small figures.
class ZHeroMetric : public ZCard {
    Q_OBJECT
public:
    struct Spec {
        QString label;
        QString value;                       // shown when counted is none
        std::optional<ZCounted> counted;     // a number counted up over 900 ms
        QString caption;                     // empty: none
        ZIcon icon;
        ZPill* pill = nullptr;               // owned
        ZMetricStrip* strip = nullptr;       // owned; drawn light
    };

    explicit ZHeroMetric(const Spec& spec, QWidget* parent = nullptr);

    // White, or a pale cyan on dark themes.
    static QColor foreground(const ZColors& c);
    ZCountUp* countUp() const { return m_count; }
    ZAmbientSheen* sheen() const { return m_sheen; }
    // The figure's text as shown (after counting, when counted).
    QString figureText() const;
    QString label() const { return m_spec.label; }
    QString caption() const { return m_spec.caption; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyColors();

    Spec m_spec;
    QWidget* m_ring;
    ZAmbientSheen* m_sheen = nullptr;
    ZText* m_label;
    class Glyph;
    Glyph* m_icon;
    QWidget* m_figure;
    ZCountUp* m_count = nullptr;
    QWidget* m_chip = nullptr;
};
