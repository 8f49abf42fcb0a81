// The product photos put into a backup: 2,000 photos of 40 KB read and Base64-encoded
// by name. The raw baseline reads the same files with QFile and encodes them into the
// same map, without the name checks. Goal: at most 1.5 times the raw time.

#include "bench_main.h"
#include "data/product_images.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace bench_photo_export {

const int kPhotos = zarvel_bench::sized(2000, 40);
constexpr int kPhotoBytes = 40 * 1024;

struct PhotoShop {
    QTemporaryDir dir;
    ProductImages photos{dir.path()};
    QStringList names;

    PhotoShop() {
        const QString folder = *photos.init();
        QRandomGenerator rng(3);
        QByteArray bytes(kPhotoBytes, Qt::Uninitialized);
        for (int i = 0; i < kPhotos; ++i) {
            for (char& c : bytes) c = char(rng.bounded(256));
            const QString name = QStringLiteral("p_%1.jpg").arg(1718000000000000LL + i);
            QFile f(folder + QLatin1Char('/') + name);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
            names.append(name);
        }
    }
};

PhotoShop& shop() {
    static PhotoShop s;
    return s;
}

void BM_ExportPhotos(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(shop().photos.exportPhotos(shop().names));
}

void BM_ExportPhotosRaw(benchmark::State& state) {
    const QString folder = *shop().photos.init();
    for (auto _ : state) {
        QHash<QString, QString> out;
        for (const QString& name : shop().names) {
            QFile f(folder + QLatin1Char('/') + name);
            if (!f.open(QIODevice::ReadOnly)) continue;
            out.insert(name, QString::fromLatin1(f.readAll().toBase64()));
        }
        benchmark::DoNotOptimize(out);
    }
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_ExportPhotos", "BM_ExportPhotosRaw", ours, raw))
        std::printf("%d photos of 40 KB exported for a backup: %.1f ms (raw %.1f ms, ratio %.2f); goal at most 1.5x: %s\n",
                    kPhotos, ours, raw, ours / raw, ours <= 1.5 * raw ? "met" : "MISSED");
}


ZARVEL_BENCHMARK(photo_export, BM_ExportPhotos)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3);
ZARVEL_BENCHMARK(photo_export, BM_ExportPhotosRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3);

ZARVEL_BENCH_PROGRAM(photo_export, {.interleaved = true, .before = [] { shop(); }, .after = summary});

}  // namespace bench_photo_export
