#include "sync/sync_sim.h"

#include "data/db/executor.h"
#include "data/journal/sync_marks.h"
#include "data/journal/sync_ops.h"
#include "data/product_images.h"
#include "data/repositories/archive_repository.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/purchase_repository.h"
#include "data/repositories/reset_repository.h"
#include "data/models/record_refused.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "data/repositories/sales_seed.h"
#include "expenses/expense_repository.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "standin/cloud_files.h"
#include "support/cloud_support.h"
#include "sync/shop_settings_adapter.h"
#include "sync/sync_replay_applier.h"
#include "sync/sync_snapshot.h"
#include "utils/iso_time.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <random>

namespace sync_sim {

namespace {

using Json = nlohmann::ordered_json;

// addDevice takes these in order by the device's index, so their number bounds how many devices a
// run can hold, late joiners included.
const QStringList kSimIds = {"a1a1a1a1a1a1", "b2b2b2b2b2b2", "c3c3c3c3c3c3", "d4d4d4d4d4d4", "e5e5e5e5e5e5",
                             "f6f6f6f6f6f6", "a7a7a7a7a7a7", "b8b8b8b8b8b8", "c9c9c9c9c9c9", "dadadadadada"};
// The wildcard lets a fault strike whichever cloud call comes up, while the second path narrows it
// to the folder listing.
const QString kCloudPath = QStringLiteral("/api/v1/device/cloud/*");
const QString kListPath = QStringLiteral("/api/v1/device/cloud/files");

// The operation types a device reads again in full after it starts or joins.
const QSet<QString>& replaySet() {
    // checkOperations lets only these types appear more than once in a device's applied list. A
    // type that devices start to read again must be added here, or a correct run fails with
    // "applied ... times".
    static const QSet<QString> set{"sup.put", "sup.del",   "purch.add", "purch.void", "supe.add", "supe.del",
                                   "ret.add", "ret.void",  "pret.add",  "pret.void",  "batch.put", "batch.del",
                                   "shop.reset", "exp.put", "loy.add",  "loy.del",    "shop.archive",
                                   "shop.archive.part"};
    return set;
}

// Local reference columns and the synchronised table each names.
const std::map<QString, QString>& simRefs() {
    // Local ids are handed out by each database, so the same sale may be row 4 on one device and
    // row 9 on another. A reference column missing from this map would be compared by its raw id
    // and show differences that are not there.
    static const std::map<QString, QString> refs{
        {"customer_id", "customers"}, {"sale_id", "sales"},           {"product_id", "products"},
        {"category_id", "categories"}, {"supplier_id", "suppliers"},  {"purchase_id", "purchases"},
        {"return_id", "returns"},     {"purchase_return_id", "purchase_returns"},
        {"exchange_sale_id", "sales"}, {"parent_id", "products"}};
    return refs;
}

// Lines have no uid: they are known by their document and their place on it.
const std::map<QString, QString>& simLineParents() {
    // shopRows looks up the column named here with simRefs().at, which throws when the key is
    // absent, so a parent column added here needs its entry in simRefs too.
    static const std::map<QString, QString> parents{{"sale_items", "sale_id"},
                                                    {"return_items", "return_id"},
                                                    {"purchase_items", "purchase_id"},
                                                    {"purchase_return_items", "purchase_return_id"}};
    return parents;
}

using TableRows = std::map<QString, QString>;  // row key -> the row as text
using ShopRows = std::map<QString, TableRows>;  // table -> rows

// Every synchronised row of a shop as text, local ids replaced by the uids they name.
ShopRows shopRows(Executor& ex) {
    // The uids of all tables are gathered before any row is turned into text, because a row may
    // refer to a table that comes later in the list. A table without a uid column is passed over
    // here.
    QHash<QString, QHash<qint64, QString>> uids;
    for (const QString& table : SyncSnapshot::tables())
        if (SyncSnapshot::columns(ex, table).contains(QStringLiteral("uid")))
            for (const Row& r : ex.query(QStringLiteral("SELECT id, uid FROM ") + table))
                uids[table].insert(r["id"].toInt(), r["uid"].toText());
    ShopRows out;
    for (const QString& table : SyncSnapshot::tables()) {
        const auto parent = simLineParents().find(table);
        QHash<QString, int> places;
        // The order by id matters for document lines: their place on the document is counted in
        // the order they are read, and that place becomes part of their key.
        for (const Row& r : ex.query(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table))) {
            QString text;
            QString key;
            for (const auto& [name, value] : r) {
                // The row's own id is local, and so is a product's "updated_at": a stock move
                // touches it without an operation of its own.
                if (name == QLatin1String("id") || (name == QLatin1String("updated_at") && table == QLatin1String("products")))
                    continue;
                QString v = value.isNull() ? QStringLiteral("null") : value.toText();
                // A customer_id of 17 whose customer has the uid "ab12" is written as "->ab12". If
                // no such row exists the text becomes "->?17", so a dangling reference stays
                // visible in the comparison instead of passing as null.
                if (const auto ref = simRefs().find(name); ref != simRefs().end() && !value.isNull())
                    v = QStringLiteral("->") + uids[ref->second].value(value.toInt(), QStringLiteral("?") + v);
                if (name == QLatin1String("uid")) key = v;
                text += name + QLatin1Char('=') + v + QLatin1Char(' ');
            }
            // The first line of a sale with the uid "ab12" gets the key "ab12#0", the second
            // "ab12#1". The count is kept for each owner, so lines of different documents may lie
            // mixed in the table.
            if (parent != simLineParents().end()) {
                const QString owner = uids[simRefs().at(parent->second)].value(r[parent->second].toInt());
                key = owner + QLatin1Char('#') + QString::number(places[owner]++);
            }
            out[table][key] = text;
        }
    }
    return out;
}

// The first difference between two shops' rows; "" when they agree.
QString firstDifference(const ShopRows& a, const ShopRows& b, const QString& nameA, const QString& nameB) {
    for (const QString& table : SyncSnapshot::tables()) {
        // A table that has no rows has no entry in the map, so an absent table is treated as an
        // empty one and the other side's rows are reported as missing.
        const TableRows& x = a.count(table) ? a.at(table) : TableRows();
        const TableRows& y = b.count(table) ? b.at(table) : TableRows();
        // This pass finds rows that are missing from the second shop or differ there. Rows that
        // only the second shop has cannot show up in it, which is why a pass the other way
        // follows.
        for (const auto& [key, row] : x) {
            const auto other = y.find(key);
            if (other == y.end()) return QStringLiteral("%1 %2: only on %3: %4").arg(table, key, nameA, row);
            if (other->second != row)
                return QStringLiteral("%1 %2:\n  %3: %4\n  %5: %6").arg(table, key, nameA, row, nameB, other->second);
        }
        for (const auto& [key, row] : y)
            if (!x.count(key)) return QStringLiteral("%1 %2: only on %3: %4").arg(table, key, nameB, row);
    }
    return {};
}

// Stock by product uid, the key that the ledger uses, so products without a uid are left out. A
// null stock counts as 0, and checkDevice reads it the same way; the two must stay alike or
// untracked products would fail the stock check.
QHash<QString, double> simStocks(Executor& ex) {
    QHash<QString, double> out;
    for (const Row& r : ex.query(QStringLiteral("SELECT uid, stock_qty FROM products WHERE uid IS NOT NULL")))
        out.insert(r["uid"].toText(), r["stock_qty"].isNull() ? 0.0 : r["stock_qty"].toReal());
    return out;
}

// Drops the file modified last from a listing's reply, as a listing that lags behind.
void dropNewestListed(standin::Reply& reply) {
    // The parse is told not to throw, so a body that is not JSON comes back as a value that is no
    // object, and the reply is left untouched.
    Json body = Json::parse(reply.body.constData(), reply.body.constData() + reply.body.size(), nullptr, false);
    if (!body.is_object() || !body.contains("data") || !body["data"].is_object()) return;
    Json& files = body["data"]["result"];
    if (!files.is_array() || files.empty()) return;
    std::size_t newest = 0;
    // The times are compared as text, which puts them in order of time as long as they share one
    // ISO form. Of two files with the same time the earlier in the list counts as the newest.
    for (std::size_t i = 1; i < files.size(); ++i)
        if (files[i].value("modifiedAt", std::string()) > files[newest].value("modifiedAt", std::string())) newest = i;
    files.erase(newest);
    reply.body = QByteArray::fromStdString(body.dump());
}

// One run of the shop: the devices, the clock they share, the ledger of expected stock and the
// trace. An object is good for a single call of run, since the ledger, the trace and the outcome
// are never cleared.
class Simulation {
public:
    explicit Simulation(const SimOptions& options)
        : m_options(options),
          m_rng(options.seed),
          m_time(std::make_shared<std::atomic<qint64>>(QDateTime(QDate(2024, 12, 1), QTime(9, 0)).toMSecsSinceEpoch())),
          m_shop(QStringList(), shopClock()) {
        // m_now is a copy of the shared clock, taken again whenever the clock is moved, so
        // documents dated by this class carry the same time as those dated by a device.
        m_now = shopClock()();
        // At least two devices are needed for anything to be compared, and two of the ten ids are
        // kept back for devices that join later. Asking for 1 device gives 2, asking for 20 gives
        // 8.
        const int n = std::clamp(options.devices, 2, int(kSimIds.size()) - 2);
        for (int i = 0; i < n; ++i) {
            Device& d = addDevice();
            d.cloud->startSync();
            // The first device keeps the series it starts with; the others get the letter that is
            // also their name, so device B numbers its bills in series B and two founding devices
            // do not hand out the same number.
            if (i > 0) d.cloud->setMeta(QStringLiteral("bill_series"), QString(QChar(u'A' + i)));
            // As a join would: the record holds the series, so no later device takes it.
            awaitFuture(d.cloud->engine->writeDevice());
            d.syncing = true;
        }
    }

    SimOutcome run() {
        // When the loop ends m_step is one past the last step, so after 200 steps the trace lines
        // of the settling runs are marked #201.
        for (m_step = 1; m_step <= m_options.steps; ++m_step) {
            // One clock for every device, as in one shop: a second a step.
            m_time->fetch_add(1000);
            m_now = shopClock()();
            step();
        }
        // The order from here on is fixed. The checks expect devices that have nothing left to
        // exchange, and the digest is taken after check because check can add lines to the trace.
        settle();
        // No sync run follows this rename, so it stays on the one device and check is handed a
        // shop whose settings do not agree.
        if (m_options.renameOneAfterSettling) settingsChange(*syncingDevices().back());
        check();
        m_outcome.digest = digest();
        for (const SyncOp& op : loggedOps()) m_kinds.insert(QStringLiteral("op: ") + op.t);
        // A QSet has no order that holds from one process to the next, so the list is sorted to
        // make the outcomes of two runs comparable.
        m_outcome.kinds = QStringList(m_kinds.begin(), m_kinds.end());
        m_outcome.kinds.sort();
        // Without the full trace the last 60 lines are kept: of 200 lines the first 140 are
        // dropped, and of 45 lines none, as the start is held at 0.
        const qsizetype kept = m_options.fullTrace ? m_trace.size() : 60;
        m_outcome.trace = m_trace.mid(std::max<qsizetype>(0, m_trace.size() - kept)).join(QLatin1Char('\n'));
        if (!m_outcome.failure.isEmpty()) {
            for (Device* d : syncingDevices()) {
                QStringList waiting;
                // On a failure the trace also tells which operations a device still holds back. A
                // stored value that is no JSON does not throw here, and the is_object test passes
                // over it.
                for (const Json& op : Json::parse(d->cloud->meta(QStringLiteral("sync_pending")).toStdString(), nullptr, false))
                    if (op.is_object()) waiting << QString::fromStdString(op.value("t", std::string()) + " " + op["p"].dump()).left(160);
                if (!waiting.isEmpty()) m_outcome.trace += QStringLiteral("\n%1 waits on: %2").arg(d->name, waiting.join(QStringLiteral("; ")));
            }
            m_outcome.trace += QStringLiteral("\n") + m_outcome.failure;
        }
        return m_outcome;
    }

private:
    // A device as the simulation sees it. The CloudDevice belongs to m_shop and is only pointed
    // to, so m_shop has to keep it at the same address for the whole run.
    struct Device {
        CloudDevice* cloud = nullptr;
        QString name;
        bool syncing = false;
        bool left = false;
        // Empty for a founding device and for one that joined when no snapshot was found;
        // checkOperations then expects it to have applied the logged operations of the other
        // devices itself.
        std::optional<Json> joinVector;  // the cursors of the snapshot it joined from
        QHash<QString, double> ownMoves;  // stock moved while apart, grafted in on joining
    };

    // The time every device's clock shows (the shop's, the stand-in's, the databases').
    Clock shopClock() const {
        // The lambda holds its own share of the time, so moving m_time moves every clock made here
        // at once, and a clock stays usable even if it outlives the simulation.
        return [time = m_time] { return localTimeFromMSecs(time->load()); };
    }

    Device& addDevice() {
        const int index = int(m_devices.size());
        const QString id = kSimIds.at(index);
        CloudDevice& cloud = m_shop.addDevice(id);
        // The device's own uids and sync id come from a generator seeded by the run's seed.
        std::seed_seq seeds{m_options.seed, quint32(index)};
        auto random = std::make_shared<std::mt19937>(seeds);
        cloud.useSources({shopClock(), [random] { return quint32((*random)()); }});
        cloud.replayForReal();
        // The letter is taken before the device is added, so the first becomes A, and it matches
        // the index used for the id and the random stream.
        m_devices.push_back(Device{&cloud, QString(QChar(u'A' + int(m_devices.size()))), false, false, {}, {}});
        return m_devices.back();
    }

    // A number from 0 to n - 1. For n of 1 or less the answer is 0 and nothing is drawn, so such a
    // call does not shift the choices that follow.
    int below(int n) { return n <= 1 ? 0 : int(m_rng() % quint32(n)); }
    bool chance(int percent) { return below(100) < percent; }
    // A whole amount with both ends included: money(-5, 10) is -5 plus a draw from 0 to 15.
    double money(int lo, int hi) { return lo + below(hi - lo + 1); }
    void note(const QString& line) { m_trace << QStringLiteral("#%1 %2").arg(m_step).arg(line); }

    // The pointers stay valid while devices are added, but the list does not follow later joins
    // and leaves, so callers ask for it afresh.
    std::vector<Device*> syncingDevices() {
        std::vector<Device*> out;
        for (Device& d : m_devices)
            if (d.syncing) out.push_back(&d);
        return out;
    }

    void step() {
        // The list is never empty: the constructor starts at least two devices, and leave refuses
        // to go below two.
        const std::vector<Device*> live = syncingDevices();
        Device& d = *live[below(int(live.size()))];
        // Of a hundred steps about 55 are local work, 30 plain syncs, 13 syncs with a fault and 2
        // rare events such as a reset or a join.
        const int roll = below(100);
        if (roll < 55) {
            localWork(d);
        } else if (roll < 85) {
            sync(d);
        } else if (roll < 98) {
            faultySync(d);
        } else {
            lifecycle(d);
        }
    }

    // --- sync runs ---

    bool sync(Device& d, const QString& how = QString()) {
        ++m_outcome.syncs;

        // A sync that throws is an expected event here, as injected faults may break it off. It is
        // written to the trace and reported as false, and the work it left undone is for a later
        // run to take up; only settle insists that the runs succeed.
        try {
            const SyncRunResult r = d.cloud->sync();
            m_outcome.ops += r.pushed;
            note(QStringLiteral("%1 sync%2: pushed %3 applied %4%5%6")
                     .arg(d.name, how)
                     .arg(r.pushed)
                     .arg(r.applied)
                     .arg(r.shopChanged ? QStringLiteral(" shop") : QString())
                     .arg(r.reset ? QStringLiteral(" reset") : QString()));
            // This only ever sets the flag. settle clears it before a round and reads it after, so
            // one device that moved something is enough to call for another round.
            m_moved = m_moved || r.pushed > 0 || r.applied > 0 || r.shopChanged;
            return true;
        } catch (const std::exception& e) {
            note(QStringLiteral("%1 sync%2 failed: %3").arg(d.name, how, QString::fromUtf8(e.what()).left(120)));
            return false;
        }
    }

    void faultySync(Device& d) {
        ++m_outcome.faults;
        standin::StandIn& server = m_shop.standIn.server();
        standin::Fault f;
        QString path = kCloudPath;
        QString what;
        switch (below(5)) {
        // The server keeps the upload but the device does not hear of it, so from the device's
        // side this looks the same as an upload that never arrived.
        case 0:
            f = standin::Fault::lostReply();
            f.method = "PUT";
            what = QStringLiteral("upload stored, reply cut");
            break;
        case 1:
            f = standin::Fault::lostReply();
            f.method = "GET";
            what = QStringLiteral("reply lost");
            break;
        case 2:
            // The path is narrowed to the listing because other downloads carry no list to
            // shorten. On the wide path the single use of the fault could be spent on one of them.
            f = standin::Fault::alter(dropNewestListed);
            f.method = "GET";
            path = kListPath;
            what = QStringLiteral("listing without its newest file");
            break;
        case 3:
            f = standin::Fault::twice();
            f.method = "PUT";
            what = QStringLiteral("upload delivered twice");
            break;
        default:
            f = standin::Fault::delay(5 + below(40));
            what = QStringLiteral("slow call");
            break;
        }
        f.times = 1;
        // The fault lets 0 to 3 matching calls through and then strikes once, so it may hit early
        // or late in the run. With a skip of 2 the third matching call is the one affected.
        f.skip = below(4);
        // The kind is noted before the number of the call is added to the text, so one sort of
        // fault counts as one kind wherever it strikes.
        m_kinds.insert(QStringLiteral("fault: ") + what);
        what += QStringLiteral(" (call %1)").arg(f.skip + 1);
        server.inject(path, f);
        sync(d, QStringLiteral(" [") + what + QLatin1Char(']'));
        // A run that makes fewer matching calls than the skip asks for never meets its fault.
        // Clearing it here keeps it from striking a later sync whose trace line would not mention
        // it.
        server.clearFaults();
    }

    // Every device syncs, round after round, until a round moves nothing.
    void settle() {
        // One device's upload is news for the others, and applying it may give them something to
        // upload in turn, so a single round is not enough. A failed sync counts as movement,
        // because it says nothing about what is still waiting. A quiet round ends the loop, and
        // twelve rounds without one are a failure in themselves.
        m_shop.standIn.server().clearFaults();
        for (int round = 0; round < 12; ++round) {
            m_moved = false;
            for (Device* d : syncingDevices())
                if (!sync(*d, QStringLiteral(" (settling)"))) m_moved = true;
            if (!m_moved) return;
        }
        fail(QStringLiteral("the devices still change after 12 rounds of sync"));
    }

    // --- local work ---

    template <class F>
    void local(Device& d, const QString& what, F&& fn) {
        // Work done before a device has joined goes to its own ledger, as the shop does not know
        // of it yet. joinLate adds it to the shop's ledger once the join has kept the data.
        QHash<QString, double>& ledger = d.syncing ? m_moves : d.ownMoves;
        m_current = &d;
        const QString detail = d.cloud->shop.sync([&](Executor& ex) -> QString {
            // The stock is read before and after the action and the difference is booked, so the
            // ledger records what the device's database really did and not what the action was
            // asked to do.
            const QHash<QString, double> before = simStocks(ex);
            QString out;
            try {
                out = fn(ex);
                // Reached only if the action did not throw, so the cancellations it announced
                // count for the shop only once they have happened. A refused one is dropped with
                // m_voiding below.
                m_voided += m_voiding;
            } catch (const UserError& e) {
                out = QStringLiteral("refused: ") + e.message();
                // A refused cancellation cancelled nothing.
                m_voidAgain.clear();
                m_cancelledAgain = false;
            }
            m_voiding.clear();
            const QHash<QString, double> after = simStocks(ex);
            QStringList moved;
            // A product made by the action has no stock before it, so an opening stock of 12 is
            // booked as a move of 12. A product whose row the action removed is not in the second
            // reading and books nothing.
            for (auto it = after.begin(); it != after.end(); ++it) {
                const double change = it.value() - before.value(it.key(), 0.0);
                if (change == 0) continue;
                ledger[it.key()] += change;
                moved << it.key().left(8) + QLatin1Char(' ') + QString::number(change);
            }
            // A bill that another device cancelled or edited meanwhile: its goods come
            // back once in the shop, whichever cancellation arrives first.
            for (const auto& [product, sd] : m_voidAgain) ledger[product] += sd;
            m_voidAgain.clear();
            // Likewise a document cancelled here after another device cancelled it: its
            // cancellation moves the shop's stock once.
            if (m_cancelledAgain)
                for (auto it = after.begin(); it != after.end(); ++it)
                    ledger[it.key()] -= it.value() - before.value(it.key(), 0.0);
            m_cancelledAgain = false;
            // The moves come out of a hash in no fixed order, and this text goes into the trace
            // and so into the digest.
            moved.sort();
            if (!moved.isEmpty()) out += QStringLiteral(" [stock ") + moved.join(QStringLiteral(", ")) + QLatin1Char(']');
            return out;
        });
        note(QStringLiteral("%1 %2 %3").arg(d.name, what, detail));
        m_kinds.insert(detail.startsWith(QLatin1String("refused")) ? what + QStringLiteral(" refused") : what);
    }

    // Picks one of the rows at random, or nothing when there are none. In that case no number is
    // drawn from the generator.
    std::optional<Row> pickRow(Executor& ex, const QString& sql) {
        const QList<Row> rows = ex.query(sql);
        if (rows.isEmpty()) return std::nullopt;
        return rows[below(int(rows.size()))];
    }

    static QString uidIn(Executor& ex, const char* table, qint64 id) {
        return ex.scalar(QStringLiteral("SELECT uid FROM %1 WHERE id = ?").arg(QLatin1String(table)), {id}).toText();
    }

    QList<SaleItem> billLines(Executor& ex) {
        QList<SaleItem> lines;
        const int n = 1 + below(3);
        for (int i = 0; i < n; ++i) {
            // The pick is made anew for every line, so one bill can carry the same product twice.
            // A loose item names no product, and its price is drawn instead of read from the shop.
            const std::optional<Row> p = pickRow(
                ex, QStringLiteral("SELECT id, name, price FROM products WHERE is_active = 1 AND parent_id IS NULL"));
            if (!p || chance(10))
                lines << SalesSeed::billLine(std::nullopt, QStringLiteral("Loose item"), money(5, 90), 1 + below(2));
            else
                lines << SalesSeed::billLine((*p)["id"].toInt(), (*p)["name"].toText(), (*p)["price"].toReal(),
                                             1 + below(3));
        }
        return lines;
    }

    // A bill as the checkout saves it: cash, UPI, khata or part-paid.
    Sale billOf(Executor& ex, QList<SaleItem> lines, std::optional<qint64> customer) {
        // Expects lines that are already priced, and adds up the totals from them. The bill is
        // only a draft; saving it, giving it a number and moving the stock are left to the
        // caller's repository call.
        Sale s;
        s.createdAt = m_now;
        if (customer) {
            const Row c = *ex.queryFirst(QStringLiteral("SELECT name, phone FROM customers WHERE id = ?"), {*customer});
            s.customerId = customer;
            s.customerName = c["name"].toText();
            s.customerPhone = c["phone"].toText();
        }
        for (const SaleItem& l : lines) s.subtotal += l.lineTotal;
        s.total = s.subtotal;
        s.items = std::move(lines);
        s.itemsCount = s.items.size();
        // Mode 0 is cash, 1 is UPI, 2 is wholly on khata and 3 is half paid. The last two leave a
        // debt and so need a customer. A total of 105 in mode 3 is paid with 52 and leaves 53 on
        // the khata.
        const int mode = customer ? below(4) : below(2);
        s.paidAmount = mode == 2 ? 0.0 : mode == 3 ? std::floor(s.total / 2) : s.total;
        s.paymentMethod = mode == 1 ? PaymentMethod::upi : mode >= 2 ? PaymentMethod::credit : PaymentMethod::cash;
        (mode == 1 ? s.upiAmount : s.cashAmount) = s.paidAmount;
        return s;
    }

    std::optional<qint64> anyCustomer(Executor& ex) {
        const std::optional<Row> c = pickRow(ex, QStringLiteral("SELECT id FROM customers WHERE name <> '\u2026' AND deleted = 0"));
        return c ? std::optional<qint64>((*c)["id"].toInt()) : std::nullopt;
    }

    QString saveProduct(Executor& ex) {
        Product p;
        // One counter serves products, customers, suppliers, categories and shop names on all
        // devices, so a number appears only once in a run and a name in the trace points to one
        // action.
        p.name = QStringLiteral("Item %1").arg(++m_names);
        p.price = money(10, 200);
        p.trackStock = chance(80);
        if (p.trackStock) p.stockQty = below(40);
        p.createdAt = p.updatedAt = m_now;
        const qint64 id = ProductRepository::save(ex, p, ProductImages(QString()));
        return p.name + QLatin1Char(' ') + uidIn(ex, "products", id).left(8);
    }

    QString saveCustomer(Executor& ex) {
        Customer c;
        c.name = QStringLiteral("Customer %1").arg(++m_names);
        // Uses the counter that the name has just raised: Customer 7 gets the phone number
        // 9847010007, which no other customer of the run has.
        c.phone = QStringLiteral("98470%1").arg(10000 + m_names);
        c.createdAt = m_now;
        const qint64 id = CustomerRepository::save(ex, c);
        return c.name + QLatin1Char(' ') + uidIn(ex, "customers", id).left(8);
    }

    QString saveBill(Executor& ex) {
        const std::optional<qint64> customer = chance(50) ? anyCustomer(ex) : std::nullopt;
        const Sale bill = SalesRepository::create(ex, billOf(ex, billLines(ex), customer), SalesSeed::kPrefix);
        return QStringLiteral("%1 total %2 paid %3").arg(bill.billNo).arg(bill.total).arg(bill.paidAmount);
    }

    // Notes a bill about to be cancelled (or replaced) here; when another device has
    // already cancelled it, its lines' stock is taken back out of the moves after the
    // action: the bill's goods come back once in the shop.
    void cancelling(Executor& ex, qint64 billId) {
        const QString uid = uidIn(ex, "sales", billId);
        m_voiding.insert(uid);
        // A bill this device has cancelled or replaced itself is no longer picked by liveBill. One
        // that is found among the cancelled was therefore cancelled on another device, and word of
        // it has not arrived here.
        if (!m_voided.contains(uid)) return;
        // For a line with a stock_delta of -3 the cancellation puts 3 back on this device and
        // local books +3. The -3 noted here then cancels that out, leaving only the +3 that the
        // first cancellation booked.
        for (const Row& r : ex.query(QStringLiteral("SELECT p.uid, i.stock_delta FROM sale_items i JOIN products p ON "
                                                    "p.id = i.product_id WHERE i.sale_id = ? AND i.stock_delta IS NOT NULL"),
                                     {billId}))
            m_voidAgain.push_back({r["uid"].toText(), r["stock_delta"].toReal()});
    }

    // Notes a return or purchase about to be cancelled here: when another device has
    // already cancelled it, this cancellation's stock moves are a second copy.
    void cancellingDocument(Executor& ex, const char* table, qint64 id) {
        const QString uid = uidIn(ex, table, id);
        // Here the whole stock change of the action is a repeat, so a flag is enough. cancelling
        // cannot do the same, since replacing a bill also sells the new version's goods and those
        // moves must stay in the ledger.
        m_cancelledAgain = m_voided.contains(uid);
        m_voiding.insert(uid);
    }

    // A live bill of this shop: not cancelled and not an earlier version.
    std::optional<Row> liveBill(Executor& ex, const QString& also = QString()) {
        return pickRow(ex, QStringLiteral("SELECT id, bill_no, customer_id, total, paid_amount FROM sales WHERE status "
                                          "<> 'void' AND replaced_by IS NULL ") +
                               also);
    }

    void localWork(Device& d) {
        // A device that has not joined draws below 40 and so only makes new products, customers
        // and bills. Edits, cancellations and settings changes are left to devices that are part
        // of the shop.
        const int roll = below(d.syncing ? 100 : 40);
        if (roll < 10) return local(d, QStringLiteral("new product"), [&](Executor& ex) { return saveProduct(ex); });
        if (roll < 16) return local(d, QStringLiteral("new customer"), [&](Executor& ex) { return saveCustomer(ex); });
        if (roll < 40) return local(d, QStringLiteral("bill"), [&](Executor& ex) { return saveBill(ex); });
        // The limits below are read from the top down, each taking what the ones before left over.
        // The single rolls 45 and 94 are tested ahead of the range that would otherwise swallow
        // them, so their place in the order matters.
        if (roll == 45) return categoryWork(d);
        if (roll < 46)
            return local(d, QStringLiteral("product edit"), [&](Executor& ex) {
                const std::optional<Row> r =
                    pickRow(ex, QStringLiteral("SELECT id FROM products WHERE is_active = 1 AND name <> '\u2026'"));
                if (!r) return QStringLiteral("none");
                Product p = *ProductRepository::byId(ex, (*r)["id"].toInt());
                // The stock as it stood before the edit is handed to save along with the new
                // figure, so save knows both, for example 12 shown and 15 wanted.
                const std::optional<double> shown = p.stockQty;
                p.price = money(10, 200);
                if (chance(30)) p.name += QStringLiteral(" new");
                if (p.trackStock && chance(50)) p.stockQty = shown.value_or(0) + money(-5, 10);
                p.updatedAt = m_now;
                ProductRepository::save(ex, p, ProductImages(QString()), shown);
                return p.name;
            });
        if (roll < 52)
            return local(d, QStringLiteral("stock"), [&](Executor& ex) {
                const std::optional<Row> r =
                    pickRow(ex, QStringLiteral("SELECT id, name FROM products WHERE is_active = 1 AND track_stock = 1"));
                if (!r) return QStringLiteral("none");
                // The amount may also be 0 or take the stock down. The ledger does not rely on it,
                // as local books the change it finds in the stock.
                const double qty = money(-6, 12);
                ProductRepository::adjustStock(ex, (*r)["id"].toInt(), qty);
                return (*r)["name"].toText() + QStringLiteral(" by ") + QString::number(qty);
            });
        if (roll < 55)
            return local(d, QStringLiteral("product delete"), [&](Executor& ex) {
                const std::optional<Row> r = pickRow(ex, QStringLiteral("SELECT id, name FROM products WHERE is_active = 1"));
                if (!r) return QStringLiteral("none");
                ProductRepository::deleteOne(ex, (*r)["id"].toInt());
                return (*r)["name"].toText();
            });
        if (roll < 60)
            return local(d, QStringLiteral("customer edit"), [&](Executor& ex) {
                const std::optional<qint64> id = anyCustomer(ex);
                if (!id) return QStringLiteral("none");
                Customer c = *CustomerRepository::byId(ex, *id);
                c.name = QStringLiteral("Customer %1").arg(++m_names);
                if (chance(30)) c.address = QStringLiteral("Market Road %1").arg(below(50));
                CustomerRepository::save(ex, c);
                return c.name;
            });
        if (roll < 62)
            return local(d, QStringLiteral("customer delete"), [&](Executor& ex) {
                const std::optional<qint64> id = anyCustomer(ex);
                if (!id) return QStringLiteral("none");
                const QString uid = uidIn(ex, "customers", *id);
                CustomerRepository::deleteOne(ex, *id);
                return uid.left(8);
            });
        if (roll < 67)
            return local(d, QStringLiteral("bill edit"), [&](Executor& ex) {
                const std::optional<Row> r = liveBill(ex, QStringLiteral("AND exchange_ref IS NULL"));
                if (!r) return QStringLiteral("none");
                const Sale old = *SalesRepository::byId(ex, (*r)["id"].toInt());
                // Called ahead of replace, so the old bill's lines are read as they stand before
                // the edit touches them. The new version keeps the old number and customer.
                cancelling(ex, *old.id);
                Sale draft = billOf(ex, billLines(ex), old.customerId);
                draft.billNo = old.billNo;
                const Sale now = SalesRepository::replace(ex, *old.id, draft, SalesSeed::kPrefix);
                return QStringLiteral("%1 total %2").arg(now.billNo).arg(now.total);
            });
        if (roll < 71)
            return local(d, QStringLiteral("bill cancel"), [&](Executor& ex) {
                const std::optional<Row> r = liveBill(ex);
                if (!r) return QStringLiteral("none");
                // A bill of an exchange goes with its return.
                if (const auto ret = ReturnRepository::exchangeReturnIdIn(ex, (*r)["id"].toInt()))
                    cancellingDocument(ex, "returns", *ret);
                else
                    cancelling(ex, (*r)["id"].toInt());
                SalesRepository::voidSale(ex, (*r)["id"].toInt());
                return (*r)["bill_no"].toText();
            });
        if (roll < 76)
            return local(d, QStringLiteral("collect"), [&](Executor& ex) {
                const std::optional<Row> r =
                    liveBill(ex, QStringLiteral("AND customer_id IS NOT NULL AND total - paid_amount > 1"));
                if (!r) return QStringLiteral("none");
                // What the bill still asks after its customer's khata, never more.
                const double due = SalesRepository::byId(ex, (*r)["id"].toInt())->remainingDue();
                if (due < 1) return QStringLiteral("none");
                // Half the debt is rounded down but never below 1: a debt of 101 gives 50, while
                // one of 1.5 would give 0 and is raised to 1. Debts under 1 have been turned away
                // above, so the amount stays within what is owed.
                const double amount = chance(50) ? due : std::max(1.0, std::floor(due / 2));
                SalesRepository::collectPayment(ex, (*r)["id"].toInt(), amount);
                return QStringLiteral("%1 %2").arg((*r)["bill_no"].toText()).arg(amount);
            });
        if (roll < 82) return local(d, QStringLiteral("return"), [&](Executor& ex) { return saleReturn(ex); });
        if (roll < 84)
            return local(d, QStringLiteral("return cancel"), [&](Executor& ex) {
                const std::optional<Row> r =
                    pickRow(ex, QStringLiteral("SELECT id, return_no FROM returns WHERE status <> 'void'"));
                if (!r) return QStringLiteral("none");
                cancellingDocument(ex, "returns", (*r)["id"].toInt());
                ReturnRepository::voidIn(ex, (*r)["id"].toInt());
                return (*r)["return_no"].toText();
            });
        if (roll < 89) return local(d, QStringLiteral("purchase"), [&](Executor& ex) { return purchase(ex); });
        if (roll < 91)
            return local(d, QStringLiteral("purchase cancel"), [&](Executor& ex) {
                const std::optional<Row> r = pickRow(ex, QStringLiteral("SELECT id FROM purchases WHERE status <> 'void'"));
                if (!r) return QStringLiteral("none");
                cancellingDocument(ex, "purchases", (*r)["id"].toInt());
                PurchaseRepository::voidPurchase(ex, (*r)["id"].toInt());
                return uidIn(ex, "purchases", (*r)["id"].toInt()).left(8);
            });
        if (roll < 93) return local(d, QStringLiteral("purchase return"), [&](Executor& ex) { return purchaseReturn(ex); });
        if (roll == 94) return supplierWork(d);
        if (roll < 95)
            return local(d, QStringLiteral("supplier paid"), [&](Executor& ex) {
                const std::optional<Row> r = pickRow(ex, QStringLiteral("SELECT id, name FROM suppliers WHERE deleted = 0"));
                if (!r) return QStringLiteral("none");
                PurchaseRepository::pay(ex, (*r)["id"].toInt(), std::nullopt, money(10, 300));
                return (*r)["name"].toText();
            });
        if (roll < 97)
            return local(d, QStringLiteral("khata"), [&](Executor& ex) {
                const std::optional<qint64> id = anyCustomer(ex);
                if (!id) return QStringLiteral("none");
                const double amount = money(10, 200);
                if (chance(50))
                    CustomerRepository::addCredit(ex, *id, QStringLiteral("Old due"), amount);
                else
                    CustomerRepository::addPayment(ex, *id, std::nullopt, amount);
                return QString::number(amount);
            });
        if (roll < 99)
            return local(d, QStringLiteral("expense"), [&](Executor& ex) {
                const std::optional<Row> r =
                    chance(30) ? pickRow(ex, QStringLiteral("SELECT id FROM expenses WHERE status = 'active'")) : std::nullopt;
                if (r) {
                    // cancel wants the whole expense and the pick gives only its id, so the list
                    // is searched for it. The range runs from the year 2000 to a year past the
                    // simulated date, which takes in all expenses dated by this run.
                    Expense e = ExpenseRepository::list(ex, QDateTime(QDate(2000, 1, 1), QTime()), m_now.addYears(1))
                                    .value(0);
                    for (const Expense& x :
                         ExpenseRepository::list(ex, QDateTime(QDate(2000, 1, 1), QTime()), m_now.addYears(1)))
                        if (x.id == (*r)["id"].toInt()) e = x;
                    ExpenseRepository::cancel(ex, e);
                    return QStringLiteral("cancelled");
                }
                Expense e;
                e.spentOn = m_now;
                e.createdAt = m_now;
                e.category = chance(50) ? QStringLiteral("Rent") : QStringLiteral("Tea");
                e.amount = money(20, 900);
                ExpenseRepository::save(ex, e);
                return e.category + QLatin1Char(' ') + QString::number(e.amount);
            });
        settingsChange(d);
    }

    // A supplier renamed or deleted.
    void supplierWork(Device& d) {
        // Drawn before local is called, because the name of the action is needed there for the
        // trace and the kinds.
        const bool remove = chance(50);
        local(d, remove ? QStringLiteral("supplier delete") : QStringLiteral("supplier edit"), [&](Executor& ex) {
            const std::optional<Row> r = pickRow(ex, QStringLiteral("SELECT id, uid FROM suppliers WHERE deleted = 0"));
            if (!r) return QStringLiteral("none");
            if (remove) {
                PurchaseRepository::deleteSupplier(ex, (*r)["id"].toInt());
                return (*r)["uid"].toText().left(8);
            }
            Supplier p = *PurchaseRepository::supplier(ex, (*r)["id"].toInt());
            p.name = QStringLiteral("Supplier %1").arg(++m_names);
            PurchaseRepository::saveSupplier(ex, p);
            return p.name;
        });
    }

    // A category made, renamed, deleted or given to a product.
    void categoryWork(Device& d) {
        const int what = below(4);
        static const char* const kinds[] = {"new category", "category edit", "category delete", "product category"};
        local(d, QString::fromLatin1(kinds[what]), [&](Executor& ex) {
            const std::optional<Row> c =
                pickRow(ex, QStringLiteral("SELECT id, uid FROM categories WHERE deleted = 0 AND name <> '\u2026'"));
            // With no category to rename or delete, a new one is made instead. Giving a product
            // its category goes on without one and then clears the product's category.
            if (what == 0 || (!c && what != 3)) {
                Category fresh;
                fresh.name = QStringLiteral("Category %1").arg(++m_names);
                ProductRepository::saveCategory(ex, fresh);
                return fresh.name;
            }
            if (what == 1) {
                Category cat = Category::fromMap(*ex.queryFirst(QStringLiteral("SELECT * FROM categories WHERE id = ?"),
                                                                {(*c)["id"].toInt()}));
                cat.name = QStringLiteral("Category %1").arg(++m_names);
                ProductRepository::saveCategory(ex, cat);
                return cat.name;
            }
            if (what == 2) {
                ProductRepository::deleteCategory(ex, (*c)["id"].toInt());
                return (*c)["uid"].toText().left(8);
            }
            const std::optional<Row> p = pickRow(ex, QStringLiteral("SELECT id, name FROM products WHERE is_active = 1"));
            if (!p) return QStringLiteral("none");
            ProductRepository::setCategory(ex, {(*p)["id"].toInt()}, c ? std::optional((*c)["id"].toInt()) : std::nullopt);
            return (*p)["name"].toText();
        });
    }

    QString saleReturn(Executor& ex) {
        const std::optional<Row> r = liveBill(ex);
        if (!r) return QStringLiteral("none");
        const Sale bill = *SalesRepository::byId(ex, (*r)["id"].toInt());
        QList<SaleReturnItem> back;
        double total = 0;
        for (const ReturnableLine& l : ReturnRepository::returnable(ex, bill))
            if (l.left() > 0 && chance(60)) {
                // At most one piece of a line goes back at a time, so a line with 3 left can be
                // returned again by a later step or by another device.
                SaleReturnItem it = l.backLine(std::min(l.left(), 1.0));
                it.stockDelta = chance(70) ? 1 : 0;
                total += it.lineTotal;
                back << it;
            }
        if (back.isEmpty()) return QStringLiteral("nothing left on ") + bill.billNo;
        SaleReturn draft = SalesSeed::returnDraft(bill.id, back, RefundMethod::cash, bill.customerId);
        draft.createdAt = m_now;
        if (chance(35)) {
            draft.total = total;
            Sale fresh = billOf(ex, billLines(ex), std::nullopt);
            fresh.paidAmount = fresh.total;
            fresh.paymentMethod = PaymentMethod::cash;
            // The returned goods pay for part of the new bill: with 90 returned against a bill of
            // 150 the cash is 60, and against a bill of 80 it is 0. billOf may have drawn UPI, so
            // the method and both amounts are set again here.
            fresh.cashAmount = std::max(0.0, fresh.total - total);
            fresh.upiAmount = 0;
            const auto [ret, newBill] = ReturnRepository::createExchange(ex, draft, fresh, SalesSeed::plainSettings());
            return QStringLiteral("exchange %1 of %2 for %3").arg(ret.returnNo, bill.billNo, newBill.billNo);
        }
        // A refund to the khata needs a customer to credit, so a bill without one is refunded in
        // cash.
        if (bill.customerId && chance(40)) draft.refundMethod = RefundMethod::khata;
        const SaleReturn ret = ReturnRepository::create(ex, draft, SalesSeed::plainSettings());
        return QStringLiteral("%1 of %2 total %3").arg(ret.returnNo, bill.billNo).arg(ret.total);
    }

    QString purchase(Executor& ex) {
        // A new supplier is made in about 30 of 100 cases, and also when none is left. It is saved
        // before the lines are chosen, so it stays in the shop even if there turns out to be no
        // product to buy.
        std::optional<Row> s = chance(70) ? pickRow(ex, QStringLiteral("SELECT id FROM suppliers WHERE deleted = 0")) : std::nullopt;
        qint64 supplier = 0;
        if (s) {
            supplier = (*s)["id"].toInt();
        } else {
            Supplier fresh;
            fresh.name = QStringLiteral("Supplier %1").arg(++m_names);
            fresh.createdAt = m_now;
            supplier = PurchaseRepository::saveSupplier(ex, fresh);
        }
        QList<PurchaseItem> lines;
        for (int i = 0, n = 1 + below(3); i < n; ++i) {
            const std::optional<Row> p =
                pickRow(ex, QStringLiteral("SELECT id, name FROM products WHERE is_active = 1 AND parent_id IS NULL"));
            if (!p) break;
            PurchaseItem it;
            it.productId = (*p)["id"].toInt();
            it.name = (*p)["name"].toText();
            it.qty = 1 + below(20);
            it.cost = money(5, 150);
            lines << it;
        }
        if (lines.isEmpty()) return QStringLiteral("no products");
        Purchase draft;
        draft.supplierId = supplier;
        draft.billNo = QStringLiteral("S-%1").arg(++m_names);
        draft.billDate = draft.createdAt = m_now;
        for (const PurchaseItem& l : lines) draft.total += l.lineTotal();
        // The bill is paid in full or for a third, rounded down: a total of 100 is paid with 33,
        // which leaves 67 owed to the supplier.
        draft.paid = chance(50) ? draft.total : std::floor(draft.total / 3);
        draft.items = lines;
        const Purchase saved = PurchaseRepository::create(ex, draft, chance(30));
        return QStringLiteral("%1 total %2").arg(uidIn(ex, "purchases", *saved.id).left(8)).arg(saved.total);
    }

    QString purchaseReturn(Executor& ex) {
        const std::optional<Row> r = pickRow(ex, QStringLiteral("SELECT id FROM purchases WHERE status <> 'void'"));
        if (!r) return QStringLiteral("none");
        const Purchase bought = *PurchaseRepository::byId(ex, (*r)["id"].toInt());
        QList<PurchaseReturnItem> back;
        for (const ReturnablePurchaseLine& l : ReturnRepository::returnablePurchase(ex, bought))
            if (l.left() > 0 && chance(60)) {
                PurchaseReturnItem it;
                it.purchaseLine = l.line;
                // Between 1 and 3 pieces are asked for, cut down to what the line has left, so the
                // draft never returns more than was bought.
                it.qty = std::min(l.left(), double(1 + below(3)));
                back << it;
            }
        if (back.isEmpty()) return QStringLiteral("nothing left");
        PurchaseReturn draft;
        draft.purchaseId = bought.id;
        draft.createdAt = m_now;
        draft.settle = chance(50) ? QStringLiteral("account") : QStringLiteral("cash");
        draft.items = back;
        const PurchaseReturn saved = ReturnRepository::createPurchaseReturn(ex, draft);
        return saved.returnNo;
    }

    void settingsChange(Device& d) {
        const QString name = QStringLiteral("Shop %1").arg(++m_names);
        // The change is applied to the profile as it is now, so its other fields are kept. Waiting
        // for the future makes the step end with the name updated; otherwise the next sync could
        // run before or after the change.
        awaitFuture(d.cloud->shop.container().read(settingsProvider).updateProfile([name](BusinessProfile p) {
            p.businessName = name;
            return p;
        }));
        note(QStringLiteral("%1 shop name %2").arg(d.name, name));
    }

    // --- rare: reset, archive, a device joining late or leaving ---

    void lifecycle(Device& d) {
        // Of a hundred such steps about 20 are resets, 20 archives, 30 joins and 30 leaves. A join
        // brings in a new device, so the one that was picked plays no part in it.
        const int roll = below(100);
        if (roll < 20) {
            const ResetScope scope = chance(50) ? ResetScope::sales : ResetScope::all;
            // This enters the database of every syncing device through its own shop.sync call, so
            // it stands ahead of local and not inside the action, and it has to come before the
            // reset takes the bills away.
            noteLostVersions();
            return local(d, QStringLiteral("reset"), [&](Executor& ex) {
                ShopReset::run(ex, scope, nullptr, m_now);
                return scope == ResetScope::all ? QStringLiteral("all") : QStringLiteral("sales");
            });
        }
        if (roll < 40) {
            if (m_options.yearsPass && !m_yearsPassed) {
                m_yearsPassed = true;
                // The jump goes to the second day of the financial year two years on. If the
                // current one began on 1 April 2024, the clock is set to 2 April 2026 at 9:00.
                // That is always ahead of the present, so time does not run backwards, and it
                // happens at most once in a run.
                const QDateTime later(ShopArchive::fyStart(m_now).date().addYears(2).addDays(1), QTime(9, 0));
                m_time->store(later.toMSecsSinceEpoch());
                m_now = shopClock()();
                note(QStringLiteral("two years pass"));
                m_kinds.insert(QStringLiteral("two years pass"));
            }
            return local(d, QStringLiteral("archive"), [&](Executor& ex) {
                const QList<QDateTime> choices = ShopArchive::choices(ex, m_now);
                if (choices.isEmpty()) return QStringLiteral("nothing to archive");
                ShopArchive::run(ex, choices.first());
                return ShopArchive::cutoffText(choices.first());
            });
        }
        if (roll < 70) return joinLate();
        leave(d);
    }

    void joinLate() {
        // The number of devices never shrinks, so those that left or failed to join count too. A
        // run that starts with three takes in at most two more.
        if (m_devices.size() >= std::size_t(m_options.devices + 2)) return;
        Device& d = addDevice();
        const bool keepLocal = chance(70);
        // The new device is not syncing yet, so these 2 to 7 pieces of work are of the kinds open
        // to a device apart, and their stock goes to its own ledger.
        if (keepLocal)
            for (int i = 0, n = 2 + below(6); i < n; ++i) localWork(d);
        // The newest snapshot is the one the join takes.
        std::optional<Json> vector;
        QString newest;
        // The folder is read before the join, since the join may itself write to it. The vector of
        // the snapshot tells up to which operation of each device the snapshot already holds the
        // effects.
        for (const Json& f : standin::cloudFiles(m_shop.standIn.server(), kStandInShop)) {
            const QString name = QString::fromStdString(f.value("name", std::string()));
            const QString at = QString::fromStdString(f.value("modifiedAt", std::string()));
            // ISO times in one form sort as text, so this keeps the latest snapshot seen so far.
            // Files that are not snapshots have no snapshot device and are passed over.
            if (!SyncEngine::snapDevice(name) || at <= newest) continue;
            newest = at;
            const Json doc = SyncEngine::decode(m_shop.storedBytes(name), SyncEngine::maxSnapshotBytes);
            vector = doc.value("vector", Json::object());
        }
        try {
            awaitFuture(d.cloud->engine->join(QStringLiteral("Counter ") + d.name, keepLocal));
        } catch (const std::exception& e) {
            note(QStringLiteral("%1 join failed: %2").arg(d.name, QString::fromUtf8(e.what()).left(160)));
            m_kinds.insert(QStringLiteral("join failed"));
            // An error does not settle whether the device is in the shop; the stored setting does.
            // If sync was not switched on, the device stays out and its own moves are never added.
            // If it was, the device is treated as joined and later syncs carry on from there.
            if (d.cloud->meta(QStringLiteral("sync_enabled")) != QLatin1String("1")) {
                d.left = true;
                return;
            }
        }
        d.syncing = true;
        d.joinVector = vector;
        // The device's products and bills are now the shop's as well. An opening stock of 20 with
        // 3 of them sold comes over as 17, which is what the other devices must show after
        // syncing.
        if (keepLocal)
            for (auto it = d.ownMoves.begin(); it != d.ownMoves.end(); ++it) m_moves[it.key()] += it.value();
        m_kinds.insert(keepLocal ? QStringLiteral("join with own data") : QStringLiteral("join"));
        note(QStringLiteral("%1 joined as %2%3 (series %4)")
                 .arg(d.name, d.cloud->meta(QStringLiteral("sync_device")),
                      keepLocal ? QStringLiteral(" with its own data") : QString(),
                      d.cloud->meta(QStringLiteral("bill_series"))));
    }

    void leave(Device& d) {
        if (syncingDevices().size() <= 2) return;
        // The last sync uploads what the device has not sent yet. Its stock moves are already in
        // the ledger, so leaving with unsent work would make the remaining devices fall short of
        // it; after a failed sync the device therefore stays.
        if (!sync(d, QStringLiteral(" before leaving"))) return;
        awaitFuture(d.cloud->engine->leave());
        d.syncing = false;
        d.left = true;
        note(d.name + QStringLiteral(" left"));
        m_kinds.insert(QStringLiteral("leave"));
    }

    // --- the checks ---

    void fail(const QString& what) {
        // Only the first failure is kept, as the ones after it are often its consequences.
        if (m_outcome.failure.isEmpty()) m_outcome.failure = what;
    }

    void check() {
        const std::vector<Device*> live = syncingDevices();
        std::vector<ShopRows> rows;
        // The rows are taken once for each device and all are compared with the first. Two devices
        // that both equal the first also equal each other, so no further pairs are needed.
        for (Device* d : live) rows.push_back(d->cloud->shop.sync([](Executor& ex) { return shopRows(ex); }));
        for (std::size_t i = 1; i < live.size(); ++i) {
            const QString diff = firstDifference(rows[0], rows[i], live[0]->name, live[i]->name);
            if (!diff.isEmpty()) return fail(QStringLiteral("the devices differ: ") + diff);
        }
        // The synced shop settings agree as well.
        std::vector<Json> shops;
        for (Device* d : live) shops.push_back(awaitFuture(d->cloud->shopSettings->read()));
        for (std::size_t i = 1; i < live.size(); ++i) {
            if (shops[i] == shops[0]) continue;
            for (const auto& [key, value] : shops[0].items())
                if (!shops[i].contains(key) || shops[i][key] != value)
                    return fail(QStringLiteral("the shop settings differ: %1\n  %2: %3\n  %4: %5")
                                    .arg(QString::fromStdString(key), live[0]->name, QString::fromStdString(value.dump()),
                                         live[i]->name,
                                         QString::fromStdString(shops[i].contains(key) ? shops[i][key].dump() : "none")));
            return fail(QStringLiteral("the shop settings differ: %1 has keys %2 has not").arg(live[i]->name, live[0]->name));
        }
        // Must come before checkDevice, which measures the stock against the ledger corrected
        // here.
        restoreLostVersions();
        for (Device* d : live) checkDevice(*d);
        checkOperations(live);
    }

    // A version of a bill that lost to another device's edit of the same bill is cancelled
    // by the replay, not by any device's own work: its goods are back in the shop. Noted
    // from every device before a reset removes bills, and at the end; a version that lost
    // only after a reset removed it is known by its mark alone, its lines by its "sale.add".
    void noteLostVersions() {
        QSet<QString> cancelled;
        QHash<QString, Json> added;  // bill uid -> its "sale.add" payload
        const auto seen = [&](const QString& type, const Json& p) {
            const QString uid = QString::fromStdString(p.value("u", std::string()));
            if (type == QLatin1String("sale.void")) cancelled.insert(uid);
            if (type == QLatin1String("sale.add")) added.insert(uid, p);
        };
        // Both sources are needed: the logs hold what was uploaded, the sync_ops tables what still
        // waits on a device when this is called ahead of a reset. Seeing an operation twice does
        // no harm, as the results are kept by bill uid.
        for (const SyncOp& op : loggedOps()) seen(op.t, op.p);
        for (Device* d : syncingDevices())  // and the operations not uploaded yet
            d->cloud->shop.sync([&](Executor& ex) {
                for (const Row& r : ex.query(QStringLiteral("SELECT type, payload FROM sync_ops WHERE type IN ('sale.void', "
                                                            "'sale.add')")))
                    seen(r["type"].toText(), Json::parse(r["payload"].toText().toStdString()));
            });
        for (Device* d : syncingDevices()) {
            // Gathered for one device at a time, because the lines of a bill are added up by
            // product and the same bill is met again on the next device.
            QMap<QString, QMap<QString, double>> lost;
            d->cloud->shop.sync([&](Executor& ex) {
                // Bills whose row is gone, known only by their mark. One is taken if it is dead,
                // no device cancelled it by an operation, its "sale.add" is at hand and it was not
                // noted before. A bill cancelled by an operation is left out because local booked
                // its goods when that was done.
                for (const auto& [bill, fate] : SyncMarks::allCancellations(ex)) {
                    if (!fate.dead || cancelled.contains(bill) || !added.contains(bill) || m_lost.contains(bill) ||
                        ex.queryFirst(QStringLiteral("SELECT 1 FROM sales WHERE uid = ?"), {bill}))
                        continue;
                    const Json& p = added[bill];
                    // "p" is read as the product's uid and "sd" as the stock the line moved. Lines
                    // without a product or without a move have nothing to give back.
                    for (const Json& line : p.value("items", Json::array()))
                        if (line.value("p", Json()).is_string() && line.value("sd", 0.0) != 0)
                            lost[bill][QString::fromStdString(line["p"].get<std::string>())] += line.value("sd", 0.0);
                    m_lostNo.insert(bill, QString::fromStdString(p.value("no", std::string())));
                }
                // Bills whose row is still there, cancelled although no cancelling operation names
                // them. Their lines are read from the table itself.
                for (const Row& r : ex.query(QStringLiteral("SELECT s.uid AS bill, s.bill_no, p.uid AS product, i.stock_delta FROM "
                                                            "sales s JOIN sale_items i ON i.sale_id = s.id JOIN products p ON "
                                                            "p.id = i.product_id WHERE s.status = 'void' AND i.stock_delta <> 0")))
                    if (!cancelled.contains(r["bill"].toText())) {
                        lost[r["bill"].toText()][r["product"].toText()] += r["stock_delta"].toReal();
                        m_lostNo.insert(r["bill"].toText(), r["bill_no"].toText());
                    }
            });
            // Assigned, not added: every device replays the same loss. If two devices both show a
            // line of -2, the bill must count as -2 and not as -4.
            for (auto it = lost.cbegin(); it != lost.cend(); ++it) m_lost[it.key()] = it.value();
        }
    }

    void restoreLostVersions() {
        noteLostVersions();
        // Takes the whole of m_lost off the ledger, so it may run only once; a second call would
        // give the goods back twice. A lost line of -3 raises the expected stock by 3.
        for (auto bill = m_lost.cbegin(); bill != m_lost.cend(); ++bill)
            for (auto line = bill->cbegin(); line != bill->cend(); ++line) {
                m_moves[line.key()] -= line.value();
                m_trace << QStringLiteral("lost version %1 of %2: %3 back %4")
                               .arg(bill.key().left(8), m_lostNo.value(bill.key()), line.key().left(8))
                               .arg(-line.value());
            }
    }

    void checkDevice(Device& d) {
        const QString problem = d.cloud->shop.sync([&](Executor& ex) -> QString {
            // Every device must show the stock that the work of all devices adds up to, so an
            // operation that was lost or applied twice shows here even if the devices agree with
            // one another. The small tolerance allows for rounding in the sums.
            for (const Row& r : ex.query(QStringLiteral("SELECT uid, name, stock_qty FROM products"))) {
                const double stock = r["stock_qty"].isNull() ? 0.0 : r["stock_qty"].toReal();
                const double moved = m_moves.value(r["uid"].toText(), 0.0);
                if (std::fabs(stock - moved) > 1e-6)
                    return QStringLiteral("stock of %1 (%2) is %3, its moves add up to %4")
                        .arg(r["name"].toText(), r["uid"].toText())
                        .arg(stock)
                        .arg(moved);
            }
            // The stored balance must equal the credits less all other entries: 100 given and 40
            // paid back must stand as 60. The query looks for one customer where it does not.
            const std::optional<Row> khata = ex.queryFirst(QStringLiteral(
                "SELECT k.customer_id, k.balance, (SELECT COALESCE(SUM(CASE WHEN type = 'credit' THEN amount ELSE "
                "-amount END), 0) FROM credit_entries e WHERE e.customer_id = k.customer_id) AS sum FROM customer_khata k "
                "WHERE abs(k.balance - sum) > 0.001"));
            if (khata) return QStringLiteral("the khata of customer %1 is %2, its entries add up to %3")
                                .arg((*khata)["customer_id"].toInt())
                                .arg((*khata)["balance"].toReal())
                                .arg((*khata)["sum"].toReal());
            // A bill may have one credit entry at most, none once it is cancelled, and none above
            // its total. Two entries on one bill would mean that its debt was booked twice, for
            // example by a replay. Bills without a credit entry are not in the join and pass.
            const std::optional<Row> owed = ex.queryFirst(QStringLiteral(
                "SELECT s.bill_no, s.status, s.total, s.paid_amount, COUNT(e.id) AS entries, SUM(e.amount) AS amount "
                "FROM sales s JOIN credit_entries e ON e.sale_id = s.id AND e.type = 'credit' GROUP BY s.id HAVING "
                "entries > 1 OR s.status = 'void' OR amount > s.total + 0.005"));
            if (owed) return QStringLiteral("bill %1 (%2) has %3 khata entries of %4 on a total of %5")
                               .arg((*owed)["bill_no"].toText(), (*owed)["status"].toText())
                               .arg((*owed)["entries"].toInt())
                               .arg((*owed)["amount"].toReal())
                               .arg((*owed)["total"].toReal());
            // A series is numbered by one device, so numbers repeat only between devices of
            // origin: a joining device's own bills from before it synced keep the numbers
            // they were printed with, under that device. Of a bill changed on two devices at
            // once one version stays live.
            std::optional<Row> twice;
            for (const Row& r : ex.query(QStringLiteral(
                     "SELECT bill_no, COUNT(*) AS n FROM sales WHERE status <> 'void' GROUP BY device_id, bill_no "
                     "HAVING n > 1")))
                if (!twice) twice = r;
            if (twice) return QStringLiteral("bill number %1 is on %2 bills").arg((*twice)["bill_no"].toText()).arg((*twice)["n"].toInt());
            return {};
        });
        if (!problem.isEmpty()) fail(QStringLiteral("on %1: %2").arg(d.name, problem));
    }

    // The operations of every log file in the shop's folder.
    QList<SyncOp> loggedOps() {
        QList<SyncOp> out;
        for (const Json& f : standin::cloudFiles(m_shop.standIn.server(), kStandInShop)) {
            const QString file = QString::fromStdString(f["name"]);
            // Other files in the folder, such as snapshots, do not have the name of a log and are
            // skipped.
            const std::optional<SyncLogName> name = SyncEngine::parseLogName(file);
            if (!name) continue;
            const Json doc = SyncEngine::decode(m_shop.storedBytes(file));
            for (const Json& op : doc["ops"]) {
                SyncOp o = SyncOp::fromJson(op);
                // The device is set from the name of the log file. checkOperations builds its keys
                // from it, so it has to be filled in here.
                o.d = name->device;
                out.append(o);
            }
        }
        return out;
    }

    // Every operation in the shop's logs reached every other device: applied there, or
    // carried by the snapshot it joined from. Only a replayed type may be taken again.
    void checkOperations(const std::vector<Device*>& live) {
        const QList<SyncOp> logged = loggedOps();
        for (Device* d : live) {
            const QString self = d->cloud->meta(QStringLiteral("sync_device"));
            QHash<QString, int> taken;
            // The applied keys are counted and not gathered in a set, so that an operation taken
            // twice can be told from one taken once.
            for (const QString& key : d->cloud->applied()) ++taken[key];
            for (const SyncOp& op : logged) {
                // A device does its own operations as local work and does not apply them from the
                // log.
                if (op.d == self) continue;
                const QString key = op.d + QLatin1Char(':') + QString::number(op.s);
                const int n = taken.value(key);
                // A snapshot cursor of 40 for a device covers its operations up to number 40, so
                // number 38 need not have been applied, while number 41 must have been. A device
                // that the vector does not name counts as 0.
                const bool carried = d->joinVector && d->joinVector->value(op.d.toStdString(), qint64(0)) >= op.s;
                if (n == 0 && !carried) return fail(QStringLiteral("%1 never applied %2 (%3)").arg(d->name, key, op.t));
                if (n > 1 && !replaySet().contains(op.t))
                    return fail(QStringLiteral("%1 applied %2 (%3) %4 times").arg(d->name, key, op.t).arg(n));
            }
        }
    }

    // A digest of the whole trace and of every device's synchronised rows, as text.
    QString digest() {
        // The rows come from ordered maps and the devices in the order they were added, so equal
        // runs feed the hash the same bytes. The trace is part of it, so two runs that end in the
        // same rows by different steps still differ.
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(m_trace.join(QLatin1Char('\n')).toUtf8());
        for (Device* d : syncingDevices()) {
            const ShopRows rows = d->cloud->shop.sync([](Executor& ex) { return shopRows(ex); });
            hash.addData(QStringLiteral("\ndevice %1\n").arg(d->name).toUtf8());
            for (const auto& [table, tableRows] : rows)
                for (const auto& [key, row] : tableRows)
                    hash.addData(QStringLiteral("%1 %2 %3\n").arg(table, key, row).toUtf8());
        }
        return QString::fromLatin1(hash.result().toHex());
    }

    SimOptions m_options;
    // All choices of the run come from this one generator in the order they are asked for. A draw
    // added or removed anywhere changes every later choice for the same seed.
    std::mt19937 m_rng;
    // Declared ahead of m_shop, whose construction already takes a clock made from it; members are
    // set up in the order they are declared.
    std::shared_ptr<std::atomic<qint64>> m_time;  // the shop's time, ms since 1970
    CloudShop m_shop;
    // A deque, because adding at its end leaves references to its elements valid. step still holds
    // one device while joinLate adds another, and a vector could move them.
    std::deque<Device> m_devices;
    QDateTime m_now;
    int m_step = 0;
    bool m_yearsPassed = false;
    int m_names = 0;
    bool m_moved = false;

    QHash<QString, double> m_moves;  // product uid -> the stock every device's own work moved
    QSet<QString> m_voided;  // uids of bills and documents some device cancelled or replaced
    QSet<QString> m_voiding;  // those the local work under way cancels
    // Product uid and stock delta of lines whose goods another device has already given back.
    // Filled by cancelling and used up by local within the same action.
    std::vector<std::pair<QString, double>> m_voidAgain;
    bool m_cancelledAgain = false;
    // bill uid -> product uid -> stock delta of a lost version; ordered, as the trace lists them
    QMap<QString, QMap<QString, double>> m_lost;
    // Only for the trace, since the bill itself may be gone by the time its lines are listed.
    QHash<QString, QString> m_lostNo;  // bill uid -> its number
    Device* m_current = nullptr;  // the device doing local work
    QSet<QString> m_kinds;  // see SimOutcome::kinds
    QStringList m_trace;
    SimOutcome m_outcome;
};

}  // namespace

// Each call builds its own shop, clock and generator, so nothing is carried from one run to the
// next.
SimOutcome runSimulation(const SimOptions& options) {
    Simulation sim(options);
    return sim.run();
}

// A variable that is unset or not a whole number gives the fallback: "12" is read as 12, while
// "12x" and an empty text are not taken. A plain "0" is a valid value and does not fall back.
int envInt(const char* name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariable(name).toInt(&ok);
    return ok ? v : fallback;
}

}  // namespace sync_sim
