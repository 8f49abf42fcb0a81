// The backup document of a shop of 100,000 products and 200,000 bills of 3 lines:
//  - the export (every row of the 19 tables written as the document's JSON text, in one
//    read transaction, into a file as it is made, as backup files and safety copies are)
//    against the raw baseline reading the same rows with SELECT * in one transaction,
//    every value of every column taken by its type (goal: within 3 times); the same text
//    collected whole in memory is printed beside it;
//  - the restore of that document into a second shop (decode, check, fresh database filled
//    in one transaction), printed against the same raw read.

#include "backup/backup_document.h"
#include "backup/backup_repository.h"
#include "bench_main.h"
#include "bench_shop.h"
#include "data/product_images.h"
#include "raw_sqlite.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QElapsedTimer>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

constexpr int kBackupProducts = 100000;
constexpr int kBackupBills = 200000;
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
            RawStatement bill(db, "INSERT INTO sales (uid, bill_no, created_at, subtotal, taxable_amount, tax_cgst, "
                                  "tax_sgst, total, paid_amount, payment_method, cash_amount, status, items_count, "
                                  "device_id) VALUES (lower(hex(randomblob(16))), ?, ?, 360, 342.86, 8.57, 8.57, "
                                  "360, 360, 'cash', 360, 'completed', 3, 'dev-1')");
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
        std::printf("generated %d products and %d bills of %d lines in %.1f s\n", kBackupProducts, kBackupBills,
                    kBackupLines, timer.elapsed() / 1000.0);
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

// The same rows read raw: SELECT * of every table (meta without its sync keys) in one
// transaction, each value taken by its type.
void BM_BackupReadRaw(benchmark::State& state) {
    BackupBenchShop& shop = backupShop();
    sqlite3* db = shop.ex->handle();
    for (auto _ : state) {
        double acc = 0;
        rawCheck(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
        for (const QString& table : BackupDocument::tables()) {
            const std::string sql = table == QLatin1String("meta")
                                        ? std::string("SELECT * FROM meta WHERE substr(key, 1, 5) != 'sync_'")
                                        : "SELECT * FROM \"" + table.toStdString() + "\"";
            RawStatement st(db, sql);
            const int n = sqlite3_column_count(st.st);
            while (sqlite3_step(st.st) == SQLITE_ROW)
                for (int c = 0; c < n; ++c) switch (sqlite3_column_type(st.st, c)) {
                    case SQLITE_INTEGER: acc += double(sqlite3_column_int64(st.st, c)); break;
                    case SQLITE_FLOAT: acc += sqlite3_column_double(st.st, c); break;
                    case SQLITE_NULL: break;
                    default: acc += double(sqlite3_column_bytes(st.st, c)) + double(*sqlite3_column_text(st.st, c));
                    }
        }
        rawCheck(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        benchmark::DoNotOptimize(acc);
    }
}

// Waits on the event loop (not spinning) until the future has finished.
template <class T>
void backupAwait(QFuture<T> future) {
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished()) loop.exec();
    future.waitForFinished();  // rethrows a failure
}

// The document decoded, checked and restored into a second shop through its database;
// timed once after the comparisons, so that its gigabytes of memory do not weigh on them.
double backupRestoreMs() {
    BackupBenchShop& shop = backupShop();
    const QByteArray text = BackupRepository::exportJson(*shop.ex, *shop.images, shop.header());
    QTemporaryDir target;
    AppDatabase db(QDir(target.path()).filePath(QString::fromLatin1(AppDatabase::fileName)));
    ProductImages images(target.path());
    images.init();
    QElapsedTimer timer;
    timer.start();
    auto doc = std::make_shared<const nlohmann::ordered_json>(BackupDocument::decode(text));
    const double decoded = double(timer.nsecsElapsed()) / 1e6;
    backupAwait(BackupRepository::restore(db, images, doc));
    const double total = double(timer.nsecsElapsed()) / 1e6;
    std::printf("restore: decode %.0f ms, check and fill %.0f ms; files after it:", decoded, total - decoded);
    for (const QFileInfo& f : QDir(target.path()).entryInfoList(QDir::Files))
        std::printf(" %s %.0f MB", qPrintable(f.fileName()), double(f.size()) / 1e6);
    std::printf("\n");
    return total;
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_BackupExport", "BM_BackupReadRaw", ours, raw))
        std::printf("backup export of %d products and %d bills into a file (%.0f MB of JSON): %.0f ms (raw read %.0f ms, ratio "
                    "%.2f); goal within 3x: %s\n",
                    kBackupProducts, kBackupBills, double(backupShop().bytes) / 1e6, ours, raw, ours / raw,
                    ours <= 3 * raw ? "met" : "MISSED");
    if (reporter.ratio("BM_BackupExportInMemory", "BM_BackupReadRaw", ours, raw))
        std::printf("the same text collected whole in memory: %.0f ms (ratio %.2f)\n", ours, ours / raw);
    if (reporter.ratio("BM_BackupExport", "BM_BackupReadRaw", ours, raw)) {
        const double restore = backupRestoreMs();
        std::printf("backup restore of the same shop (decode, check, fill, commit): %.0f ms (ratio %.2f to the raw "
                    "read)\n",
                    restore, restore / raw);
    }
}

}  // namespace

ZARVEL_BENCHMARK(backup_export, BM_BackupExport)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
ZARVEL_BENCHMARK(backup_export, BM_BackupReadRaw)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
ZARVEL_BENCHMARK(backup_export, BM_BackupExportInMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

ZARVEL_BENCH_PROGRAM(backup_export, {.interleaved = true, .before = [] { backupShop(); }, .after = summary});
