#pragma once

#include <QDateTime>
#include <functional>

// The present instant, injectable: services that compare stored times with now take a
// Clock so that tests can set the time.
using Clock = std::function<QDateTime()>;

// The machine's local clock.
inline Clock systemClock() {
    return [] { return QDateTime::currentDateTime(); };
}
