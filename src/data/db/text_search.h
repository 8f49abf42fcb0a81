#pragma once

#include <QString>
#include <QStringList>

class Executor;

// Derived search data of the sales history and the customer list, made at open when
// missing and kept by triggers; never synchronised, backed up or restored, since it all
// follows from "sales", "sale_items" and "customers". The schema version does not
// change for it.
//
// - "sales_search": a trigram full-text table, one row per bill (rowid = the bill's id)
//   holding its number, customer name and phone and the serials of its lines. A typed
//   search of 3 characters or more finds its candidate bills there; the history still
//   applies its own LIKE conditions to them, so the rows are exactly those of a scan.
//   A SQLite built without FTS5 simply goes without it.
// - "customers_search": the same for customers, one row per customer (rowid = the
//   customer's id) holding the name and phone.
// - Small partial indexes: lines that carry serials, bills replaced by an edit, returns
//   of an exchange; and the lines' figures by bill (product, quantity, cost, open item),
//   which the profit of a period reads without visiting the lines' rows.
// The catalogue's index (SearchIndex) is made and known through the same front door.
namespace TextSearch {

// Creates whatever is missing (filling the search tables from the bills and customers
// when one is new), then the catalogue's index.
void ensure(Executor& ex);
// Whether the search tables are there to use.
bool available(Executor& ex);
// The full-text query that finds a text anywhere in one column: the text as one quoted
// phrase. Only meaningful for texts of 3 characters or more (trigrams).
QString phrase(const QString& text);
// Whether a typed search is long enough for the trigram table.
bool indexable(const QString& text);

// Candidates up to which a search table serves better than a scan: a page sorts them
// all, while a scan stops at the page's last match, which comes soon when matches are
// many; a search that reads every match reads them either way.
inline constexpr int pageCandidates = 1000;
inline constexpr int allCandidates = 20000;
// True when the text can be looked up in `table` ("sales_search" or "customers_search")
// and finds at most `most` candidates there.
bool fewCandidates(Executor& ex, const char* table, const QString& text, int most);

// The names of the objects made here, for tools that list the shop's own tables.
const QStringList& objectNames();
// Whether a schema object is derived search data (the bills', customers' or the
// catalogue's), the full-text tables' own storage included.
bool isDerived(const QString& name);

}  // namespace TextSearch

// Search upkeep put off over a long run of writes inside one transaction (a sync pull):
// the stored search triggers of bills and customers go, temporary triggers note instead
// which rows the writes touch, and the connection stops indexing the products' queue;
// finish() brings the search entries of those rows and of the queued products up to date
// at once and puts the triggers back exactly as they were. Each
// trigger-fed write into a full-text table would otherwise flush it, and the flushes and
// merges cost far more than the rows. After finish() every search finds what it would
// have found with the triggers in place; a rollback before the commit undoes all of it.
// Until finish() the search tables lag behind the rows.
class DeferredSearch {
public:
    // The two scripts for the file and connection as they stand: pause drops the stored
    // triggers and the products' indexing and sets the noting up; resume catches up, drops
    // the temporary objects and makes the triggers again. Both empty when there is nothing
    // to put off.
    struct Scripts {
        QString pause;
        QString resume;
    };
    static Scripts scripts(Executor& tx);

    // Pauses; tx must be inside a transaction.
    explicit DeferredSearch(Executor& tx);
    // Resumes, once; what the transaction runs after it keeps the search as usual.
    void finish();

private:
    Executor& m_tx;
    QString m_resume;
};
