#include "utils/iso_time.h"
#include "utils/thread_sources.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

namespace {

constexpr qint64 kDaySecs = 86400;
constexpr qint64 kDayMs = kDaySecs * 1000;
// Offsets from UTC lie within -12 h and +14 h; a window this wide around a day holds
// every instant whose local date is that day.
constexpr qint64 kReachSecs = 14 * 3600;
// Days (since 1970-01-01) on which the system's own rules are used through the cache.
constexpr qint64 kFirstDay = 365;    // 1971-01-01
constexpr qint64 kLastDay = 24836;   // 2037-12-31
constexpr int kRefreshSecs = 60;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
constexpr qint64 daysFromCivil(qint64 y, int m, int d) {
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    int year, month, day;
};

constexpr Civil civilFromDays(qint64 z) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    return {int(yoe + era * 400 + (month <= 2)), month, day};
}

static_assert(daysFromCivil(1971, 1, 1) == kFirstDay && daysFromCivil(2037, 12, 31) == kLastDay);
static_assert(civilFromDays(kLastDay).year == 2037 && civilFromDays(kLastDay).day == 31);

qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The system's offset of local time from UTC at an instant, in seconds.
int systemOffsetAt(qint64 secs) {
    const std::time_t t = std::time_t(secs);
    std::tm tm{};
#if defined(_WIN32)
    if (localtime_s(&tm, &t) != 0) return 0;
#else
    if (!localtime_r(&t, &tm)) return 0;
#endif
    const qint64 wall = daysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) * kDaySecs + tm.tm_hour * 3600 +
                        tm.tm_min * 60 + tm.tm_sec;
    return int(wall - secs);
}

// The offset in force around one day: `uniform` when it is the same all through the
// window of instants that can fall on that day, in local or in UTC terms.
struct DayRule {
    qint64 day = std::numeric_limits<qint64>::min();
    int offset = 0;
    bool uniform = false;
};

std::atomic<int> gZoneGeneration{0};

// About three years of days, each in its own slot.
struct ZoneCache {
    std::array<DayRule, 1024> rules{};
    qint64 checkedAt = 0;
    int generation = -1;  // no generation yet: the first call fills the cache
    unsigned calls = 0;
};

qint64 steadySeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

const DayRule& ruleFor(qint64 day) {
    thread_local ZoneCache cache;
    const int generation = gZoneGeneration.load(std::memory_order_relaxed);
    // The clock is read on every 32nd call only: reading it costs as much as a lookup.
    const qint64 now = (cache.calls++ % 32 == 0 || cache.generation != generation) ? steadySeconds() : cache.checkedAt;
    if (cache.generation != generation || now - cache.checkedAt >= kRefreshSecs) {
        cache.rules.fill(DayRule{});
        cache.checkedAt = now;
        cache.generation = generation;
#if defined(_WIN32)
        _tzset();
#else
        tzset();  // the system reads its zone again
#endif
    }
    DayRule& rule = cache.rules[size_t(day) % cache.rules.size()];
    if (rule.day != day) {
        const qint64 from = day * kDaySecs - kReachSecs;
        const qint64 to = (day + 1) * kDaySecs + kReachSecs;
        const int a = systemOffsetAt(from);
        const int b = systemOffsetAt((from + to) / 2);
        const int c = systemOffsetAt(to);
        rule = {day, b, a == b && b == c};
    }
    return rule;
}

// Local wall time of a date and time, as Qt would make it.
QDateTime localWall(QDate date, QTime time) {
    const qint64 day = date.toJulianDay() - 2440588;  // Julian day of 1970-01-01
    if (day >= kFirstDay && day <= kLastDay) {
        const DayRule& rule = ruleFor(day);
        if (rule.uniform) return QDateTime(date, time, Qt::OffsetFromUTC, rule.offset);
    }
    return QDateTime(date, time, Qt::LocalTime);
}

QString format(int y, int mo, int d, int h, int mi, int s, int ms) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
    return QString::fromLatin1(buf, n);
}

bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// White space as a regular expression's \s matches it without Unicode properties.
bool isAsciiSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

// Reads exactly `count` ASCII digits at `pos`.
bool readDigits(QStringView s, qsizetype& pos, int count, int& out) {
    if (pos + count > s.size()) return false;
    int v = 0;
    for (int k = 0; k < count; ++k) {
        const QChar c = s[pos + k];
        if (!isDigit(c)) return false;
        v = v * 10 + (c.unicode() - u'0');
    }
    out = v;
    pos += count;
    return true;
}

bool readChar(QStringView s, qsizetype& pos, char16_t c) {
    if (pos >= s.size() || s[pos].unicode() != c) return false;
    ++pos;
    return true;
}

// "yyyy-MM-ddTHH:mm:ss.zzz", the form this app writes, in one pass: year, month, day,
// hour, minute, second and milliseconds. A shop's lists read thousands of them.
bool readWritten(QStringView s, std::array<int, 7>& out) {
    static constexpr char16_t shape[] = u"dddd-dd-ddTdd:dd:dd.ddd";
    if (s.size() != qsizetype(std::size(shape) - 1)) return false;
    const char16_t* p = s.utf16();
    size_t field = 0;
    int v = 0;
    for (size_t i = 0; i + 1 < std::size(shape); ++i) {
        const char16_t c = p[i];
        if (shape[i] == u'd') {
            if (c < u'0' || c > u'9') return false;
            v = v * 10 + (c - u'0');
        } else {
            if (c != shape[i]) return false;
            out[field++] = v;
            v = 0;
        }
    }
    out[field] = v;
    return true;
}

struct ClockTime {
    int hour = 0, minute = 0, second = 0, msec = 0;
};

// "HH:mm[:ss[.fraction]]" at pos; pos moves past it only when it is there.
bool readClock(QStringView s, qsizetype& pos, ClockTime& out) {
    qsizetype p = pos;
    ClockTime t;
    if (!readDigits(s, p, 2, t.hour) || !readChar(s, p, u':') || !readDigits(s, p, 2, t.minute)) return false;
    qsizetype q = p;
    if (readChar(s, q, u':') && readDigits(s, q, 2, t.second)) {
        p = q;
        if (p + 1 < s.size() && (s[p] == u'.' || s[p] == u',') && isDigit(s[p + 1])) {
            ++p;
            int scale = 100;
            for (; p < s.size() && isDigit(s[p]); ++p) {
                t.msec += (s[p].unicode() - u'0') * scale;
                scale /= 10;
            }
        }
    }
    pos = p;
    out = t;
    return true;
}

}  // namespace

QString isoString(const QDateTime& t) {
    if (!t.isValid()) return {};
    if (t.timeSpec() == Qt::LocalTime) {
        const QDate d = t.date();
        const QTime tm = t.time();
        return format(d.year(), d.month(), d.day(), tm.hour(), tm.minute(), tm.second(), tm.msec());
    }
    const qint64 ms = t.toMSecsSinceEpoch();
    const qint64 day = floorDiv(ms, kDayMs);
    if (day >= kFirstDay && day <= kLastDay) {
        const DayRule& rule = ruleFor(day);
        if (rule.uniform) {
            const qint64 wall = ms + qint64(rule.offset) * 1000;
            const Civil c = civilFromDays(floorDiv(wall, kDayMs));
            const qint64 inDay = wall - floorDiv(wall, kDayMs) * kDayMs;
            return format(c.year, c.month, c.day, int(inDay / 3600000), int(inDay / 60000 % 60),
                          int(inDay / 1000 % 60), int(inDay % 1000));
        }
    }
    const QDateTime local = t.toLocalTime();
    const QDate d = local.date();
    const QTime tm = local.time();
    return format(d.year(), d.month(), d.day(), tm.hour(), tm.minute(), tm.second(), tm.msec());
}

QString isoNow() {
    if (const std::optional<QDateTime> own = ThreadSources::now()) return isoString(*own);
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t secs = std::time_t(ms / 1000);
    std::tm tm{};
#if defined(_WIN32)
    localtime_s(&tm, &secs);
#else
    localtime_r(&secs, &tm);
#endif
    return format(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms % 1000));
}

QDateTime localTimeFromMSecs(qint64 msecs) {
    const qint64 day = floorDiv(msecs, kDayMs);
    if (day >= kFirstDay && day <= kLastDay) {
        const DayRule& rule = ruleFor(day);
        if (rule.uniform) return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, rule.offset);
    }
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
}

QDateTime localNow() {
    if (const std::optional<QDateTime> own = ThreadSources::now()) return localTimeFromMSecs(own->toMSecsSinceEpoch());
    return localTimeFromMSecs(QDateTime::currentMSecsSinceEpoch());
}

void forgetLocalOffsets() { gZoneGeneration.fetch_add(1, std::memory_order_relaxed); }

std::optional<QDateTime> parseIso(const QString& text) { return parseIso(QStringView(text)); }

// yyyy-MM-dd, then optionally [T or space]HH:mm[:ss[.fraction]], white space, and a zone
// "Z", "+hh:mm" or "+hhmm".
std::optional<QDateTime> parseIso(QStringView input) {
    const QStringView s = input.trimmed();
    if (std::array<int, 7> f; readWritten(s, f)) {  // what the general reading below gives it
        const QDate date(f[0], f[1], f[2]);
        const QTime time(f[3], f[4], f[5], f[6]);
        if (!date.isValid() || !time.isValid()) return std::nullopt;
        return localWall(date, time);
    }
    qsizetype pos = 0;
    int y = 0, mo = 0, d = 0;
    if (!readDigits(s, pos, 4, y) || !readChar(s, pos, u'-') || !readDigits(s, pos, 2, mo) ||
        !readChar(s, pos, u'-') || !readDigits(s, pos, 2, d))
        return std::nullopt;
    ClockTime clock;
    if (pos < s.size() && (s[pos] == u'T' || s[pos] == u' ')) {
        qsizetype p = pos + 1;
        if (readClock(s, p, clock)) pos = p;  // else a space is only white space before a zone
    }
    while (pos < s.size() && isAsciiSpace(s[pos])) ++pos;
    std::optional<int> offset;
    if (readChar(s, pos, u'Z')) {
        offset = 0;
    } else if (pos < s.size() && (s[pos] == u'+' || s[pos] == u'-')) {
        const int sign = s[pos] == u'-' ? -1 : 1;
        ++pos;
        int hh = 0, mm = 0;
        if (!readDigits(s, pos, 2, hh)) return std::nullopt;
        readChar(s, pos, u':');
        if (!readDigits(s, pos, 2, mm)) return std::nullopt;
        offset = sign * (hh * 3600 + mm * 60);
    }
    if (pos != s.size()) return std::nullopt;

    const QDate date(y, mo, d);
    if (!date.isValid()) return std::nullopt;
    const QTime time(clock.hour, clock.minute, clock.second, clock.msec);
    if (!time.isValid()) return std::nullopt;
    if (!offset) return localWall(date, time);
    if (*offset >= -kReachSecs && *offset <= kReachSecs) {
        const qint64 wallMs = (daysFromCivil(y, mo, d) * kDaySecs + clock.hour * 3600 + clock.minute * 60 +
                               clock.second) * 1000 + clock.msec;
        const qint64 utcMs = wallMs - qint64(*offset) * 1000;
        if (const qint64 day = floorDiv(utcMs, kDayMs); day >= kFirstDay && day <= kLastDay)
            return localTimeFromMSecs(utcMs);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, *offset).toLocalTime();
}
