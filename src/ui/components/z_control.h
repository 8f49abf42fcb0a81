#pragma once

#include "theme/z_marks.h"

#include "theme/z_palette.h"

#include <QAccessible>
#include <QEasingCurve>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QTimer;
class QVariantAnimation;

// A colour given to a component: a slot of the current theme (followed through theme
// changes) or, rarely, a fixed colour.
struct ZColorRef {
    ZColors::Slot slot = nullptr;
    QColor fixed;

    ZColorRef() = default;
    ZColorRef(ZColors::Slot s) : slot(s) {}          // NOLINT: implicit on purpose
    ZColorRef(const QColor& c) : fixed(c) {}         // NOLINT
    bool isSet() const { return slot || fixed.isValid(); }
    QColor resolve(const ZColors& c) const { return slot ? c.*slot : fixed; }
    QColor orElse(const ZColors& c, ZColors::Slot fallback) const { return isSet() ? resolve(c) : c.*fallback; }
};

// A value that eases towards a target over a duration (at once when animations are
// off). The animation is made on the first eased change: most controls never hover.
class ZTween {
public:
    // `step` runs on every change of value(); `owner` parents the animation.
    ZTween(QObject* owner, int durationMs, const QEasingCurve& curve, std::function<void()> step);
    double value() const { return m_value; }
    double target() const { return m_target; }
    void setTarget(double target);
    void jump(double value);

private:
    QVariantAnimation* animation();

    std::function<void()> m_step;
    QObject* m_owner;
    QEasingCurve m_curve;
    int m_duration;
    QVariantAnimation* m_animation = nullptr;
    double m_value = 0;
    double m_from = 0;
    double m_target = 0;
};

// Keyboard focus shows a ring only when the last input came from the keyboard, the
// way browsers decide :focus-visible. Watches the application's input events.
class ZFocusVisible : public QObject {
    Q_OBJECT
public:
    static ZFocusVisible* instance();
    static bool keyboard();
    // Forces the modality (tests, overlays that open from a key).
    static void setKeyboard(bool keyboard);

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ZFocusVisible();
    bool m_keyboard = false;
};

// What assistive technology reads of a component. Components inherit it beside QWidget;
// the factory installed by ZControl::registerAccessibility() answers for them.
class ZAccessibleInfo {
public:
    virtual ~ZAccessibleInfo() = default;
    virtual QAccessible::Role accessibleRole() const = 0;
    // The name when no accessibleName() is set on the widget.
    virtual QString accessibleText() const { return {}; }
    // Added to the widget's own state (focusable, focused, disabled ...).
    virtual void addAccessibleState(QAccessible::State&) const {}
    // Runs the control's main action; false when it has none.
    virtual bool accessiblePress() { return false; }
};

// Shadows and the keyboard focus ring of a component, painted by a widget that sits right
// under it and follows its geometry, so glows and rings reach outside the component's
// rectangle. It lives in the component's parent, or, when the ring would be cut there
// (a field flush with its row, a button as tall as its bar), in the nearest ancestor with
// room for the ring reached through plain layout boxes. (A QGraphicsEffect would do the
// same but breaks painting when effects nest, as cards holding buttons do.)
class ZShadowLayer : public QWidget {
    Q_OBJECT
public:
    struct Box {
        QRectF rect;      // the owner's coordinates
        double radius = 0;
        QList<ZShadow> shadows;
    };

    // A property that marks a widget as painting nothing of its own (a layout box): a
    // ring that does not fit in it is drawn in its parent.
    static constexpr const char* seeThroughProperty = ZMarks::seeThrough;

    explicit ZShadowLayer(QWidget* owner);

    // Puts `boxes` and the ring (a null `ring`: none) under `owner`, making `layer`
    // the first time there is something to draw and the owner has a parent.
    static void apply(QWidget* owner, ZShadowLayer*& layer, const QList<Box>& boxes, const QRectF& ring,
                      double ringRadius, double ringGap);

    void setBoxes(const QList<Box>& boxes);
    // The outline of keyboard focus around `rect`, `gap` px outside it.
    void setRing(const QRectF& rect, double radius, double gap = 2);
    void clearRing();
    bool hasRing() const { return !m_ring.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool seeThrough(const QWidget* w);
    QWidget* hostFor(const QRectF& ringExtent) const;
    void follow();
    QRectF extent() const;

    QPointer<QWidget> m_owner;
    QList<QPointer<QWidget>> m_between;  // from the owner's parent up to the host
    QPoint m_offset;                     // the owner's place in the host
    QList<Box> m_boxes;
    QRectF m_ring;
    double m_ringRadius = 0;
    double m_ringGap = 2;
    QRectF m_extent;
};

// The base of every interactive component: hover, press and long press, activation
// by click, Enter or Space (each once, no auto-repeat), the pointing-hand cursor over
// its hit box, Tab focus while enabled and not busy, a repaint on theme changes, and a
// ZShadowLayer for shadows and the focus ring.
class ZControl : public QWidget, public ZAccessibleInfo {
    Q_OBJECT
public:
    explicit ZControl(QWidget* parent = nullptr);

    // Takes clicks and focus (a card with a tap handler); false: inert.
    void setInteractive(bool interactive);
    bool isInteractive() const { return m_interactive; }
    // Busy (a loading button): looks disabled, ignores input, takes no focus.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // Interactive, enabled and not busy.
    bool isActive() const;
    void setLongPressEnabled(bool on) { m_longPressEnabled = on; }

    bool isHovered() const { return m_hovered || m_preview == Preview::hovered; }
    bool isPressed() const { return m_pressed || m_preview == Preview::pressed; }
    // Focused, and the last input came from the keyboard.
    bool focusRingVisible() const;
    // The outer edge of the focus ring, in the component's coordinates.
    QRectF focusRingBounds() const;
    double hoverAmount() const { return m_hover.value(); }
    double pressAmount() const { return m_press.value(); }

    // The pressed look scales what the component paints itself to this (1: none).
    void setPressScale(double scale) { m_pressScale = scale; }

    // Galleries show a state without the pointer or the keyboard: hovered, pressed or
    // keyboard-focused; `none` goes back to the real state.
    enum class Preview { none, hovered, pressed, focused };
    void setPreview(Preview preview);

    static void registerAccessibility();
    bool accessiblePress() override;

signals:
    void clicked();
    void longPressed();

protected:
    // Called on a click, Enter or Space while active. The default emits clicked();
    // components add their haptic first.
    virtual void activate();
    // Called when a press is held 500 ms (with setLongPressEnabled); emits longPressed().
    virtual void longPress();
    // The area that takes clicks and shows the cursor; the whole widget by default.
    virtual QRectF hitBox() const { return rect(); }
    // Shadows under the component in its current state, ring rectangle and radius.
    virtual QList<ZShadowLayer::Box> shadowBoxes() const { return {}; }
    virtual QRectF ringRect() const { return hitBox(); }
    virtual double ringRadius() const { return 0; }
    virtual double ringGap() const { return 2; }
    // Recomputes shadows, ring and scale on the effect; call after a visual change.
    void refreshEffect();
    ZShadowLayer* shadowLayer() const { return m_effect; }
    // Paints the brand hover/press overlay over a rounded box.
    void paintInk(QPainter& p, const QRectF& box, double radius) const;
    // Scales the painter about the centre of hitBox() by the pressed look.
    void applyPressScale(QPainter& p) const;

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateFocusPolicy();
    void setPressed(bool pressed);
    void updateCursor(const QPointF& pos);

    ZShadowLayer* m_effect = nullptr;
    QTimer* m_longPress = nullptr;
    ZTween m_hover;
    ZTween m_press;
    double m_pressScale = 1;
    bool m_interactive = true;
    bool m_busy = false;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_longPressed = false;
    bool m_longPressEnabled = false;
    Preview m_preview = Preview::none;
};

// A spinning arc of a progress indicator; `phase` runs 0..1 per turn.
void zPaintSpinner(QPainter& p, const QRectF& box, const QColor& color, double stroke, double phase);

// Drives a spinner: repaints the owner while it runs and stands still when animations
// are off.
class ZSpin {
public:
    explicit ZSpin(QWidget* owner);
    void setRunning(bool running);
    double phase() const;

private:
    QVariantAnimation* m_animation;
};
