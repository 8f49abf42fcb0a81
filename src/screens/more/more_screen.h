#pragma once

#include "theme/z_icon.h"
#include "theme/z_palette.h"
#include "ui/components/z_control.h"
#include "ui/components/z_tiles.h"
#include "ui/layout/z_layout.h"
#include "ui/layout/z_page.h"

#include <functional>

class OwnerChecks;
class ShopStatus;
struct AppSettings;
struct BusinessProfile;
struct PrinterSettings;
class ProviderContainer;
class ZListRow;
class ZSections;
class ZText;
class ZToggleRow;
struct UpdateCheckResult;

// The hub's tools are the kit's tool tiles.
using Tool = ZTool;
using ToolTile = ZToolTile;

// Tools in rows of equal cells: as many 84-px (times the text scale) cells as fit,
// 3..6 (3..12 on a desktop window), or for a compact grid 3 when fewer than 6 fit, else 6.
class ToolGrid : public ZArrangedBox {
    Q_OBJECT
public:
    static constexpr double cellWidth = 84;

    ToolGrid(const QList<Tool>& tools, bool compact, QWidget* parent = nullptr);
    static int columnsFor(double width, double textScale, bool desktop, bool compact);
    int columnsAt(int width) const;
    void setTextScale(double scale);
    QList<ToolTile*> tiles() const { return m_tiles; }

protected:
    int arrange(int width, bool apply) const override;
    int hintWidth() const override { return 680; }

private:
    QList<ToolTile*> m_tiles;
    bool m_compact;
    double m_textScale = 1;
};

// The hub of the shop's tools, settings and help: who is billing, the shop's card, the
// tool grid and the settings sections. Guarded entries ask the owner check with their
// reason; a staff device sees the reduced hub. Follows the settings, the printer
// settings, the owner checks and the shop status while shown.
class MoreScreen : public ZPage {
    Q_OBJECT
public:
    explicit MoreScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The text scale of the tool grids (1 unless the app scales its text).
    void setTextScale(double scale);

    // What is shown now, for the hub's users and tests.
    QList<ToolTile*> tools() const;
    ToolTile* tool(const QString& label) const;
    ZListRow* row(const QString& title) const;
    QStringList sectionTitles() const;
    QString billerCaption() const;
    ZControl* shopCard() const { return m_shopCard; }
    ZSections* sections() const { return m_sections; }
    QString footerText() const;
    bool checkingUpdate() const { return m_busy; }

private:
    QWidget* buildContent();
    QWidget* billerCard();
    ZControl* shopCardFor(const BusinessProfile& profile, bool staff);
    QWidget* toolsGroup(const ShopStatus& status, bool staff);
    QWidget* billSettingsGroup(const AppSettings& settings);
    QWidget* shopSetupGroup(const AppSettings& settings, const PrinterSettings& printer, const ShopStatus& status,
                            bool staff);
    QWidget* appHelpGroup();
    QWidget* accountGroup(bool staff);
    void scheduleRebuild();
    void rebuild();
    // Runs `action` after the owner check with `reason` when it passes and the page is shown.
    void owner(const QString& reason, std::function<void()> action);
    void open(const QString& screen, const QString& title);
    void push(QWidget* page);
    void shareApp();
    void checkUpdate();
    void showUpdate(const UpdateCheckResult& update);
    void openGate(const UpdateCheckResult& update);
    void setKhata(ZToggleRow* row, bool value);

    ProviderContainer& m_container;
    OwnerChecks& m_checks;
    QWidget* m_holder = nullptr;
    QWidget* m_content = nullptr;
    ZControl* m_shopCard = nullptr;
    ZSections* m_sections = nullptr;
    ZText* m_footer = nullptr;
    QString m_billerCaption;
    QString m_version;
    double m_textScale = 1;
    bool m_busy = false;
    bool m_rebuildQueued = false;
};
