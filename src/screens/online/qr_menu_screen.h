#pragma once

#include "data/models/settings/menu_page_settings.h"
#include "ui/components/z_veg_mark.h"
#include "online/menu_service.h"
#include "providers/provider_container.h"
#include "ui/layout/z_page.h"

#include <QFuture>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;
class ZButton;
class ZCard;
class ZFilterChips;
class ZIconButton;
class ZSectionHeader;
class ZText;
class ZTextField;
class ZToggleRow;

// The dish cards of the QR menu, painted without a widget per dish: only the cards in
// the exposed part are drawn, so a menu of thousands opens and scrolls at once. Cards
// about 420 px wide, at most 3 columns, 8 px apart; a hidden dish (by itself or its
// category) is drawn faded with its sold-out switch disabled. A click on a switch flips
// it; a click elsewhere on a card opens the dish. Arrows move the current card, Enter
// opens it and Space flips its switch.
class QrDishGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr double cardHeight = 72;
    static constexpr double gap = 8;
    static constexpr double tileWidth = 420;
    static constexpr int maxColumns = 3;
    static constexpr double thumb = 44;

    explicit QrDishGrid(QWidget* parent = nullptr);

    static int columnsFor(double width);

    // The dishes shown (indices into `all`, which outlives the grid's use of it).
    void setDishes(const QList<MenuDish>* all, QList<int> shown);
    // Sold out, hidden and the veg marks come from these, not from the dishes.
    void setMenu(const MenuPageSettings& menu);
    void setImageFile(std::function<std::optional<QString>(const MenuProduct&)> file) { m_file = std::move(file); }

    int count() const { return int(m_shown.size()); }
    const MenuDish& dish(int index) const { return (*m_all)[m_shown[index]]; }
    bool hiddenAt(int index) const;
    bool soldOutAt(int index) const;
    QRectF itemRect(int index) const;
    QRectF switchRect(int index) const;
    int currentIndex() const { return m_current; }
    // The cards the last paint drew (tests, benchmarks).
    int paintedItems() const { return m_painted; }
    // The subtitle of a dish's card.
    QString subtitleOf(int index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void dishTapped(const QString& key);
    void soldOutToggled(const QString& key, bool soldOut);
    // A painted frame (benchmarks).
    void framePainted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int columns() const;
    int indexAt(const QPointF& pos) const;
    void paintCard(QPainter& p, int index) const;
    void toggle(int index);
    void setCurrent(int index);

    const QList<MenuDish>* m_all = nullptr;
    QList<int> m_shown;
    MenuPageSettings m_menu;
    std::function<std::optional<QString>(const MenuProduct&)> m_file;
    int m_current = -1;
    mutable int m_painted = 0;
};

// The QR menu's set-up form: the menu's address (with the link it will have), a line
// about the place, the address, ordering from the table and the number of tables.
// "Publish" closes the sheet with the edited settings.
class QrMenuForm : public QWidget {
    Q_OBJECT
public:
    explicit QrMenuForm(const MenuPageSettings& menu, QWidget* parent = nullptr);
    MenuPageSettings edited() const;
    QString linkLine() const;
    int tables() const { return m_tables; }
    ZTextField* slugField() const { return m_slug; }
    ZIconButton* fewerButton() const { return m_fewer; }
    ZIconButton* moreButton() const { return m_more; }
    ZButton* publishButton() const { return m_publish; }

private:
    void showTables();

    MenuPageSettings m_menu;
    ZTextField* m_slug;
    ZText* m_link;
    ZTextField* m_tagline;
    ZTextField* m_address;
    ZToggleRow* m_tableOrders;
    ZIconButton* m_fewer;
    ZText* m_count;
    ZIconButton* m_more;
    ZButton* m_publish;
    int m_tables;
};

// The shop's QR menu: set it up and publish it, open and close the kitchen, allow
// ordering from the tables, mark dishes veg / non-veg / egg, sold out or off the menu,
// leave whole categories off, print or share the tables' QR cards and see the menu as a
// guest. Every change is saved at once; sold-out changes go out by themselves 2 s after
// the last one.
class QrMenuScreen : public ZPage {
    Q_OBJECT
public:
    static constexpr int soldOutDelayMs = 2000;

    explicit QrMenuScreen(ProviderContainer& container, QWidget* parent = nullptr);

    QWidget* menuCard() const { return m_card; }
    ZSectionHeader* dishesHeader() const { return m_header; }
    ZFilterChips* chips() const { return m_chips; }
    ZToggleRow* categoryToggle() const { return m_categoryToggle; }
    QrDishGrid* grid() const { return m_grid; }
    bool isDirty() const { return m_dirty; }
    bool dishesLoaded() const { return m_dishes.has_value(); }

    // The dish's sheet: mark, sold out, on the menu.
    void openDish(const QString& key);
    void setSoldOut(const QString& key, bool soldOut);
    void publish(const std::optional<MenuPageSettings>& next = std::nullopt);
    void setUp();
    void tableQrs();
    // Kitchen open ("open") or table ordering ("tableOrders"), behind the owner PIN.
    void setState(const QString& field, bool value);
    void chooseCategory(const QString& category);

    // "n of total on the menu · click one for veg / sold out / hide".
    static QString countLine(const QList<MenuDish>& dishes, const MenuPageSettings& menu);
    // The categories of the chips: "" first, then each named one in order of first use;
    // empty when the dishes carry fewer than two distinct values.
    static QStringList chipCategories(const QList<MenuDish>& dishes);

private:
    MenuPageSettings menu() const;
    void save(std::function<void(MenuPageSettings&)> change, bool dirty);
    void sendSoldOutSoon();
    void showCard();
    // The menu card's parts.
    void addSetUp(ZCard* card);
    void addLinkRow(ZCard* card, const QString& url);
    void addMenuSwitches(ZCard* card, const MenuPageSettings& m);
    void addMenuActions(ZCard* card);
    void showDishes();
    void showCategory();

    ProviderContainer& m_container;
    QWidget* m_cardHolder;
    QWidget* m_card = nullptr;
    ZSectionHeader* m_header;
    QWidget* m_chipsHolder;
    QWidget* m_chipsBlock = nullptr;
    ZFilterChips* m_chips = nullptr;
    ZToggleRow* m_categoryToggle = nullptr;
    QWidget* m_dishHolder;
    QWidget* m_dishBlock = nullptr;
    QrDishGrid* m_grid = nullptr;
    std::optional<QList<MenuDish>> m_dishes;
    QString m_category;
    bool m_busy = false;
    bool m_dirty = false;
    std::optional<QString> m_progress;
    QPointer<QObject> m_soldOutTimer;
    QStringList m_chipsShown;
    bool m_gridShown = false;
};
