#pragma once

#include "data/models/app_settings.h"
#include "providers/provider_container.h"
#include "tables/table_order.h"
#include "ui/components/z_control.h"
#include "ui/components/z_tiles.h"
#include "ui/layout/z_layout.h"
#include "ui/layout/z_page.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFuture>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QVBoxLayout;
class ZButton;
class ZErrorState;
class ZIconButton;
class ZSectionHeader;
class ZStepper;
class ZToggleRow;

// One table or parcel of the floor, as a floor tile: its icon (with a dot while the
// kitchen has something to hear), its number, the order's total and a caption ("Free",
// "KOT to send", "2 items · 5 min").
class TableTile : public ZFloorTile {
    Q_OBJECT
public:
    TableTile(const QString& key, const QString& label, const QString& number, bool parcel, QWidget* parent = nullptr);

    // The order on the table (none: free) as seen at `now`.
    void setOrder(const std::optional<TableOrder>& order, const QDateTime& now);
    void setParcel(const QString& key, const QString& label, const QString& number);

    QString key() const { return m_key; }
    QString label() const { return m_label; }
    QString number() const { return m_number; }
    bool isParcel() const { return m_parcel; }
    bool isBusy() const { return m_order && !m_order->isEmpty(); }
    bool kotMark() const { return m_pending; }
    QString amountText() const;
    QString caption() const { return m_caption; }

    // The caption of a tile: "Free" for no order or one without lines, "KOT to send"
    // while a KOT is pending, else "<c> item(s) · <m> min" ("now" under a minute).
    static QString captionFor(const std::optional<TableOrder>& order, const QDateTime& now);

    QString accessibleText() const override;

private:
    void showLook();

    QString m_key;
    QString m_label;
    QString m_number;
    bool m_parcel;
    std::optional<TableOrder> m_order;
    bool m_pending = false;  // the kitchen has something to hear
    QString m_caption;
};

// Tiles in rows of equal cells, 8 px apart: 5 a row when the window is at least 600 px
// wide, else 3; every tile the same height.
class TableGrid : public ZArrangedBox {
    Q_OBJECT
public:
    static constexpr double gap = 8;
    static constexpr int wideFrom = 600;

    explicit TableGrid(QWidget* parent = nullptr);
    void add(TableTile* tile);
    // Takes the tile out and deletes it.
    void remove(TableTile* tile);
    int columns() const;
    static int columnsFor(int windowWidth) { return windowWidth >= wideFrom ? 5 : 3; }

protected:
    int arrange(int width, bool apply) const override;

private:
    QList<TableTile*> m_tiles;
};

// "Tables": the restaurant's floor. A tile for each table up to the shop's count and for
// each open parcel; tapping one takes its order to the new-sale screen. Counter opens a
// sale as it is, Parcel starts the next parcel, the options set the count and how KOTs
// go. Keys: arrows move between tiles, Enter opens, digits jump to that table.
class TablesScreen : public ZPage {
    Q_OBJECT
public:
    static constexpr int minTables = 1;
    static constexpr int maxTables = 60;
    static constexpr int digitPauseMs = 900;

    explicit TablesScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The height of every tile, so that the number, amount and caption fit at the text
    // scale: 1.2 × the 26 px number, 1.35 × the 13 px amount and the 11.5 px caption, + 58.
    static int tileHeight(double textScale = 1);
    // "<r> running · <amount>" over every open order (tables beyond the count included),
    // "All tables free" when none has lines.
    static QString subtitleFor(const QList<TableOrder>& orders);

    const QList<TableTile*>& tableTiles() const { return m_tables; }
    const QList<TableTile*>& parcelTiles() const { return m_parcels; }
    TableTile* tile(const QString& key) const;
    TableGrid* tableGrid() const { return m_tableGrid; }
    TableGrid* parcelGrid() const { return m_parcelGrid; }
    ZButton* counterButton() const { return m_counter; }
    ZButton* parcelButton() const { return m_parcel; }
    ZIconButton* optionsButton() const { return m_optionsButton; }
    ZErrorState* errorState() const { return m_error; }

    // Tapping a tile.
    QFuture<void> open(TableTile* tile);
    // "Parcel": the smallest free parcel number, opened on the sale screen.
    QFuture<void> newParcel();
    // "Counter": the sale screen, the cart as it is.
    QFuture<void> counter();
    // The options sheet.
    QFuture<void> options();
    // Reads the open orders again (pull, F5, Ctrl+R).
    QFuture<void> reload();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showFloor();
    bool handleKey(QKeyEvent* event);
    void moveFocus(int dx, int dy);
    void jumpTo(int digit);
    TableTile* makeTile(const QString& key, const QString& label, const QString& number, bool parcel);

    ProviderContainer& m_container;
    ProviderSubscription m_ordersSub;
    AsyncValue<QList<TableOrder>> m_orders;
    QList<TableTile*> m_tables;
    QList<TableTile*> m_parcels;
    TableGrid* m_tableGrid = nullptr;
    TableGrid* m_parcelGrid = nullptr;
    ZSectionHeader* m_parcelHeader = nullptr;
    ZErrorState* m_error = nullptr;
    QString m_errorShown;
    QVBoxLayout* m_column = nullptr;
    ZButton* m_counter = nullptr;
    ZButton* m_parcel = nullptr;
    ZIconButton* m_optionsButton = nullptr;
    QString m_digits;
    QElapsedTimer m_lastDigit;
};

// The options sheet's content: the number of tables, KOT printing and whether "New
// sale" opens the tables; each change is saved at once.
class TableOptions : public QWidget {
    Q_OBJECT
public:
    TableOptions(ProviderContainer& container, QWidget* parent = nullptr);
    ZStepper* countStepper() const { return m_count; }
    ZToggleRow* kotPrintRow() const { return m_kotPrint; }
    ZToggleRow* newSaleRow() const { return m_newSale; }

private:
    // A switch row bound to one flag of the settings.
    ZToggleRow* switchRow(const QString& title, const QString& subtitle, ZIcon icon, ZTone tone, bool AppSettings::*setting);
    // Saves one change at once; a failure is shown and the stored value comes back.
    void save(const std::function<void(AppSettings&)>& change);
    void showSettings();

    ProviderContainer& m_container;
    ZStepper* m_count;
    ZToggleRow* m_kotPrint;
    ZToggleRow* m_newSale;
};
