#pragma once

#include <QString>
#include <QStringList>

// A randomised run of several devices of one shop: a seed draws every step (local work on
// a device through the real repositories, a sync run, a sync run during which the
// stand-in misbehaves for one call); at the end every device syncs until nothing moves
// and the shop is checked for agreement. The same seed gives the same run.
namespace sync_sim {

struct SimOptions {
    quint32 seed = 1;
    int devices = 3;
    int steps = 300;
    bool fullTrace = false;  // the whole run in the trace, not only its last steps
    // The shop's clock moves on two years before the first archive, so that the archive takes
    // what the devices did (a run's clock otherwise stays within one financial year).
    bool yearsPass = false;
    // One device's shop name is changed after the devices settled, before the end check
    // (which must then find the devices' shop settings differ).
    bool renameOneAfterSettling = false;
};

struct SimOutcome {
    QString failure;  // the first check that did not hold; "" when all held
    QString trace;  // the run's last steps and what differs, for a failure's report
    int syncs = 0;  // sync runs, faulty ones included
    int faults = 0;  // runs during which the stand-in misbehaved
    int ops = 0;  // operations the devices uploaded
    QString digest;  // of the whole trace and every device's synchronised rows
    // What the run did, sorted: each kind of local work (refused ones apart), of fault and of
    // lifecycle step, and each type of operation the devices logged. A shorter batch of seeds
    // must still cover what a longer one does (tools/sync-batch lists it).
    QStringList kinds;
};

SimOutcome runSimulation(const SimOptions& options);

// Options from the environment: ZARVEL_SYNC_SEED (one seed), ZARVEL_SYNC_SEEDS (a batch's
// seeds), ZARVEL_SYNC_DEVICES, ZARVEL_SYNC_STEPS, ZARVEL_SYNC_ARCHIVES=0 (the years do not
// pass). Absent values keep the given ones.
int envInt(const char* name, int fallback);

}  // namespace sync_sim
