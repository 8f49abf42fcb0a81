#pragma once

#include "providers/provider_container.h"
#include "ui/components/z_nav.h"
#include "ui/layout/z_navigator.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <array>
#include <chrono>
#include <optional>

class OwnerChecks;
class QShortcut;
class QStackedWidget;
class ShellPlatform;
class WhoIsBillingScreen;
struct HeartbeatResult;
struct UpdateCheckResult;

// The app's home once the shop is open: seven slots kept alive in one stack (Home,
// Products, the "New sale" action, Reports or the bills on a staff phone, More, Bills,
// Customers), a bottom bar below 900 px, a side rail from 900 and the labelled menu from
// 1,200, F2 for a new sale from every page of the window, the back chain, the who-is-billing face
// while the owner lock wants a sign-in, the away lock, and after its first frame the
// shop's background chores (sync, the device status call with its update offer, the
// scheduled backup). A slot's page comes from the screen routes; choosing a slot again
// builds it afresh.
class MainScreen : public QWidget, public ZRootBack {
    Q_OBJECT
public:
    static constexpr int slotCount = 7;
    static constexpr int saleSlot = 2;
    static constexpr std::chrono::minutes awayLimit{30};
    static constexpr std::chrono::milliseconds reviewDelay{2000};

    explicit MainScreen(ProviderContainer& container, int firstSlot = 0, QWidget* parent = nullptr);
    ~MainScreen() override;

    // The navigation items: compact (bar, rail) or full (menu), for a staff phone or not.
    static QList<ZNavItem> items(bool full, bool staffOnly);
    // The key of a slot's content: "tab<slot>-<visits>", with "-bills" for slot 3 on a
    // staff phone.
    static QString slotKey(int slot, int visits, bool staffOnly);
    // The screen route and placeholder title of a slot's content.
    static QString slotRoute(int slot, bool staffOnly);
    static QString slotTitle(int slot, bool staffOnly);

    int current() const { return m_index; }
    int visits(int slot) const { return m_visits.at(size_t(slot)); }
    // The key of the slot's content now; empty while the slot is an empty box.
    QString builtKey(int slot) const { return m_keys.at(size_t(slot)); }
    QWidget* slotContent(int slot) const;
    bool lockShown() const { return m_lock != nullptr; }
    WhoIsBillingScreen* lockFace() const { return m_lock; }
    ZNavBar* navBar() const { return m_bar; }
    ZSideNav* sideNav() const { return m_side; }
    bool saleShortcutOn() const;

    // The bar's, the rail's and the menu's target; Reports asks the owner first.
    void selectTab(int slot);
    // "New sale": the tables or a new sale, pushed; closing it rebuilds the slot on show.
    void openSale();
    // The menu's shop header: Shop details, for the owner.
    void openShopDetails();
    // Back at the root: ends a selection, else goes Home; on Home it does nothing (the
    // app closes with its window, never by Escape).
    void rootBack() override;
    // The application hidden (minimised, session locked) and shown again.
    void appHidden();
    void appShown();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct NavShape {
        bool wide = false;
        bool full = false;
        bool staffOnly = false;
        QString shop;
        friend bool operator==(const NavShape&, const NavShape&) = default;
    };

    void refresh();
    void watchSaleKey();
    bool sessionValid() const;
    void showLockFace(bool show);
    void syncSlots();
    void buildSlot(int slot, const QString& key);
    void syncNav();
    void placeBar();
    void showSlot(int slot);
    void lockIfAway();
    void askForReview();
    void backgroundChores();
    void applyHeartbeat(const HeartbeatResult& result);
    void offerUpdate(const UpdateCheckResult& update);
    void announceOrders(const QStringList& numbers);

    ProviderContainer& m_container;
    OwnerChecks& m_checks;
    ShellPlatform& m_platform;
    int m_index;
    std::array<int, slotCount> m_visits{};
    std::array<QString, slotCount> m_keys;
    std::array<QWidget*, slotCount> m_contents{};
    std::optional<QDateTime> m_hiddenAt;
    QWidget* m_normal = nullptr;
    QStackedWidget* m_stack = nullptr;
    std::array<QWidget*, slotCount> m_holders{};
    ZNavBar* m_bar = nullptr;
    ZSideNav* m_side = nullptr;
    QWidget* m_status = nullptr;
    std::optional<NavShape> m_shape;
    QPointer<QShortcut> m_f2;
    QPointer<QWidget> m_salePage;  // the last page "New sale" opened
    WhoIsBillingScreen* m_lock = nullptr;
    bool m_choresStarted = false;
    bool m_refreshQueued = false;
    // The slots not on show are made once the first frame is out.
    bool m_painted = false;
    bool m_allSlots = false;
};
