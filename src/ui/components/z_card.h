#pragma once

#include "ui/components/z_control.h"

class QVBoxLayout;

enum class ZCardTone { plain, muted, brand, accent };

// The rounded panel that groups content, in four tones. Content goes into body(), whose
// margins are the padding. A tappable card takes clicks, Enter and Space; a long press
// counts only on a tappable card. Pressed, it drops its shadow; its children are real
// widgets, so it does not shrink.
class ZCard : public ZControl {
    Q_OBJECT
public:
    static constexpr double radius = 20;

    explicit ZCard(ZCardTone tone = ZCardTone::plain, double padding = 16, QWidget* parent = nullptr);

    QVBoxLayout* body() const { return m_body; }
    // Adds a widget to the body.
    void add(QWidget* child);

    void setTone(ZCardTone tone);
    void setPadding(double padding);
    void setColor(const ZColorRef& color);  // the accent tone's colour; default brand
    // Decorations inside (ZGlowWash, ZRipple) keep to the rounded corners.
    void setClip(bool clip);
    bool clips() const { return m_clip; }
    void setTappable(bool tappable);
    void setLongPressable(bool longPressable);

    ZCardTone tone() const { return m_tone; }
    bool isTappable() const { return isInteractive(); }

    // Fill (or gradient), border (invalid: none) and shadows of a tone in a colour set.
    struct Look {
        QBrush fill;
        QColor border;
        QList<ZShadow> shadows;
    };
    static Look look(ZCardTone tone, const ZColors& c, const QColor& accent);

    QAccessible::Role accessibleRole() const override {
        return isInteractive() ? QAccessible::Button : QAccessible::Grouping;
    }

protected:
    void activate() override;
    void longPress() override;
    QList<ZShadowLayer::Box> shadowBoxes() const override;
    double ringRadius() const override { return radius; }
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QVBoxLayout* m_body;
    ZCardTone m_tone;
    ZColorRef m_color;
    bool m_clip = false;
    bool m_longPressable = false;
};
