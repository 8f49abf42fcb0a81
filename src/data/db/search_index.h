#pragma once

#include <QString>
#include <QStringList>

#include <utility>

class Executor;

// The index behind the product search: tables over the active products, derived from the
// products alone, never synchronised or backed up, and not counted by the schema version.
// The triggers stored on "products" are plain SQL that only note each change in the queue
// "products_search_queue", so that any program can write the products; the app's own
// connection indexes what the queue receives at once (a temporary trigger of its own,
// which calls SearchTerms), and the check at open catches up what other programs queued.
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

// Brings the index up to date and has this connection index what the queue receives.
// Products queued by another program are caught up; when any object is missing or stored
// in another form (a file of an earlier version), the catching up fails, or the index
// holds another number of products than the active ones, all of it is made again from
// the products, in one transaction.
void ensure(Executor& ex);

// The scripts that put this connection's indexing off over a long run of writes (see
// DeferredSearch), the queue keeping every change meanwhile, and that catch it up at once
// and take it up again; both empty when the connection does not index.
std::pair<QString, QString> pausing(Executor& ex);
// The statement that has a connection index what the queue receives (ensure runs it); it
// needs SearchTerms on that connection.
QString taker();

// The words of a typed text as the words index cuts a name: runs of letters, digits and
// combining marks (Malayalam vowel signs stay inside their word); everything else parts
// them.
QStringList words(const QString& typed);

// Every table it makes, the full-text tables' own storage included.
const QStringList& tables();
// Whether a schema object (table, index or trigger) is one made here.
bool isDerived(const QString& name);

}  // namespace SearchIndex
