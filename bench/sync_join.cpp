// A device joining a shop of 100,000 products, 2,000 customers and 200,000 bills of 3 lines
// while keeping its own data: 1,000 products (half named as shop products, half new with
// barcodes and stock), 2,000 customers (half with a shop customer's phone written with +91
// and spaces, 900 new, 100 without a phone) and 5,000 bills of 3 lines (one in four with a
// customer, one in ten on khata). On one core:
//  - join: the snapshot inflated and the join's one transaction (own tables read, counters,
//    the snapshot's text imported, sync keys, counters carried, graft) on a fresh copy of
//    the device's file;
//  - graft: the graft alone, on a copy of the device's file just after the import, with its
//    statement journals in memory (as the join) and in a temporary file (as before);
//  - join phases: the same steps one by one (inflate, own tables, counters, clearing, the
//    text read and imported, sync keys, counters carried, graft, commit), wall and CPU of each;
//  - join over the stand-in: the join's cloud steps too (listing and records, download,
//    inflate, the transaction, device record, first sync run) on a device with its engine.
// Prints the seconds of each and the rows grafted per second; the goal is a join under 30 s.
//
// The raw baselines do the same work without our code: zlib inflates, the JSON is parsed,
// the own tables are read into JSON, the tables emptied and filled with prepared INSERTs in
// one transaction; the graft looks every own row's uid up, matches products by barcode and
// then name and unit, customers by the last 10 phone digits or a phone-less name (through
// maps of the shop's records made once, as ours), inserts the rest and their lines with
// mapped references, reads each new row back into the same payload and journals it under a
// clock kept in meta.

#include "bench_platform.h"
#include "bench_main.h"
#include "bench_wait.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_token_store.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_meta_keys.h"
#include "data/product_images.h"
#include "data/repositories/sales_repository.h"
#include "net/device_service.h"
#include "net/storage_service.h"
#include "platform/app_platform.h"
#include "raw_snapshot.h"
#include "sales_shop.h"
#include "standin/cloud_files.h"
#include "standin/standin.h"
#include "sync/sync_device.h"
#include "sync/sync_engine.h"
#include "sync/sync_replay_applier.h"
#include "sync/sync_snapshot.h"
#include "sync/sync_store.h"
#include "utils/formats/gzip.h"
#include "utils/futures.h"
#include "utils/json_read.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <time.h>
#include <unordered_map>
#include <vector>

namespace bench_sync_join {

using json = nlohmann::ordered_json;

const QString kJoinShopDevice = QStringLiteral("a1a1a1a1a1a1");
// The joining device's id. The graft stamps it on new rows as ver_dev and on bills that have no
// device_id. BM_JoinRaw repeats it as a literal inside its SQL, so a change here has to be made
// there too.
const QString kJoinDevice = QStringLiteral("b2b2b2b2b2b2");
const int kOwnProducts = zarvel_bench::sized(1000, 50);
const int kOwnCustomers = zarvel_bench::sized(2000, 50);
const int kOwnBills = zarvel_bench::sized(5000, 100);
constexpr const char* kOwnAt = "2025-02-10T11:00:00.000";

// The joining device's own shop, generated raw.
void joinFillOwn(const QTemporaryDir& dir) {
    // Rows refer to each other by plain ids counted from 1, such as customer 71 or product 4, so
    // the tables must be empty when the filling starts and customers and products must come before
    // the bills.
    auto ex = openForBulkLoad(dir);
    sqlite3* db = ex->handle();
    {
        RawStatement product(db, "INSERT INTO products (uid, name, price, unit, barcode, stock_qty, track_stock, created_at, "
                                 "updated_at) VALUES (lower(hex(randomblob(16))), ?, 40, 'pc', ?, ?, 1, ?, ?)");
        for (int i = 1; i <= kOwnProducts; ++i) {
            // Odd numbers take a shop product's name and even ones become new items. The modulo
            // binds before the addition: item 1 gives 1 + 97 = "Product 98" and item 3 gives
            // "Product 292". With 1,000 own products the largest step is 999 * 97 = 96,903, so in
            // a shop of 100,000 the names do not wrap round and repeat.
            const bool known = i % 2 == 1;
            product.text(1, known ? "Product " + std::to_string(1 + i * 97 % SalesShopSize::kProducts)
                                  : "Own item " + std::to_string(i));
            if (!known) product.text(2, std::to_string(8901000000000LL + i));
            // The new items hold 5 in stock and so add a stock entry to the graft's journal; the
            // ones named as shop products hold none.
            sqlite3_bind_double(product.st, 3, known ? 0.0 : 5.0);
            product.text(4, kOwnAt);
            product.text(5, kOwnAt);
            product.insert();
        }
        RawStatement customer(db, "INSERT INTO customers (uid, name, phone, created_at) VALUES (lower(hex(randomblob(16))), ?, ?, ?)");
        for (int i = 1; i <= kOwnCustomers; ++i) {
            std::string phone;
            // The phone decides how a customer can be matched. Numbers up to 1000 reuse a shop
            // phone in another spelling, so 1 gives "+91 90000 00001" for 9000000001. Numbers up
            // to 1900 get a phone starting with 8, and the rest have none and can be matched by
            // name alone.
            if (i <= 1000) {
                const std::string shop = std::to_string(9000000000LL + i);  // a shop customer's phone
                phone = "+91 " + shop.substr(0, 5) + " " + shop.substr(5);
            } else if (i <= 1900) {
                phone = std::to_string(8000000000LL + i);
            }
            customer.text(1, (phone.empty() ? "Walk-in " : "Own customer ") + std::to_string(i));
            customer.text(2, phone);
            customer.text(3, kOwnAt);
            customer.insert();
        }
        RawStatement bill(db, "INSERT INTO sales (uid, bill_no, created_at, customer_id, subtotal, total, paid_amount, "
                              "items_count) VALUES (lower(hex(randomblob(16))), ?, ?, ?, 120, 120, ?, 3)");
        RawStatement line(db, "INSERT INTO sale_items (sale_id, product_id, name, unit_price, qty, line_total, cost, "
                              "stock_delta) VALUES (?, ?, 'Own line', 40, 1, 40, 30, -1)");
        RawStatement credit(db, "INSERT INTO credit_entries (uid, customer_id, sale_id, type, amount, created_at) "
                                "VALUES (lower(hex(randomblob(16))), ?, ?, 'credit', 20, ?)");
        for (int i = 1; i <= kOwnBills; ++i) {
            const bool due = i % 10 == 0;
            const int cust = 1 + i * 7 % kOwnCustomers;
            bill.text(1, "OWN-" + std::to_string(i));
            bill.text(2, kOwnAt);
            // A due bill gets a customer even if its number is not a multiple of four, as bill 10
            // does, because its credit entry below has to name the same customer.
            if (due || i % 4 == 0) sqlite3_bind_int(bill.st, 3, cust);
            // A due bill pays 100 of its 120, and the missing 20 is the amount of the credit entry
            // written for it below.
            sqlite3_bind_double(bill.st, 4, due ? 100.0 : 120.0);
            bill.insert();
            // Taken before the lines go in, since each further insert on this connection changes
            // the last rowid.
            const sqlite3_int64 sale = sqlite3_last_insert_rowid(db);
            for (int l = 0; l < 3; ++l) {
                sqlite3_bind_int64(line.st, 1, sale);
                // Three neighbouring products for each bill: bill 1 takes ids 4, 5 and 6. The
                // modulo keeps the id within 1 to kOwnProducts, so among 1,000 products bill 333
                // takes 1000, 1 and 2.
                sqlite3_bind_int(line.st, 2, 1 + (i * 3 + l) % kOwnProducts);
                line.insert();
            }
            if (due) {
                sqlite3_bind_int(credit.st, 1, cust);
                sqlite3_bind_int64(credit.st, 2, sale);
                credit.text(3, kOwnAt);
                credit.insert();
            }
        }
        // The device's bill counter before it has a series. The join has to carry it over to
        // series B, which the raw join writes as bill_seq_B with the same 5000.
        rawCheck(sqlite3_exec(db, "INSERT INTO meta (key, value) VALUES ('bill_seq', '5000')", nullptr, nullptr, nullptr), db);
    }
    // Called after the block above has ended, so the prepared statements are destroyed before the
    // load is closed.
    endBulkLoadAsShop(db);
}

// Totals the rows of the tables a snapshot covers. The difference between two calls around a graft
// is the number of rows it added; rows matched to existing ones do not show in it.
qint64 joinRowCount(Executor& ex) {
    qint64 n = 0;
    for (const QString& table : SyncSnapshot::tables())
        n += ex.scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)).toInt();
    return n;
}

// The fixture the benchmarks share: one compressed snapshot and two prepared device files. The
// prepared files are not written after the constructor; a run works on a copy, so each starts from
// the same state however often it is repeated.
struct JoinBench {
    SalesShop shop;
    QTemporaryDir ownDir;     // the device before the join
    QTemporaryDir importDir;  // the device just after the import, before the graft
    QTemporaryDir workDir;    // the copy each run works on
    QByteArray gz;
    // The device's rows as they were before the import, which the graft benchmarks use in place of
    // reading them again. They cannot be read from importDir, where the shop's rows have taken
    // their place.
    json ownTables;
    qint64 grafted = 0;  // rows the graft adds, lines included

    JoinBench() {
        gz = SyncEngine::gzipJson(SyncSnapshot::exportSnapshot(*shop.ex, kJoinShopDevice, json::object(),
                                                               QStringLiteral("2025-02-10T12:00:00.000")));
        joinFillOwn(ownDir);
        {
            // The scope closes the connection before the file is copied below. The copy takes the
            // main database file alone, so rows still waiting in a write-ahead log would be left
            // out of it.
            auto own = AppDatabase::openFile(path(ownDir));
            ownTables = SyncSnapshot::readTables(*own);
        }
        QFile::copy(path(ownDir), path(importDir));
        const QByteArray text = SyncEngine::inflateFile(gz, SyncEngine::maxSnapshotBytes);
        {
            auto imported = AppDatabase::openFile(path(importDir));
            imported->transaction([&](Executor& tx) {
                // The final false stops the join before the graft, which leaves importDir in the
                // state BM_Graft and BM_GraftRaw start from.
                SyncEngine::joinTablesText(tx, text, kJoinDevice, QStringLiteral("Counter B"), "B", false);
            });
        }
        // One untimed graft on a working copy, done just to count the rows it adds. The count
        // cannot be taken from ownTables, as rows that match a shop record are not inserted.
        auto joined = fresh(importDir);
        const qint64 before = joinRowCount(*joined);
        joined->transaction([&](Executor& tx) { SyncSnapshot::graft(tx, ownTables, kJoinDevice); });
        grafted = joinRowCount(*joined) - before;
        std::printf("snapshot %.1f MB compressed; the graft adds %lld rows\n", double(gz.size()) / 1e6,
                    static_cast<long long>(grafted));
    }

    static QString path(const QTemporaryDir& dir) { return QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)); }
    // A fresh copy of a device's file, opened as the app opens it.
    std::unique_ptr<Executor> fresh(const QTemporaryDir& from) {
        // There is a single working copy, so the Executor of the run before must be closed by now.
        // The old -wal and -shm files go with it, because SQLite could otherwise apply a log of
        // the previous copy to the new file, and QFile::copy does not overwrite an existing
        // target.
        const QString target = path(workDir);
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(target + QLatin1String(suffix));
        if (!QFile::copy(path(from), target)) throw std::runtime_error("copy failed");
        return AppDatabase::openFile(target);
    }
};

// Built on the first call and kept until the program ends. The program's before hook makes that
// first call, so the costly set-up is done before the benchmarks start.
JoinBench& joinBench() {
    static JoinBench b;
    return b;
}

// ---- the raw side ----

// SQLite's lower(trim(x)): spaces off both ends, ASCII letters lowered.
std::string joinRawNameKey(std::string s) {
    const size_t a = s.find_first_not_of(' ');
    // A name that is empty or all spaces gives an empty key. Without this return, substr would be
    // called with npos and throw.
    if (a == std::string::npos) return {};
    s = s.substr(a, s.find_last_not_of(' ') - a + 1);
    // Bytes outside A to Z stay as they are, so text in other scripts passes through unchanged: "
    // Tea CUP " becomes "tea cup", while an accented capital keeps its case, as in SQLite's lower.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The key of a shop customer's phone: spaces, plus signs and hyphens are dropped and the last ten
// characters kept. "+91 90000 00001" becomes "919000000001" and then "9000000001". A shorter
// number is kept whole, and an empty phone gives an empty key, which the ten-digit lookups in run
// cannot hit.
std::string joinRawPhoneTail(const std::string& phone) {
    std::string s;
    for (char c : phone)
        if (c != ' ' && c != '+' && c != '-') s += c;
    return s.size() > 10 ? s.substr(s.size() - 10) : s;
}

// A missing key, a null and a value that is not a string all give an empty string, so callers need
// one emptiness test for "no barcode", "no phone" or "no uid".
std::string joinRawText(const json& row, const char* key) {
    const auto it = row.find(key);
    return it == row.end() || !it->is_string() ? std::string() : it->get<std::string>();
}

// One entry of a journal payload: its key there and the column it is read from. When ref names a
// table, the column holds a row id of that table and the payload gets that row's uid instead,
// since ids differ from device to device.
struct JoinRawField {
    const char* key;
    const char* column;
    const char* ref = nullptr;
};

// One raw graft over an open transaction. The three maps lead from an id in the device's own
// tables to the id the row has in the joined shop, whether it was matched or newly inserted; later
// tables use them to rewrite their references.
struct JoinRawGraft {
    sqlite3* db;
    std::string device;
    std::map<std::string, std::unique_ptr<RawStatement>> statements;
    std::unordered_map<sqlite3_int64, sqlite3_int64> products, customers, sales;
    sqlite3_int64 clock = 0;

    // Gives the cached statement for this exact SQL text, reset and with no bindings. Asking again
    // for the same text restarts the same statement, so a loop that is stepping one must not
    // request its SQL inside the loop. The references stay valid as the map grows, because it
    // holds pointers.
    RawStatement& st(const std::string& sql) {
        auto& s = statements[sql];
        if (!s) s = std::make_unique<RawStatement>(db, sql);
        sqlite3_reset(s->st);
        sqlite3_clear_bindings(s->st);
        return *s;
    }
    std::optional<sqlite3_int64> firstId(const std::string& sql, const std::string& arg) {
        RawStatement& s = st(sql);
        s.text(1, arg);
        if (sqlite3_step(s.st) != SQLITE_ROW) return std::nullopt;
        return sqlite3_column_int64(s.st, 0);
    }
    std::optional<sqlite3_int64> byUid(const std::string& table, const json& row) {
        const std::string uid = joinRawText(row, "uid");
        // A row without a uid counts as not found, so that it cannot be taken for some other row
        // whose uid is empty as well.
        if (uid.empty()) return std::nullopt;
        return firstId("SELECT id FROM " + table + " WHERE uid = ? LIMIT 1", uid);
    }
    // Turns a local id into the uid used in payloads. A null id, or an id with no row, gives null,
    // so optional references need no check by the caller.
    json uidOf(const char* table, const json& id) {
        if (!id.is_number_integer()) return nullptr;
        RawStatement& s = st(std::string("SELECT uid FROM ") + table + " WHERE id = ? LIMIT 1");
        sqlite3_bind_int64(s.st, 1, id.get<sqlite3_int64>());
        return sqlite3_step(s.st) == SQLITE_ROW ? rawColumnJson(s.st, 0) : json();
    }
    // Gives the row as an object keyed by column name, or an empty object if the id does not
    // exist. Reading a row back after its insert makes the payload show what the table holds,
    // including defaults for columns the insert did not name.
    json readRow(const std::string& sql, sqlite3_int64 id) {
        RawStatement& s = st(sql);
        sqlite3_bind_int64(s.st, 1, id);
        json row = json::object();
        if (sqlite3_step(s.st) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(s.st); ++c) row[sqlite3_column_name(s.st, c)] = rawColumnJson(s.st, c);
        return row;
    }
    // Builds a payload in the order of the list. The row must hold each listed column: it is
    // const, and nlohmann's const operator[] may not be used with a key that is absent.
    json fields(const json& row, std::initializer_list<JoinRawField> list) {
        json out = json::object();
        for (const JoinRawField& f : list) out[f.key] = f.ref ? uidOf(f.ref, row[f.column]) : row[f.column];
        return out;
    }
    // The next clock, kept in meta.
    sqlite3_int64 stamp() {
        // The new clock is written to meta at once, so it commits or rolls back together with the
        // rows stamped with it. The statement is an UPDATE, so the sync_clock row has to exist
        // beforehand; BM_JoinRaw inserts it with 0, which makes the first stamp 1.
        ++clock;
        RawStatement& c = st("UPDATE meta SET value = ? WHERE key = 'sync_clock'");
        c.text(1, std::to_string(clock));
        c.run();
        return clock;
    }
    // Here "at" is the logical clock, stored in the clock column. The table's own "at" column
    // takes the fixed kOwnAt time, so runs write the same text.
    void journal(sqlite3_int64 at, const char* type, const json& payload) {
        RawStatement& s = st("INSERT INTO sync_ops (clock, type, payload, at) VALUES (?, ?, ?, ?)");
        sqlite3_bind_int64(s.st, 1, at);
        s.text(2, type);
        s.text(3, payload.dump());
        s.text(4, kOwnAt);
        s.run();
    }
    // Inserts the row's keys but "id", with the given values in place; gives the new id.
    sqlite3_int64 insert(const std::string& table, const json& row, const json& set) {
        // Column names come from the row, so rows with the same keys give the same SQL and share
        // one prepared statement. For {"id": 7, "name": "X", "ver": 3} with {"ver": 9} in set, the
        // columns are name and ver, bound to "X" and 9.
        std::string sql = "INSERT INTO " + table + " (", marks;
        std::vector<const json*> values;
        for (const auto& [key, v] : row.items()) {
            if (key == "id") continue;
            sql += (marks.empty() ? "\"" : ",\"") + key + "\"";
            marks += marks.empty() ? "?" : ",?";
            // A value in set replaces one the row already has; a key found in set alone adds no
            // column. The pointers lead into row and set, which live until the binding below is
            // done.
            values.push_back(set.contains(key) ? &set[key] : &v);
        }
        RawStatement& s = st(sql + ") VALUES (" + marks + ")");
        for (size_t i = 0; i < values.size(); ++i) rawBindJson(s.st, int(i + 1), *values[i]);
        rawCheck(sqlite3_step(s.st), db);
        return sqlite3_last_insert_rowid(db);
    }
    // Leads an own id to its id in the shop through one of the maps. A null reference stays null,
    // and an id that was not mapped becomes null rather than pointing at an unrelated shop row
    // with the same number.
    static json mapped(const std::unordered_map<sqlite3_int64, sqlite3_int64>& map, const json& v) {
        if (!v.is_number_integer()) return nullptr;
        const auto it = map.find(v.get<sqlite3_int64>());
        return it == map.end() ? json() : json(it->second);
    }

    // The order of the tables matters: products and customers come first because bills and their
    // lines need those maps, and credit entries come last because they point at both customers and
    // sales.
    void run(const json& own) {
        RawStatement& c = st("SELECT value FROM meta WHERE key = 'sync_clock'");
        // Continues from the clock in the file, or from 0 if there is none, so new stamps come
        // after those already given.
        clock = sqlite3_step(c.st) == SQLITE_ROW ? sqlite3_column_int64(c.st, 0) : 0;
        // The shop's names and phones, once, first row winning as a scan's LIMIT 1.
        std::unordered_map<std::string, sqlite3_int64> productNames, phones, phoneless;
        {
            RawStatement& p = st("SELECT id, name, unit FROM products ORDER BY id");
            // The key joins the cleaned name and the unit with a separator character, so that
            // "tea" with unit "pcs" and "teap" with unit "cs" stay apart. emplace keeps the first
            // entry for a key, and with rows in id order that is the lowest id.
            while (sqlite3_step(p.st) == SQLITE_ROW)
                productNames.emplace(joinRawNameKey(reinterpret_cast<const char*>(sqlite3_column_text(p.st, 1))) + '\x1f' +
                                         reinterpret_cast<const char*>(sqlite3_column_text(p.st, 2)),
                                     sqlite3_column_int64(p.st, 0));
            RawStatement& q = st("SELECT id, name, phone FROM customers ORDER BY id");
            while (sqlite3_step(q.st) == SQLITE_ROW) {
                const std::string phone = reinterpret_cast<const char*>(sqlite3_column_text(q.st, 2));
                phones.emplace(joinRawPhoneTail(phone), sqlite3_column_int64(q.st, 0));
                // Customers without a phone are also kept by name. Those with a phone are left out
                // of this map, so an own customer without one is not merged into a namesake who
                // has a number.
                if (phone.empty())
                    phoneless.emplace(joinRawNameKey(reinterpret_cast<const char*>(sqlite3_column_text(q.st, 1))),
                                      sqlite3_column_int64(q.st, 0));
            }
        }
        for (const json& row : own["products"]) {
            // The tests run from the surest to the loosest: the uid, then the barcode, then name
            // and unit. Each is tried only while nothing has been found.
            std::optional<sqlite3_int64> found = byUid("products", row);
            const std::string barcode = joinRawText(row, "barcode");
            if (!found && !barcode.empty()) found = firstId("SELECT id FROM products WHERE barcode = ? LIMIT 1", barcode);
            const std::string key = joinRawNameKey(joinRawText(row, "name")) + '\x1f' + joinRawText(row, "unit");
            if (!found) {
                const auto it = productNames.find(key);
                if (it != productNames.end()) found = it->second;
            }
            // A match records where the own id now leads and nothing else: the shop's record stays
            // as it is, and the device's stock for that product is not added to it.
            if (found) {
                products[row["id"].get<sqlite3_int64>()] = *found;
                continue;
            }
            const sqlite3_int64 ver = stamp();
            // category_id and parent_id are ids from the device's own tables and are not mapped
            // here, so they are cleared instead of pointing at unrelated shop rows. The version
            // equals the clock of the prod.put entry below.
            const json set{{"category_id", nullptr}, {"parent_id", nullptr}, {"ver", ver}, {"ver_dev", device}};
            const sqlite3_int64 id = insert("products", row, set);
            products[row["id"].get<sqlite3_int64>()] = id;
            // Lets a later own product with the same name and unit match this one instead of being
            // inserted a second time.
            productNames.emplace(key, id);
            const json p = readRow("SELECT * FROM products WHERE id = ? LIMIT 1", id);
            journal(ver, "prod.put", fields(p, {{"u", "uid"}, {"name", "name"}, {"price", "price"}, {"cost", "cost"},
                                           {"unit", "unit"}, {"cat", "category_id", "categories"}, {"barcode", "barcode"},
                                           {"gst", "gst_rate"}, {"hsn", "hsn"}, {"track", "track_stock"},
                                           {"stock", "stock_qty"}, {"active", "is_active"}, {"fav", "is_favourite"},
                                           {"img", "image_path"}, {"wp", "wholesale_price"}, {"sp", "special_price"},
                                           {"wmin", "wholesale_min_qty"}, {"ml", "name_ml"}, {"plu", "scale_code"},
                                           {"exp", "track_expiry"}, {"parent", "parent_id", "products"},
                                           {"var", "variant"}, {"sn", "track_serial"}, {"created", "created_at"},
                                           {"updated", "updated_at"}}));
            // Stock goes into the journal as a change under a clock of its own, so a new item with
            // 5 in stock takes two clocks: one for prod.put and one for an entry with d = 5. Zero
            // stock takes one.
            const json& qty = row["stock_qty"];
            if (qty.is_number() && qty.get<double>() != 0) journal(stamp(), "stock", json{{"u", p["uid"]}, {"d", qty.get<double>()}});
        }
        for (const json& row : own["customers"]) {
            std::optional<sqlite3_int64> found = byUid("customers", row);
            // Keeps the digits of the own phone and then the last ten: "+91 90000 00001" gives
            // twelve digits and ends as "9000000001", the key the shop's phone has in the map.
            std::string digits;
            for (char ch : joinRawText(row, "phone"))
                if (ch >= '0' && ch <= '9') digits += ch;
            if (digits.size() > 10) digits = digits.substr(digits.size() - 10);
            const std::string name = joinRawNameKey(joinRawText(row, "name"));
            // Exactly ten digits are looked up by phone, and no digits at all by name among
            // customers without a phone. A phone of one to nine digits fits neither branch, so
            // such a customer is inserted unless its uid matched.
            if (!found && digits.size() == 10) {
                const auto it = phones.find(digits);
                if (it != phones.end()) found = it->second;
            } else if (!found && digits.empty()) {
                const auto it = phoneless.find(name);
                if (it != phoneless.end()) found = it->second;
            }
            if (found) {
                customers[row["id"].get<sqlite3_int64>()] = *found;
                continue;
            }
            const sqlite3_int64 ver = stamp();
            const sqlite3_int64 id = insert("customers", row, json{{"ver", ver}, {"ver_dev", device}});
            customers[row["id"].get<sqlite3_int64>()] = id;
            const std::string phone = joinRawText(row, "phone");
            // New customers join the maps too, so a second own customer with the same phone, or a
            // namesake without a phone, leads to the one just inserted.
            phones.emplace(joinRawPhoneTail(phone), id);
            if (phone.empty()) phoneless.emplace(name, id);
            const json r = readRow("SELECT * FROM customers WHERE id = ? LIMIT 1", id);
            journal(ver, "cust.put", fields(r, {{"u", "uid"}, {"name", "name"}, {"phone", "phone"}, {"address", "address"},
                                           {"notes", "notes"}, {"pl", "price_list"}, {"gstin", "gstin"},
                                           {"created", "created_at"}}));
        }
        // Groups the lines by bill in one pass, so that a bill finds its lines without scanning
        // all of them. The pointers lead into own, which must stay unchanged while run is working.
        std::unordered_map<sqlite3_int64, std::vector<const json*>> lines;
        for (const json& line : own["sale_items"]) lines[line["sale_id"].get<sqlite3_int64>()].push_back(&line);
        for (const json& row : own["sales"]) {
            // Bills are matched by uid alone. One that the shop already has is mapped for the
            // credit entries, and its lines are skipped with it, since inserting them would double
            // them.
            if (const auto found = byUid("sales", row)) {
                sales[row["id"].get<sqlite3_int64>()] = *found;
                continue;
            }
            const sqlite3_int64 at = stamp();
            json set{{"customer_id", mapped(customers, row["customer_id"])}};
            // A bill made before the device had an id gets the joining device's. When the row has
            // a device_id, set holds no such key and insert keeps the row's value.
            if (row["device_id"].is_null()) set["device_id"] = device;
            const sqlite3_int64 id = insert("sales", row, set);
            sales[row["id"].get<sqlite3_int64>()] = id;
            for (const json* line : lines[row["id"].get<sqlite3_int64>()])
                insert("sale_items", *line,
                       json{{"sale_id", id}, {"product_id", mapped(products, (*line)["product_id"])}, {"stock_delta", 0.0}});
            const json s = readRow("SELECT * FROM sales WHERE id = ? LIMIT 1", id);
            json out = fields(s, {{"u", "uid"}, {"no", "bill_no"}, {"dev", "device_id"}, {"at", "created_at"},
                                  {"cust", "customer_id", "customers"}, {"cname", "customer_name"},
                                  {"cphone", "customer_phone"}, {"subtotal", "subtotal"}, {"discount", "discount"},
                                  {"taxable", "taxable_amount"}, {"cgst", "tax_cgst"}, {"sgst", "tax_sgst"},
                                  {"round", "round_off"}, {"total", "total"}, {"paid", "paid_amount"},
                                  {"method", "payment_method"}, {"cash", "cash_amount"}, {"upi", "upi_amount"},
                                  {"status", "status"}, {"note", "note"}, {"gst", "gst_applied"},
                                  {"incl", "prices_include_tax"}, {"pl", "price_list"}, {"staff", "staff"}});
            json items = json::array();
            // The statement stays open while fields looks up product uids through st. That works
            // because the lookup has different SQL text; asking for this same text within the loop
            // would restart it.
            RawStatement& l = st("SELECT * FROM sale_items WHERE sale_id = ? ORDER BY id");
            sqlite3_bind_int64(l.st, 1, id);
            while (sqlite3_step(l.st) == SQLITE_ROW) {
                json r = json::object();
                for (int c = 0; c < sqlite3_column_count(l.st); ++c) r[sqlite3_column_name(l.st, c)] = rawColumnJson(l.st, c);
                json item = fields(r, {{"p", "product_id", "products"}, {"name", "name"}, {"price", "unit_price"},
                                       {"qty", "qty"}, {"unit", "unit"}, {"gst", "gst_rate"}, {"total", "line_total"},
                                       {"open", "is_open_item"}, {"sd", "stock_delta"}, {"ml", "name_ml"}});
                // The cost key is left out when the line has no cost, unlike the other fields,
                // which are written as null.
                if (!r["cost"].is_null()) item["cost"] = r["cost"];
                items.push_back(std::move(item));
            }
            out["items"] = std::move(items);
            // Credit is left null here because the loop below journals each credit entry as a
            // credit.add of its own.
            out["credit"] = nullptr;
            journal(at, "sale.add", out);
        }
        for (const json& row : own["credit_entries"]) {
            if (byUid("credit_entries", row)) continue;
            const json customer = mapped(customers, row["customer_id"]);
            // An entry is skipped if its customer cannot be mapped, as a debt has to belong to
            // someone. A sale that cannot be mapped does not stop it; the entry then goes in
            // without one.
            if (customer.is_null()) continue;
            const sqlite3_int64 at = stamp();
            const sqlite3_int64 id =
                insert("credit_entries", row, json{{"customer_id", customer}, {"sale_id", mapped(sales, row["sale_id"])}});
            const json r = readRow("SELECT * FROM credit_entries WHERE id = ? LIMIT 1", id);
            journal(at, "credit.add", fields(r, {{"u", "uid"}, {"cust", "customer_id", "customers"}, {"sale", "sale_id", "sales"},
                                             {"type", "type"}, {"amount", "amount"}, {"note", "note"}, {"at", "created_at"}}));
        }
    }
};

// The prepared statements belong to g and are destroyed when this returns, so the callers commit
// with none of them still open.
void joinRawGraft(sqlite3* db, const json& own) {
    JoinRawGraft g{db, kJoinDevice.toStdString(), {}, {}, {}, {}, 0};
    g.run(own);
}

// ---- the benchmarks ----

// Each run on a fresh copy of the device's file `from`; only `work` is timed.
template <class Work>
void joinTimed(benchmark::State& state, const QTemporaryDir& from, Work work) {
    // Copying and opening the file come before the timer starts, and the Executor closes after the
    // time is recorded. The measured seconds are given by SetIterationTime, so a benchmark using
    // this must be registered with UseManualTime.
    JoinBench& b = joinBench();
    for (auto _ : state) {
        auto ex = b.fresh(from);
        QElapsedTimer t;
        t.start();
        work(*ex);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}

void BM_Join(benchmark::State& state) {
    joinTimed(state, joinBench().ownDir, [](Executor& ex) {
        // Inflating is inside the timed part, and so is the commit. The final true adds the graft
        // of the device's own rows, which the constructor of JoinBench leaves out.
        const QByteArray text = SyncEngine::inflateFile(joinBench().gz, SyncEngine::maxSnapshotBytes);
        SyncEngine::joinInTransaction(ex, text, kJoinDevice, QStringLiteral("Counter B"), "B", true);
    });
}

void BM_JoinRaw(benchmark::State& state) {
    joinTimed(state, joinBench().ownDir, [](Executor& ex) {
        sqlite3* db = ex.handle();
        const json doc = json::parse(rawGunzip(joinBench().gz));
        rawCheck(sqlite3_exec(db, "PRAGMA temp_store = MEMORY; PRAGMA cache_size = -524288; BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        // Has to come before the shop's snapshot is filled in, which replaces these rows; after
        // that the device's own data would exist only in this JSON.
        const json own = rawReadTables(db);
        {
            RawStatement counters(db, "SELECT key, value FROM meta WHERE key IN ('bill_seq', 'return_seq', 'pret_seq')");
            while (sqlite3_step(counters.st) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(counters.st, 1));
        }
        // The underscore is escaped because in LIKE it stands for any one character. The deletion
        // has to precede the keys written below, or it would remove the new sync_ ones again,
        // among them the sync_clock row that stamp updates.
        rawCheck(sqlite3_exec(db, "DELETE FROM meta WHERE key LIKE 'sync\\_%' ESCAPE '\\'; DELETE FROM sync_ops", nullptr,
                              nullptr, nullptr),
                 db);
        rawSnapshotFill(db, doc);
        rawCheck(sqlite3_exec(db,
                              "INSERT OR REPLACE INTO meta (key, value) VALUES ('sync_device', 'b2b2b2b2b2b2'), "
                              "('sync_label', 'Counter B'), ('sync_enabled', '1'), ('bill_series', 'B'), "
                              "('bill_seq_B', '5000'), ('sync_clock', '0')",
                              nullptr, nullptr, nullptr),
                 db);
        joinRawGraft(db, own);
        rawCheck(sqlite3_exec(db, "COMMIT; PRAGMA cache_size = -2000", nullptr, nullptr, nullptr), db);
    });
}

// ---- the join's phases, each timed apart ----

// Wall and CPU seconds of each phase over the runs, in the order first met.
struct JoinPhaseTimes {
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::pair<double, double>>> runs;
};

JoinPhaseTimes& joinPhaseTimes() {
    static JoinPhaseTimes t;
    return t;
}

// Seconds on the given CPU clock. The value means something only as the difference between two
// readings of the same clock.
double joinCpuNow(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Laps of one run: wall time and the CPU of this thread (the phases run on it) or, for
// phases that wait on other threads (network, the stand-in, the database thread), of the
// whole process.
class JoinLaps {
public:
    explicit JoinLaps(clockid_t clock = CLOCK_THREAD_CPUTIME_ID) : m_clock(clock) { restart(); }
    void restart() {
        m_wall.start();
        m_cpu = joinCpuNow(m_clock);
    }
    // Records the time since the last lap or restart under this name and starts the next one.
    // Restarting last keeps the cost of the bookkeeping here out of the following phase. The same
    // name in a later run adds to the same list.
    void lap(const std::string& name) {
        JoinPhaseTimes& t = joinPhaseTimes();
        if (!t.runs.count(name)) t.order.push_back(name);
        t.runs[name].emplace_back(double(m_wall.nsecsElapsed()) / 1e9, joinCpuNow(m_clock) - m_cpu);
        restart();
    }

private:
    clockid_t m_clock;
    QElapsedTimer m_wall;
    double m_cpu = 0;
};

// The steps of SyncEngine::join's inflate and transaction (joinTablesText), one by one.
void BM_JoinPhases(benchmark::State& state) {
    JoinBench& b = joinBench();
    for (auto _ : state) {
        auto ex = b.fresh(b.ownDir);
        QElapsedTimer whole;
        whole.start();
        JoinLaps laps;
        // The prefix keeps the laps of the two temp_store settings apart; under a shared name the
        // median would mix them.
        const std::string tag = state.range(0) == 2 ? "" : "[journal file] ";
        const QByteArray text = Gzip::inflate(b.gz, SyncEngine::maxSnapshotBytes);
        laps.lap(tag + "inflate");
        // temp_store 2 (memory) as joinInTransaction sets it; 0 as before.
        ex->executeScript(QStringLiteral("PRAGMA temp_store = %1").arg(state.range(0)));
        ex->transaction([&](Executor& tx) {
            laps.lap(tag + "begin");
            // The own tables and the counters are read first because the import replaces the rows.
            // Both are then put back from memory: the counters under the new series B, the tables
            // by the graft.
            const json own = SyncSnapshot::readTables(tx);
            laps.lap(tag + "own tables read");
            const SalesRepository::Counters counters = SalesRepository::countersIn(tx);
            laps.lap(tag + "counters read");
            SyncJournal::clear(tx);
            laps.lap(tag + "sync state cleared");
            SyncSnapshot::importSnapshotText(tx, text);
            laps.lap(tag + "text read and imported");
            AppDatabase::setMeta(tx, SyncMeta::device, kJoinDevice);
            AppDatabase::setMeta(tx, SyncMeta::label, QStringLiteral("Counter B"));
            AppDatabase::setMeta(tx, SyncMeta::enabled, QStringLiteral("1"));
            AppDatabase::setMeta(tx, SyncMeta::billSeries, QStringLiteral("B"));
            laps.lap(tag + "meta keys");
            SalesRepository::carryCounters(tx, counters, QStringLiteral("B"));
            laps.lap(tag + "counters carried");
            SyncSnapshot::graft(tx, own, kJoinDevice);
            laps.lap(tag + "graft");
        });
        // The commit happens after the lambda returns, so it can be measured only out here.
        laps.lap(tag + "commit");
        state.SetIterationTime(double(whole.nsecsElapsed()) / 1e9);
    }
}

// ---- the whole join over the stand-in of the cloud service ----

// The shop map of the bench's snapshot is empty: nothing to write.
class JoinNoSettings : public SyncShopSettings {
public:
    QFuture<json> read() override { return readyFuture(json::object()); }
    QFuture<void> write(const json&) override { return readyFuture(); }
};

const QString kJoinCloudShop = QStringLiteral("bench-shop");

// A device over its own data folder, signed in to the stand-in; `file` is copied in as
// its database first.
struct JoinCloudDevice {
    // The order of the members matters, as they are built from top to bottom and destroyed from
    // bottom to top. dir comes first because the services below use its path, and the engine comes
    // last so that it goes before the database, store and settings it was given.
    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> db;
    StorageService storage{dir.path()};
    BenchPlatform platform;
    DeviceService device{storage, platform};
    CloudTokenStore tokens{dir.path(), nullptr};
    ProductImages photos{dir.path()};
    CloudService cloud;
    CloudSyncStore store{cloud};
    JoinNoSettings settings;
    std::unique_ptr<SyncEngine> engine;

    JoinCloudDevice(standin::StandIn& server, const QString& machine, const QString& file)
        : platform(machine), cloud(storage, device, tokens, ServiceClient(server.url())) {
        const QString path = QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName));
        // The file has to be in place before AppDatabase opens it, which is why db is a pointer
        // filled in here and not a plain member. With an empty name nothing is copied and the
        // device begins without prepared data, as the shop's first device does.
        if (!file.isEmpty() && !QFile::copy(file, path)) throw std::runtime_error("copy failed");
        db = std::make_unique<AppDatabase>(path);
        engine = std::make_unique<SyncEngine>(*db, store, kJoinCloudShop, settings, SyncReplayApplier::factory(), "1.0.0");
        engine->useStandardSteps(&photos);
        storage.saveString("tenant_id", kJoinCloudShop);
        benchWait(tokens.save(standin::cloudIssueToken(server, kJoinCloudShop, device.identity().deviceId)));
    }
};

struct JoinCloud {
    // Declared before the server, so the folder still exists while the server is being destroyed.
    QTemporaryDir state;
    std::unique_ptr<standin::StandIn> server;

    JoinCloud() {
        standin::StandIn::Options o;
        o.stateDir = state.path();
        server = std::make_unique<standin::StandIn>(o);
        server->addShop(kJoinCloudShop, "+91 90000 00000");
        if (!server->start()) throw std::runtime_error("stand-in did not start");
        // The shop's first device: its snapshot and its record.
        JoinCloudDevice a(*server, QStringLiteral("{00000000-0000-4000-8000-000000000001}"), QString());
        benchWait(a.store.put(SyncSnapshot::fileName(kJoinShopDevice), joinBench().gz, QString::fromLatin1(SyncSnapshot::mime)));
        SyncDevice record;
        record.id = kJoinShopDevice;
        record.label = QStringLiteral("Counter A");
        record.lastSeen = QDateTime::currentDateTime();
        record.app = QStringLiteral("1.0.0");
        benchWait(a.store.put(SyncDevice::fileName(kJoinShopDevice), QByteArray::fromStdString(record.toJson().dump()),
                             QStringLiteral("application/json")));
    }
};

// SyncEngine::join's steps one after the other on the joining device, as the app runs
// them (database work on its thread, the network through the stand-in in this process):
// CPU of the whole process, the stand-in's included.
void BM_JoinCloud(benchmark::State& state) {
    // One server serves every repetition, since a static is built once. That is why each run has
    // to remove the files it added.
    static JoinCloud cloud;
    JoinBench& b = joinBench();
    int run = 0;
    for (auto _ : state) {
        // The device with its copied database and token is set up before the timers start, so the
        // sign-in is not part of the join's time.
        JoinCloudDevice dev(*cloud.server, QStringLiteral("{00000000-0000-4000-8000-00000000010%1}").arg(run++),
                            b.path(b.ownDir));
        SyncEngine& engine = *dev.engine;
        QElapsedTimer whole;
        whole.start();
        JoinLaps laps(CLOCK_PROCESS_CPUTIME_ID);
        const QList<RemoteFile> snaps = benchWait(engine.listPrefix(QStringLiteral("snap-")));
        const QList<SyncDevice> devices = benchWait(engine.readDevices());
        if (snaps.isEmpty() || devices.isEmpty()) throw std::runtime_error("nothing to join");
        laps.lap("cloud: listing, records");
        const QByteArray bytes = benchWait(dev.store.read(snaps.first().id));
        laps.lap("cloud: download");
        // The shared pointer keeps the inflated text alive for the database thread without copying
        // it into the lambda.
        const auto text = std::make_shared<const QByteArray>(SyncEngine::inflateFile(bytes, SyncEngine::maxSnapshotBytes));
        laps.lap("cloud: inflate");
        benchWait(dev.db->run([text](Executor& ex) {
            SyncEngine::joinInTransaction(ex, *text, kJoinDevice, QStringLiteral("Counter B"), QStringLiteral("B"), true);
        }), 600000);
        laps.lap("cloud: join transaction");
        benchWait(engine.writeDevice());
        laps.lap("cloud: device record");
        benchWait(engine.syncNow());
        laps.lap("cloud: first run");
        state.SetIterationTime(double(whole.nsecsElapsed()) / 1e9);
        // The next run finds the folder as this one did: only the first device's files.
        for (const RemoteFile& f : benchWait(dev.store.list()))
            if (f.name != SyncSnapshot::fileName(kJoinShopDevice) && f.name != SyncDevice::fileName(kJoinShopDevice))
                benchWait(dev.store.remove(f.id));
    }
}

// The argument is SQLite's temp_store: 2 (memory) as the join sets it, 0 (the default,
// statement journals written to a temporary file) as before.
void BM_Graft(benchmark::State& state) {
    joinTimed(state, joinBench().importDir, [&state](Executor& ex) {
        // Set outside the transaction for the same reason as in the join. The own tables come
        // ready made from the fixture, so reading them is not part of this time, whereas BM_Join
        // includes it.
        ex.executeScript(QStringLiteral("PRAGMA temp_store = %1").arg(state.range(0)));
        ex.transaction([](Executor& tx) { SyncSnapshot::graft(tx, joinBench().ownTables, kJoinDevice); });
    });
}

void BM_GraftRaw(benchmark::State& state) {
    joinTimed(state, joinBench().importDir, [&state](Executor& ex) {
        sqlite3* db = ex.handle();
        const std::string begin = "PRAGMA temp_store = " + std::to_string(state.range(0)) + "; BEGIN IMMEDIATE";
        rawCheck(sqlite3_exec(db, begin.c_str(), nullptr, nullptr, nullptr), db);
        // The clock goes on from the one in the imported file, and the own tables are the same
        // JSON that BM_Graft uses, so both sides start from equal data.
        joinRawGraft(db, joinBench().ownTables);
        rawCheck(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    });
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    const double rows = double(joinBench().grafted);
    double ours = 0, raw = 0;
    // The reported times are divided by 1000 to give seconds, and the goal is tested as 30000, so
    // this relies on the benchmarks being registered in milliseconds.
    if (reporter.ratio("BM_Join", "BM_JoinRaw", ours, raw))
        std::printf("join keeping own data (decode, import, graft in one transaction): %.1f s, %.0f rows grafted/s over "
                    "the join (raw %.1f s, ratio %.2f); goal under 30 s: %s\n",
                    ours / 1000, rows / (ours / 1000), raw / 1000, ours / raw, ours < 30000 ? "met" : "MISSED");
    // These are the arguments journalModes registers, as they appear in the benchmark names:
    // "BM_Graft/2" is paired with "BM_GraftRaw/2". A mode added there needs an entry here to be
    // printed.
    for (const char* arg : {"2", "0"})
        if (reporter.ratio(std::string("BM_Graft/") + arg, std::string("BM_GraftRaw/") + arg, ours, raw))
            std::printf("graft alone, statement journals %s: %.2f s for %.0f rows, %.0f rows/s (raw %.2f s, ratio %.2f)\n",
                        *arg == '2' ? "in memory (as the join)" : "in a temporary file (before)", ours / 1000, rows,
                        rows / (ours / 1000), raw / 1000, ours / raw);
    const JoinPhaseTimes& phases = joinPhaseTimes();
    if (!phases.order.empty()) std::printf("join phases (median of %zu runs): wall s, CPU s\n", phases.runs.begin()->second.size());
    for (const std::string& name : phases.order) {
        std::vector<std::pair<double, double>> runs = phases.runs.at(name);
        // Sorting pairs goes by wall time first, and the CPU figure printed comes from that same
        // run. The lower middle is taken: of 3 runs the second, of 2 runs the faster.
        std::sort(runs.begin(), runs.end());
        const auto& mid = runs[(runs.size() - 1) / 2];
        std::printf("  %-22s %8.3f %8.3f\n", name.c_str(), mid.first, mid.second);
    }
}

// Shared by our graft and the raw one so that both run in the same modes and their ratio has a
// partner for each. One iteration for each repetition means that a repetition is exactly one graft
// on a fresh copy.
void journalModes(zarvel_bench::Bench* b) {
    b->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);
}


ZARVEL_BENCHMARK(sync_join, BM_Join)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
ZARVEL_BENCHMARK(sync_join, BM_JoinRaw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
ZARVEL_BENCHMARK(sync_join, BM_JoinPhases)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(2);
ZARVEL_BENCHMARK(sync_join, BM_JoinCloud)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(2);
ZARVEL_BENCHMARK(sync_join, BM_Graft)->Apply(journalModes);
ZARVEL_BENCHMARK(sync_join, BM_GraftRaw)->Apply(journalModes);

// The before hook builds the fixture, and the summary runs after the benchmarks because it needs
// their results and the collected laps.
ZARVEL_BENCH_PROGRAM(sync_join, {.interleaved = true, .before = [] { joinBench(); }, .after = summary});

}  // namespace bench_sync_join
