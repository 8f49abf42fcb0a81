#pragma once

#include "data/models/app_settings.h"
#include "data/models/product_lists.h"
#include "data/models/sale.h"
#include "data/models/sales_figures.h"
#include "data/models/stock_batch.h"
#include "providers/provider_container.h"
#include "theme/z_icon.h"
#include "theme/z_palette.h"
#include "ui/components/z_card.h"
#include "ui/components/z_stat.h"
#include "ui/layout/z_page.h"

#include <QDate>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QVBoxLayout;
class ZHeroMetric;

// The dashboard's action card: a tinted icon tile, the title and a one-line subtitle.
// A click or Enter runs onTap.
class DashboardTile : public ZCard {
    Q_OBJECT
public:
    DashboardTile(ZIcon icon, const QString& title, const QString& subtitle, ZTone tone, std::function<void()> onTap,
                  QWidget* parent = nullptr);
    QString title() const { return m_title; }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return m_title; }

private:
    QString m_title;
};

// The home slot of the main screen: greeting and shop, the sync and printer chips,
// announcements, today's sales (the biller's own in the staff view),
// the tables and quick-sale tiles, khata dues, low stock, expiring batches, the newest
// bills, the set-up hint and the Shop ID. Each block follows its own provider: cached
// figures paint at once, a reload keeps them until the new ones land, and a failure
// stays in its block.
class DashboardScreen : public ZPage {
    Q_OBJECT
public:
    explicit DashboardScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~DashboardScreen() override;

    // Batches with more than 0.0005 left that are expired or expire within alertDays.
    struct ExpiryCount {
        int expired = 0;
        int soon = 0;
    };
    static ExpiryCount countBatches(const QList<BatchLeft>& batches, QDate today, int alertDays);
    // The banner's title; empty when nothing is expired or expiring.
    static QString expiryTitle(const ExpiryCount& n, int alertDays);
    // "2 bills · 3 items", with " · returns ₹40" after a return.
    static QString todayCaption(const PeriodSummary& s);
    // A strip figure of a day's net money in ("Collected", "Cash"); on a day that paid out more
    // than it took, the `out` label ("Paid out", "Cash paid out") and the difference.
    static ZMetricItem netItem(const QString& in, const QString& out, double net);
    // The set-up hint shows unless both UPI and GST are on.
    static bool makeItYoursShown(const AppSettings& s);
    // The banner's text: the steps not done yet and where they are; the printer's only while
    // this computer has none set up.
    static QString makeItYoursText(const AppSettings& s, bool printerSet);
    // "Good morning" and, under the owner lock with a biller signed in, ", " and the name.
    QString greeting() const;

    // Whether the desktop layout (two columns, the bills table) is shown.
    bool isDesktopLayout() const { return m_desktop; }
    // Whether the today card shows the signed-in biller's bills only.
    bool isStaffView() const { return m_staffView; }
    // The header's chips: the sync chip (hidden while sync is off), then the printer chip.
    QWidget* headerChips() const { return m_chips; }

    // What the tiles and buttons run.
    void openTables();
    void quickSale();
    void openCustomers();
    void openExpiry();
    void openHistory();
    void startSale();
    void openBill(qint64 id);
    // Pull to refresh: every provider of the page read again.
    QFuture<void> reload();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Block { header, announcements, today, tiles, khata, lowStock, expiry, recent, lowList, hint, footer };

    void rebuild();
    void render(Block block);
    void renderShopBlocks();
    void watchToday();
    void syncStaff();
    QWidget* holder(Block block) const;
    void push(QWidget* page);
    void openRoute(const QString& screen, const QString& title);

    QWidget* buildHeader();
    QWidget* buildAnnouncements();
    QWidget* buildToday();
    QWidget* buildTiles();
    QWidget* buildKhata();
    QWidget* buildLowStock();
    QWidget* buildExpiry();
    QWidget* buildRecent();
    QWidget* buildLowList();
    QWidget* buildHint();
    QWidget* buildFooter();

    ProviderContainer& m_container;
    bool m_desktop = false;
    bool m_staffView = false;
    bool m_lock = false;
    std::optional<QString> m_biller;

    AsyncValue<PeriodSummary> m_today;
    AsyncValue<QList<Sale>> m_recent;
    AsyncValue<double> m_outstanding;
    AsyncValue<LowStock> m_low;
    AsyncValue<QList<BatchLeft>> m_batches;
    std::optional<double> m_shownRevenue;  // the today card's figure, counted from on the next one

    ProviderSubscription m_todaySub;
    std::vector<ProviderSubscription> m_subs;

    QVBoxLayout* m_column = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_chips = nullptr;
    QList<std::pair<Block, QWidget*>> m_holders;
    QList<std::pair<Block, QWidget*>> m_blocks;
};
