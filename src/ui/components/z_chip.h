#pragma once

#include "theme/z_icon.h"
#include "theme/z_theme.h"
#include "ui/components/z_control.h"

#include <QVariant>

// A tone-coloured rounded label, as wide as its content.
class ZPill : public QWidget, public ZAccessibleInfo {
    Q_OBJECT
public:
    explicit ZPill(const QString& text, ZTone tone = ZTone::neutral, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setTone(ZTone tone);
    void setIcon(ZIcon icon);
    void setDot(bool dot);
    void setCompact(bool compact);
    QSize sizeHint() const override;

    struct Look {
        QString text;
        ZTone tone = ZTone::neutral;
        ZIcon icon;
        bool dot = false;
        bool compact = false;
    };
    static QSizeF sizeOf(const Look& look);
    // Paints the pill at `topLeft` (its own size).
    static void paint(QPainter& p, const QPointF& topLeft, const Look& look, const ZColors& c);

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    QString accessibleText() const override { return m_look.text; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Look m_look;
};

// One option of a choice control: the value it stands for, its text and icon.
struct ZChoice {
    QVariant value;
    QString label;
    ZIcon icon;
};

// A single-choice row of chips, in one scrolling row or wrapped. One Tab stop; Left and
// Right choose the previous or next chip. Choosing an unselected chip gives a haptic
// and emits chosen(); the selected chip does nothing.
class ZFilterChips : public ZControl {
    Q_OBJECT
public:
    explicit ZFilterChips(const QList<ZChoice>& options = {}, QWidget* parent = nullptr);
    void setOptions(const QList<ZChoice>& options);
    void setSelected(const QVariant& value);
    void setWrap(bool wrap);
    void setPadding(const QMargins& padding);

    QVariant selected() const { return m_selected; }
    int selectedIndex() const;
    const QList<ZChoice>& options() const { return m_options; }
    // The chips' boxes in widget coordinates.
    QList<QRectF> chipRects() const;
    // A row wider than the control: chips hidden beyond an edge. A round chevron stands
    // on that edge, and a click there scrolls that way.
    bool moreLeft() const;
    bool moreRight() const;
    static constexpr double edgeHint = 36;

    bool hasHeightForWidth() const override { return m_wrap; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTabList; }
    QString accessibleText() const override;

signals:
    void chosen(const QVariant& value);

protected:
    QList<ZShadowLayer::Box> shadowBoxes() const override;
    QRectF ringRect() const override;
    double ringRadius() const override { return 19; }
    void activate() override {}
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<QRectF> layoutChips(double width) const;
    double chipWidth(const ZChoice& choice) const;
    void choose(int index);
    void scrollTo(int index);
    void scrollBy(double dx);
    double rowWidth() const;
    int chipAt(const QPointF& pos) const;

    QList<ZChoice> m_options;
    QVariant m_selected;
    bool m_wrap = false;
    QMargins m_padding;
    double m_scroll = 0;
    int m_hoverIndex = -1;
};

// An equal-width segmented control that fills its width; the thumb slides to the
// chosen segment. One Tab stop; Left and Right choose. A value not among the options
// puts the thumb on the first segment with no label drawn as selected.
class ZSegmented : public ZControl {
    Q_OBJECT
public:
    explicit ZSegmented(const QList<ZChoice>& options = {}, QWidget* parent = nullptr);
    void setOptions(const QList<ZChoice>& options);
    void setSelected(const QVariant& value);

    QVariant selected() const { return m_selected; }
    // Position of the selected value, or -1 when it is not among the options.
    int selectedIndex() const;
    // The thumb's box now (it slides over 220 ms).
    QRectF thumbRect() const;
    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTabList; }
    QString accessibleText() const override;

signals:
    void chosen(const QVariant& value);

protected:
    QRectF ringRect() const override { return thumbRect(); }
    double ringRadius() const override { return 12; }
    void activate() override {}
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void choose(int index);
    double segmentWidth() const;

    QList<ZChoice> m_options;
    QVariant m_selected;
    ZTween m_thumb;
};
