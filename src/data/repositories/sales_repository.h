#pragma once

#include <QList>
#include <QString>
#include <utility>

class Executor;

// Bills: numbering now; saving, queries, edits and cancellations join it.
class SalesRepository {
public:
    // Document counters by plain counter key ("bill_seq", "return_seq",
    // "purchase_return_seq"), in that order.
    using Counters = QList<std::pair<QString, qint64>>;

    // The next document number of a kind (INV-0042, INV-B-0012): always above both the
    // stored counter of the device's series and the highest number among the newest
    // documents of that kind. Stores the new counter unless peeking. Call it inside the
    // transaction that inserts the document.
    static QString nextNumber(Executor& ex, const QString& prefix, const QString& counterKey, bool peek = false);
    // The highest number in use among the newest 500 documents of that kind and series;
    // 0 when none, or when the counter key is not one of the three.
    static qint64 highestUsed(Executor& ex, const QString& prefix, const QString& counterKey, const QString& series);
    // The three counters of the device's current series (0 when unset).
    static Counters countersIn(Executor& ex);
    // Writes each carried counter under the given series where it is larger than the
    // stored one; a counter never goes back.
    static void carryCounters(Executor& ex, const Counters& counters, const QString& series);
};
