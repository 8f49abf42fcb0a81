// The tables screen of a busy restaurant: 60 tables and 40 parcels open, each order of
// five lines, some already told to the kitchen.
//
// Opening: a new screen over the shop, its read of the open orders made on the database
// thread through the provider, until the floor (every tile, the parcels and the
// subtitle) is painted. Goal: the floor painted under 50 ms.
// Raw baseline: the statement TableRepository::all runs, recorded once and stepped on
// SQLite's C API on a connection of its own, every column read once and each order's
// lines document parsed and walked with QJsonDocument: the read and the decoding of every
// order, with nothing of ours. The read through TableRepository::all alone is timed too.
//
// Repetitions run in random order, so a busy machine weighs on every side alike.

#include "bench_events.h"
#include "bench_main.h"
#include "raw_sqlite.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/models/app_settings.h"
#include "providers/data_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/tables/tables_screen.h"
#include "settings/settings_controller.h"
#include "tables/kot.h"
#include "tables/table_repository.h"
#include "theme/z_theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace bench_ui_tables_screen {

constexpr int kTables = 60;
constexpr int kParcels = 40;
constexpr int kLines = 5;
constexpr QSize kScreenSize(1400, 900);

QString filePath(const QTemporaryDir& dir) { return QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)); }

struct TablesShop {
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container;

    TablesShop() {
        QElapsedTimer timer;
        timer.start();
        {
            auto ex = AppDatabase::openFile(filePath(dir));
            const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
            const auto order = [&](const QString& key, const QString& label, int n) {
                TableOrder o;
                o.tableKey = key;
                o.label = label;
                o.createdAt = start.addSecs(n * 30);
                for (int k = 0; k < kLines; ++k) {
                    CartLine l;
                    l.productId = 1 + (n * kLines + k) % 400;
                    l.name = QStringLiteral("Dish %1 masala").arg(*l.productId);
                    l.nameMl = QStringLiteral("വിഭവം %1").arg(*l.productId);
                    l.unitPrice = 40 + (n + k) % 12 * 15;
                    l.qty = 1 + (n + k) % 3;
                    o.lines << l;
                }
                // Two orders in three already told the kitchen of their first lines.
                if (n % 3 != 0) {
                    o = Kot::sent(o, o.createdAt);
                    o.lines.last().qty += 1;
                }
                TableRepository::save(*ex, o, o.createdAt);
            };
            ex->transaction([&](Executor& tx) {
                (void)tx;
                for (int n = 1; n <= kTables; ++n) order(QStringLiteral("t%1").arg(n), QStringLiteral("Table %1").arg(n), n);
                for (int n = 1; n <= kParcels; ++n)
                    order(QStringLiteral("p%1").arg(n), QStringLiteral("Parcel %1").arg(n), kTables + n);
            });
        }
        container = std::make_unique<ProviderContainer>(dir.path());
        QFuture<void> saved = container->read(settingsProvider).update([](const AppSettings& s) {
            AppSettings next = s;
            next.tableCount = kTables;
            return next;
        });
        spinUntil([&] { return saved.isFinished(); });
        std::printf("generated %d table and %d parcel orders of %d lines in %.1f s\n", kTables, kParcels, kLines,
                    timer.elapsed() / 1000.0);
    }
};

std::unique_ptr<TablesShop>& shopSlot() {
    static std::unique_ptr<TablesShop> s;
    return s;
}

TablesShop& shop() {
    auto& s = shopSlot();
    if (!s) s = std::make_unique<TablesShop>();
    return *s;
}

void BM_OpenTables(benchmark::State& state) {
    ProviderContainer& c = *shop().container;
    QImage screen(kScreenSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Nothing kept from the last opening: the read runs again.
        c.invalidate(tableOrdersProvider);
        QElapsedTimer timer;
        timer.start();
        auto page = std::make_unique<TablesScreen>(c);
        page->resize(kScreenSize);
        page->show();
        spinUntil([&] { return page->parcelTiles().size() == kParcels; });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        page->render(&screen);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(screen.constBits());
        if (page->tableTiles().size() != kTables || !page->tableTiles().last()->isBusy())
            state.SkipWithError("the floor is not as stored");
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Steps the recorded statement of TableRepository::all raw: every column read once, each
// order's lines document parsed and every field of its items and kitchen entries visited.
void BM_OpenTablesRaw(benchmark::State& state) {
    std::vector<std::string> recorded;
    {
        auto ex = AppDatabase::openFile(filePath(shop().dir));
        recorded = recordStatements(ex->handle(), [&] { TableRepository::all(*ex); });
    }
    sqlite3* db = nullptr;
    rawCheck(sqlite3_open_v2(filePath(shop().dir).toUtf8(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    useShopPageCache(db);
    {
        const auto statements = prepareAll(db, recorded);
        for (auto _ : state) {
            QElapsedTimer timer;
            timer.start();
            double acc = 0;
            int orders = 0;
            for (const auto& s : statements) {
                sqlite3_stmt* st = s->st;
                while (sqlite3_step(st) == SQLITE_ROW) {
                    ++orders;
                    for (int c = 0; c < sqlite3_column_count(st); ++c) {
                        if (sqlite3_column_type(st, c) != SQLITE_TEXT) {
                            acc += sqlite3_column_double(st, c);
                            continue;
                        }
                        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                        const int bytes = sqlite3_column_bytes(st, c);
                        if (std::string_view(sqlite3_column_name(st, c)) != "lines") {
                            acc += QString::fromUtf8(text, bytes).size();
                            continue;
                        }
                        const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromRawData(text, bytes)).object();
                        for (const QJsonValue item : doc.value(QLatin1String("items")).toArray())
                            for (const QJsonValue field : item.toObject()) acc += field.isString() ? field.toString().size() : field.toDouble();
                        for (const QJsonValue entry : doc.value(QLatin1String("sent")).toObject())
                            for (const QJsonValue field : entry.toObject()) acc += field.isString() ? field.toString().size() : field.toDouble();
                    }
                }
                sqlite3_reset(st);
            }
            state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
            benchmark::DoNotOptimize(acc);
            if (orders != kTables + kParcels) state.SkipWithError("the orders are not as stored");
        }
    }
    sqlite3_close(db);
}

// The read through our repository alone, inline on a connection of its own.
void BM_OpenTablesRead(benchmark::State& state) {
    auto ex = AppDatabase::openFile(filePath(shop().dir));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QList<TableOrder> orders = TableRepository::all(*ex);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(orders.constData());
        if (orders.size() != kTables + kParcels) state.SkipWithError("the orders are not as stored");
    }
}

void timed(zarvel_bench::Bench* b) {
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10)->Repetitions(6)->ReportAggregatesOnly(true);
}
ZARVEL_BENCHMARK(ui_tables_screen, BM_OpenTables)->Apply(timed);
ZARVEL_BENCHMARK(ui_tables_screen, BM_OpenTablesRaw)->Apply(timed);
ZARVEL_BENCHMARK(ui_tables_screen, BM_OpenTablesRead)->Apply(timed);

void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0, read = 0;
    if (reporter.ratio("BM_OpenTables", "BM_OpenTablesRaw", ours, raw))
        std::printf("tables screen opened to its painted floor (%d tables, %d parcels): %.1f ms (goal 50 ms: %s); "
                    "raw read and decoding of the orders %.1f ms; ratio %.2f\n",
                    kTables, kParcels, ours, ours < 50 ? "met" : "missed", raw, ours / raw);
    if (reporter.ratio("BM_OpenTablesRead", "BM_OpenTablesRaw", read, raw))
        std::printf("TableRepository::all alone: %.1f ms; raw %.1f ms, ratio %.2f\n", read, raw, read / raw);
    shopSlot().reset();
}


ZARVEL_BENCH_PROGRAM(ui_tables_screen, {.interleaved = true, .before = [] {
                                            ZTheme::install();
                                            shop();
                                        },
                                        .after = summary});

}  // namespace bench_ui_tables_screen
