#pragma once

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
