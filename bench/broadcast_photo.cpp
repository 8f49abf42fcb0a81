// A 4000 × 3000 camera photo shrunk for a broadcast: decoded, turned upright, scaled to
// 1280 on its long side (decoded at that size), drawn over white and encoded as a JPEG of
// quality 80. The owner waits for it after picking the photo; the goal is under 400 ms on
// one core. The raw baseline does the same steps with QImageReader and QImage directly,
// without the size checks.

#include "bench_main.h"
#include "whatsapp/broadcast.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>

#include <cstdio>

namespace bench_broadcast_photo {

// A photo-like picture: gradients with grain, so that the JPEG is of a camera's size.
QByteArray cameraPhoto() {
    QImage img(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int grain = int(rng.bounded(24));
            line[x] = qRgb((x / 16 + grain) % 256, (y / 12 + grain) % 256, ((x + y) / 28 + grain) % 256);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPG", 92);
    return bytes;
}

const QByteArray& photoBytes() {
    static const QByteArray bytes = cameraPhoto();
    return bytes;
}

QByteArray rawShrink(const QByteArray& bytes) {
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    reader.setAutoTransform(true);
    reader.setScaledSize(QSize(1280, 960));
    const QImage img = reader.read();
    QImage out(img.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter(&out).drawImage(0, 0, img);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    out.save(&buffer, "JPG", 80);
    return jpeg;
}

void BM_ShrinkPhoto(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Broadcasts::shrinkPhoto(photoBytes()));
}

void BM_ShrinkPhotoRaw(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rawShrink(photoBytes()));
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_ShrinkPhoto", "BM_ShrinkPhotoRaw", ours, raw))
        std::printf("4000 x 3000 JPEG (%.1f MB) shrunk to 1280 x 960: %.0f ms (raw %.0f ms, ratio %.2f); goal under 400 ms "
                    "on one core: %s\n",
                    photoBytes().size() / 1e6, ours, raw, ours / raw, ours < 400 ? "met" : "MISSED");
}


ZARVEL_BENCHMARK(broadcast_photo, BM_ShrinkPhoto)->Unit(benchmark::kMillisecond)->MinTime(2.0);
ZARVEL_BENCHMARK(broadcast_photo, BM_ShrinkPhotoRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

ZARVEL_BENCH_PROGRAM(broadcast_photo, {.before = [] { photoBytes(); }, .after = summary});

}  // namespace bench_broadcast_photo
