#pragma once

#include <QString>
#include <QStringList>

class Executor;

// Derived search data of the sales history, made at open when missing and kept by
// triggers; never synchronised, backed up or restored, since it all follows from
// "sales" and "sale_items". The schema version does not change for it.
//
// - "sales_search": a trigram full-text table, one row per bill (rowid = the bill's id)
//   holding its number, customer name and phone and the serials of its lines. A typed
//   search of 3 characters or more finds its candidate bills there; the history still
//   applies its own LIKE conditions to them, so the rows are exactly those of a scan.
//   A SQLite built without FTS5 simply goes without it.
// - Small partial indexes: lines that carry serials, bills replaced by an edit, returns
//   of an exchange; and the lines' figures by bill (product, quantity, cost, open item),
//   which the profit of a period reads without visiting the lines' rows.
namespace SalesSearch {

// Creates whatever is missing (filling the search table from the bills when it is new).
void ensure(Executor& ex);
// Whether the search table is there to use.
bool available(Executor& ex);
// The full-text query that finds a text anywhere in one column: the text as one quoted
// phrase. Only meaningful for texts of 3 characters or more (trigrams).
QString phrase(const QString& text);
// Whether a typed search is long enough for the trigram table.
bool indexable(const QString& text);

// The names of the objects made here, for tools that list the shop's own tables.
const QStringList& objectNames();
// Whether a schema object is one made here, the search table's own storage included.
bool isDerived(const QString& name);

}  // namespace SalesSearch
