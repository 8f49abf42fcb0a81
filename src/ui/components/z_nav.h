#pragma once

#include "theme/z_icon.h"
#include "ui/components/z_control.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;
class ZAvatar;

// One destination of the main screen's navigation: the slot it selects, its label and
// its icons (plain, and filled when selected).
struct ZNavItem {
    int index = 0;
    QString label;
    ZIcon icon;
    ZIcon selectedIcon;
    QString shortLabel = {};  // for the bar and the rail, when the label is too long for them
};

// One item button of the navigation (bar tab, rail item, menu item): announced as a
// button with its label and selected state; Up/Down (and Left/Right in the bar) move
// focus to the neighbouring item.
class ZNavItemButton : public ZControl {
    Q_OBJECT
public:
    enum class Look { tab, rail, menu };

    ZNavItemButton(const ZNavItem& item, Look look, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    const ZNavItem& item() const { return m_item; }

    QSize sizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return m_item.label; }
    void addAccessibleState(QAccessible::State& state) const override;

signals:
    void chosen(int index);

protected:
    void activate() override;
    void keyPressEvent(QKeyEvent* event) override;
    double ringRadius() const override { return 16; }
    QRectF ringRect() const override;
    void paintEvent(QPaintEvent*) override;

private:
    QString shortLabel() const;

    ZNavItem m_item;
    Look m_look;
    bool m_selected = false;
    ZTween m_fill;
    ZTween m_swap;  // a tab's icon: the new one grows in as the old one shrinks away
};

// The bottom navigation of narrow windows: four tabs in a floating bar, a raised round
// "New sale" action in the middle slot, and a pill under the selected tab that glides
// when the selection changes. Place it along the window's bottom edge: its height holds
// the action's overhang above the bar and the gap below it.
class ZNavBar : public QWidget {
    Q_OBJECT
public:
    static constexpr double barHeight = 66;
    static constexpr double sideInset = 16;
    static constexpr double overhang = 20;  // the action's top above the bar

    ZNavBar(const QList<ZNavItem>& items, int current, ZIcon actionIcon, const QString& actionLabel,
            QWidget* parent = nullptr);

    void setCurrent(int current);
    int current() const { return m_current; }
    // The system's bottom padding (a touch device's gesture area); 0 on desktops.
    void setBottomInset(double inset);
    // Space between the bar and the widget's bottom edge.
    double gap() const;
    // The bar's body in widget coordinates.
    QRectF barRect() const;
    // The selection pill in bar coordinates now (it glides); null when no item matches.
    QRectF pillRect() const;
    // The slot (0..4) of the item matching `current`, or -1.
    int selectedSlot() const;
    QList<ZNavItemButton*> buttons() const { return m_buttons; }
    ZControl* action() const { return m_action; }

    QSize sizeHint() const override;

signals:
    void selected(int index);
    void actionTriggered();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QList<ZNavItem> m_items;
    QList<ZNavItemButton*> m_buttons;
    ZControl* m_action;
    int m_current;
    double m_inset = 0;
    bool m_hasPill = false;
    ZTween m_pill;  // slot position of the pill
};

// The side navigation of windows from 900 px: a 104-px rail, or from 1,200 px a 248-px
// menu with the shop's header (which opens the shop's details), a "New sale" button marked F2 and the items; both have the
// status view at the foot. It follows its window's width.
class ZSideNav : public QWidget {
    Q_OBJECT
public:
    static constexpr int railWidth = 104;
    static constexpr int menuWidth = 248;

    // True when the window holding `widget` is at least 900 px wide: the main screen then
    // shows the side navigation instead of the bottom bar.
    static bool wide(const QWidget* widget);
    static bool wide(double windowWidth);
    static bool fullMenu(double windowWidth);

    ZSideNav(const QString& shopName, QWidget* status, const QList<ZNavItem>& items, int current, ZIcon actionIcon,
             const QString& actionLabel, QWidget* parent = nullptr);

    void setCurrent(int current);
    int current() const { return m_current; }
    bool isFullMenu() const { return m_full; }
    QList<ZNavItemButton*> buttons() const { return m_buttons; }
    ZControl* newSaleButton() const { return m_newSale; }
    ZAvatar* avatar() const { return m_avatar; }
    // The name shown in the menu's header.
    QString shownName() const;
    // The person billing on this device, shown at the foot of the rail and the menu; an
    // empty name shows nobody.
    void setBiller(const QString& name);
    QString biller() const { return m_biller; }

signals:
    void selected(int index);
    void newSaleTriggered();
    // The menu's shop header was clicked.
    void shopTriggered();

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild(bool full);
    QWidget* billerView(bool full) const;

    QString m_shopName;
    QPointer<QWidget> m_status;
    QList<ZNavItem> m_items;
    ZIcon m_actionIcon;
    QString m_actionLabel;
    QString m_biller;
    int m_current;
    bool m_full = false;
    bool m_built = false;
    QWidget* m_content = nullptr;
    QList<ZNavItemButton*> m_buttons;
    ZControl* m_newSale = nullptr;
    ZAvatar* m_avatar = nullptr;
    QPointer<QWidget> m_window;
};
