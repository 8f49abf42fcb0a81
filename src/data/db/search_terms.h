#pragma once

struct sqlite3;

// SQL functions that cut texts into words exactly as the products' words index does (the
// full-text engine's own tokenizer, with the same options), for the table of words in list
// order (SearchIndex) and for the typed words read against it:
//  - search_terms(name, name_ml): a JSON array of the distinct words of the name, of the
//    name with its hyphens, apostrophes and points taken out, and of the Malayalam name,
//    with the first word of each of the three also as "^" + word;
//  - search_words(text): the words of a text in order, joined by single spaces.
// Nothing stored in the shop file calls them: only this app's connections (Executor::open
// installs them) index the products and read the index with them.
namespace SearchTerms {

void install(sqlite3* db);

// Marks a first word among the terms.
inline constexpr char kFirst = '^';

}  // namespace SearchTerms
