#pragma once

#include "theme/z_icon.h"
#include "theme/z_palette.h"
#include "ui/components/z_control.h"

#include <QString>
#include <functional>

// A place on a floor (a table, a parcel): its icon (with a dot while `marked`), a large
// number, an amount and a caption, on a plain card while free and a tinted one while busy
// (the brand's tint, the warning's while marked). Painted in one widget, so a floor of a
// hundred tiles builds at once.
class ZFloorTile : public ZControl {
    Q_OBJECT
public:
    struct Look {
        ZIcon icon;
        QString number;
        QString amount;  // shown while busy
        QString caption;
        bool busy = false;
        bool marked = false;       // a dot beside the icon, a warning tint
        bool captionWarns = false;  // the caption in the dark warning colour
    };

    explicit ZFloorTile(QWidget* parent = nullptr);

    void setLook(const Look& look);
    const Look& look() const { return m_look; }

    // The height of a tile: its lines at `textScale` and the padding.
    static int heightFor(double textScale = 1);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }

protected:
    QList<ZShadowLayer::Box> shadowBoxes() const override;
    double ringRadius() const override;
    void paintEvent(QPaintEvent*) override;

private:
    Look m_look;
};

// One tool of a tool grid.
struct ZTool {
    ZTool(QString label, ZIcon icon, ZTone tone, std::function<void()> action, QString badge = {}, bool busy = false)
        : label(std::move(label)), icon(icon), tone(tone), action(std::move(action)), badge(std::move(badge)), busy(busy) {}

    QString label;
    ZIcon icon;
    ZTone tone = ZTone::brand;
    std::function<void()> action;  // none: not tappable
    QString badge;
    bool busy = false;  // a spinner in place of the icon; not tappable
};

// A tool: its icon in a tinted square (46, or 38 compact) or a spinner while busy, a
// badge pill at the top right, and the label below in at most two centred lines. Takes
// clicks, Enter and Space (clicked, then its action).
class ZToolTile : public ZControl {
    Q_OBJECT
public:
    ZToolTile(ZTool tool, bool compact, QWidget* parent = nullptr);

    const ZTool& tool() const { return m_tool; }
    QString label() const { return m_tool.label; }
    QString badge() const { return m_tool.badge; }
    void setBusy(bool busy);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return m_tool.label; }

protected:
    void activate() override;
    double ringRadius() const override { return 16; }
    void paintEvent(QPaintEvent*) override;

private:
    double tileSize() const { return m_compact ? 38 : 46; }

    ZTool m_tool;
    bool m_compact;
    ZSpin m_spin;
};
