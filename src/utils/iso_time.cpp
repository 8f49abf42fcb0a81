#include "utils/iso_time.h"

#include <QRegularExpression>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

// Formats by hand: QDateTime::toString costs several microseconds, and every journaled
// write stamps the time.
QString format(int y, int mo, int d, int h, int mi, int s, int ms) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
    return QString::fromLatin1(buf, n);
}

}  // namespace

QString isoString(const QDateTime& t) {
    if (!t.isValid()) return {};
    const QDateTime local = t.timeSpec() == Qt::LocalTime ? t : t.toLocalTime();
    const QDate d = local.date();
    const QTime tm = local.time();
    return format(d.year(), d.month(), d.day(), tm.hour(), tm.minute(), tm.second(), tm.msec());
}

QString isoNow() {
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

namespace {

// The stored form "yyyy-MM-ddTHH:mm:ss.fff" with 3 to 9 fraction digits, read without the
// general expression: rows hold it by the thousand. None for any other text, which the
// general reader then takes.
std::optional<QDateTime> parseStoredIso(const QString& t) {
    const qsizetype n = t.size();
    if (n < 23 || n > 29) return std::nullopt;
    const auto digit = [&t](qsizetype i) { return t[i].unicode() >= '0' && t[i].unicode() <= '9'; };
    const auto num = [&t](qsizetype i, int len) {
        int v = 0;
        for (int k = 0; k < len; ++k) v = v * 10 + (t[i + k].unicode() - '0');
        return v;
    };
    static constexpr char shape[] = "dddd-dd-ddTdd:dd:dd.ddd";
    for (qsizetype i = 0; i < 23; ++i)
        if (shape[i] == 'd' ? !digit(i) : t[i].unicode() != char16_t(shape[i])) return std::nullopt;
    for (qsizetype i = 23; i < n; ++i)
        if (!digit(i)) return std::nullopt;
    const QDate date(num(0, 4), num(5, 2), num(8, 2));
    const QTime time(num(11, 2), num(14, 2), num(17, 2), num(20, 3));
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, Qt::LocalTime);
}

}  // namespace

std::optional<QDateTime> parseIso(const QString& input) {
    if (auto stored = parseStoredIso(input)) return stored;
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?\s*(Z|[+-]\d{2}:?\d{2})?$)"));
    const auto m = re.match(input.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return std::nullopt;
    const QString frac = m.captured(7);
    const int ms = frac.isEmpty() ? 0 : frac.left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!time.isValid()) return std::nullopt;
    const QString zone = m.captured(8);
    if (zone.isEmpty()) return QDateTime(date, time, Qt::LocalTime);
    int offset = 0;
    if (zone != QLatin1String("Z")) {
        QString z = zone;
        z.remove(QLatin1Char(':'));
        offset = (z.mid(1, 2).toInt() * 3600 + z.mid(3, 2).toInt() * 60) * (z.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toLocalTime();
}
