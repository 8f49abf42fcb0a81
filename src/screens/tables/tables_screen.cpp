/*
 * Draws the restaurant floor as tiles and keeps it in step with two inputs, the open orders and
 * the settings. A change in either ends in showFloor(), which adds, removes or reuses tiles and
 * gives them their orders. Clicks, arrow keys and digits work on the same two tile lists, tables
 * first and parcels after them. Opening a tile hands its key and label to openTable(). The options
 * sheet does not touch the floor: it saves settings, and the controller's change signal leads back
 * to showFloor().
 */
#include "screens/tables/tables_screen.h"

#include "data/models/app_settings.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "screens/common/printer_chip.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_routes.h"
#include "screens/common/settings_save.h"
#include "screens/tables/table_flows.h"
#include "settings/settings_controller.h"
#include "tables/table_providers.h"
#include "tables/table_service.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_stepper.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/z_format.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Numbers start at 1, so the twelfth table is "t12". showFloor() finds a table's order by this
// exact string, so another format would leave stored orders without their tile.
QString tableKey(int n) { return QStringLiteral("t") + QString::number(n); }
QString tableLabel(int n) { return QStringLiteral("Table ") + QString::number(n); }

// The parcel's number: "p3" gives "3".
QString parcelNumber(const QString& key) { return key.mid(1); }

}  // namespace

// ---- a tile ----

TableTile::TableTile(const QString& key, const QString& label, const QString& number, bool parcel, QWidget* parent)
    : ZFloorTile(parent), m_key(key), m_label(label), m_number(number), m_parcel(parcel), m_caption(captionFor({}, {})) {
    // The object name follows the key, which is why setParcel() has to set it again.
    setObjectName(QStringLiteral("tile_") + key);
    showLook();
}

// The pending mark and the caption are worked out here and showLook() only reads them, so the
// minutes stand still until the next setOrder().
void TableTile::setOrder(const std::optional<TableOrder>& order, const QDateTime& now) {
    m_order = order;
    m_pending = order && order->kotPending();
    m_caption = captionFor(order, now);
    showLook();
}

// Lets a tile stand for another parcel. Until setOrder() follows, the total and caption are still
// those of the earlier parcel, so the two calls belong together, as in showFloor().
void TableTile::setParcel(const QString& key, const QString& label, const QString& number) {
    m_key = key;
    m_label = label;
    m_number = number;
    setObjectName(QStringLiteral("tile_") + key);
    showLook();
}

void TableTile::showLook() {
    Look look;
    look.icon = m_parcel ? ZIcon("takeout_dining") : ZIcon("table_restaurant");
    look.number = m_parcel ? QStringLiteral("P") + m_number : m_number;
    look.amount = amountText();
    look.caption = m_caption;
    look.busy = isBusy();
    look.marked = m_pending;
    // The warning look hangs on the caption's text, so this literal must stay equal to the one
    // captionFor() returns; accessibleText() compares with it too.
    look.captionWarns = m_caption == QLatin1String("KOT to send");
    setLook(look);
}

// isBusy() comes first because m_order holds nothing on a free table and must not be dereferenced
// then.
QString TableTile::amountText() const { return isBusy() ? ZFormat::money(m_order->total()) : QString(); }

// The order of the tests matters: an order without lines reads "Free" even while the kitchen still
// has something to hear, and then only the mark on the icon tells of it.
QString TableTile::captionFor(const std::optional<TableOrder>& order, const QDateTime& now) {
    if (!order || order->isEmpty()) return QStringLiteral("Free");
    if (order->kotPending()) return QStringLiteral("KOT to send");
    const int c = order->count();
    // Whole minutes, rounded down: 150 seconds give 2 and 59 seconds give 0, shown as "now". A
    // creation time later than `now` would give a negative number and is held at 0.
    const qint64 minutes = std::max<qint64>(0, order->createdAt.secsTo(now) / 60);
    return QString::number(c) + (c == 1 ? QStringLiteral(" item") : QStringLiteral(" items")) + QStringLiteral(" · ") +
           (minutes < 1 ? QStringLiteral("now") : QString::number(minutes) + QStringLiteral(" min"));
}

QString TableTile::accessibleText() const {
    QStringList parts{m_parcel ? m_label : tableLabel(m_number.toInt())};
    if (isBusy()) parts << amountText();
    // Needed when the caption does not say it itself, which is the case for an order with no lines
    // left: table 4 then reads "Table 4, KOT to send, Free".
    if (kotMark() && m_caption != QLatin1String("KOT to send")) parts << QStringLiteral("KOT to send");
    parts << m_caption;
    return parts.join(QStringLiteral(", "));
}

// ---- the grid ----

TableGrid::TableGrid(QWidget* parent) : ZArrangedBox(parent) {}

void TableGrid::add(TableTile* tile) {
    tile->setParent(this);
    m_tiles << tile;
    // A widget that gets its parent when that parent is already on screen stays hidden until it is
    // shown explicitly.
    tile->show();
    updateGeometry();
}

// The tile leaves the list before it is deleted, so arrange() cannot meet a dangling pointer. The
// caller must have dropped its own pointer as well; showFloor() does so with takeLast().
void TableGrid::remove(TableTile* tile) {
    m_tiles.removeAll(tile);
    delete tile;
    updateGeometry();
}

// The window's width decides, not the grid's own, so tables and parcels have the same number of
// columns and moveFocus() can use one number for both.
int TableGrid::columns() const { return columnsFor(window() ? window()->width() : width()); }

int TableGrid::arrange(int width, bool apply) const {
    return rows(QList<QWidget*>(m_tiles.begin(), m_tiles.end()), columns(), width, gap, gap, apply);
}

// ---- the screen ----

int TablesScreen::tileHeight(double textScale) { return ZFloorTile::heightFor(textScale); }

// An order without lines does not count as running, though its total is still added. Three orders
// of which one has no lines give "2 running" and the sum.
QString TablesScreen::subtitleFor(const QList<TableOrder>& orders) {
    int running = 0;
    double amount = 0;
    for (const TableOrder& o : orders) {
        if (!o.isEmpty()) ++running;
        amount += o.total();
    }
    if (running == 0) return QStringLiteral("All tables free");
    return QString::number(running) + QStringLiteral(" running · ") + ZFormat::money(amount);
}

// The widgets are made first and handed to build() near the end. The subscriptions and the first
// showFloor() come last because that method uses the grids, the parcel header and the column.
TablesScreen::TablesScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::m);

    // Kept so that showFloor() can put the error block above the grids later on.
    m_column = column;
    m_tableGrid = new TableGrid;
    m_tableGrid->setObjectName(QStringLiteral("tableGrid"));
    column->addWidget(m_tableGrid);
    m_parcelHeader = new ZSectionHeader(QStringLiteral("Parcels"));
    m_parcelHeader->hide();
    column->addWidget(m_parcelHeader);
    m_parcelGrid = new TableGrid;
    m_parcelGrid->setObjectName(QStringLiteral("parcelGrid"));
    m_parcelGrid->hide();
    column->addWidget(m_parcelGrid);
    auto* caption = new ZText(QStringLiteral("Click a table to take its order. KOT sends new items to the kitchen; "
                                             "Charge makes the bill and frees the table."),
                              ZTextKind::caption);
    caption->setObjectName(QStringLiteral("tablesCaption"));
    column->addWidget(caption);
    // Takes the spare height, so the tiles stay at the top of a tall window.
    column->addStretch(1);

    m_counter = new ZButton(QStringLiteral("Counter"), ZButtonVariant::tonal, ZButtonSize::lg);
    m_counter->setObjectName(QStringLiteral("counter"));
    m_counter->setIcon(ZIcon("point_of_sale"));
    m_counter->setExpand(true);
    connect(m_counter, &ZControl::clicked, this, [this] { counter(); });
    m_parcel = new ZButton(QStringLiteral("Parcel"), ZButtonVariant::primary, ZButtonSize::lg);
    m_parcel->setObjectName(QStringLiteral("parcel"));
    m_parcel->setIcon(ZIcon("takeout_dining"));
    m_parcel->setExpand(true);
    connect(m_parcel, &ZControl::clicked, this, [this] { newParcel(); });
    auto* bar = new QWidget;
    auto* buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(ZSpace::noMargins);
    buttons->setSpacing(ZSpace::m);
    buttons->addWidget(m_counter, 1);
    buttons->addWidget(m_parcel, 1);

    m_optionsButton = new ZIconButton(ZIcon("tune"), QStringLiteral("Table options"));
    m_optionsButton->setObjectName(QStringLiteral("tableOptions"));
    connect(m_optionsButton, &ZControl::clicked, this, [this] { options(); });

    ZPageSpec spec;
    spec.title = QStringLiteral("Tables");
    spec.subtitle = QStringLiteral("All tables free");
    spec.actions << printerChip(m_container, true) << m_optionsButton;
    spec.scrollable = true;
    spec.maxWidth = 1040;
    spec.bottomBar = bar;
    spec.onRefresh = [this] { return reload(); };
    build(body, spec);

    connect(&m_container.read(settingsProvider), &SettingsController::changed, this, &TablesScreen::showFloor);
    // The whole AsyncValue is kept and not just its list, because showFloor() must tell a failed
    // read from an empty floor.
    m_ordersSub = m_container.watch(this, tableOrdersProvider, [this](const AsyncValue<QList<TableOrder>>& v) {
        m_orders = v;
        showFloor();
    });
    // Makes the tiles without waiting for an order list; with none, the tables read "Free".
    showFloor();
}

TableTile* TablesScreen::makeTile(const QString& key, const QString& label, const QString& number, bool parcel) {
    auto* tile = new TableTile(key, label, number, parcel);
    // The focused tile gets key presses first, so the screen listens there to catch arrows and
    // digits.
    tile->installEventFilter(this);
    // The tile is asked for its key at the click, not now, so a tile reused through setParcel()
    // opens the parcel it shows at that moment.
    connect(tile, &ZControl::clicked, this, [this, tile] { open(tile); });
    return tile;
}

// Works from the current state and reuses what is there, so it can run after any change and on
// every show without resetting the floor.
void TablesScreen::showFloor() {
    // A stored count outside the range is brought into it: 0 draws one table and 75 draws sixty.
    const int count = std::clamp(m_container.read(settingsProvider).state().tableCount, minTables, maxTables);
    // After a failed read the last good list is passed over, so old orders are not shown as if
    // they were current.
    const QList<TableOrder>* orders = m_orders.hasError() ? nullptr : m_orders.latest();
    const QDateTime now = m_container.now();
    // The map and the parcel list point into the list held by m_orders. They are good only within
    // this call, as the next update replaces that list.
    QHash<QString, const TableOrder*> byKey;
    QList<const TableOrder*> parcels;
    if (orders) {
        for (const TableOrder& o : *orders) {
            byKey.insert(o.tableKey, &o);
            if (o.isParcel()) parcels << &o;  // oldest first, as read
        }
    }

    // A tile per table up to the count; the tiles kept keep their focus.
    while (m_tables.size() > count) m_tableGrid->remove(m_tables.takeLast());
    while (m_tables.size() < count) {
        // With five tiles present the next one is number 6, key "t6".
        const int n = int(m_tables.size()) + 1;
        TableTile* tile = makeTile(tableKey(n), tableLabel(n), QString::number(n), false);
        m_tables << tile;
        m_tableGrid->add(tile);
    }
    for (TableTile* tile : m_tables) {
        // A table without an order gives a null pointer here, which becomes an empty optional and
        // so "Free".
        const TableOrder* o = byKey.value(tile->key());
        tile->setOrder(o ? std::optional<TableOrder>(*o) : std::nullopt, now);
    }

    while (m_parcels.size() > parcels.size()) m_parcelGrid->remove(m_parcels.takeLast());
    // Parcels are matched by position, not by key. When the first of three is closed, the first
    // two tiles take over the second and third parcel and the last tile goes.
    for (qsizetype i = 0; i < parcels.size(); ++i) {
        const TableOrder& o = *parcels[i];
        // True only when the tiles have run out; appending one makes m_parcels[i] valid for the
        // setOrder() call below.
        if (i == m_parcels.size()) {
            TableTile* tile = makeTile(o.tableKey, o.label, parcelNumber(o.tableKey), true);
            m_parcels << tile;
            m_parcelGrid->add(tile);
        } else {
            m_parcels[i]->setParcel(o.tableKey, o.label, parcelNumber(o.tableKey));
        }
        m_parcels[i]->setOrder(o, now);
    }
    m_parcelHeader->setVisible(!m_parcels.isEmpty());
    m_parcelGrid->setVisible(!m_parcels.isEmpty());
    m_tableGrid->updateGeometry();
    m_parcelGrid->updateGeometry();

    // A failed read shows its sentence and a retry in place of the tables.
    const QString error = m_orders.hasError() ? m_orders.errorMessage() : QString();
    // The block is rebuilt only when the text or its presence changes, so redraws during the same
    // failure keep the button and its focus. The second test catches a failure whose message is
    // empty, which the text alone would miss.
    if (error != m_errorShown || (m_orders.hasError() != (m_error != nullptr))) {
        delete m_error;
        m_error = nullptr;
        m_errorShown = error;
        if (m_orders.hasError()) {
            m_error = new ZErrorState(error, true);
            m_error->setObjectName(QStringLiteral("tablesError"));
            m_error->setAction(QStringLiteral("Try again"));
            connect(m_error, &ZEmptyState::actionTriggered, this, [this] { reload(); });
            m_column->insertWidget(0, m_error);
        }
    }
    // The parcel grid needs no such line: a failed read leaves no parcels, and it is hidden with
    // its last tile.
    m_tableGrid->setVisible(!m_orders.hasError());
    setSubtitle(subtitleFor(orders ? *orders : QList<TableOrder>{}));
}

// Gives null for a key without a tile, such as a table above the count; open() accepts that null.
TableTile* TablesScreen::tile(const QString& key) const {
    for (TableTile* t : m_tables)
        if (t->key() == key) return t;
    for (TableTile* t : m_parcels)
        if (t->key() == key) return t;
    return nullptr;
}

QFuture<void> TablesScreen::open(TableTile* tile) {
    if (!tile) return readyFuture();
    return openTable(this, m_container, tile->key(), tile->label());
}

QFuture<void> TablesScreen::newParcel() {
    QFuture<int> next = m_container.read(tableServiceProvider).nextParcel();
    // The screen may be closed or covered before the number arrives. The pointer then turns null
    // or the screen is not visible, and the future completes with nothing opened.
    QPointer<TablesScreen> self(this);
    return chainOn(this, next, [self](int n) {
        if (!self || !self->isVisible()) return readyFuture();
        return openTable(self, self->m_container, QStringLiteral("p") + QString::number(n), QStringLiteral("Parcel ") + QString::number(n));
    });
}

// Goes around openTable(), so no table's order is loaded into the cart first.
QFuture<void> TablesScreen::counter() {
    ZNavigator* nav = ZNavigator::of(this);
    if (!nav) return readyFuture();
    QWidget* sale = m_container.read(screenRoutesProvider).page(m_container, Route::saleScreen, QStringLiteral("New sale"));
    return thenHere(nav->push(sale), [](const QVariant&) {});
}

QFuture<void> TablesScreen::options() {
    ZSheetOptions o;
    // The sheet's result is dropped, since its controls save as they are changed and closing it
    // decides nothing.
    o.scrollable = true;
    return thenHere(ZFeedback::sheet<bool>(this, new TableOptions(m_container), QStringLiteral("Tables"), o),
                    [](const std::optional<bool>&) {});
}

QFuture<void> TablesScreen::reload() {
    // Must come before the read, which would otherwise be free to hand back the value already
    // held. The new list reaches the floor through the subscription, so the callback has nothing
    // to do.
    m_container.invalidate(tableOrdersProvider);
    return thenHere(m_container.read(tableOrdersProvider), [](const QFuture<QList<TableOrder>>&) {});
}

void TablesScreen::showEvent(QShowEvent* event) {
    ZPage::showEvent(event);
    // The floor shows the minutes as of now whenever it comes back into view.
    showFloor();
}

// Returning true swallows a handled key, so neither the tile nor the scroll area acts on it as
// well. Enter is not handled here and goes on to the tile.
bool TablesScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && qobject_cast<TableTile*>(watched)) {
        if (handleKey(static_cast<QKeyEvent*>(event))) return true;
    }
    return ZPage::eventFilter(watched, event);
}

// Serves the same keys when the focus is not on a tile.
void TablesScreen::keyPressEvent(QKeyEvent* event) {
    if (handleKey(event)) return;
    ZPage::keyPressEvent(event);
}

bool TablesScreen::handleKey(QKeyEvent* event) {
    // Combinations are left to shortcuts such as Ctrl+R. Shift and the keypad flag are let
    // through, so keypad digits jump too.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    switch (event->key()) {
    case Qt::Key_Left: moveFocus(-1, 0); return true;
    case Qt::Key_Right: moveFocus(1, 0); return true;
    case Qt::Key_Up: moveFocus(0, -1); return true;
    case Qt::Key_Down: moveFocus(0, 1); return true;
    default: break;
    }
    const QString text = event->text();
    if (text.size() == 1 && text[0].isDigit()) {
        // isDigit() also accepts the digits of other scripts; digitValue() turns them into 0 to 9.
        jumpTo(text[0].digitValue());
        return true;
    }
    return false;
}

void TablesScreen::moveFocus(int dx, int dy) {
    // Tables, then parcels, as one list read in rows of the grid's columns.
    QList<TableTile*> all = m_tables;
    // Hidden parcels are left out so that the focus cannot land on a tile that is not shown.
    if (m_parcelGrid->isVisible()) all += m_parcels;
    if (all.isEmpty()) return;
    auto* current = qobject_cast<TableTile*>(focusWidget());
    const qsizetype at = all.indexOf(current);
    // With the focus elsewhere the cast or the search finds nothing, and the first arrow press
    // only enters the floor at its first tile.
    if (at < 0) {
        all.first()->setFocus(Qt::TabFocusReason);
        return;
    }
    const int columns = m_tableGrid->columns();
    qsizetype next = at;
    if (dx != 0) {
        // Left and right run on past the end of a row and from the last table to the first parcel,
        // and stop at both ends of the list.
        next = std::clamp<qsizetype>(at + dx, 0, all.size() - 1);
    } else {
        // Up and down stay in the column of the grid the tile is in.
        const bool inParcels = at >= m_tables.size();
        const qsizetype base = inParcels ? m_tables.size() : 0;
        const qsizetype size = inParcels ? m_parcels.size() : m_tables.size();
        const qsizetype local = at - base;
        // With 12 tables in 5 columns, Down from table 3 is 2 + 5 = 7, which is table 8. Up from
        // table 3 gives -3, matches no branch below, and the focus stays.
        const qsizetype target = local + dy * columns;
        if (target >= 0 && target < size) {
            next = base + target;
        } else if (dy > 0 && !inParcels && m_parcelGrid->isVisible() && !m_parcels.isEmpty()) {
            // Keeps the column when going down into the parcels, or takes the last parcel if the
            // row does not reach that far: from the fourth column with two parcels it is the
            // second.
            next = m_tables.size() + std::min<qsizetype>(local % columns, m_parcels.size() - 1);
        } else if (dy < 0 && inParcels) {
            // Integer division gives the start of the last table row: for 12 tables in 5 columns
            // 11 / 5 * 5 = 10. Up from the fourth parcel aims at 13 and is cut to 11, table 12.
            const qsizetype lastRow = (m_tables.size() - 1) / columns * columns;
            next = std::min<qsizetype>(lastRow + local % columns, m_tables.size() - 1);
        } else if (dy > 0 && target >= size && local / columns < (size - 1) / columns) {
            // With 12 tables, 5 columns and no parcels, Down from table 9 aims at index 13 and
            // lands on table 12. From the last row itself the test fails and the focus stays.
            next = base + size - 1;  // a last row shorter than the column
        }
    }
    all[next]->setFocus(Qt::TabFocusReason);
    if (QScrollArea* scroll = scrollArea()) scroll->ensureWidgetVisible(all[next], 0, 24);
}

void TablesScreen::jumpTo(int digit) {
    // Digits typed within a moment of each other make one number: 1 then 2 is table 12.
    if (!m_lastDigit.isValid() || m_lastDigit.elapsed() > digitPauseMs) m_digits.clear();
    // Restarted with each digit, so the pause is measured from the previous digit and not from the
    // first.
    m_lastDigit.restart();
    m_digits += QString::number(digit);
    int n = m_digits.toInt();
    if (n < 1 || n > m_tables.size()) {
        // A number beyond the floor starts over with the latest digit: with 12 tables, 1, 2, 3
        // typed quickly go to table 1, then 12, and then 3, as there is no 123.
        m_digits = QString::number(digit);
        n = digit;
    }
    // Still out of range for 0, or for 7 on a floor of five. The focus stays, but the digit is
    // remembered, so 0 and then 3 makes "03" and goes to table 3.
    if (n < 1 || n > m_tables.size()) return;
    TableTile* target = m_tables[n - 1];
    target->setFocus(Qt::TabFocusReason);
    if (QScrollArea* scroll = scrollArea()) scroll->ensureWidgetVisible(target, 0, 24);
}

// ---- the options sheet ----

TableOptions::TableOptions(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_count(new ZStepper), m_kotPrint(nullptr), m_newSale(nullptr) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::m);

    m_count->setObjectName(QStringLiteral("tableCount"));
    // The same limits showFloor() clamps to, so a count set here is drawn as it is.
    m_count->setRange(TablesScreen::minTables, TablesScreen::maxTables);
    m_count->setStep(1);
    m_count->setTooltips(QStringLiteral("One table less"), QStringLiteral("One table more"));
    auto* countRow = new ZListRow(QStringLiteral("How many tables"));
    countRow->setIcon(ZIcon("table_restaurant"), ZTone::brand);
    countRow->setTrailing(m_count);
    connect(m_count, &ZStepper::valueChanged, this, [this](double value) {
        // The stepper reports a double, and rounding keeps 11.999 from being cut to 11.
        const int n = int(std::lround(value));
        save([n](AppSettings& s) { s.tableCount = n; });
    });
    m_kotPrint = switchRow(QStringLiteral("Print KOT for the kitchen"),
                           QStringLiteral("On the bill printer. Off: the KOT shows on screen to read out"), ZIcon("kitchen"),
                           ZTone::warning, &AppSettings::kotPrint);
    m_kotPrint->setObjectName(QStringLiteral("kotPrint"));
    m_newSale = switchRow(QStringLiteral("New sale opens the tables"),
                          QStringLiteral("The centre button shows the tables; counter bills from there"),
                          ZIcon("table_restaurant"), ZTone::brand, &AppSettings::tablesOnNewSale);
    m_newSale->setObjectName(QStringLiteral("tablesOnNewSale"));
    column->addWidget(new ZListGroup({countRow, m_kotPrint, m_newSale}));

    connect(&m_container.read(settingsProvider), &SettingsController::changed, this, &TableOptions::showSettings);
    showSettings();
}

// The flag comes as a pointer to member, so one lambda serves both switches. It is captured by
// value because the lambda outlives this call.
ZToggleRow* TableOptions::switchRow(const QString& title, const QString& subtitle, ZIcon icon, ZTone tone,
                                    bool AppSettings::*setting) {
    auto* row = new ZToggleRow(title, subtitle);
    row->setIcon(icon, tone);
    connect(row, &ZToggleRow::toggled, this, [this, setting](bool on) { save([setting, on](AppSettings& s) { s.*setting = on; }); });
    return row;
}

// The change is applied to a copy of the settings handed to the callback, so it alters its own
// field and leaves the others as they are there.
void TableOptions::save(const std::function<void(AppSettings&)>& change) {
    saveSettings(this, m_container.read(settingsProvider), [change](const AppSettings& s) {
        AppSettings next = s;
        change(next);
        return next;
    });
}

// Runs after every settings change, so the controls show what the controller holds rather than
// what was last clicked.
void TableOptions::showSettings() {
    const AppSettings& s = m_container.read(settingsProvider).state();
    m_count->setValue(std::clamp(s.tableCount, TablesScreen::minTables, TablesScreen::maxTables));
    m_kotPrint->setValue(s.kotPrint);
    m_newSale->setValue(s.tablesOnNewSale);
}
