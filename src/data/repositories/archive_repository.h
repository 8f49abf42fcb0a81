#pragma once

#include "utils/formats/xlsx_writer.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

class AppDatabase;
class Executor;
class SqlValue;

// What one archive takes off, by uid: its documents and expenses, and its ledger entries,
// each with its party and what it adds to the party's balance (a khata credit or a
// supplier purchase adds its amount, a payment takes it off; points keep their sign, and
// points of a cancelled bill count 0). Every device removes exactly these, whatever it
// holds when the archive reaches it.
struct ArchivePicks {
    struct Entry {
        QString uid;
        QString party;
        double amount = 0;
        QString bill;  // of a points entry, its bill's uid if it has one
    };
    enum Ledger { khata, supplier, points };
    QStringList sales, purchases, returns, purchaseReturns, expenses;
    std::array<QList<Entry>, 3> ledgers;

    nlohmann::ordered_json toJson() const;
    // None when v is not a picks object of sane uids and figures.
    static std::optional<ArchivePicks> fromJson(const nlohmann::ordered_json& v);

    // The picks cut into parts of at most `items` uids each (an entry with its bill counts
    // two), in the order an archive removes them: ledger entries, returns, purchase returns,
    // bills, purchases, expenses; one empty part for none. Applied one after another they do
    // what the whole does.
    QList<ArchivePicks> parts(int items) const;
    // The base64 text of the gzipped JSON, and back (none when damaged or not picks).
    QByteArray pack() const;
    static std::optional<ArchivePicks> unpack(const QByteArray& packed);
};

// What one cut-off would archive.
struct ArchiveCounts {
    int bills = 0;          // bills picked
    int keptSales = 0;      // bills before the cut-off that stay
    int returns = 0;        // sale returns picked
    int purchases = 0;      // purchases picked
    int keptPurchases = 0;  // purchases before the cut-off that stay
    int expenses = 0;       // expenses before the cut-off
    int khataEntries = 0;   // khata entries picked
    int khataCustomers = 0; // customers among them
    friend bool operator==(const ArchiveCounts&, const ArchiveCounts&) = default;
};

// Past financial years taken off the database. A cut-off is the local midnight that starts
// a 1 April, and travels as its stored ISO text ("2025-04-01T00:00:00.000"), compared as
// text with "created_at". Finished documents from before it go (a bill still owed, or
// returned on or after the cut-off, stays with its returns and entries); each customer's
// khata and points and each supplier's account keep their balance through one
// brought-forward entry dated a second before the cut-off. Stock, products, parties,
// categories and counters do not change. While sync is on the archive is journaled as
// "shop.archive.part" operations carrying its picks in parts (a device of an older version
// keeps them waiting; "shop.archive", one operation of plain picks, is still read), every
// other device applies the same picks, and each
// device remembers the uids it archived, so that operations on them arriving later find
// them archived rather than missing.
namespace ShopArchive {
inline constexpr const char* archivedBeforeKey = "archived_before";
inline constexpr const char* backupEntry = "zarvel-backup-before-archiving.json";
inline constexpr const char* readMeEntry = "READ ME.txt";
// The most uids one "shop.archive.part" names: well under a megabyte packed.
inline constexpr int partItems = 10000;

// The start (1 April, 00:00 local) of the financial year holding t.
QDateTime fyStart(const QDateTime& t);
// The short name of the financial year that starts in t's year: 2024-25, 2099-00.
QString fyLabel(const QDateTime& t);
// A cut-off as the database work carries it.
QString cutoffText(const QDateTime& cutoff);

// The cut-offs that may be archived on `now`, newest first: from the start of last
// financial year back to the first one that is not later than the oldest document.
QList<QDateTime> choices(Executor& ex, const QDateTime& now = QDateTime::currentDateTime());
// The latest cut-off archived on this device, or none.
std::optional<QDateTime> archivedBefore(Executor& ex);

// What the cut-off would archive; changes nothing.
ArchiveCounts counts(Executor& ex, const QDateTime& cutoff);

// What this device would archive before the cut-off; changes nothing.
ArchivePicks pick(Executor& ex, const QString& cutoff);
// The id of a ledger's party by uid, or null to leave its entries out.
using PartyLookup = std::function<SqlValue(ArchivePicks::Ledger, const QString& uid)>;
// Archives the picks inside the caller's transaction: the listed rows here go, and
// each listed entry not archived here before adds to its party's brought-forward
// entry, so that two archives of one year count an entry once. Parties are found by
// uid unless `party` is given. A cut-off that is not a date-time does nothing and
// gives false.
bool applyPicks(Executor& tx, const QString& cutoff, const ArchivePicks& picks,
                       const PartyLookup& party = {});
// A cancellation of an archived bill that arrives after the archive: the points the
// archive carried into its customer's brought-forward entry here come off it, once, unless
// a sales reset here from `salesResetAt` on removed that entry.
void cancelArchivedPoints(Executor& tx, const QString& bill, const std::optional<QString>& salesResetAt);
// applyPicks of this device's own pick. Applying the same cut-off again leaves the
// same rows, entries and meta.
bool applyIn(Executor& tx, const QString& cutoff);
// Archives on this device: its pick applied and, while sync is on, the stale-snapshot
// flag and the "shop.archive.part" operations carrying the pick, in one transaction.
void run(Executor& ex, const QDateTime& cutoff);

// The workbook's six sheets of what the cut-off would archive; changes nothing.
QList<XlsxSheet> sheets(Executor& ex, const QDateTime& cutoff);
// The workbook's bytes.
QByteArray workbook(Executor& ex, const QDateTime& cutoff);
// The same with the rows read on the database thread and the workbook written on a
// worker.
QFuture<QByteArray> workbook(AppDatabase& db, const QDateTime& cutoff);

// "bills-before-<yyyy-MM-dd>.xlsx"
QString workbookName(const QDateTime& cutoff);
// "zarvel-archive-<shop id>-before-<yyyy-MM-dd>.zip"; the shop id keeps only
// [A-Za-z0-9_-], "shop" when nothing is left.
QString fileName(const QString& shopId, const QDateTime& cutoff);
// The read-me's text, lines ending in a line feed.
QString readMe(const QDateTime& cutoff, const QString& businessName, const QDate& today);
// The archive file: the workbook, the backup document and the read-me, in that order,
// with UTF-8 names. Throws std::runtime_error when the ZIP writer fails.
QByteArray zip(const QByteArray& backupDocument, const QDateTime& cutoff, const QString& businessName,
                      const QByteArray& workbookBytes, const QDate& today = QDate::currentDate());
}  // namespace ShopArchive
