#pragma once

#include "theme/z_icon.h"
#include "theme/z_theme.h"
#include "ui/components/z_control.h"

class QHBoxLayout;
class QVBoxLayout;
class ZIconButton;
class ZIconView;
class ZText;
class ZTextAction;

// A 1-px line in the border colour with spacing / 2 above and below and `indent` at
// both sides.
class ZDivider : public QWidget {
    Q_OBJECT
public:
    explicit ZDivider(double spacing = 0, double indent = 0, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_spacing;
    double m_indent;
};

// A rounded track with a fill from the left of `value` (clamped to 0..1) of its width;
// changes of value slide over 320 ms.
class ZProgressBar : public QWidget, public ZAccessibleInfo {
    Q_OBJECT
public:
    explicit ZProgressBar(double value = 0, QWidget* parent = nullptr);
    void setValue(double value);
    void setColor(const ZColorRef& color);   // default brand
    void setBarHeight(double px);            // 4, 6 or 8
    double value() const { return m_value; }
    // Width of the fill now (it follows value() over 320 ms).
    double fillWidth() const;
    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::ProgressBar; }
    QString accessibleText() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_value;
    double m_height = 6;
    ZColorRef m_color;
    ZTween m_fill;
};

// An in-page message in a tone: icon, optional title, message, optional action and
// close button (tooltip "Close").
class ZBanner : public QWidget {
    Q_OBJECT
public:
    ZBanner(const QString& message, ZTone tone = ZTone::brand, const QString& title = {}, QWidget* parent = nullptr);
    // The icon; none: the tone's own (check, error, warning or info).
    void setIcon(ZIcon icon);
    // Shows the action (an underlined label) that emits actionTriggered().
    void setAction(const QString& label);
    // Shows the close button that emits closeRequested().
    void setClosable(bool closable);

    ZTextAction* actionButton() const { return m_action; }
    ZIconButton* closeButton() const { return m_close; }
    ZTone tone() const { return m_tone; }
    static ZIcon toneIcon(ZTone tone);

signals:
    void actionTriggered();
    void closeRequested();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ZTone m_tone;
    ZIcon m_icon;
    ZIconView* m_iconView;
    ZTextAction* m_action = nullptr;
    ZIconButton* m_close = nullptr;
    QVBoxLayout* m_column;
    QHBoxLayout* m_row;
};

// A section title (h3) with an optional subtitle and a "See all"-style action.
class ZSectionHeader : public QWidget {
    Q_OBJECT
public:
    explicit ZSectionHeader(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);
    // Shows the action (label and chevron in brandDeep) that emits actionTriggered().
    void setAction(const QString& label);
    ZTextAction* actionButton() const { return m_action; }
    QString title() const { return m_title; }
    // Replaces the second line; an empty text hides it.
    void setSubtitle(const QString& subtitle);
    QString subtitle() const;

signals:
    void actionTriggered();

private:
    QString m_title;
    ZText* m_subtitle;
    ZTextAction* m_action = nullptr;
    QHBoxLayout* m_row;
};

// A label and its value on one row: muted small label and a 14-px value, or, strong,
// a body label and a 19-px value.
class ZDetailRow : public QWidget {
    Q_OBJECT
public:
    ZDetailRow(const QString& label, const QString& value, bool strong = false, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString label() const { return m_label; }
    QString value() const { return m_value; }
    void setValueColor(const ZColorRef& color);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ZTextStyle labelStyle() const;
    ZTextStyle valueStyle() const;
    void dropHeight();

    QString m_label;
    QString m_value;
    bool m_strong;
    ZColorRef m_valueColor;
    // The value's drawn width, and the last height asked for with its width: a layout asks
    // again on every pass.
    double valueWidth() const;
    mutable double m_valueWidth = -1;
    mutable int m_heightWidth = -1;
    mutable int m_height = 0;
};
