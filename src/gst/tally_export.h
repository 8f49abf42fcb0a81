#pragma once

#include "data/models/settings/tally_ledgers.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <utility>

class Executor;

// The shop's bills and returns of a period as a Tally XML import file: a "Sales"
// voucher per live bill and a "Credit Note" voucher per live return, each with ledger
// entries that add up to zero. Only reads.
class TallyExport {
public:
    TallyExport() = delete;

    // A voucher's ledger entries in order of first use: positive amounts are debits.
    using Entries = QList<std::pair<QString, double>>;

    // The envelope for the bills and returns created at or after `from` and before `to`
    // (all bills in time order first, then all returns), without declaration or line
    // breaks. A failing query or an unreadable creation time throws; nothing partial is
    // returned.
    static QString build(Executor& ex, const QDateTime& from, const TallyLedgers& ledgers, const QDateTime& to);

    // One voucher: its date, entries (debits first, then credits; amounts within 0.004
    // of zero left out), narration, number, party ledger and type; every text escaped.
    static QString voucher(const QDateTime& date, const Entries& entries, const QString& narration,
                           const QString& number, const QString& party, const QString& type);

    // The date as Tally reads it: 5 April 2025 gives "20250405".
    static QString d(const QDateTime& date);

    // Adds an amount to a ledger: nothing when |amount| < 0.0005, else the ledger (first
    // use appends it) becomes r2(its amount + amount).
    static void add(Entries& entries, const QString& ledger, double amount);

    // The file as saved: the XML declaration, a line feed and the envelope of build, in
    // UTF-8, written without an intermediate text.
    static QByteArray file(Executor& ex, const QDateTime& from, const TallyLedgers& ledgers, const QDateTime& to);
    // "Tally-2025-04.xml" for any day of April 2025.
    static QString fileName(QDate month);

private:
    // The envelope in UTF-8, appended to out.
    static void write(QByteArray& out, Executor& ex, const QDateTime& from, const TallyLedgers& ledgers,
                      const QDateTime& to);
};
