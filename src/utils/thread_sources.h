#pragma once

#include "utils/clock.h"

#include <QDateTime>
#include <functional>
#include <optional>

// Where the work of one thread takes the present time (isoNow, localNow) and random bits
// (new row uids and sync ids): the system's clock and secure generator unless the
// thread's owner installs its own. A shop's database does all its writes on its own
// thread, so a test holding several shops in one process installs on each database's
// threads a clock and a seeded generator of their own, and a seed replays the same run.
// Production installs nothing.
struct ThreadSources {
    Clock clock;  // empty: the system clock
    std::function<quint32()> random;  // 32 random bits; empty: the secure generator

    // Puts these on the calling thread; empty members give back the system's.
    static void install(ThreadSources sources);
    // The installed clock's time; none when this thread has no clock of its own.
    static std::optional<QDateTime> now();
    // 32 bits from this thread's generator, or from the secure one.
    static quint32 random32();
};
