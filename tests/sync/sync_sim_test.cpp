#include "sync/sync_sim.h"

#include <gtest/gtest.h>

#include <QHashSeed>

#include <tuple>

namespace sync_sim {

namespace {

// Whether the shop's years pass before a run's first archive: yes unless
// ZARVEL_SYNC_ARCHIVES=0.
bool yearsPassFromEnvironment() { return envInt("ZARVEL_SYNC_ARCHIVES", 1) > 0; }

// Runs one seed; a failure names the seed and shows the run's trace.
void expectAgreement(quint32 seed, int devices, int steps, bool yearsPass, bool showTrace = false) {
    const SimOutcome out = runSimulation({seed, devices, steps, showTrace, yearsPass});
    EXPECT_EQ(out.failure, QString()) << "seed " << seed << " (rerun: ZARVEL_SYNC_SEED=" << seed
                                      << " ZARVEL_SYNC_DEVICES=" << devices << " ZARVEL_SYNC_STEPS=" << steps
                                      << " ZARVEL_SYNC_ARCHIVES=" << int(yearsPass) << "):\n"
                                      << out.trace.toStdString();
    if (showTrace && out.failure.isEmpty())
        std::printf("%s\nseed %u: %d sync runs, %d with a fault, %d operations, digest %s\n", out.trace.toUtf8().constData(),
                    seed, out.syncs, out.faults, out.ops, out.digest.toUtf8().constData());
    // ZARVEL_SYNC_KINDS=1: what each seed did, for tools/sync-batch to add up.
    if (envInt("ZARVEL_SYNC_KINDS", 0) > 0)
        std::printf("seed %u kinds: %s\n", seed, out.kinds.join(QLatin1Char('|')).toUtf8().constData());
}

constexpr int kBatches = 40;
// The seeds of the batch when ZARVEL_SYNC_SEEDS is not set: the CI batch, one seed a case.
// They do every kind of local work, fault, lifecycle step and operation type that seeds
// 1-200 do; tools/sync-batch runs longer batches (and lists what a batch covered).
constexpr int kDefaultSeeds = 40;

}  // namespace

// ZARVEL_SYNC_SEED=<n> reruns one seed alone and prints its trace.
TEST(SyncSimulation, OneSeedFromTheEnvironment) {
    const int seed = envInt("ZARVEL_SYNC_SEED", -1);
    if (seed < 0) GTEST_SKIP() << "set ZARVEL_SYNC_SEED to rerun one seed";
    expectAgreement(quint32(seed), envInt("ZARVEL_SYNC_DEVICES", 3), envInt("ZARVEL_SYNC_STEPS", 300),
                    yearsPassFromEnvironment(), true);
}

// A seed is one run: the same steps, operations, outcome and rows every time, whatever
// the time of day (each device's clock is the run's), the new uids (seeded) and the order
// of hash tables (each process seeds them at random; the second run takes another seed).
TEST(SyncSimulation, ASeedRunsTheSameEveryTime) {
    // Seed 33 ends with two losing versions of bills, which the trace lists.
    for (const auto& [seed, devices, steps] : {std::tuple(5u, 4, 80), std::tuple(11u, 4, 80), std::tuple(33u, 3, 300)}) {
        QHashSeed::setDeterministicGlobalSeed();
        const SimOutcome first = runSimulation({seed, devices, steps, true});
        QHashSeed::resetRandomGlobalSeed();
        const SimOutcome again = runSimulation({seed, devices, steps, true});
        EXPECT_EQ(first.trace, again.trace) << "seed " << seed;
        EXPECT_EQ(first.digest, again.digest) << "seed " << seed;
        EXPECT_EQ(first.failure, again.failure) << "seed " << seed;
        EXPECT_EQ(std::tuple(first.syncs, first.faults, first.ops), std::tuple(again.syncs, again.faults, again.ops));
    }
}

// The end check holds the devices' synced shop settings to one another: a shop name that
// one device changed after the devices settled is found.
TEST(SyncSimulation, TheEndCheckFindsShopSettingsThatDiffer) {
    SimOptions options;
    options.seed = 4;
    options.steps = 40;
    EXPECT_EQ(runSimulation(options).failure, QString());
    options.renameOneAfterSettling = true;
    const SimOutcome out = runSimulation(options);
    EXPECT_TRUE(out.failure.startsWith(QStringLiteral("the shop settings differ: ")) &&
                out.failure.contains(QStringLiteral("\"Shop ")))
        << out.failure.toStdString();
}

// Seeds that found faults, kept: two devices cancelling one bill before a reset removed
// it (its goods came back twice where the reset was made)...
TEST(SyncSimulation, Seed8StockAgreesAfterABillCancelledTwiceIsReset) { expectAgreement(8, 3, 300, false); }

// ... edits of one bill on two devices at once (both versions stayed live), then a reset.
TEST(SyncSimulation, Seed2OneVersionOfABillEditedOnTwoDevicesStays) { expectAgreement(2, 3, 300, false); }

// ... a bill edited on one device while another cancelled it.
TEST(SyncSimulation, Seed13ABillEditedAndCancelledAtOnceAgrees) { expectAgreement(13, 3, 300, false); }

// ... a bill edited on one device and cancelled, newer, on another, after a reset on the
// editing device removed the new version while it was live.
TEST(SyncSimulation, Seed78ALosingVersionAResetRemovedGivesItsGoodsBack) { expectAgreement(78, 3, 300, false); }

// ... a customer deleted before the snapshot a late device joined from, then edited under
// an older stamp elsewhere (it came back on the joining device only).
TEST(SyncSimulation, Seed218ADeletionASnapshotCoversHoldsOnAJoiningDevice) { expectAgreement(218, 3, 300, false); }

// ... with the shop's years passing before its archives (four of one year on three
// devices): returns of bills an archive took off, made on devices that had not met it,
// waited for ever where it was made, and each device took off what it held itself.
TEST(SyncSimulation, Seed2EveryDeviceTakesOffWhatTheArchiveTookOff) { expectAgreement(2, 3, 300, true); }

// ... a bill for a customer that a reset of everything deleted, made on a device that had
// not met the reset and then removed there by its own sales reset: the devices that met
// the reset first had brought the customer back, and nothing deleted it again.
TEST(SyncSimulation, Seed783ACustomerAResetDeletedStaysGone) { expectAgreement(783, 3, 300, true); }

// The seeds are spread over several cases, so that the test shards run them side by side:
// ZARVEL_SYNC_SEEDS (else kDefaultSeeds) seeds in all, case i taking every fortieth from
// i + 1. Seeds 1 to 1,000 of 3 devices and 300 steps end agreeing.
class SyncSimulationBatch : public ::testing::TestWithParam<int> {};

TEST_P(SyncSimulationBatch, EveryDeviceEndsWithTheSameShop) {
    if (envInt("ZARVEL_SYNC_SEED", -1) >= 0) GTEST_SKIP() << "one seed runs alone";
    const int seeds = envInt("ZARVEL_SYNC_SEEDS", kDefaultSeeds);
    if (seeds <= 0) GTEST_SKIP() << "set ZARVEL_SYNC_SEEDS to run a batch of seeds";
    const int devices = envInt("ZARVEL_SYNC_DEVICES", 3);
    const int steps = envInt("ZARVEL_SYNC_STEPS", 300);
    const bool yearsPass = yearsPassFromEnvironment();
    for (int seed = GetParam() + 1; seed <= seeds; seed += kBatches) {
        expectAgreement(quint32(seed), devices, steps, yearsPass);
        if (HasFailure()) return;  // one trace per batch is enough to read
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncSimulationBatch, ::testing::Range(0, kBatches));

}  // namespace sync_sim
