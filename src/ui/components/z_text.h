#pragma once

#include "theme/z_icon.h"
#include "theme/z_theme.h"
#include "ui/components/z_control.h"

// The named styles of the type scale, for components that pick one by name.
enum class ZTextKind { display, h1, h2, h3, body, bodyStrong, bodyMuted, small, label, caption, overline };
ZTextStyle zTextStyle(ZTextKind kind, const ZTextStyles& styles);

// A text in one style of the current theme, wrapped to at most maxLines lines (0: no
// limit) and cut with an ellipsis; follows theme changes.
class ZText : public QWidget, public ZAccessibleInfo {
    Q_OBJECT
public:
    explicit ZText(const QString& text = {}, ZTextKind kind = ZTextKind::body, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setKind(ZTextKind kind);
    void setColor(const ZColorRef& color);     // replaces the style's colour
    void setWeight(int weight);                 // replaces the style's weight (0: keep)
    void setSize(double px);                    // replaces the style's size (0: keep)
    void setOpacity(double opacity);            // of the colour
    void setMaxLines(int lines);
    void setAlignment(Qt::Alignment align);     // horizontal part
    void setUpperCase(bool upper);

    QString text() const { return m_text; }
    QString shownText() const { return m_upper ? m_text.toUpper() : m_text; }
    ZTextStyle style() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    QString accessibleText() const override { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void changed();

    QString m_text;
    ZTextKind m_kind;
    ZColorRef m_color;
    int m_weight = 0;
    double m_size = 0;
    double m_opacity = 1;
    int m_maxLines = 0;
    Qt::Alignment m_align = Qt::AlignLeft;
    bool m_upper = false;
};

// One icon of the set in a colour slot, centred in its square.
class ZIconView : public QWidget {
    Q_OBJECT
public:
    ZIconView(ZIcon icon, double px, const ZColorRef& color = &ZColors::text, QWidget* parent = nullptr);
    void setIcon(ZIcon icon);
    void setColor(const ZColorRef& color);
    void setFilled(bool filled);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ZIcon m_icon;
    double m_px;
    ZColorRef m_color;
    bool m_filled = false;
};

// A tappable text (an "Undo" in a toast, a banner's action, a section's "See all"):
// the text in a style and colour, optionally underlined or followed by a chevron.
class ZTextAction : public ZControl {
    Q_OBJECT
public:
    ZTextAction(const QString& text, ZTextKind kind = ZTextKind::label, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setColor(const ZColorRef& color);
    void setWeight(int weight);
    void setUnderline(bool underline);
    void setChevron(bool chevron);            // an 18-px right chevron after 2 px
    void setPadding(const QMargins& padding);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return m_text; }

protected:
    double ringRadius() const override { return 8; }
    void paintEvent(QPaintEvent*) override;

private:
    ZTextStyle style() const;

    QString m_text;
    ZTextKind m_kind;
    ZColorRef m_color;
    int m_weight = 0;
    bool m_underline = false;
    bool m_chevron = false;
    QMargins m_padding;
};
