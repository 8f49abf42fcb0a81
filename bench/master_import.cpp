// Importing 10,000 new products and 10,000 new customers into an empty shop, each against
// raw SQLite inserting the same rows in one transaction, as the import writes them; the same
// 10,000 products imported again into the shop that holds them (every row unchanged, nothing
// written) against the rows read raw and compared cell by cell; the UI thread's longest stall
// while a 10,000-row workbook is read, checked and imported; and exporting a list of 100,000
// products.
#include "bench_main.h"
#include "bench_wait.h"
#include "bench_shop.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/models/catalogue.h"
#include "data/models/parties.h"
#include "masters/import_plan.h"
#include "masters/master_export.h"
#include "masters/master_importer.h"
#include "masters/sheet_reader.h"
#include "raw_sqlite.h"
#include "utils/formats/xlsx_writer.h"
#include "utils/futures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>

namespace bench_master_import {

const int kRows = zarvel_bench::sized(10000, 100);
const int kExportProducts = zarvel_bench::sized(100000, 500);

// Row 0 is the header and the data rows follow: i = 1 gives Product 1, 8900000000001, 11.50, 18,
// pcs, 1. The units pcs and Kg differ from the pc and kg of productRows(), so the importer has to
// convert them.
QList<QStringList> productSheet() {
    QList<QStringList> rows = {{"Name", "Barcode", "Price", "GST %", "Unit", "Stock"}};
    for (int i = 0; i < kRows; ++i)
        rows.append({QStringLiteral("Product %1").arg(i), QString::number(8900000000000LL + i),
                     QString::number(10 + i % 500) + ".50", i % 3 ? "18" : "5", i % 4 ? "pcs" : "Kg", QString::number(i % 90)});
    return rows;
}

QList<QStringList> customerSheet() {
    QList<QStringList> rows = {{"Name", "Phone", "Address"}};
    for (int i = 0; i < kRows; ++i)
        rows.append({QStringLiteral("Customer %1").arg(i), QString::number(9000000000LL + i), "Kochi"});
    return rows;
}

// The rows the importer writes, as the raw side inserts them (uid added, no id).
QList<Row> productRows() {
    // These values must stay in step with productSheet(): the stocked shop is filled from them,
    // and the re-import benchmarks throw if a single row then differs from the sheet.
    QList<Row> out;
    for (int i = 0; i < kRows; ++i) {
        Product p;
        p.name = QStringLiteral("Product %1").arg(i);
        p.barcode = QString::number(8900000000000LL + i);
        // 0.5 is exact in binary, so this equals the sheet's text read as a number: 11.50 and 11.5
        // compare equal with ==.
        p.price = 10 + i % 500 + 0.5;
        p.gstRate = i % 3 ? 18 : 5;
        p.unit = i % 4 ? "pc" : "kg";
        p.stockQty = i % 90;
        p.trackStock = true;
        // toMap() brings the id along; it's taken out so that SQLite numbers the rows itself.
        Row row = p.toMap();
        row.remove("id");
        out.append(row);
    }
    return out;
}

QList<Row> customerRows() {
    QList<Row> out;
    for (int i = 0; i < kRows; ++i) {
        Customer c;
        c.name = QStringLiteral("Customer %1").arg(i);
        c.phone = QString::number(9000000000LL + i);
        c.address = "Kochi";
        Row row = c.toMap();
        row.remove("id");
        out.append(row);
    }
    return out;
}

// Binds by the type the value holds; one that is neither integer, real nor text goes in as NULL.
void rawBind(sqlite3_stmt* st, int index, const SqlValue& v) {
    if (const qint64* i = v.intIf())
        sqlite3_bind_int64(st, index, *i);
    else if (const double* d = v.realIf())
        sqlite3_bind_double(st, index, *d);
    else if (const QString* t = v.textIf()) {
        // utf8 is gone at the end of this branch, before the row is inserted, so SQLITE_TRANSIENT
        // makes SQLite take its own copy.
        const QByteArray utf8 = t->toUtf8();
        sqlite3_bind_text(st, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    } else
        sqlite3_bind_null(st, index);
}

// Inserts the rows with a new uid each, `perTransaction` to a transaction (all of them in one,
// as the import writes).
void rawInsert(sqlite3* db, const char* table, const QList<Row>& rows, int perTransaction) {
    // The column list comes from the first row, so rows must not be empty, and every row must have
    // the same columns in the same order because the values are bound by position. The uid is made
    // in the SQL and has no mark, which is why index 1 is the first column of the row.
    std::string columns = "uid", marks = "lower(hex(randomblob(16)))";
    for (const auto& [column, value] : rows.first()) {
        columns += "," + column.toStdString();
        marks += ",?";
    }
    RawStatement insert(db, std::string("INSERT INTO ") + table + " (" + columns + ") VALUES (" + marks + ")");
    // perTransaction must be above zero, or from never moves on. 10,000 rows at 4,000 to a
    // transaction would make three, the last with 2,000.
    for (int from = 0; from < rows.size(); from += perTransaction) {
        rawCheck(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        for (int i = from; i < std::min<int>(from + perTransaction, rows.size()); ++i) {
            int index = 1;
            for (const auto& [column, value] : rows[i]) rawBind(insert.st, index++, value);
            insert.run();
        }
        rawCheck(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }
}

// An empty shop opened by the app's own code (schema, WAL, an fsync per commit).
struct EmptyShop {
    QTemporaryDir dir;
    QString path() const { return QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)); }
};

// Waits on the import's future itself (its result may come without an event for this
// thread to wake on), with a deadline.
void waitFor(const QFuture<ImportResult>& f) {
    // A run that lost rows would look fast, so it ends with an exception instead of a time.
    if (benchWait(f, 600000).added != kRows) throw std::runtime_error("the import did not add every row");
}

void importInto(benchmark::State& state, MasterKind kind, const QList<QStringList>& sheet, const ImportOptions& options) {
    const ImportPlan plan = ImportPlan::guess(kind, sheet);
    for (auto _ : state) {
        state.PauseTiming();
        // shop stands outside the inner block so that the database and the importer, which end
        // with that block, are gone before its directory is removed.
        EmptyShop shop;
        {
            AppDatabase db(shop.path());
            db.run([](Executor&) {}).waitForFinished();  // opened and created outside the timing
            MasterImporter importer(db);
            state.ResumeTiming();
            waitFor(importer.run(plan, options));
            // Pausing here keeps the closing of the database out of the time. The timer must run
            // again before the loop goes round, as PauseTiming() at the top expects it running.
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}

// Pauses in the same places as importInto(), so opening and closing the file stay out of both
// times. The file is opened through AppDatabase so that both sides write to the same schema.
void rawInto(benchmark::State& state, const char* table, const QList<Row>& rows, int perTransaction) {
    for (auto _ : state) {
        state.PauseTiming();
        EmptyShop shop;
        {
            auto ex = AppDatabase::openFile(shop.path());
            state.ResumeTiming();
            rawInsert(ex->handle(), table, rows, perTransaction);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}

void BM_ImportProducts(benchmark::State& state) {
    // static keeps the sheet across calls, as the library may call a benchmark function more than
    // once. The three options are also those of the re-import and the stall benchmark.
    static const QList<QStringList> sheet = productSheet();
    importInto(state, MasterKind::products, sheet, {true, true, false});
}

void BM_RawProducts(benchmark::State& state) {
    static const QList<Row> rows = productRows();
    rawInto(state, "products", rows, kRows);
}

void BM_ImportCustomers(benchmark::State& state) {
    static const QList<QStringList> sheet = customerSheet();
    importInto(state, MasterKind::customers, sheet, {});
}

void BM_RawCustomers(benchmark::State& state) {
    static const QList<Row> rows = customerRows();
    rawInto(state, "customers", rows, kRows);
}

// A shop holding the 10,000 products of productSheet() as the import writes them.
struct StockedShop {
    EmptyShop shop;
    // The connection is local to the constructor, so it's closed again before a benchmark opens
    // the same file.
    StockedShop() {
        auto ex = AppDatabase::openFile(shop.path());
        rawInsert(ex->handle(), "products", productRows(), kRows);
    }
};

// One shop serves both re-import benchmarks. That works because neither changes it: the importer's
// side throws unless every row was unchanged, and the raw side only reads.
StockedShop& stockedShop() {
    static StockedShop shop;
    return shop;
}

void BM_ReimportProducts(benchmark::State& state) {
    static const ImportPlan plan = ImportPlan::guess(MasterKind::products, productSheet());
    // Opened once for the whole benchmark, as a run that writes nothing leaves the shop ready for
    // the next.
    AppDatabase db(stockedShop().shop.path());
    db.run([](Executor&) {}).waitForFinished();
    MasterImporter importer(db);
    for (auto _ : state)
        if (benchWait(importer.run(plan, {true, true, false}), 600000).unchanged != kRows)
            throw std::runtime_error("the import did not find every row unchanged");
}

// The same work raw: the active products read into a look-up by barcode, and each row's
// cells read (the price, the GST rate, the unit, the stock) and compared with the product's
// columns; nothing written.
void BM_RawReimportProducts(benchmark::State& state) {
    static const QList<QStringList> sheet = productSheet();
    // The initialiser below follows this order of fields, so the stock (column 5) comes before the
    // unit (column 4).
    struct Stored {
        QString name;
        double price = 0, gst = 0, stock = 0;
        QString unit;
        bool tracked = false;
    };
    auto ex = AppDatabase::openFile(stockedShop().shop.path());
    sqlite3* db = ex->handle();
    for (auto _ : state) {
        RawStatement read(db, "SELECT name, barcode, price, gst_rate, unit, stock_qty, track_stock FROM products "
                              "WHERE is_active = 1 ORDER BY id");
        // A barcode held twice would keep the product with the higher id, since the rows come in
        // id order and insert() replaces.
        QHash<QString, Stored> byBarcode;
        while (sqlite3_step(read.st) == SQLITE_ROW) {
            // fromUtf8 copies the text, which SQLite keeps only until the next step, and turns a
            // NULL into an empty string.
            const auto text = [&](int i) { return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read.st, i))); };
            byBarcode.insert(text(1), {text(0), sqlite3_column_double(read.st, 2), sqlite3_column_double(read.st, 3),
                                       sqlite3_column_double(read.st, 5), text(4), sqlite3_column_int(read.st, 6) != 0});
        }
        int same = 0;
        // Starts at 1 to pass over the header. A barcode that isn't found is simply not counted;
        // the total then falls short of kRows and the check below throws.
        for (int i = 1; i < sheet.size(); ++i) {
            const QStringList& row = sheet[i];
            const auto it = byBarcode.constFind(row[1]);
            if (it == byBarcode.constEnd()) continue;
            const QString unit = row[4].toLower() == QLatin1String("kg") ? QStringLiteral("kg") : QStringLiteral("pc");
            same += it->name == row[0] && it->price == row[2].toDouble() && it->gst == row[3].toDouble() &&
                    it->unit == unit && it->stock == row[5].toDouble() && it->tracked;
        }
        if (same != kRows) throw std::runtime_error("the raw side did not find every row the same");
    }
}

// The import screen's path on a 10,000-row workbook: read on a worker, the rows checked on a
// worker, then the write on the database thread, while a 1-ms timer on this (the UI) thread
// measures the longest gap between its ticks.
void BM_ImportStall(benchmark::State& state) {
    static const QByteArray workbook = [] {
        const QList<QStringList> rows = productSheet();
        XlsxSheet sheet(QStringLiteral("Items"), XlsxSheet::textRow(rows.first()));
        for (int i = 1; i < rows.size(); ++i) {
            QList<XlsxValue> cells;
            for (const QString& c : rows[i]) cells.append(XlsxValue{c});
            sheet.add(cells);
        }
        return XlsxWriter::build({sheet});
    }();
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EmptyShop shop;
        {
            AppDatabase db(shop.path());
            db.run([](Executor&) {}).waitForFinished();
            MasterImporter importer(db);
            QElapsedTimer clock;
            qint64 last = 0, longest = 0;
            QTimer ticks;
            ticks.setInterval(1);
            // A blocked event loop can't deliver the tick, so the block shows as a longer gap:
            // ticks at 10 ms and 47 ms give 37. last starts at 0, so the wait for the first tick
            // counts too. An idle loop still gives about 1 ms.
            QObject::connect(&ticks, &QTimer::timeout, [&] {
                const qint64 now = clock.nsecsElapsed();
                longest = std::max(longest, now - last);
                last = now;
            });
            state.ResumeTiming();
            clock.start();
            ticks.start();
            bool done = false;
            // Destroyed before the timer, the importer and the database, because it's declared
            // after them.
            QObject context;
            // Each step starts from the callback of the one before: read, guess the plan, check,
            // import, done. The lambdas can hold done, state and importer by reference because the
            // loop below keeps this block alive until the chain has finished or the deadline has
            // passed.
            whenResult(&context, SheetReader::readInBackground({workbook, "items.xlsx", {"item"}}), [&](const SheetData& data) {
                const ImportPlan plan = ImportPlan::guess(MasterKind::products, data.rows);
                const ImportOptions options{true, true, false};
                // plan and options are locals of this callback, which returns before the check is
                // finished, so the next lambdas copy them.
                whenResult(&context, inBackground([plan, options] { return MasterImporter::check(plan, options); }),
                           [&, plan, options](const ImportCheck&) {
                               whenDone(&context, importer.run(plan, options, [](int, int) {}),
                                        [&](QFuture<ImportResult> f) {
                                            // done is set even when rows are missing, so the loop
                                            // ends and the error is reported straight away.
                                            if (f.result().added != kRows) state.SkipWithError("not every row was added");
                                            done = true;
                                        });
                           });
            });
            // A failed read or check ends its chain without a result: the deadline ends the wait.
            const QDeadlineTimer deadline(600000);
            while (!done) {
                if (deadline.hasExpired()) throw std::runtime_error("the import did not finish");
                // Runs the timer's ticks and the callbacks above. The 5 ms limit doesn't cut a
                // handler short, so a long one still delays the next tick and is measured.
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            ticks.stop();
            state.PauseTiming();
            worst = std::max(worst, double(longest) / 1e6);
        }
        state.ResumeTiming();
    }
    // summary() looks this up as BM_ImportStall.stall_ms, so both names must change together.
    state.counters["stall_ms"] = worst;
}

// 100,000 products loaded in bulk, then exported on this one thread.
void BM_ExportProducts(benchmark::State& state) {
    // dir comes before ex because statics are destroyed in reverse order: the connection closes
    // before its directory is removed.
    static QTemporaryDir dir;
    static std::unique_ptr<Executor> ex = [] {
        auto e = openForBulkLoad(dir);
        RawStatement insert(e->handle(), "INSERT INTO products (uid, name, barcode, price, cost, unit, gst_rate, hsn, "
                                         "stock_qty, track_stock, created_at, updated_at) VALUES "
                                         "(lower(hex(randomblob(16))), ?, ?, ?, ?, 'pc', 18, '1006', ?, ?, "
                                         "'2025-01-05T09:05:00.000', '2025-01-05T09:05:00.000')");
        for (int i = 0; i < kExportProducts; ++i) {
            const std::string name = "Product " + std::to_string(i), code = std::to_string(8900000000000LL + i);
            sqlite3_bind_text(insert.st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert.st, 2, code.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert.st, 3, 10 + i % 500);
            sqlite3_bind_double(insert.st, 4, 7.5 + i % 300);
            sqlite3_bind_double(insert.st, 5, i % 90);
            sqlite3_bind_int(insert.st, 6, i % 5 != 0);
            insert.run();
        }
        endBulkLoad(e->handle());
        return e;
    }();
    for (auto _ : state) {
        const auto [bytes, count] = MasterExport::build(*ex, MasterKind::products);
        if (count != kExportProducts) state.SkipWithError("not every product was exported");
        state.counters["MB"] = double(bytes.size()) / 1e6;
    }
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    // a and b are filled afresh by each ratio() call. A line is printed only for results the
    // reporter holds, so a run of some of the benchmarks gives a shorter summary.
    double a = 0, b = 0;
    if (reporter.ratio("BM_ImportProducts", "BM_RawProducts", a, b))
        std::printf("import of %d products / raw SQLite: %.2f (%.0f ms vs %.0f ms; goal: at most 2)\n", kRows, a / b, a, b);
    if (reporter.ratio("BM_ReimportProducts", "BM_RawReimportProducts", a, b))
        std::printf("the same %d products imported again, all unchanged / raw read and compare: %.2f (%.0f ms vs %.0f ms)\n",
                    kRows, a / b, a, b);
    if (reporter.ratio("BM_ImportCustomers", "BM_RawCustomers", a, b))
        std::printf("import of %d customers / raw SQLite: %.2f (%.0f ms vs %.0f ms; goal: at most 2)\n", kRows, a / b, a, b);
    if (const auto it = reporter.counters.find("BM_ImportStall.stall_ms"); it != reporter.counters.end())
        std::printf("longest UI stall while %d rows are read, checked and imported: %.1f ms (goal: under 50 ms)\n", kRows,
                    it->second);
    if (const auto it = reporter.times.find("BM_ExportProducts"); it != reporter.times.end())
        std::printf("export of %d products: %.0f ms (goal: under 2000 ms on one core)\n", kExportProducts, it->second);
}


// Real time is measured because the import works on other threads, while the library's CPU time
// covers this thread alone by default. Every round needs a new shop, so a small fixed number of
// rounds is set.
ZARVEL_BENCHMARK(master_import, BM_ImportProducts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
ZARVEL_BENCHMARK(master_import, BM_RawProducts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
ZARVEL_BENCHMARK(master_import, BM_ReimportProducts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
ZARVEL_BENCHMARK(master_import, BM_RawReimportProducts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
ZARVEL_BENCHMARK(master_import, BM_ImportCustomers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
ZARVEL_BENCHMARK(master_import, BM_RawCustomers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
ZARVEL_BENCHMARK(master_import, BM_ImportStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
ZARVEL_BENCHMARK(master_import, BM_ExportProducts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

ZARVEL_BENCH_PROGRAM(master_import, {.after = summary});

}  // namespace bench_master_import
