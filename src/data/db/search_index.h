#pragma once

#include <QString>
#include <QStringList>

class Executor;
struct DeferredUpkeep;

// The index behind the product search: two full-text tables over the active products,
// kept by triggers on "products" and made at open when missing or out of date. Derived
// from the products alone, they are never synchronised or backed up, and the schema
// version does not count them.
//  - "products_fts": each name cut into overlapping three-character pieces (case folded
//    in the manner of Unicode), for searches of three characters or more;
//  - "products_grams": each name's single characters and pairs, lower-cased as SQLite's
//    LIKE compares them, for searches of one or two characters.
// Both carry the product's filter marks: favourite, category and, for names the pieces
// may match differently from LIKE, a mark that sends them back to the LIKE itself.
namespace SearchIndex {

// Names of the pieces of a name that the pairs index reaches; longer names are marked.
inline constexpr int gramReach = 256;

// Creates what is missing. When any object is missing, stored in another form, or the
// index holds another number of products than the active ones, all of it is made again
// from the products, in one transaction.
void ensure(Executor& ex);

// The triggers' work put off (see DeferredSearch): the products a write inserts, deletes
// or changes in a way the index sees are noted, each with its documents as indexed before
// the first such write, since the full-text tables keep no copy to delete by.
DeferredUpkeep deferred();

// Every table it makes, the full-text tables' own storage included.
const QStringList& tables();
// Whether a schema object (table, index or trigger) is one made here.
bool isDerived(const QString& name);

}  // namespace SearchIndex
