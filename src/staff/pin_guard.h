#pragma once

#include "utils/clock.h"

#include <QDateTime>
#include <QString>
#include <optional>

class StorageService;

// The count of wrong PINs shared by every PIN prompt of the shop: the fifth wrong PIN in
// a row locks PIN entry for 30 seconds. The count and the lock's end are kept in the
// key-value store, so quitting and starting again does not lift a lock. A stored end
// further ahead than a whole lock (the clock was set back) counts as a lock from now.
class PinGuard {
public:
    static constexpr int maxWrong = 5;
    static constexpr int lockSeconds = 30;
    static constexpr const char* countKey = "pin_wrong_count";
    static constexpr const char* untilKey = "pin_locked_until";

    PinGuard(StorageService& storage, Clock clock);

    // Counts one wrong PIN; the fifth starts the lock and sets the count back to 0.
    void failed();
    // "Too many wrong PINs. Try again in N s" while a lock runs (N: whole seconds left,
    // truncated, plus one, at most 30); none otherwise. An ended lock is cleared.
    std::optional<QString> waitMessage();
    // After a correct PIN or a new owner PIN: count 0, no lock.
    void reset();

    int wrongCount() const { return m_count; }

private:
    void store();

    StorageService& m_storage;
    Clock m_clock;
    int m_count = 0;
    std::optional<QDateTime> m_until;
};
