#pragma once

#include "utils/iso_time.h"

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// Sets the process's zone (TZ; none for the system's own) for one scope and
// puts the old one back.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ")) {
        if (zone)
            qputenv("TZ", zone);
        else
            qunsetenv("TZ");
        tzset();
        forgetLocalOffsets();
    }
    ~ZoneScope() {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
        forgetLocalOffsets();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    bool m_had;
    QByteArray m_old;
};
