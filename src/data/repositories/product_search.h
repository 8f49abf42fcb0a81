#pragma once

#include "data/db/row.h"

#include <QString>
#include <optional>

class Executor;

// A typed search over the active products (variants included), answered in tiers, best
// first; a product sits in the first tier it reaches:
//  1. its barcode is the text;
//  2. its name, the name without hyphens and apostrophes, or its Malayalam name begins
//     with the typed words;
//  3. every typed word is a whole word of those names;
//  4. every typed word begins a word of those names, in any order;
//  5. its barcode begins with the text, of 4 characters or more;
//  6. its name or Malayalam name holds the text anywhere, of 3 characters or more.
// Words are compared with case and accents folded. A word of digits followed by a word of
// letters also matches the two written together, and a word mixing them the two apart,
// so "600 ml" finds "600ml" and "1kg" finds "1 kg". Within a tier favourites come first,
// then the names in alphabetical order.
namespace ProductSearch {

// The list's order, as an ORDER BY clause over "products".
extern const QString listOrder;

struct Filter {
    std::optional<qint64> categoryId;
    bool favouritesOnly = false;
    QString text;  // trimmed, not empty
};

// The number of matching products, counting at most `cap`.
qint64 count(Executor& ex, const Filter& f, qint64 cap);

// `columns` of "products" (for instance "products.*") of the matches in order; with a
// limit, the page from `offset`.
Rows rows(Executor& ex, const Filter& f, const QString& columns, std::optional<int> limit, int offset);

// The first `limit` rows of rows() with count()'s number, read together: each tier is
// counted once for both.
struct Head {
    qint64 count = 0;
    Rows rows;
};
Head head(Executor& ex, const Filter& f, const QString& columns, int limit, qint64 cap);

}  // namespace ProductSearch
