// One check of a typed PIN against a stored hash text, as every PIN prompt runs it off
// the UI thread (goal: 30 to 80 ms, slow enough that trying all 10,000 PINs against a
// copied settings file takes minutes). The raw baseline derives the same PBKDF2 key from
// the same salt and count and compares it, without reading the stored text.
#include "bench_main.h"
#include "staff/pin_hash.h"

#include <QPasswordDigestor>
#include <cstdio>
#include <cstring>

namespace bench_pin_hash {

const QByteArray kSalt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
const QString kStored = PinHash::withSalt(QStringLiteral("a1b2c3d4"), QStringLiteral("4821"), kSalt);

void BM_PinHashMatches(benchmark::State& state) {
    for (auto _ : state) {
        bool ok = PinHash::matches(kStored, QStringLiteral("a1b2c3d4"), QStringLiteral("4822"));
        benchmark::DoNotOptimize(ok);
    }
}

void BM_RawPbkdf2(benchmark::State& state) {
    const QByteArray stored = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "4821",
                                                                 kSalt + "a1b2c3d4", PinHash::iterations, 32);
    for (auto _ : state) {
        const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "4822",
                                                                  kSalt + "a1b2c3d4", PinHash::iterations, 32);
        bool ok = std::memcmp(key.constData(), stored.constData(), 32) == 0;
        benchmark::DoNotOptimize(ok);
    }
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_PinHashMatches", "BM_RawPbkdf2", ours, raw)) {
        std::printf("PinHash::matches: %.1f ms with %d iterations (raw %.1f ms, ratio %.2f); goal 30-80 ms: %s\n", ours,
                    PinHash::iterations, raw, ours / raw, ours >= 30 && ours <= 80 ? "met" : "MISSED");
    }
}


ZARVEL_BENCHMARK(pin_hash, BM_PinHashMatches)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
ZARVEL_BENCHMARK(pin_hash, BM_RawPbkdf2)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

ZARVEL_BENCH_PROGRAM(pin_hash, {.interleaved = true, .after = summary});

}  // namespace bench_pin_hash
