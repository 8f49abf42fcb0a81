#include "data/repositories/product_search.h"

#include "data/db/executor.h"
#include "data/db/search_index.h"
#include "data/db/search_terms.h"
#include "data/db/text_search.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

const QString ProductSearch::listOrder = QStringLiteral(" ORDER BY is_favourite DESC, name COLLATE NOCASE ASC, id ASC");

namespace product_search {

using ProductSearch::Filter;

// The columns the typed words are looked for in.
const QString kWordColumns = QStringLiteral("{name joined ml} : ");

qsizetype codePoints(const QString& text) { return text.toUcs4().size(); }

QString quoted(const QString& word) { return QLatin1Char('"') + word + QLatin1Char('"'); }

bool allDigits(const QString& word) {
    return std::all_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); });
}

// A word cut where digits meet letters: "600ml" → "600 ml"; the word itself when it has
// no such place.
QString digitsApart(const QString& word) {
    QString out;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (i > 0 && word[i - 1].isDigit() != word[i].isDigit() && !word[i].isMark() && !word[i].isLowSurrogate())
            out += QLatin1Char(' ');
        out += word[i];
    }
    return out;
}

// The query of one typed word (or pair of words), as whole words or as word starts.
struct Clause {
    QString whole;
    QString start;
};

QList<Clause> clausesOf(const QStringList& words) {
    QList<Clause> out;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& w = words[i];
        if (allDigits(w) && i + 1 < words.size() && words[i + 1].front().isLetter()) {
            // "600 ml": the two words, or written together.
            const QString& unit = words[i + 1];
            out.append({QStringLiteral("((%1 AND %2) OR %3)").arg(quoted(w), quoted(unit), quoted(w + unit)),
                        QStringLiteral("((%1* AND %2*) OR %3*)").arg(quoted(w), quoted(unit), quoted(w + unit))});
            ++i;
            continue;
        }
        const QString apart = digitsApart(w);
        if (apart != w)
            out.append({QStringLiteral("(%1 OR %2)").arg(quoted(w), quoted(apart)),
                        QStringLiteral("(%1* OR %2*)").arg(quoted(w), quoted(apart))});
        else
            out.append({quoted(w), quoted(w) + QLatin1Char('*')});
    }
    return out;
}

// One tier: the ids it holds beyond the earlier tiers, as a subquery selecting `hit`,
// with a test of the product row where the ids alone do not settle it.
struct Tier {
    QString hits = {};
    SqlArgs args = {};
    // The hits are exactly the tier's products under the filter: counting them reads no
    // product row.
    bool complete = false;
    QString rowTest = {};
    SqlArgs rowArgs = {};
    // A test that holds exactly for the tier's rows, for walking the list order when the
    // tier holds many of them, over "walked" (a row id in list order) and, where walkCode,
    // "walkedCode" (its barcode): by default, that the row is among the hits.
    QString walk = {};
    SqlArgs walkArgs = {};
    bool walkCode = false;
    // The row test of a walk, where rowTest reads the row's barcode: the same test over ids
    // the barcode index gives once, so that the walk reads no row it passes.
    QString walkTest = {};
    SqlArgs walkTestArgs = {};
    // Counts the tier, at most a cap, where counting its hits would cost more.
    std::function<qint64(Executor&, qint64)> count = {};
};

struct Plan {
    QString cond;  // over a product row
    SqlArgs condArgs;
    QString orderIndex;
    QList<Tier> tiers;
};

// Above every character that may follow a typed text at the start of a barcode.
QString afterPrefix(const QString& text) { return text + QString::fromUcs4(U"\U0010FFFF", 1); }

Plan planOf(const Filter& f) {
    Plan plan;
    QStringList cond{QStringLiteral("is_active = 1")};
    // Marks in the index stand for the filter unless it asks for a category no mark names.
    const bool marksHold = !f.categoryId || *f.categoryId > 0;
    QString marks;
    if (f.categoryId) {
        cond << QStringLiteral("category_id = ?");
        plan.condArgs << *f.categoryId;
        marks += QStringLiteral(" AND tags : \"cat%1\"").arg(*f.categoryId);
    }
    if (f.favouritesOnly) {
        cond << QStringLiteral("is_favourite = 1");
        marks += QStringLiteral(" AND tags : \"fav\"");
    }
    plan.cond = cond.join(QStringLiteral(" AND "));
    plan.orderIndex = f.categoryId ? QStringLiteral("idx_products_search_category") : QStringLiteral("idx_products_search_order");
    if (!marksHold) marks.clear();

    const QString& text = f.text;
    {
        SqlArgs args{text};
        args += plan.condArgs;
        plan.tiers.append(
            {.hits = QStringLiteral("SELECT id AS hit FROM products WHERE barcode = ? AND ") + plan.cond, .args = args, .complete = true});
    }
    const QStringList words = SearchIndex::words(text);
    QString anyStart;  // the word tiers together, for the later tiers to leave out
    if (!words.isEmpty()) {
        QStringList whole, start;
        for (const Clause& c : clausesOf(words)) {
            whole << c.whole;
            start << c.start;
        }
        const QString begins = kWordColumns + QStringLiteral("^") + quoted(words.join(QLatin1Char(' '))) + QLatin1Char('*');
        const QString wholeWords = kWordColumns + QLatin1Char('(') + whole.join(QStringLiteral(" AND ")) + QLatin1Char(')');
        const QString wordStarts = kWordColumns + QLatin1Char('(') + start.join(QStringLiteral(" AND ")) + QLatin1Char(')');
        const auto fts = [&](const QString& expr) {
            return Tier{.hits = QStringLiteral("SELECT rowid AS hit FROM products_words WHERE products_words MATCH ? AND "
                                               "rowid NOT IN (SELECT id FROM products WHERE barcode = ?)"),
                        .args = {QLatin1Char('(') + expr + QLatin1Char(')') + marks, text},
                        .complete = marksHold};
        };
        // Names that begin alike stand together in the list order: a walk would cross all
        // the names before them, so this tier is always read and sorted.
        plan.tiers.append(fts(begins));
        plan.tiers.back().walk = QStringLiteral("-");
        plan.tiers.append(fts(QStringLiteral("(%1) NOT (%2)").arg(wholeWords, begins)));
        plan.tiers.append(fts(QStringLiteral("((%1) NOT (%2)) NOT (%3)").arg(wordStarts, wholeWords, begins)));
        anyStart = QLatin1Char('(') + wordStarts + QLatin1Char(')') + marks;
    }
    const QString notStarted = anyStart.isEmpty()
                                   ? QString()
                                   : QStringLiteral(" AND products.id NOT IN (SELECT rowid FROM products_words WHERE "
                                                    "products_words MATCH ?)");
    const auto withStarts = [&](SqlArgs args) {
        if (!anyStart.isEmpty()) args << anyStart;
        return args;
    };
    const bool codeStarts = codePoints(text) >= 4;
    // The active products' barcodes with their marks, by code: without statistics SQLite
    // would walk every active product through the list's index and read each row's code.
    const QString byCode = QStringLiteral("products INDEXED BY idx_products_search_code");
    if (codeStarts) {
        const QString range = QStringLiteral("barcode > ? AND barcode < ?");
        const SqlArgs rangeArgs{text, afterPrefix(text)};
        const QString test = range + notStarted;
        const SqlArgs testArgs = withStarts(rangeArgs);
        SqlArgs args = plan.condArgs;
        args += testArgs;
        Tier t{.hits = QStringLiteral("SELECT id AS hit FROM %1 WHERE ").arg(byCode) + plan.cond + QStringLiteral(" AND ") + test,
               .args = args,
               .complete = true,
               .walk = QStringLiteral("walkedCode > ? AND walkedCode < ?") + notStarted,
               .walkArgs = testArgs,
               .walkCode = true};
        // The codes in the range less those whose names the word tiers took: counting the
        // range reads its index alone, and a text that many codes begin with seldom begins a
        // word as well, so the few taken are counted apart.
        t.count = [cond = plan.cond, condArgs = plan.condArgs, range, rangeArgs, anyStart, byCode](Executor& ex, qint64 cap) {
            SqlArgs args = condArgs;
            args += rangeArgs;
            const auto inRange = [&](qint64 most) {
                return ex
                    .scalar(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 WHERE %2 AND %3 LIMIT %4)")
                                .arg(byCode, cond, range)
                                .arg(most),
                            args)
                    .toInt();
            };
            qint64 n = inRange(cap);
            if (n == 0 || anyStart.isEmpty()) return n;
            // Read from the names' side: few names begin with what begins many codes.
            SqlArgs takenArgs{anyStart};
            takenArgs += args;
            const qint64 taken =
                ex.scalar(QStringLiteral("SELECT count(*) FROM (SELECT rowid AS hit FROM products_words WHERE products_words "
                                         "MATCH ?) CROSS JOIN products ON products.id = hit WHERE %1 AND %2")
                              .arg(cond, range),
                          takenArgs)
                    .toInt();
            if (taken > 0 && n == cap) n = inRange(cap + taken);
            return std::min(cap, n - taken);
        };
        plan.tiers.append(t);
    }
    if (TextSearch::indexable(text)) {
        Tier t;
        t.hits = QStringLiteral("SELECT rowid AS hit FROM products_fts WHERE products_fts MATCH ?");
        t.args = {QStringLiteral("{name ml} : ") + TextSearch::phrase(text)};
        if (codeStarts) {
            t.rowTest = QStringLiteral(" AND NOT coalesce(barcode >= ? AND barcode < ?, 0)") + notStarted;
            t.rowArgs = withStarts({text, afterPrefix(text)});
            t.walkTest = QStringLiteral(" AND products.id NOT IN (SELECT id FROM %1 WHERE is_active = 1 AND barcode >= ? "
                                        "AND barcode < ?)")
                             .arg(byCode) +
                         notStarted;
        } else {
            t.rowTest = QStringLiteral(" AND barcode IS NOT ?") + notStarted;
            t.rowArgs = withStarts({text});
            t.walkTest = QStringLiteral(" AND products.id NOT IN (SELECT id FROM products WHERE barcode = ?)") + notStarted;
        }
        t.walkTestArgs = t.rowArgs;
        plan.tiers.append(t);
    }
    for (Tier& t : plan.tiers)
        if (t.walk.isEmpty()) {
            const bool apart = !t.walkTest.isEmpty();
            t.walk = QStringLiteral("products.id IN (%1)%2").arg(t.hits, apart ? t.walkTest : t.rowTest);
            t.walkArgs = t.args;
            t.walkArgs += apart ? t.walkTestArgs : t.rowArgs;
        }
    // The walk's tests name the row id walked instead of the product row's.
    for (Tier& t : plan.tiers) t.walk.replace(QStringLiteral("products.id"), QStringLiteral("walked"));
    return plan;
}

// The ids of the tier's products, in no particular order, at most `most`; its values go to
// `args`. A tier that is not complete tests each hit's product row.
QString tierHitsSql(const Plan& plan, const Tier& t, qint64 most, SqlArgs& args) {
    args = t.args;
    if (t.complete) return QStringLiteral("SELECT hit FROM (%1) LIMIT %2").arg(t.hits).arg(most);
    args += plan.condArgs;
    args += t.rowArgs;
    return QStringLiteral("SELECT hit FROM (%1) CROSS JOIN products ON products.id = hit WHERE %2%3 LIMIT %4")
        .arg(t.hits, plan.cond, t.rowTest)
        .arg(most);
}

qint64 countTier(Executor& ex, const Plan& plan, const Tier& t, qint64 cap) {
    if (cap <= 0) return 0;
    if (t.count) return t.count(ex, cap);
    SqlArgs args;
    const QString hits = tierHitsSql(plan, t, cap, args);
    return ex.scalar(QStringLiteral("SELECT count(*) FROM (%1)").arg(hits), args).toInt();
}

// What countTier counts, kept.
QList<qint64> tierHits(Executor& ex, const Plan& plan, const Tier& t, qint64 most) {
    QList<qint64> out;
    if (most <= 0) return out;
    SqlArgs args;
    Cursor st = ex.prepare(tierHitsSql(plan, t, most, args));
    st.bindAll(args);
    while (st.step()) out.append(st.column(0).toInt());
    return out;
}

// A JSON array of ids, bound as one value.
QString jsonIds(const QList<qint64>& ids) {
    QString list = QStringLiteral("[");
    for (const qint64 id : ids) {
        if (list.size() > 1) list += QLatin1Char(',');
        list += QString::number(id);
    }
    list += QLatin1Char(']');
    return list;
}

// Walking the list order reads about (offset + limit) × span ÷ matches rows; sorting the
// matches, about as many rows as match. So the walk wins from the square root of the product.
qint64 walkFrom(qint64 span, qint64 end) { return qint64(std::sqrt(double(end) * double(std::max<qint64>(span, 1)))) + 1; }

QString pageClause(std::optional<int> limit, int offset) {
    if (!limit) return {};
    QString out = QStringLiteral(" LIMIT %1").arg(std::max(0, *limit));
    if (offset > 0) out += QStringLiteral(" OFFSET %1").arg(offset);
    return out;
}

// The tier's rows in list order. A tier with many matches walks the list order, testing
// each row id from the list's index and reading only the rows it takes, until the page is
// full; one with few reads its matches and sorts them. Matches are seldom spread evenly
// (a brand's names stand together), so the walk stops after a bound, four times the rows
// it would pass if they were, and the page is then read the other way.
// `known`: every hit of the tier, where they were read already, to sort instead of searching again.
Rows tierRows(Executor& ex, const Plan& plan, const Tier& t, const QString& columns, std::optional<int> limit, int offset,
              qint64 count, qint64 span, const QList<qint64>* known = nullptr) {
    const qint64 end = limit ? qint64(offset) + *limit : 0;
    if (limit && *limit > 0 && t.walk != QLatin1String("-") && count >= walkFrom(span, end)) {
        SqlArgs args = plan.condArgs;
        args += t.walkArgs;
        // Rows come out in the walk's order: the walked ids are the outer loop.
        Rows rows = ex.query(QStringLiteral("SELECT %1 FROM (SELECT id AS walked%2 FROM products INDEXED BY %3 WHERE %4%5 "
                                            "LIMIT %6) CROSS JOIN products ON products.id = walked WHERE %7%8")
                                 .arg(columns, t.walkCode ? QStringLiteral(", barcode AS walkedCode") : QString(),
                                      plan.orderIndex, plan.cond, ProductSearch::listOrder)
                                 .arg(4 * walkFrom(span, end))
                                 .arg(t.walk, pageClause(limit, offset)),
                             args);
        if (rows.size() >= *limit) return rows;
    }
    if (known) {  // every hit already read: sorted from their ids, not searched again
        SqlArgs args{jsonIds(*known)};
        args += plan.condArgs;
        return ex.query(QStringLiteral("SELECT %1 FROM (SELECT value AS hit FROM json_each(?)) CROSS JOIN products ON "
                                       "products.id = hit WHERE %2%3%4")
                            .arg(columns, plan.cond, ProductSearch::listOrder, pageClause(limit, offset)),
                        args);
    }
    SqlArgs args = t.args;
    args += plan.condArgs;
    args += t.rowArgs;
    return ex.query(QStringLiteral("SELECT %1 FROM (%2) CROSS JOIN products ON products.id = hit WHERE %3%4%5%6")
                        .arg(columns, t.hits, plan.cond, t.rowTest, ProductSearch::listOrder, pageClause(limit, offset)),
                    args);
}

// ---- The word tiers of a one-word search, in list order -------------------------------

// A product's place in the list order: favourites first, then the name as NOCASE compares
// it (ASCII letters folded, other characters by their UTF-8 bytes, a shorter name first),
// then the id.
struct Place {
    int rank = 0;
    QByteArray name;
    qint64 id = 0;
};

uchar folded(char c) { return (c >= 'A' && c <= 'Z') ? uchar(c + 32) : uchar(c); }

bool before(const Place& a, const Place& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    const qsizetype n = std::min(a.name.size(), b.name.size());
    for (qsizetype i = 0; i < n; ++i) {
        const uchar x = folded(a.name[i]), y = folded(b.name[i]);
        if (x != y) return x < y;
    }
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    return a.id < b.id;
}

// One term's products in list order, read from the terms table a batch at a time.
class TermRun {
public:
    explicit TermRun(QString term) : m_term(std::move(term)) {}

    // Whether a product is at hand, reading the next batch when the last is used up.
    bool ready(Executor& ex) {
        if (m_at < m_batch.size()) return true;
        if (m_done) return false;
        static const QString first = QStringLiteral("SELECT rank, name, id FROM products_terms WHERE term = ? "
                                                    "ORDER BY rank, name, id LIMIT ?");
        static const QString next = QStringLiteral("SELECT rank, name, id FROM products_terms WHERE term = ? AND "
                                                   "(rank, name, id) > (?, ?, ?) ORDER BY rank, name, id LIMIT ?");
        SqlArgs args{m_term};
        if (!m_batch.isEmpty()) {
            const Place& last = m_batch.back();
            args << last.rank << QString::fromUtf8(last.name) << last.id;
        }
        args << m_size;
        Cursor st = ex.prepare(m_batch.isEmpty() ? first : next);
        st.bindAll(args);
        m_batch.clear();
        m_at = 0;
        while (st.step())
            m_batch.append({int(st.column(0).toInt()), st.textBytes(1).toByteArray(), st.column(2).toInt()});
        m_done = m_batch.size() < m_size;
        m_size = std::min<qint64>(m_size * 4, 512);
        return !m_batch.isEmpty();
    }
    const Place& head() const { return m_batch[m_at]; }
    void pop() { ++m_at; }

private:
    QString m_term;
    QList<Place> m_batch;
    qsizetype m_at = 0;
    qint64 m_size = 8;
    bool m_done = false;
};

// Orders a heap of runs with the earliest product on top.
struct LaterHead {
    bool operator()(const TermRun* a, const TermRun* b) const { return before(b->head(), a->head()); }
};

// The products holding a term from `low` up to (not including) `high`, or exactly `low`
// when `high` is empty, each once, in list order: the terms' runs merged.
class TermMerge {
public:
    TermMerge(Executor& ex, const QString& low, const QString& high) : m_ex(ex) {
        if (high.isEmpty()) {
            add(low);
        } else {
            static const QString from = QStringLiteral("SELECT term FROM products_terms WHERE term >= ? AND term < ? "
                                                       "ORDER BY term LIMIT 1");
            static const QString after = QStringLiteral("SELECT term FROM products_terms WHERE term > ? AND term < ? "
                                                        "ORDER BY term LIMIT 1");
            QString at = low;
            for (const QString* sql = &from;; sql = &after) {
                const SqlValue next = ex.scalar(*sql, {at, high});
                if (next.isNull()) break;
                at = next.toText();
                add(at);
            }
        }
    }

    std::optional<qint64> next() {
        while (!m_heap.empty()) {
            std::pop_heap(m_heap.begin(), m_heap.end(), LaterHead{});
            TermRun* run = m_heap.back();
            const qint64 id = run->head().id;
            run->pop();
            if (run->ready(m_ex))
                std::push_heap(m_heap.begin(), m_heap.end(), LaterHead{});
            else
                m_heap.pop_back();
            // A product holding several of the terms comes from each of their runs in turn.
            if (id == m_last) continue;
            m_last = id;
            return id;
        }
        return std::nullopt;
    }

private:
    void add(const QString& term) {
        m_runs.push_back(std::make_unique<TermRun>(term));
        if (!m_runs.back()->ready(m_ex)) return;
        m_heap.push_back(m_runs.back().get());
        std::push_heap(m_heap.begin(), m_heap.end(), LaterHead{});
    }

    Executor& m_ex;
    std::vector<std::unique_ptr<TermRun>> m_runs;
    std::vector<TermRun*> m_heap;
    qint64 m_last = -1;
};

// The one word of the text as the words index cuts it, where its word tiers can be read in
// list order from the terms: a search of every active product, one typed word with no place
// where digits meet letters. Empty otherwise.
QString streamedWord(Executor& ex, const Filter& f) {
    if (f.categoryId || f.favouritesOnly) return {};
    const QStringList words = SearchIndex::words(f.text);
    if (words.size() != 1 || digitsApart(words.front()) != words.front()) return {};
    const QString token = ex.scalar(QStringLiteral("SELECT search_words(?)"), {words.front()}).toText();
    if (token.isEmpty() || token.contains(QLatin1Char(' '))) return {};
    return token;
}

// Calls `visit` with the word tiers' products in list order until it returns false: names
// that begin with the word, then names holding it whole, then names holding a word it
// begins, each without the products of the tiers before (the whole barcode's among them).
void visitWords(Executor& ex, const QString& text, const QString& token, const std::function<bool(qint64)>& visit) {
    QSet<qint64> earlier;
    for (const Row& row : ex.query(QStringLiteral("SELECT id FROM products WHERE barcode = ? AND is_active = 1"), {text}))
        earlier.insert(row.valueAt(0).toInt());
    const QString first = QLatin1Char(SearchTerms::kFirst) + token;
    const std::pair<QString, QString> ranges[] = {{first, afterPrefix(first)}, {token, QString()}, {token, afterPrefix(token)}};
    for (const auto& [low, high] : ranges) {
        QSet<qint64> tier;
        TermMerge merge(ex, low, high);
        while (const std::optional<qint64> id = merge.next()) {
            if (earlier.contains(*id)) continue;
            tier.insert(*id);
            if (!visit(*id)) return;
        }
        earlier.unite(tier);
    }
}

// The word tiers' products from `skip` on, at most `left`, appended to `out`; `skip` and
// `left` go down by what is passed and taken.
void takeWords(Executor& ex, const QString& text, const QString& token, qint64& skip, qint64& left, QList<qint64>& out) {
    if (left == 0) return;
    visitWords(ex, text, token, [&](qint64 id) {
        if (skip > 0) {
            --skip;
            return true;
        }
        out << id;
        return --left > 0;
    });
}

// The word tiers' first `left` products appended to `out` (`left` goes down by what is
// taken) and their products counted, at most `most`: the count read from the words in list
// order too, as far as it goes, where the full-text index would first gather every product
// holding a word the text begins (a long word that begins many names costs milliseconds in
// a large catalogue, whatever the cap).
qint64 headOfWords(Executor& ex, const QString& text, const QString& token, qint64& left, qint64 most, QList<qint64>& out) {
    qint64 counted = 0;
    if (left == 0 && most <= 0) return 0;
    visitWords(ex, text, token, [&](qint64 id) {
        if (left > 0) {
            out << id;
            --left;
        }
        if (counted < most) ++counted;
        return left > 0 || counted < most;
    });
    return counted;
}

// `columns` of the active products of `ids` (which name "id" among them), in that order: read
// in one statement, the ids bound as one JSON array.
Rows rowsOf(Executor& ex, const QString& columns, const QList<qint64>& ids) {
    if (ids.isEmpty()) return {};
    const QString list = jsonIds(ids);
    // Each id looked up by its key: without statistics SQLite would rather walk every active
    // product through the list's index and test it against the list.
    QHash<qint64, Row> byId;
    for (Row& row : ex.query(QStringLiteral("SELECT %1 FROM json_each(?) CROSS JOIN products ON products.id = "
                                            "json_each.value WHERE products.is_active = 1")
                                 .arg(columns),
                             {list}))
        byId.insert(row.value(QStringLiteral("id")).toInt(), std::move(row));
    Rows out;
    out.reserve(ids.size());
    for (const qint64 id : ids)
        if (const auto it = byId.constFind(id); it != byId.cend()) out << *it;
    return out;
}

// The most rows a page read from the terms reaches, its offset included.
constexpr qint64 kStreamedMost = 5000;

// The tiers read by takeWords: the three after the whole barcode.
bool isWordTier(qsizetype i) { return i >= 1 && i <= 3; }

}  // namespace product_search

qint64 ProductSearch::count(Executor& ex, const Filter& f, qint64 cap) {
    using namespace product_search;
    const Plan plan = planOf(f);
    qint64 n = 0;
    for (const Tier& t : plan.tiers) n += countTier(ex, plan, t, cap - n);
    return n;
}

Rows ProductSearch::rows(Executor& ex, const Filter& f, const QString& columns, std::optional<int> limit, int offset) {
    using namespace product_search;
    const Plan plan = planOf(f);
    Rows out;
    qint64 skip = limit ? std::max(0, offset) : 0;
    qint64 left = limit ? std::max(0, *limit) : -1;
    qint64 span = -1;  // the highest product id, read once when a page needs it
    // Reading the terms in order costs as much as the rows passed and taken: a long list
    // (select all) reads the matches and sorts them instead.
    const QString word = limit && skip + left <= kStreamedMost ? streamedWord(ex, f) : QString();
    for (qsizetype i = 0; i < plan.tiers.size(); ++i) {
        const Tier& t = plan.tiers[i];
        if (left == 0) break;
        if (!word.isEmpty() && isWordTier(i)) {
            if (i == 1) {
                QList<qint64> ids;
                takeWords(ex, f.text, word, skip, left, ids);
                out += rowsOf(ex, columns, ids);
            }
            continue;
        }
        if (!limit) {
            out += tierRows(ex, plan, t, columns, std::nullopt, 0, 0, 0);
            continue;
        }
        if (span < 0) span = ex.scalar(QStringLiteral("SELECT max(id) FROM products")).toInt();
        const qint64 n = countTier(ex, plan, t, std::max(skip + left, walkFrom(span, skip + left)));
        if (skip >= n) {
            skip -= n;
            continue;
        }
        const qint64 take = std::min(left, n - skip);
        out += tierRows(ex, plan, t, columns, int(take), int(skip), n, span);
        left -= take;
        skip = 0;
    }
    return out;
}

ProductSearch::Head ProductSearch::head(Executor& ex, const Filter& f, const QString& columns, int limit, qint64 cap) {
    using namespace product_search;
    const Plan plan = planOf(f);
    Head out;
    qint64 left = std::max(0, limit);
    qint64 span = -1;
    const QString word = left <= kStreamedMost ? streamedWord(ex, f) : QString();
    for (qsizetype i = 0; i < plan.tiers.size(); ++i) {
        const Tier& t = plan.tiers[i];
        const qint64 room = cap - out.count;
        if (room <= 0 && left == 0) break;
        if (!word.isEmpty() && isWordTier(i)) {
            // The three word tiers together, their page and their count.
            if (i == 1) {
                QList<qint64> ids;
                out.count += headOfWords(ex, f.text, word, left, room, ids);
                out.rows += rowsOf(ex, columns, ids);
            }
            continue;
        }
        if (left > 0 && span < 0) span = ex.scalar(QStringLiteral("SELECT max(id) FROM products")).toInt();
        const qint64 shown = std::max({room, left, qint64(0)});
        // The hits kept as they are counted, so that a tier of no more than the count shows,
        // read sorted, is searched once: its page is read from its ids.
        const QList<qint64> hits = left > 0 && !t.count ? tierHits(ex, plan, t, shown) : QList<qint64>();
        const bool allHits = left > 0 && !t.count && hits.size() < shown;
        // Otherwise counted far enough for the total and for the page's choice between
        // walking and sorting.
        const qint64 n = allHits ? hits.size()
                                 : countTier(ex, plan, t, left > 0 ? std::max({room, left, walkFrom(span, left)}) : room);
        if (left > 0 && n > 0) {
            const qint64 take = std::min(left, n);
            out.rows += tierRows(ex, plan, t, columns, int(take), 0, n, span, allHits ? &hits : nullptr);
            left -= take;
        }
        out.count += std::clamp<qint64>(n, 0, std::max<qint64>(room, 0));
    }
    return out;
}
