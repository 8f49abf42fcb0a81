// The backup document of a shop of 100,000 products, 50,000 customers and 200,000 bills of
// 3 lines (a quarter of them to a customer):
//  - the export (every row of the 19 tables written as the document's JSON text, in one
//    read transaction, into a file as it is made, as backup files and safety copies are)
//    against the raw baseline writing the same document into a file from SQLite's
//    json_object of each row in one transaction (goal: within 3 times); the same text
//    collected whole in memory is printed beside it;
//  - the restore of that document from its file into a second shop (read once as a
//    stream and checked, the checked rows kept on a tape, then a fresh database filled
//    from the tape row by row in one transaction) against the raw parse
//    of the same file with its rows inserted by the C API in one transaction, each run in
//    a process of its own for its peak memory (goal: within 1.2 times, under 500 MB);
//  - the restore's question: that file read once for its records and the shop's records
//    read (a copy of the shop with a new product, a bill cancelled and a price changed),
//    the two compared, in a process of its own for its peak memory, beside the restore's
//    read and check (goal: within 1.5 times of it, under 500 MB).

#include "backup/backup_document.h"
#include "backup/backup_records.h"
#include "backup/backup_repository.h"
#include "backup/backup_stream.h"
#include "bench_alternate.h"
#include "bench_main.h"
#include "bench_platform.h"
#include "bench_shop.h"
#include "bench_wait.h"
#include "data/db/schema.h"
#include "data/product_images.h"
#include "raw_sqlite.h"
#include "utils/futures.h"

#include <QCoreApplication>
#include <QProcess>
#include <QEventLoop>
#include <QFile>
#include <QElapsedTimer>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace bench_backup_export {

const int kBackupProducts = zarvel_bench::sized(100000, 1000);
const int kBackupCustomers = zarvel_bench::sized(50000, 500);
const int kBackupBills = zarvel_bench::sized(200000, 2000);
constexpr int kBackupLines = 3;

struct BackupBenchShop {
    QTemporaryDir dir;
    std::unique_ptr<Executor> ex;
    std::unique_ptr<ProductImages> images;
    qint64 bytes = 0;

    BackupBenchShop() {
        QElapsedTimer timer;
        timer.start();
        ex = openForBulkLoad(dir);
        sqlite3* db = ex->handle();
        {
            RawStatement product(db, "INSERT INTO products (uid, name, price, unit, barcode, gst_rate, stock_qty, "
                                     "track_stock, hsn, created_at, updated_at) VALUES (lower(hex(randomblob(16))), "
                                     "?, ?, 'pc', ?, 5, ?, 1, '0902', '2025-01-01T08:00:00.000', "
                                     "'2025-01-01T08:00:00.000')");
            for (int i = 1; i <= kBackupProducts; ++i) {
                product.text(1, "Tata Tea Premium " + std::to_string(i));
                sqlite3_bind_double(product.st, 2, 10.5 + i % 400);
                product.text(3, std::to_string(8902000000000LL + i * 3LL));
                sqlite3_bind_double(product.st, 4, double(i % 40) + 0.25);
                product.insert();
            }
            RawStatement customer(db, "INSERT INTO customers (uid, name, phone, address, gstin, created_at) VALUES "
                                      "(lower(hex(randomblob(16))), ?, ?, ?, ?, '2024-06-01T10:00:00.000')");
            for (int i = 1; i <= kBackupCustomers; ++i) {
                customer.text(1, "Customer Kumar " + std::to_string(i));
                customer.text(2, std::to_string(9000000000LL + i));
                if (i % 3 == 0) customer.text(3, "MG Road, Kochi");
                if (i % 20 == 0) customer.text(4, "32ABCDE1234F1Z5");
                customer.insert();
            }
            RawStatement bill(db, "INSERT INTO sales (uid, bill_no, created_at, customer_id, customer_name, "
                                  "customer_phone, subtotal, taxable_amount, tax_cgst, tax_sgst, total, paid_amount, "
                                  "payment_method, cash_amount, status, items_count, device_id) VALUES "
                                  "(lower(hex(randomblob(16))), ?, ?, ?, ?, ?, 360, 342.86, 8.57, 8.57, 360, 360, "
                                  "'cash', 360, 'completed', 3, 'dev-1')");
            RawStatement line(db, "INSERT INTO sale_items (sale_id, product_id, name, unit_price, qty, gst_rate, "
                                  "line_total, stock_delta) VALUES (?, ?, ?, 120, 1, 5, 120, -1)");
            for (long n = 1; n <= kBackupBills; ++n) {
                char at[64], number[32];
                const long s = 8 * 3600 + n % 40000;
                std::snprintf(at, sizeof at, "2025-%02ld-%02ldT%02ld:%02ld:%02ld.000", 1 + n / 20000, 1 + n % 28,
                              s / 3600, s / 60 % 60, s % 60);
                std::snprintf(number, sizeof number, "INV-%06ld", n);
                bill.text(1, number);
                bill.text(2, at);
                if (n % 4 == 0) {
                    const long c = 1 + n % kBackupCustomers;
                    sqlite3_bind_int64(bill.st, 3, c);
                    bill.text(4, "Customer Kumar " + std::to_string(c));
                    bill.text(5, std::to_string(9000000000LL + c));
                }
                bill.insert();
                const qint64 saleId = sqlite3_last_insert_rowid(db);
                for (int l = 0; l < kBackupLines; ++l) {
                    sqlite3_bind_int64(line.st, 1, saleId);
                    sqlite3_bind_int64(line.st, 2, 1 + (n * 13 + l) % kBackupProducts);
                    line.text(3, "Tata Tea Premium " + std::to_string(1 + (n * 13 + l) % kBackupProducts));
                    line.insert();
                }
            }
            RawStatement meta(db, "INSERT OR REPLACE INTO meta (key, value) VALUES ('bill_seq', ?)");
            meta.text(1, std::to_string(kBackupBills));
            meta.run();
        }
        endBulkLoadAsShop(db);
        images = std::make_unique<ProductImages>(dir.path());
        std::printf("generated %d products, %d customers and %d bills of %d lines in %.1f s\n", kBackupProducts,
                    kBackupCustomers, kBackupBills, kBackupLines, timer.elapsed() / 1000.0);
    }

    BackupHeader header() const {
        return {QStringLiteral("1.0.0"), "{}", "{}", QStringLiteral("shop-1"), QDateTime::currentDateTime()};
    }
};

BackupBenchShop& backupShop() {
    static BackupBenchShop s;
    return s;
}

void BM_BackupExport(benchmark::State& state) {
    BackupBenchShop& shop = backupShop();
    QFile file(QDir(shop.dir.path()).filePath(QStringLiteral("backup.json")));
    for (auto _ : state) {
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) state.SkipWithError("backup file not opened");
        BackupRepository::exportTo(*shop.ex, *shop.images, shop.header(), file);
        file.close();
        shop.bytes = file.size();
    }
    file.remove();
}

void BM_BackupExportInMemory(benchmark::State& state) {
    BackupBenchShop& shop = backupShop();
    for (auto _ : state) {
        const QByteArray text = BackupRepository::exportJson(*shop.ex, *shop.images, shop.header());
        benchmark::DoNotOptimize(text.constData());
    }
}

// The same document written raw into a file: the header by hand, then each table's rows as
// SQLite's json_object of every column (meta without its sync keys and ending with the
// schema row every backup carries) in one transaction, separated by commas and written out
// 1 MiB at a time, then the (empty) photos.
std::string rawExportHead(const QDateTime& at) {
    return "{\"format\":\"zarvel-backup\",\"version\":1,\"createdAt\":\"" +
           at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString() +
           "\",\"tenantId\":\"shop-1\",\"app\":\"1.0.0\",\"settings\":{},\"printer\":{},\"tables\":{";
}

void rawExport(sqlite3* db, const std::string& path) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) throw std::runtime_error("raw backup file not opened");
    std::string buffer = rawExportHead(QDateTime::currentDateTime());
    const auto flushIfFull = [&] {
        if (buffer.size() < (size_t(1) << 20)) return;
        std::fwrite(buffer.data(), 1, buffer.size(), out);
        buffer.clear();
    };
    rawCheck(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    bool firstTable = true;
    for (const QString& name : BackupDocument::tables()) {
        const std::string table = name.toStdString();
        std::string pairs;
        {
            RawStatement info(db, "SELECT name FROM pragma_table_info('" + table + "')");
            while (sqlite3_step(info.st) == SQLITE_ROW) {
                const std::string column = reinterpret_cast<const char*>(sqlite3_column_text(info.st, 0));
                pairs += (pairs.empty() ? "'" : ",'") + column + "',\"" + column + "\"";
            }
        }
        const std::string schemaRow = "json_object('key', '" + std::string(BackupDocument::schemaKey) + "', 'value', '" +
                                      std::to_string(Schema::version) + "')";
        RawStatement rows(db, "SELECT json_object(" + pairs + ") FROM \"" + table + "\"" +
                                  (table == "meta" ? " WHERE substr(key, 1, 5) != 'sync_' AND key != '" +
                                                         std::string(BackupDocument::schemaKey) + "' UNION ALL SELECT " + schemaRow
                                                   : ""));
        buffer += (firstTable ? "\"" : ",\"") + table + "\":[";
        firstTable = false;
        bool firstRow = true;
        while (sqlite3_step(rows.st) == SQLITE_ROW) {
            if (!firstRow) buffer += ',';
            firstRow = false;
            buffer.append(reinterpret_cast<const char*>(sqlite3_column_text(rows.st, 0)), size_t(sqlite3_column_bytes(rows.st, 0)));
            flushIfFull();
        }
        buffer += ']';
    }
    rawCheck(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    buffer += "},\"images\":{}}";
    std::fwrite(buffer.data(), 1, buffer.size(), out);
    if (std::fclose(out) != 0) throw std::runtime_error("raw backup file not written");
}

void BM_BackupExportRaw(benchmark::State& state) {
    BackupBenchShop& shop = backupShop();
    const std::string path = QDir(shop.dir.path()).filePath(QStringLiteral("raw.json")).toStdString();
    for (auto _ : state) rawExport(shop.ex->handle(), path);
    std::remove(path.c_str());
}

// Both sides write the same document: the same bytes from "tables" on (the header holds
// the time of writing).
void backupSidesAgree() {
    BackupBenchShop& shop = backupShop();
    const QString ours = QDir(shop.dir.path()).filePath(QStringLiteral("ours-check.json"));
    const QString raw = QDir(shop.dir.path()).filePath(QStringLiteral("raw-check.json"));
    {
        QFile file(ours);
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("backup file not opened");
        BackupRepository::exportTo(*shop.ex, *shop.images, shop.header(), file);
    }
    rawExport(shop.ex->handle(), raw.toStdString());
    const auto tail = [](const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("backup file not read");
        const QByteArray bytes = f.readAll();
        return bytes.mid(bytes.indexOf("\"tables\":"));
    };
    const bool same = tail(ours) == tail(raw);
    QFile::remove(ours);
    QFile::remove(raw);
    if (!same) throw std::runtime_error("the raw export does not write the document ours writes");
    std::printf("the raw export writes the same document as ours (byte for byte from \"tables\" on)\n");
}

// Waits on the event loop (not spinning) until the future has finished, benchWaitLimitMs() at most.
template <class T>
void backupAwait(QFuture<T> future) {
    QEventLoop loop;
    whenDone(&loop, future, [&loop](const QFuture<T>&) { loop.quit(); });
    QTimer::singleShot(benchWaitLimitMs(), &loop, &QEventLoop::quit);
    if (!future.isFinished()) loop.exec();
    if (!future.isFinished())
        throw std::runtime_error("the restore did not end in " + std::to_string(benchWaitLimitMs() / 1000) + " s");
    future.waitForFinished();  // rethrows a failure
}

// The restore runs in a child process of its own (this binary with kRestoreFlag), so that
// each run's peak memory is its own: "<ms> <peak KiB>" on its standard output.
constexpr const char* kRestoreFlag = "--backup-restore";

// The raw side's parse: the rows of "tables" into one prepared INSERT per table and set of
// keys, each value bound by its kind, the meta rows a restore leaves out ("sync_" keys and
// the schema row) left out; nothing is checked.
class RawRestoreSax {
public:
    using Json = nlohmann::ordered_json;
    using string_t = std::string;
    explicit RawRestoreSax(sqlite3* db) : m_db(db) {}

    bool null() { return value(kNull, 0, 0); }
    bool boolean(bool b) { return value(kInt, b, 0); }
    bool number_integer(Json::number_integer_t v) { return value(kInt, v, 0); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(kInt, sqlite3_int64(v), 0); }
    bool number_float(Json::number_float_t v, const string_t&) { return value(kReal, 0, v); }
    bool string(string_t& s) {
        if (m_depth == 4 && m_table.size()) {
            m_texts[m_n] = std::move(s);
            if (m_table == "meta" && m_keys[m_n] == "key" &&
                (m_texts[m_n].rfind("sync_", 0) == 0 || m_texts[m_n] == BackupDocument::schemaKey))
                m_skipRow = true;
            return value(kText, 0, 0);
        }
        return true;
    }
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) {
        ++m_depth;
        if (m_depth == 4 && m_table.size()) m_n = 0, m_skipRow = false;
        return true;
    }
    bool start_array(std::size_t) { return ++m_depth, true; }
    bool end_array() { return --m_depth, true; }
    bool end_object() {
        if (m_depth == 4 && m_table.size() && !m_skipRow) row();
        --m_depth;
        return true;
    }
    bool key(string_t& k) {
        if (m_depth == 1) m_inTables = k == "tables";
        if (m_depth == 2) m_table = m_inTables ? k : std::string();
        if (m_depth == 4 && m_table.size()) {
            if (m_keys.size() <= m_n) m_keys.resize(m_n + 1), m_texts.resize(m_n + 1), m_values.resize(m_n + 1);
            m_keys[m_n] = std::move(k);
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) { throw e; }

private:
    enum Kind { kNull, kInt, kReal, kText };
    struct Value {
        Kind kind;
        sqlite3_int64 i;
        double d;
    };
    bool value(Kind kind, sqlite3_int64 i, double d) {
        if (m_depth == 4 && m_table.size()) m_values[m_n++] = {kind, i, d};
        return true;
    }
    void row() {
        if (!m_insert || m_insertTable != m_table || m_insertKeys.size() != m_n ||
            !std::equal(m_insertKeys.begin(), m_insertKeys.end(), m_keys.begin())) {
            m_insertKeys.assign(m_keys.begin(), m_keys.begin() + qsizetype(m_n));
            m_insertTable = m_table;
            std::string columns, marks;
            for (const std::string& k : m_insertKeys) {
                columns += (columns.empty() ? "\"" : ",\"") + k + "\"";
                marks += marks.empty() ? "?" : ",?";
            }
            m_insert.reset();
            m_insert = std::make_unique<RawStatement>(m_db, "INSERT INTO \"" + m_table + "\" (" + columns + ") VALUES (" + marks + ")");
        }
        sqlite3_stmt* st = m_insert->st;
        for (size_t i = 0; i < m_n; ++i) {
            const Value& v = m_values[i];
            const int at = int(i) + 1;
            switch (v.kind) {
            case kNull: sqlite3_bind_null(st, at); break;
            case kInt: sqlite3_bind_int64(st, at, v.i); break;
            case kReal: sqlite3_bind_double(st, at, v.d); break;
            case kText: sqlite3_bind_text(st, at, m_texts[i].data(), int(m_texts[i].size()), SQLITE_STATIC); break;
            }
        }
        m_insert->run();
    }

    sqlite3* m_db;
    int m_depth = 0;
    bool m_inTables = false;
    std::string m_table;
    size_t m_n = 0;
    bool m_skipRow = false;
    std::vector<std::string> m_keys;
    std::vector<std::string> m_texts;
    std::vector<Value> m_values;
    std::unique_ptr<RawStatement> m_insert;
    std::string m_insertTable;
    std::vector<std::string> m_insertKeys;
};

// The restore's question of the backup at `file` over the shop at `path`, as the backup screen
// asks it: the backup's records read from its file, the shop's on its database thread, the
// two compared. "<ms> <peak KiB> <backup's ms> <shop's ms> <the words>" on standard output.
int questionChild(const QString& file, const QString& path) {
    AppDatabase db(path);
    db.run([](Executor&) {}).waitForFinished();  // opened outside the timing
    QElapsedTimer timer;
    timer.start();
    const auto stream = BackupStream::file(file);
    const auto [outline, backup] = BackupRecords::ofStream(*stream);
    if (!BackupDocument::inspect(*outline.head, outline.tables, QDateTime::currentDateTime()))
        throw std::runtime_error("the question's backup is no backup");
    const double backupMs = double(timer.nsecsElapsed()) / 1e6;
    QFuture<std::shared_ptr<const BackupRecords>> reading = db.run([](Executor& ex) { return BackupRecords::ofShop(ex); });
    backupAwait(reading);
    const double shopMs = double(timer.nsecsElapsed()) / 1e6 - backupMs;
    const RestoreDifference difference = BackupRecords::compare(*reading.result(), *backup);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("%.0f %ld %.0f %.0f %s\n", ms, benchPeakKib(), backupMs, shopMs, difference.told().toStdString().c_str());
    return 0;
}

int restoreChild(char** argv) {
    int argc = 1;
    QCoreApplication app(argc, argv);
    const std::string side = argv[2];
    const QString file = QString::fromLocal8Bit(argv[3]), dir = QString::fromLocal8Bit(argv[4]);
    const QString path = QDir(dir).filePath(QString::fromLatin1(AppDatabase::fileName));
    QElapsedTimer timer;
    double checkMs = 0;  // ours: the read and check before the fill
    if (side == "question") return questionChild(file, path);
    if (side == "ours" || side == "two-pass") {
        AppDatabase db(path);
        ProductImages images(dir);
        images.init();
        db.run([](Executor&) {}).waitForFinished();  // opened outside the timing
        timer.start();
        const auto stream = BackupStream::file(file);
        // "two-pass" (run by hand) reads the text again to fill instead of keeping the rows.
        const auto checked = std::make_shared<const BackupStream::Outline>(side == "ours" ? stream->checkKeepingRows()
                                                                                          : stream->check());
        checkMs = double(timer.nsecsElapsed()) / 1e6;
        backupAwait(BackupRepository::restore(db, images, stream, checked));
    } else {
        sqlite3* db = nullptr;
        rawCheck(sqlite3_open(path.toUtf8().constData(), &db), db);
        rawCheck(sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr), db);
        timer.start();
        rawCheck(sqlite3_exec(db, "PRAGMA temp_store = MEMORY; PRAGMA cache_size = -524288; BEGIN IMMEDIATE", nullptr,
                              nullptr, nullptr),
                 db);
        {
            std::vector<char> buffer(1 << 20);
            std::ifstream in;
            in.rdbuf()->pubsetbuf(buffer.data(), std::streamsize(buffer.size()));
            in.open(file.toLocal8Bit().constData(), std::ios::binary);
            RawRestoreSax sax(db);
            nlohmann::ordered_json::sax_parse(in, &sax);
        }
        rawCheck(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        sqlite3_close(db);
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("%.0f %ld %.0f\n", ms, benchPeakKib(), checkMs);
    return 0;
}

// What one restore gave: its milliseconds, the check's share of them (ours), its peak
// memory and the rows of each table of the restored shop.
struct RestoreRun {
    double ms = 0, checkMs = 0, peakMb = 0;
    std::map<std::string, qint64> rows;
};

// The rows of each table a backup carries, in the shop file at `path`; meta without the
// stamps of a replaced file and of its photos, which only ours writes.
std::map<std::string, qint64> restoredRows(const QString& path) {
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closing(db, sqlite3_close);
    rawCheck(opened, db);
    std::map<std::string, qint64> out;
    for (const QString& name : BackupDocument::tables()) {
        const std::string table = name.toStdString();
        RawStatement count(db, "SELECT count(*) FROM \"" + table + "\"" +
                                   (table == "meta" ? " WHERE key NOT IN ('" + std::string(AppDatabase::replaceStampKey) +
                                                          "', '" + std::string(ProductImages::stampKey) + "')"
                                                    : ""));
        rawCheck(sqlite3_step(count.st), db);
        out[table] = sqlite3_column_int64(count.st, 0);
    }
    return out;
}

// One restore in a child process into an empty shop.
RestoreRun restoreRun(const char* side, const QString& file) {
    QTemporaryDir target;
    const QString path = QDir(target.path()).filePath(QString::fromLatin1(AppDatabase::fileName));
    AppDatabase::openFile(path);  // the empty shop
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kRestoreFlag), QString::fromLatin1(side), file, target.path()});
    benchAwaitChild(child, "restore child");
    const QStringList out = QString::fromLatin1(child.readAllStandardOutput()).split(QLatin1Char(' '));
    return {out.value(0).toDouble(), out.value(2).toDouble(), out.value(1).toDouble() / 1024.0, restoredRows(path)};
}

// What the restore's question gave: its milliseconds, those of the backup's records and of
// the shop's, its peak memory and its words.
struct QuestionRun {
    double ms = 0, backupMs = 0, shopMs = 0, peakMb = 0;
    QString told;
};

// The words the question must ask of the bench's backup over the shop it changed.
const char* const kQuestionTold = "It takes away 1 product this backup does not have. 1 bill cancelled since counts "
                                  "again. The prices of 1 product go back to what they were in the backup.";

// A copy of the bench's shop in `dir`, changed after its backup: a product added, a bill
// cancelled and a price changed.
void changedShopCopy(const QString& dir) {
    BackupBenchShop& shop = backupShop();
    const std::string path = QDir(dir).filePath(QString::fromLatin1(AppDatabase::fileName)).toStdString();
    rawCheck(sqlite3_exec(shop.ex->handle(), ("VACUUM INTO '" + path + "'").c_str(), nullptr, nullptr, nullptr),
             shop.ex->handle());
    sqlite3* db = nullptr;
    rawCheck(sqlite3_open(path.c_str(), &db), db);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closing(db, sqlite3_close);
    rawCheck(sqlite3_exec(db,
                          "UPDATE products SET price = price + 1 WHERE id = 7; "
                          "UPDATE sales SET status = 'void' WHERE id = 11; "
                          "INSERT INTO products (uid, name, price, created_at, updated_at) VALUES "
                          "(lower(hex(randomblob(16))), 'Filter coffee', 20, '2025-12-01T08:00:00.000', "
                          "'2025-12-01T08:00:00.000')",
                          nullptr, nullptr, nullptr),
             db);
}

// The question in a child process over the changed copy of the shop in `dir`.
QuestionRun questionRun(const QString& file, const QString& dir) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kRestoreFlag), QStringLiteral("question"), file, dir});
    benchAwaitChild(child, "question child");
    const QString out = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    const QStringList parts = out.split(QLatin1Char(' '));
    QuestionRun run{parts.value(0).toDouble(), parts.value(2).toDouble(), parts.value(3).toDouble(),
                    parts.value(1).toDouble() / 1024.0, parts.mid(4).join(QLatin1Char(' '))};
    if (run.told != QString::fromLatin1(kQuestionTold))
        throw std::runtime_error("the restore question asked \"" + run.told.toStdString() + "\"");
    return run;
}

// The document restored from its file into a second shop (read and checked as a stream,
// then filled row by row in one transaction), against the raw parse of the same file with
// its rows inserted by the C API in one transaction; alternating which goes first, each in
// its own process. Both must leave the same rows in every table. Each round then asks the
// restore's question of the same file over a changed copy of the shop.
void restoreSummary() {
    BackupBenchShop& shop = backupShop();
    const QString file = QDir(shop.dir.path()).filePath(QStringLiteral("restore.json"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error("backup file not opened");
        BackupRepository::exportTo(*shop.ex, *shop.images, shop.header(), out);
    }
    QTemporaryDir changed;
    changedShopCopy(changed.path());
    std::vector<double> ours, raw, checks, oursMb, rawMb, asked, askedBackup, askedShop, askedMb;
    for (int i = 0; i < zarvel_bench::sized(3, 1); ++i) {
        RestoreRun a, b;
        if (i % 2 == 0) {
            a = restoreRun("ours", file);
            b = restoreRun("raw", file);
        } else {
            b = restoreRun("raw", file);
            a = restoreRun("ours", file);
        }
        for (const auto& [table, n] : a.rows)
            if (b.rows[table] != n)
                throw std::runtime_error("the raw restore does not restore the rows ours restores: " + table + " has " +
                                         std::to_string(n) + " rows after ours, " + std::to_string(b.rows[table]) +
                                         " after the raw side");
        ours.push_back(a.ms), checks.push_back(a.checkMs), oursMb.push_back(a.peakMb), raw.push_back(b.ms), rawMb.push_back(b.peakMb);
        const QuestionRun q = questionRun(file, changed.path());
        asked.push_back(q.ms), askedBackup.push_back(q.backupMs), askedShop.push_back(q.shopMs), askedMb.push_back(q.peakMb);
    }
    const double t = median(ours), r = median(raw), c = median(checks);
    const double m = *std::max_element(oursMb.begin(), oursMb.end()), rm = *std::max_element(rawMb.begin(), rawMb.end());
    std::printf("backup restore from a %.0f MB file (read and check %.0f ms, then fill and commit): %.0f ms, peak %.0f MB; "
                "raw parse + insert %.0f ms, peak %.0f MB; ratio %.2f (goal at most 1.2: %s), peak under 500 MB: %s\n",
                double(QFileInfo(file).size()) / 1e6, c, t, m, r, rm, t / r, t <= 1.2 * r ? "met" : "MISSED",
                m < 500 ? "met" : "MISSED");
    const double q = median(asked), qm = *std::max_element(askedMb.begin(), askedMb.end());
    std::printf("restore question of that file over the shop (the backup's records %.0f ms, the shop's %.0f ms, then "
                "compared): %.0f ms, peak %.0f MB; %.2f times the restore's read and check (goal at most 1.5: %s), peak "
                "under 500 MB: %s\n",
                median(askedBackup), median(askedShop), q, qm, q / c, q <= 1.5 * c ? "met" : "MISSED",
                qm < 500 ? "met" : "MISSED");
    QFile::remove(file);
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_BackupExport", "BM_BackupExportRaw", ours, raw))
        std::printf("backup export of %d products, %d customers and %d bills into a file (%.0f MB of JSON): %.0f ms; "
                    "raw SQL json_object rows written to a file %.0f ms; ratio %.2f (goal within 3x: %s)\n",
                    kBackupProducts, kBackupCustomers, kBackupBills, double(backupShop().bytes) / 1e6, ours, raw, ours / raw,
                    ours <= 3 * raw ? "met" : "MISSED");
    if (reporter.ratio("BM_BackupExportInMemory", "BM_BackupExportRaw", ours, raw))
        std::printf("the same text collected whole in memory: %.0f ms (ratio %.2f to the raw export into a file)\n",
                    ours, ours / raw);
    restoreSummary();
}


ZARVEL_BENCHMARK(backup_export, BM_BackupExport)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
ZARVEL_BENCHMARK(backup_export, BM_BackupExportRaw)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
ZARVEL_BENCHMARK(backup_export, BM_BackupExportInMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

ZARVEL_BENCH_PROGRAM(backup_export, {.interleaved = true,
                                     .before = backupSidesAgree,
                                     .after = summary,
                                     .flag = kRestoreFlag,
                                     .command = [](int, char** argv) { return restoreChild(argv); }});

}  // namespace bench_backup_export
