#include "data/repositories/sales_repository.h"

#include "data/db/executor.h"
#include "sync/sync_journal.h"

#include <algorithm>
#include <optional>

namespace {

const QString kSeries = QStringLiteral("bill_series");

// Each counter and the newest numbers in use of its documents. The SQL is fixed here,
// never built from a caller's text.
struct CounterSource {
    QString key;
    QString newestNumbers;
};

const QList<CounterSource>& counterSources() {
    static const QList<CounterSource> sources = {
        {QStringLiteral("bill_seq"), QStringLiteral("SELECT bill_no FROM sales ORDER BY id DESC LIMIT 500")},
        {QStringLiteral("return_seq"), QStringLiteral("SELECT return_no FROM returns ORDER BY id DESC LIMIT 500")},
        {QStringLiteral("purchase_return_seq"),
         QStringLiteral("SELECT return_no FROM purchase_returns ORDER BY id DESC LIMIT 500")},
    };
    return sources;
}

QString seriesOf(Executor& ex) { return SyncJournal::get(ex, kSeries).value_or(QString()); }

QString metaKey(const QString& counterKey, const QString& series) {
    return series.isEmpty() ? counterKey : counterKey + QLatin1Char('_') + series;
}

QString seriesPrefix(const QString& prefix, const QString& series) {
    return series.isEmpty() ? prefix : prefix + series + QLatin1Char('-');
}

// The number after the prefix when the rest is one or more ASCII digits and nothing else.
std::optional<qint64> numberAfter(const QString& value, const QString& prefix) {
    if (!value.startsWith(prefix) || value.size() == prefix.size()) return std::nullopt;
    const QStringView rest = QStringView(value).mid(prefix.size());
    for (const QChar c : rest)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const qint64 n = rest.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

}  // namespace

QString SalesRepository::nextNumber(Executor& ex, const QString& prefix, const QString& counterKey, bool peek) {
    const QString series = seriesOf(ex);
    const QString key = metaKey(counterKey, series);
    const qint64 n = std::max(SyncJournal::getInt(ex, key), highestUsed(ex, prefix, counterKey, series));
    if (!peek) SyncJournal::set(ex, key, QString::number(n + 1));
    return seriesPrefix(prefix, series) + QString::number(n + 1).rightJustified(4, QLatin1Char('0'));
}

qint64 SalesRepository::highestUsed(Executor& ex, const QString& prefix, const QString& counterKey,
                                    const QString& series) {
    const auto& sources = counterSources();
    const auto source = std::find_if(sources.begin(), sources.end(),
                                     [&](const CounterSource& s) { return s.key == counterKey; });
    if (source == sources.end()) return 0;
    const QString match = seriesPrefix(prefix, series);
    qint64 highest = 0;
    Statement& st = ex.prepare(source->newestNumbers);
    while (st.step()) {
        if (const auto n = numberAfter(st.column(0).toText(), match)) highest = std::max(highest, *n);
    }
    st.reset();
    return highest;
}

SalesRepository::Counters SalesRepository::countersIn(Executor& ex) {
    const QString series = seriesOf(ex);
    Counters out;
    for (const CounterSource& source : counterSources())
        out.append({source.key, SyncJournal::getInt(ex, metaKey(source.key, series))});
    return out;
}

void SalesRepository::carryCounters(Executor& ex, const Counters& counters, const QString& series) {
    for (const auto& [counterKey, carried] : counters) {
        const QString key = metaKey(counterKey, series);
        if (carried > SyncJournal::getInt(ex, key)) SyncJournal::set(ex, key, QString::number(carried));
    }
}
