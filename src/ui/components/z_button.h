#pragma once

#include "theme/z_icon.h"
#include "ui/components/z_control.h"

#include <QStringList>

enum class ZButtonVariant { primary, tonal, outline, ghost, danger, success };
enum class ZButtonSize { sm, md, lg };

// Height, side padding, label size, icon size and corner radius of one button size.
struct ZButtonMetrics {
    double height;
    double padding;
    double fontSize;
    double iconSize;
    double radius;

    static const ZButtonMetrics& of(ZButtonSize size);
};

// The colours of one variant: background, foreground (label, icon, spinner), pressed
// background, border (invalid: none) and whether it glows.
struct ZButtonSkin {
    QColor background;
    QColor foreground;
    QColor pressed;
    QColor border;
    bool glow = false;

    static ZButtonSkin of(ZButtonVariant variant, const ZColors& c);
    // The same skin disabled: faint foreground, sunken background unless transparent,
    // border in the border colour, no glow.
    ZButtonSkin disabled(const ZColors& c) const;
};

// The width rule of buttons on wide windows: in a width above 560 px a button is at
// most 400 px wide and centred; below, it fills (expand) or keeps its own width.
namespace ZWideCap {
inline constexpr double wideAbove = 560;
inline constexpr double cap = 400;
// The child's box in `incoming`: `natural` is its own width, `fill` makes it take the
// whole width allowed. Always centred horizontally; the height is the incoming one.
QRectF place(const QRectF& incoming, double natural, bool fill);
}  // namespace ZWideCap

// The text button of the whole system: six variants, three sizes, an optional icon, a
// loading state (spinner, ignores input) and `expand` (take the width, capped by
// ZWideCap). Disable it with setEnabled(false) where the spec gives no handler.
class ZButton : public ZControl {
    Q_OBJECT
public:
    explicit ZButton(const QString& label, ZButtonVariant variant = ZButtonVariant::primary,
                     ZButtonSize size = ZButtonSize::md, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setVariant(ZButtonVariant variant);
    void setButtonSize(ZButtonSize size);
    void setIcon(ZIcon icon);
    void setLoading(bool loading);
    void setExpand(bool expand);
    // The key that does what the button does ("F12"), shown faintly after the label.
    void setKeyHint(const QString& key);

    QString label() const { return m_label; }
    QString keyHint() const { return m_keyHint; }
    ZButtonVariant variant() const { return m_variant; }
    ZButtonSize buttonSize() const { return m_size; }
    ZIcon icon() const { return m_icon; }
    bool isLoading() const { return isBusy(); }
    bool expands() const { return m_expand; }
    // The painted button inside the widget (the widget may be wider: see ZWideCap).
    QRectF box() const;
    // The colours it paints with now.
    ZButtonSkin currentSkin() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // A label too long for one line wraps at word boundaries and the button grows taller.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The label's lines in a box `boxWidth` wide (one when it fits; at most `maxLines`,
    // the last cut with an ellipsis, when maxLines > 0).
    QStringList labelLines(double boxWidth, int maxLines = 0) const;

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return m_label; }
    void addAccessibleState(QAccessible::State& state) const override;

protected:
    void activate() override;
    QRectF hitBox() const override { return box(); }
    QList<ZShadowLayer::Box> shadowBoxes() const override;
    double ringRadius() const override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double contentWidth() const;
    double labelRoom(double boxWidth) const;
    double boxHeight(double boxWidth) const;
    void applySizePolicy();
    void relayout();

    QString m_label;
    QString m_keyHint;
    ZButtonVariant m_variant;
    ZButtonSize m_size;
    ZIcon m_icon;
    bool m_expand = false;
    bool m_laidOut = false;  // resized by its layout at least once
    int m_hintHeight = 0;    // the height its size hint last gave
    ZSpin m_spin;
};

// A square icon-only button with a tooltip, which also names it for assistive
// technology. Disabled (no handler) it looks the same and ignores input.
class ZIconButton : public ZControl {
    Q_OBJECT
public:
    explicit ZIconButton(ZIcon icon, const QString& tooltip = {}, QWidget* parent = nullptr);

    void setIcon(ZIcon icon);
    void setEdge(double edge);          // the square's edge: 40, or 34 on compact toolbars
    void setIconSize(double px);        // 20, or 18
    void setColor(const ZColorRef& color);  // default textMuted
    void setFilled(bool filled);        // a bordered surface square

    ZIcon icon() const { return m_icon; }
    double edge() const { return m_edge; }

    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return toolTip(); }

protected:
    void activate() override;
    double ringRadius() const override { return 12; }
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    ZIcon m_icon;
    double m_edge = 40;
    double m_iconSize = 20;
    ZColorRef m_color;
    bool m_filled = false;
};
