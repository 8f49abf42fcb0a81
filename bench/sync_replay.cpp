// Replay of one pull: 10,000 operations received from another device (2,500 each of new
// customers, bills of 3 lines on khata, stock moves and newer customer updates) applied
// through SyncReplayApplier in one transaction, on a shop of 500 products; and the same
// mix as a history of 100,000 operations replayed onto a new device, in operations per
// second (goal: at least 20,000).
//
// Both sides run the transaction as a pull does: statement journals in memory, and the
// search upkeep put off (DeferredSearch: the search triggers swapped for temporary ones
// noting the touched rows and the products' queue left to fill, whose search entries are
// refreshed once before the commit).
//
// The raw baseline does the same work with SQLite's C API and statements prepared once:
// it reads the same decoded operations, raises the clock in "meta" the same way, looks up
// every uid the replay looks up, compares the same stamps and writes the same rows (the
// bill, its lines, the stock changes and the khata entry) in one transaction over the
// same schema, triggers and durability settings, running the same scripts to put the
// search upkeep off and catch it up, with the search functions and the products' indexing
// an app connection has. Prints the ratio (goal: at most 3).

#include "bench_main.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/db/search_index.h"
#include "data/db/search_terms.h"
#include "data/db/text_search.h"
#include "data/journal/sync_journal.h"
#include "raw_sqlite.h"
#include "sync/sync_engine.h"
#include "sync/sync_replay_applier.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench_sync_replay {

using json = nlohmann::ordered_json;

const int kPullGroups = zarvel_bench::sized(2500, 100);  // 10,000 operations
const int kHistoryGroups = zarvel_bench::sized(25000, 200);  // 100,000 operations
const int kProducts = zarvel_bench::sized(500, 50);
const char* const kDevice = "b2b2b2b2b2b2";
const char* const kAt = "2025-06-01T10:15:00.000";

std::string benchUid(char kind, int i) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%c%031d", kind, i);
    return buf;
}

// The received operations, in the order the pull applies them.
const std::vector<SyncOp>& receivedOps(int groups) {
    static std::map<int, std::vector<SyncOp>> made;
    if (made.count(groups)) return made[groups];
    std::vector<SyncOp>& all = made[groups];
    all = [groups] {
        std::vector<SyncOp> out;
        qint64 seq = 0;
        const auto add = [&](const char* type, json p) {
            SyncOp op;
            op.d = QString::fromLatin1(kDevice);
            op.s = ++seq;
            op.c = seq + 10;
            op.t = QString::fromLatin1(type);
            op.p = std::move(p);
            out.push_back(std::move(op));
        };
        for (int g = 0; g < groups; ++g) {
            const std::string customer = benchUid('c', g);
            add("cust.put", {{"u", customer},
                             {"name", "Customer " + std::to_string(g)},
                             {"phone", "98470" + std::to_string(10000 + g)},
                             {"address", nullptr},
                             {"notes", nullptr},
                             {"pl", "retail"},
                             {"gstin", nullptr},
                             {"created", kAt}});
            json items = json::array();
            double total = 0;
            for (int l = 0; l < 3; ++l) {
                const int product = (g * 3 + l) % kProducts;
                items.push_back({{"p", benchUid('p', product)},
                                 {"name", "Product " + std::to_string(product)},
                                 {"price", 40.0},
                                 {"qty", 2.0},
                                 {"unit", "pc"},
                                 {"gst", 5.0},
                                 {"total", 80.0},
                                 {"open", 0},
                                 {"sd", -2.0},
                                 {"ml", nullptr}});
                total += 80;
            }
            add("sale.add", {{"u", benchUid('s', g)},
                             {"no", "INV-B-" + std::to_string(g + 1)},
                             {"dev", kDevice},
                             {"at", kAt},
                             {"cust", customer},
                             {"cname", "Customer " + std::to_string(g)},
                             {"cphone", "98470" + std::to_string(10000 + g)},
                             {"subtotal", total},
                             {"discount", 0.0},
                             {"taxable", 228.57},
                             {"cgst", 5.71},
                             {"sgst", 5.72},
                             {"round", 0.0},
                             {"total", total},
                             {"paid", 100.0},
                             {"method", "credit"},
                             {"cash", 100.0},
                             {"upi", 0.0},
                             {"status", "completed"},
                             {"note", nullptr},
                             {"gst", 1},
                             {"incl", 1},
                             {"pl", "retail"},
                             {"staff", nullptr},
                             {"items", items},
                             {"credit", {{"u", benchUid('k', g)}, {"amount", total - 100}, {"note", nullptr}, {"at", kAt}}}});
            add("stock", {{"u", benchUid('p', g % kProducts)}, {"d", 5.0}});
            add("cust.put", {{"u", customer},
                             {"name", "Customer " + std::to_string(g) + " (regular)"},
                             {"phone", "98470" + std::to_string(10000 + g)},
                             {"address", "Market Road"},
                             {"notes", nullptr},
                             {"pl", "retail"},
                             {"gstin", nullptr},
                             {"created", kAt}});
        }
        return out;
    }();
    return all;
}

// A shop file with the app's schema and the 500 products, closed again.
void makeShop(const QString& path) {
    auto ex = AppDatabase::openFile(path);
    ex->transaction([](Executor& tx) {
        Cursor insert = tx.prepare(QStringLiteral(
            "INSERT INTO products (uid, name, price, unit, track_stock, stock_qty, created_at, updated_at) "
            "VALUES (?, ?, 40, 'pc', 1, 1000, ?, ?)"));
        for (int i = 0; i < kProducts; ++i) {
            insert.bindAll({QString::fromStdString(benchUid('p', i)), QStringLiteral("Product %1").arg(i),
                            QString::fromLatin1(kAt), QString::fromLatin1(kAt)});
            while (insert.step()) {
            }
            insert.reset();
        }
        AppDatabase::setMeta(tx, QStringLiteral("sync_clock"), QStringLiteral("1"));
    });
}

void checkResult(benchmark::State& state, sqlite3* db, int groups) {
    const auto count = [db](const char* sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        sqlite3_step(st);
        const double n = sqlite3_column_double(st, 0);
        sqlite3_finalize(st);
        return n;
    };
    if (count("SELECT COUNT(*) FROM sales") != groups || count("SELECT COUNT(*) FROM sale_items") != groups * 3 ||
        count("SELECT COUNT(*) FROM credit_entries") != groups || count("SELECT COUNT(*) FROM customers") != groups ||
        count("SELECT COUNT(*) FROM customers WHERE address = 'Market Road'") != groups ||
        count("SELECT SUM(stock_qty) FROM products") != kProducts * 1000.0 - groups * 6 + groups * 5 ||
        count("SELECT COUNT(*) FROM sales_search WHERE sales_search MATCH '\"INV-B-\"'") != groups ||
        count("SELECT COUNT(*) FROM customers_search WHERE customers_search MATCH '\"regular\"'") != groups ||
        count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'trg_%search%'") != 13)
        state.SkipWithError("the replayed rows differ");
}

void BM_ReplayApplier(benchmark::State& state) {
    const int groups = int(state.range(0));
    const std::vector<SyncOp>& ops = receivedOps(groups);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("zarvel.db"));
        makeShop(path);
        auto ex = AppDatabase::openFile(path);
        state.ResumeTiming();

        ex->transactionInMemory([&](Executor& tx) {  // as the pull does
            DeferredSearch search(tx);
            SyncReplayApplier applier(tx);
            for (const SyncOp& op : ops)
                if (!applier.apply(op)) throw SyncError(QStringLiteral("refused"));
            search.finish();
        });

        state.PauseTiming();
        checkResult(state, ex->handle(), groups);
        ex.reset();
        state.ResumeTiming();
    }
    state.counters["ops/s"] =
        benchmark::Counter(double(ops.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// The raw side's statements, prepared once per run.
struct RawReplay {
    sqlite3* db;
    RawStatement clockRead{db, "SELECT value FROM meta WHERE key = 'sync_clock'"};
    RawStatement clockWrite{db, "INSERT OR REPLACE INTO meta (key, value) VALUES ('sync_clock', ?)"};
    RawStatement customerVer{db, "SELECT ver, ver_dev FROM customers WHERE uid = ? LIMIT 1"};
    RawStatement customerInsert{db,
                                "INSERT INTO customers (name, phone, address, notes, created_at, price_list, gstin, uid, "
                                "ver, ver_dev) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"};
    RawStatement customerUpdate{db,
                                "UPDATE customers SET name = ?, phone = ?, address = ?, notes = ?, created_at = ?, "
                                "price_list = ?, gstin = ?, ver = ?, ver_dev = ? WHERE uid = ?"};
    RawStatement customerId{db, "SELECT id FROM customers WHERE uid = ? LIMIT 1"};
    RawStatement saleId{db, "SELECT id FROM sales WHERE uid = ? LIMIT 1"};
    RawStatement productId{db, "SELECT id FROM products WHERE uid = ? LIMIT 1"};
    RawStatement creditId{db, "SELECT id FROM credit_entries WHERE uid = ? LIMIT 1"};
    RawStatement saleInsert{
        db, "INSERT INTO sales (uid, bill_no, created_at, customer_id, customer_name, customer_phone, subtotal, discount, "
            "taxable_amount, tax_cgst, tax_sgst, round_off, total, paid_amount, payment_method, cash_amount, upi_amount, "
            "status, note, gst_applied, prices_include_tax, items_count, device_id, price_list, staff, exchange_credit, "
            "exchange_ref, customer_gstin, table_label, points_earned, points_used) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"};
    RawStatement lineInsert{db,
                            "INSERT INTO sale_items (sale_id, product_id, name, unit_price, qty, unit, gst_rate, "
                            "line_total, is_open_item, stock_delta, name_ml, cost, serials) VALUES (?, ?, ?, ?, ?, ?, "
                            "?, ?, ?, ?, ?, ?, ?)"};
    RawStatement stockUpdate{db, "UPDATE products SET stock_qty = COALESCE(stock_qty, 0) + ? WHERE id = ?"};
    RawStatement creditInsert{db,
                              "INSERT INTO credit_entries (uid, customer_id, sale_id, type, amount, note, created_at) "
                              "VALUES (?, ?, ?, 'credit', ?, ?, ?)"};

    static const std::string& str(const json& p, const char* key) { return p[key].get_ref<const std::string&>(); }
    static void bindJson(RawStatement& s, int i, const json& v) {
        if (v.is_string()) s.text(i, v.get_ref<const std::string&>());
        else if (v.is_number_integer()) sqlite3_bind_int64(s.st, i, v.get<qint64>());
        else if (v.is_number()) sqlite3_bind_double(s.st, i, v.get<double>());
        else sqlite3_bind_null(s.st, i);
    }
    // The id of a lookup by one text, or 0.
    static qint64 lookup(RawStatement& s, const std::string& uid) {
        s.text(1, uid);
        const qint64 id = sqlite3_step(s.st) == SQLITE_ROW ? sqlite3_column_int64(s.st, 0) : 0;
        s.clear();
        return id;
    }

    void observe(qint64 clock) {
        qint64 current = 0;
        if (sqlite3_step(clockRead.st) == SQLITE_ROW)
            current = std::stoll(reinterpret_cast<const char*>(sqlite3_column_text(clockRead.st, 0)));
        clockRead.clear();
        if (clock <= current) return;
        clockWrite.text(1, std::to_string(clock));
        clockWrite.insert();
    }

    void customerPut(const SyncOp& op) {
        const json& p = op.p;
        customerVer.text(1, str(p, "u"));
        const bool found = sqlite3_step(customerVer.st) == SQLITE_ROW;
        qint64 ver = 0;
        std::string verDev;
        if (found) {
            ver = sqlite3_column_int64(customerVer.st, 0);
            verDev = reinterpret_cast<const char*>(sqlite3_column_text(customerVer.st, 1));
        }
        customerVer.clear();
        const std::string device = op.d.toStdString();
        if (found && !(op.c > ver || (op.c == ver && device > verDev))) return;
        RawStatement& s = found ? customerUpdate : customerInsert;
        int i = 0;
        for (const char* key : {"name", "phone", "address", "notes", "created", "pl", "gstin"}) bindJson(s, ++i, p[key]);
        if (!found) s.text(++i, str(p, "u"));
        sqlite3_bind_int64(s.st, ++i, op.c);
        s.text(++i, device);
        if (found) s.text(++i, str(p, "u"));
        s.insert();
    }

    void saleAdd(const SyncOp& op) {
        const json& p = op.p;
        if (lookup(saleId, str(p, "u")) != 0) return;
        const qint64 customer = lookup(customerId, str(p, "cust"));
        const json& items = p["items"];
        int i = 0;
        bindJson(saleInsert, ++i, p["u"]);
        bindJson(saleInsert, ++i, p["no"]);
        bindJson(saleInsert, ++i, p["at"]);
        sqlite3_bind_int64(saleInsert.st, ++i, customer);
        for (const char* key : {"cname", "cphone", "subtotal", "discount", "taxable", "cgst", "sgst", "round", "total",
                                "paid", "method", "cash", "upi", "status", "note", "gst", "incl"})
            bindJson(saleInsert, ++i, p[key]);
        sqlite3_bind_int64(saleInsert.st, ++i, qint64(items.size()));
        bindJson(saleInsert, ++i, p["dev"]);
        bindJson(saleInsert, ++i, p["pl"]);
        bindJson(saleInsert, ++i, p["staff"]);
        sqlite3_bind_double(saleInsert.st, ++i, 0);
        for (int k = 0; k < 3; ++k) sqlite3_bind_null(saleInsert.st, ++i);
        sqlite3_bind_double(saleInsert.st, ++i, 0);
        sqlite3_bind_double(saleInsert.st, ++i, 0);
        saleInsert.insert();
        const qint64 bill = sqlite3_last_insert_rowid(db);
        for (const json& line : items) {
            const qint64 product = lookup(productId, str(line, "p"));
            const double delta = line["sd"].get<double>();
            int j = 0;
            sqlite3_bind_int64(lineInsert.st, ++j, bill);
            sqlite3_bind_int64(lineInsert.st, ++j, product);
            for (const char* key : {"name", "price", "qty", "unit", "gst", "total", "open"}) bindJson(lineInsert, ++j, line[key]);
            sqlite3_bind_double(lineInsert.st, ++j, delta);
            bindJson(lineInsert, ++j, line["ml"]);
            sqlite3_bind_null(lineInsert.st, ++j);
            sqlite3_bind_null(lineInsert.st, ++j);
            lineInsert.insert();
            if (delta != 0) addStock(product, delta);
        }
        const json& credit = p["credit"];
        if (lookup(creditId, str(credit, "u")) != 0) return;
        int j = 0;
        bindJson(creditInsert, ++j, credit["u"]);
        sqlite3_bind_int64(creditInsert.st, ++j, customer);
        sqlite3_bind_int64(creditInsert.st, ++j, bill);
        for (const char* key : {"amount", "note", "at"}) bindJson(creditInsert, ++j, credit[key]);
        creditInsert.insert();
    }

    void addStock(qint64 product, double delta) {
        sqlite3_bind_double(stockUpdate.st, 1, delta);
        sqlite3_bind_int64(stockUpdate.st, 2, product);
        stockUpdate.insert();
    }

    void apply(const SyncOp& op) {
        observe(op.c);
        if (op.t == QLatin1String("cust.put"))
            customerPut(op);
        else if (op.t == QLatin1String("sale.add"))
            saleAdd(op);
        else
            addStock(lookup(productId, str(op.p, "u")), op.p["d"].get<double>());
    }
};

void BM_RawPrepared(benchmark::State& state) {
    const int groups = int(state.range(0));
    const std::vector<SyncOp>& ops = receivedOps(groups);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("raw.db"));
        makeShop(path);
        // The search upkeep's scripts as the file stands (ours reads them inside its time).
        const DeferredSearch::Scripts search = [&] {
            auto ex = AppDatabase::openFile(path);
            return ex->transaction([](Executor& tx) { return DeferredSearch::scripts(tx); });
        }();
        const QByteArray pauseSearch = search.pause.toUtf8(), resumeSearch = search.resume.toUtf8();
        sqlite3* db = nullptr;
        rawCheck(sqlite3_open(path.toUtf8().constData(), &db), db);
        SearchTerms::install(db);
        const QByteArray taker = SearchIndex::taker().toUtf8();
        useShopPageCache(db);
        rawCheck(sqlite3_exec(db,
                              "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; "
                              "PRAGMA recursive_triggers = ON;",
                              nullptr, nullptr, nullptr),
                 db);
        state.ResumeTiming();

        {
            RawReplay raw{db};
            // A change of temp_store drops the temporary trigger that indexes the products' queue.
            rawCheck(sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr), db);
            rawCheck(sqlite3_exec(db, taker.constData(), nullptr, nullptr, nullptr), db);
            rawCheck(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
            rawCheck(sqlite3_exec(db, pauseSearch.constData(), nullptr, nullptr, nullptr), db);
            for (const SyncOp& op : ops) raw.apply(op);
            rawCheck(sqlite3_exec(db, resumeSearch.constData(), nullptr, nullptr, nullptr), db);
            rawCheck(sqlite3_exec(db, "COMMIT; PRAGMA temp_store = DEFAULT", nullptr, nullptr, nullptr), db);
        }

        state.PauseTiming();
        checkResult(state, db, groups);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["ops/s"] =
        benchmark::Counter(double(ops.size()), benchmark::Counter::kIsIterationInvariantRate);
}

ZARVEL_BENCHMARK(sync_replay, BM_ReplayApplier)
    ->Arg(kPullGroups)
    ->Iterations(3)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
ZARVEL_BENCHMARK(sync_replay, BM_RawPrepared)
    ->Arg(kPullGroups)
    ->Iterations(3)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
ZARVEL_BENCHMARK(sync_replay, BM_ReplayApplier)
    ->Arg(kHistoryGroups)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
ZARVEL_BENCHMARK(sync_replay, BM_RawPrepared)
    ->Arg(kHistoryGroups)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The summary lines.
void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    const std::string pull = "/" + std::to_string(kPullGroups), history = "/" + std::to_string(kHistoryGroups);
    if (reporter.ratio("BM_ReplayApplier" + pull, "BM_RawPrepared" + pull, ours, raw))
        std::printf("replay / raw prepared time ratio: %.2f (%.1f ms vs %.1f ms for %zu operations; goal: at most 3)\n",
                    ours / raw, ours, raw, receivedOps(kPullGroups).size());
    if (reporter.ratio("BM_ReplayApplier" + history, "BM_RawPrepared" + history, ours, raw)) {
        const double n = double(receivedOps(kHistoryGroups).size());
        std::printf("history of %.0f operations onto a new device: %.0f operations/s (goal: at least 20,000), raw "
                    "prepared %.0f/s, time ratio %.2f\n",
                    n, n / (ours / 1000), n / (raw / 1000), ours / raw);
    }
}


ZARVEL_BENCH_PROGRAM(sync_replay, {.interleaved = true, .after = summary});

}  // namespace bench_sync_replay
