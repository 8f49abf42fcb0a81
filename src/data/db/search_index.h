#pragma once

#include <QString>
#include <QStringList>

class Executor;
struct DeferredUpkeep;

// The index behind the product search: tables over the active products,
// kept by triggers on "products" and made at open when missing or out of date. Derived
// from the products alone, they are never synchronised or backed up, and the schema
// version does not count them.
//  - "products_words": the words of each name, of the name with its hyphens, apostrophes
//    and points taken out ("Coca-Cola" also as "cocacola"), and of the Malayalam name,
//    case and accents folded in the manner of Unicode, with every short prefix indexed;
//    and the product's filter marks ("fav", "cat12") in a column of their own;
//  - "products_fts": each name and Malayalam name cut into overlapping three-character
//    pieces (case folded), for text found inside words;
//  - "products_terms": each active product's words (SearchTerms) with its place in the
//    list order, keyed by word, so that the products holding a word, or a word beginning
//    alike, are read in list order without sorting them.
// A partial index of the active products' barcodes serves the barcode searches.
namespace SearchIndex {

// Creates what is missing. When any object is missing, stored in another form, or the
// index holds another number of products than the active ones, all of it is made again
// from the products, in one transaction.
void ensure(Executor& ex);

// The triggers' work put off (see DeferredSearch): the products a write inserts, deletes
// or changes in a way the index sees are noted, each with its documents as indexed before
// the first such write, since the full-text tables keep no copy to delete by.
DeferredUpkeep deferred();

// The words of a typed text as the words index cuts a name: runs of letters, digits and
// combining marks (Malayalam vowel signs stay inside their word); everything else parts
// them.
QStringList words(const QString& typed);

// Every table it makes, the full-text tables' own storage included.
const QStringList& tables();
// Whether a schema object (table, index or trigger) is one made here.
bool isDerived(const QString& name);

}  // namespace SearchIndex
