#pragma once

#include "backup/shop_reset_service.h"
#include "data/journal/reset_scope.h"
#include "theme/z_icon.h"
#include "ui/layout/z_page.h"
#include "utils/co_future.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

class ProviderContainer;
class QVBoxLayout;
class ZButton;
class ZSheetOption;
class ZText;
struct SyncStatus;

// "Reset shop data": the owner picks what to clear, sees what goes and what stays, and
// the shop is reset after the typed word, the owner PIN and a safety copy. With sync on it
// first brings in the other devices' latest changes, names the devices that cannot follow,
// and syncs afterwards so that they clear the same rows. The counts are read once.
class ResetShopScreen : public ZPage {
    Q_OBJECT
public:
    explicit ResetShopScreen(ProviderContainer& container, ResetScope scope = ResetScope::sales,
                             QWidget* parent = nullptr);

    // "1 bill", "0 bills", "2 categories".
    static QString n(int number, const QString& word, const QString& plural = {});
    // What a reset of the scope clears, as its choice says it: every kind of record of its
    // tables (ResetMarks::tables).
    static QString clears(ResetScope scope);
    // What the scope removes, worded from the counts, one row each: every kind of record of
    // the scope's tables that has any (bills, khata, and with everything products and
    // customers, even at none).
    static QList<std::pair<ZIcon, QString>> goes(const ResetCounts& counts, ResetScope scope);
    // The question's line on a shop that syncs: the other devices are cleared too.
    static QString otherDevicesLine(const SyncStatus& status);
    // What the scope keeps.
    static QString stays(ResetScope scope);

    ResetScope scope() const { return m_scope; }
    void setScope(ResetScope scope);
    const std::optional<ResetCounts>& counts() const { return m_counts; }
    ZSheetOption* option(ResetScope scope) const;
    ZButton* resetButton() const { return m_button; }
    QWidget* syncBlock() const { return m_syncBlock; }

    // The reset action (the bar's button); finished when the flow ends, however it ends.
    QFuture<void> reset();

private:
    void load();
    void showCounts();
    void showScope();
    void showSync();
    // The reset, one at a time, with the button disabled meanwhile.
    CoFuture<void> exclusively();
    CoFuture<void> doReset();

    ProviderContainer& m_container;
    ResetScope m_scope;
    std::optional<ResetCounts> m_counts;
    QString m_loadError;
    bool m_running = false;
    ZSheetOption* m_sales = nullptr;
    ZSheetOption* m_all = nullptr;
    QWidget* m_goesCard = nullptr;
    QVBoxLayout* m_goes = nullptr;
    ZText* m_stays = nullptr;
    QWidget* m_syncBlock = nullptr;
    ZButton* m_button = nullptr;
};
