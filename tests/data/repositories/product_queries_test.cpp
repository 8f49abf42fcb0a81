/*
 * Checks product listing, search, counting and lookups against rows planted straight into the
 * tables. The search tests compare ProductRepository with a slow second writing of the same rules,
 * kept in the reference namespace, which walks the active products and sorts them in memory.
 * Filters, pages, counts and the first page with its count must agree with it, also after edits
 * that bypass the repository. Other tests read the query plans through StatementLog, because a
 * result can be right while the query still scans the whole table. Several expectations rest on
 * the order in which rows are seeded, since that decides their ids.
 */
#include "data/db/search_index.h"
#include "data/product_images.h"
#include "data/repositories/product_repository.h"
#include "shop_seed.h"
#include "support/statement_log.h"
#include "support/temp_shop.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <random>

using namespace ShopSeed;

namespace {

// A product row in short form: tests give the leading values in order and leave the rest at their
// defaults. An empty optional is written as a null column.
struct Seeded {
    // Needed beside the long constructor because seedCatalogue starts from an empty record and
    // fills it field by field.
    Seeded() = default;
    // The defaults here and those on the fields below serve the two constructors separately, so a
    // change to one has to be made to the other.
    Seeded(QString name, std::optional<qint64> category = std::nullopt, bool favourite = false, bool active = true,
           std::optional<QString> barcode = std::nullopt, std::optional<qint64> parent = std::nullopt,
           std::optional<double> stock = 10.0, bool track = false, double price = 50,
           std::optional<QString> scaleCode = std::nullopt, std::optional<QString> ml = std::nullopt)
        : name(std::move(name)), category(category), favourite(favourite), active(active), barcode(std::move(barcode)),
          parent(parent), stock(stock), track(track), price(price), scaleCode(std::move(scaleCode)), ml(std::move(ml)) {}

    QString name;
    std::optional<qint64> category;
    bool favourite = false;
    bool active = true;
    std::optional<QString> barcode;
    std::optional<qint64> parent;
    // Ten pieces, not tracked: a product joins the low-stock tests only when it asks for it.
    std::optional<double> stock = 10.0;
    bool track = false;
    double price = 50;
    std::optional<QString> scaleCode;
    std::optional<QString> ml;
};

// Inserts directly, without ProductRepository::save, so tests can plant rows such as inactive
// products or odd scale codes. Gives back the new row's id, which variants need as their parent.
qint64 seed(Executor& ex, const Seeded& s) {
    return ex.insert(QStringLiteral("products"), Row{{"name", s.name},
                                                     {"price", s.price},
                                                     {"category_id", s.category},
                                                     {"barcode", s.barcode},
                                                     {"stock_qty", s.stock},
                                                     {"track_stock", s.track},
                                                     {"is_active", s.active},
                                                     {"is_favourite", s.favourite},
                                                     {"parent_id", s.parent},
                                                     {"scale_code", s.scaleCode},
                                                     {"name_ml", s.ml},
                                                     {"created_at", kAt},
                                                     {"updated_at", kAt}});
}

// Categories share sort order 0 unless told otherwise, which leaves their names to decide between
// them.
qint64 category(Executor& ex, const QString& name, int order = 0) {
    return ex.insert(QStringLiteral("categories"), Row{{"name", name}, {"sort_order", order}});
}

QStringList names(const QList<Product>& products) {
    QStringList out;
    for (const Product& p : products) out << p.name;
    return out;
}

// The search's rules written out plainly over every active product, read without any
// index: the tiers of ProductSearch, each in list order.
namespace reference {

// Case folded and Latin letters without their accents, as the words index folds.
QString fold(const QString& text) {
    QString out;
    for (const QChar c : text) {
        // From U+0370 on a character is kept as it is, so Malayalam vowel signs survive and the
        // halves of an emoji's surrogate pair are not normalised one by one.
        if (c.unicode() >= 0x370) {
            out += c;
            continue;
        }
        // Taking the character apart puts its accent in a code of its own, which is then dropped:
        // É becomes E. A combining accent that was typed separately falls away in the same manner,
        // so both spellings of é fold alike.
        for (const QChar d : QString(c).normalized(QString::NormalizationForm_D))
            if (d.unicode() < 0x300 || d.unicode() > 0x36F) out += d;
    }
    // Case folding comes last and covers the kept characters too: the Kelvin sign turns into k and
    // ſ into s, so both are found by plain letters.
    return out.toCaseFolded();
}

// The text is folded before it is cut. The cutting is SearchIndex::words itself and not a second
// writing of it, so a change to that rule moves this reference as well.
QStringList tokens(const QString& text) { return SearchIndex::words(fold(text)); }

// The words stay apart by column, so a phrase cannot begin in the name and end in the Malayalam
// name.
struct Columns {
    QList<QStringList> columns;  // the name, the joined name, the Malayalam name

    bool any(const std::function<bool(const QString&)>& test) const {
        for (const QStringList& c : columns)
            for (const QString& t : c)
                if (test(t)) return true;
        return false;
    }
    // The words in a row in one column, the last as a start when `start`; `atFront`:
    // only from the column's first word.
    bool run(const QStringList& words, bool start, bool atFront = false) const {
        // For "tea d" against the words tata, tea, dust the run starting at the second word fits:
        // tea is equal and dust begins with d. With atFront it is refused, because the column
        // starts with tata. An empty list of words would fit every column, so callers must not
        // pass one.
        for (const QStringList& c : columns)
            for (qsizetype i = 0; i + words.size() <= c.size() && (!atFront || i == 0); ++i) {
                bool ok = true;
                for (qsizetype k = 0; ok && k < words.size(); ++k) {
                    const bool last = k + 1 == words.size();
                    // Only the last word may be unfinished, as it is the one still being typed;
                    // those before it have to be equal.
                    ok = start && last ? c[i + k].startsWith(words[k]) : c[i + k] == words[k];
                }
                if (ok) return true;
            }
        return false;
    }
    // Looks for the word in any column, so different typed words may be found in different
    // columns.
    bool word(const QString& w, bool start) const {
        return any([&](const QString& t) { return start ? t.startsWith(w) : t == w; });
    }
};

bool digits(const QString& w) {
    return std::all_of(w.begin(), w.end(), [](QChar c) { return c.isDigit(); });
}

// Every typed word is found, as a whole word or as a word's start.
bool everyWord(const Columns& c, const QStringList& words, bool start) {
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& w = words[i];
        // A number typed apart from its unit may stand joined in the name: "1 kg" passes if 1 and
        // kg are both found, or if 1kg is found as one word.
        if (digits(w) && i + 1 < words.size() && words[i + 1].front().isLetter()) {
            // Moves past the unit as well, since the pair is judged together and the unit must not
            // be tested again alone.
            const QString& u = words[++i];
            if (!(c.word(w, start) && c.word(u, start)) && !c.word(w + u, start)) return false;
            continue;
        }
        // Now the other way round: a word typed in one piece is cut where digits meet other
        // characters, so 100g gives 100 and g.
        QStringList apart;
        QString piece;
        for (qsizetype k = 0; k < w.size(); ++k) {
            // A combining mark does not open a new piece; it belongs to the character before it.
            if (k > 0 && w[k - 1].isDigit() != w[k].isDigit() && !w[k].isMark()) {
                apart << piece;
                piece.clear();
            }
            piece += w[k];
        }
        apart << piece;
        // The pieces have to stand next to each other and in order, so 100g is not found in a name
        // that has 100 and g in separate places.
        if (!c.word(w, start) && !(apart.size() > 1 && c.run(apart, start))) return false;
    }
    return true;
}

// Gives the rank of the best rule that fits, lower being better, or -1 for no match. The rules are
// tried from the best down, so a product that fits several appears once, at its best place. For
// "ri" the name Rice gets 1 and "Matta Rice" gets 3.
int tierOf(const Row& r, const QString& text) {
    const QString name = r["name"].toText();
    const QString ml = r["name_ml"].isNull() ? QString() : r["name_ml"].toText();
    const QString code = r["barcode"].isNull() ? QString() : r["barcode"].toText();
    const bool hasCode = !r["barcode"].isNull();
    // A full barcode beats any name. The comparison is exact, including case.
    if (hasCode && code == text) return 0;
    static const QRegularExpression joiners(QStringLiteral("[-'.\u2019]"));
    // Lets a name be found without its joining signs: Haldiram's is also read as Haldirams and
    // ku-ku as kuku.
    QString joined = name;
    joined.remove(joiners);
    // The joined form is left empty when it equals the name, as it would only repeat the same
    // words.
    const Columns c{{tokens(name), joined == name ? QStringList() : tokens(joined), tokens(ml)}};
    const QStringList words = tokens(text);
    // A text of signs alone, such as %, has no words. Without this check the empty list would fit
    // every product; such a text can still match a barcode or the inside of a name.
    if (!words.isEmpty()) {
        if (c.run(words, true, true)) return 1;
        if (everyWord(c, words, false)) return 2;
        if (everyWord(c, words, true)) return 3;
    }
    // Counts whole characters and not UTF-16 units, so an emoji counts as one and an emoji with a
    // letter as two.
    const qsizetype points = text.toUcs4().size();
    // Three digits would fit too many codes: 890 finds nothing by this rule, 8901 does.
    const bool codeStarts = hasCode && points >= 4 && code.startsWith(text);
    if (codeStarts) return 4;
    // The last resort looks inside words and needs three characters. It folds case but keeps
    // accents and signs, so 50% can match as typed.
    if (points >= 3 && (name.toCaseFolded().contains(text.toCaseFolded()) || ml.toCaseFolded().contains(text.toCaseFolded())))
        return 5;
    return -1;
}

// NOCASE: ASCII letters folded, the rest by their UTF-8 bytes.
QByteArray nocase(const QString& name) {
    // Works on bytes, so Rice and RICE compare equal and are left to the id, while a name
    // beginning with É comes after those beginning with a Latin letter from A to Z.
    QByteArray out = name.toUtf8();
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
    return out;
}

QList<qint64> ids(Executor& ex, const ProductQuery& q) {
    // Blanks around the text are dropped, and a text of blanks alone turns into a plain listing.
    const QString text = q.search.trimmed();
    struct Hit {
        int tier;
        bool favourite;
        QByteArray name;
        qint64 id;
    };
    QList<Hit> hits;
    // NOT INDEXED keeps SQLite from using an index on the table, so a wrong index cannot spoil the
    // reference along with the search.
    for (const Row& r : ex.query("SELECT * FROM products NOT INDEXED WHERE is_active = 1")) {
        // A product without a category does not match any category filter.
        if (q.categoryId && (r["category_id"].isNull() || r["category_id"].toInt() != *q.categoryId)) continue;
        if (q.favouritesOnly && r["is_favourite"].toInt() != 1) continue;
        int tier = 0;
        if (text.isEmpty()) {
            // Only the plain listing hides variants; a search finds them whether or not
            // withVariants is set.
            if (!q.withVariants && !r["parent_id"].isNull()) continue;
        } else if ((tier = tierOf(r, text)) < 0) {
            continue;
        }
        hits.append({tier, r["is_favourite"].toInt() == 1, nocase(r["name"].toText()), r["id"].toInt()});
    }
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        // The favourite flags are swapped between the two sides, which puts favourites first
        // within a tier while the rest sorts upwards. The id at the end settles equal names, so
        // pages cannot shift. In a plain listing the tier is 0 throughout and has no say.
        return std::tie(a.tier, b.favourite, a.name, a.id) < std::tie(b.tier, a.favourite, b.name, b.id);
    });
    QList<qint64> out;
    for (const Hit& h : hits) out << h.id;
    // An offset counts only together with a limit. A page that starts past the end is empty.
    if (q.limit) out = out.mid(q.offset, *q.limit);
    return out;
}

}  // namespace reference

QList<qint64> idsOf(const QList<Product>& products) {
    QList<qint64> out;
    // A product that lacks its id shows up as -1 and fails the comparison instead of being
    // skipped.
    for (const Product& p : products) out << p.id.value_or(-1);
    return out;
}

// A catalogue with every kind of name a search meets: mixed case, accents in both cases,
// characters whose Unicode case folding lands on ASCII, Malayalam, emoji, quotes,
// wildcards in names, names past the pairs index's reach, control characters,
// barcodes that look like names, variants, deleted and stand-in rows.
void seedCatalogue(Executor& ex, QList<qint64>& categories) {
    categories = {category(ex, "Grocery"), category(ex, "Dairy"), category(ex, "Clothes")};
    const QStringList words = {"Rice", "rice", "RICE", "Atta", "Tea", "tea\"s", "Salt", "Sugar", "Dal",  "Oil",
                               "Éclair", "éclair", "Ärzte", "\u212Aelvin", "ſoap", "ഉപ്പ്", "പഞ്ചസാര", "😀Smile",
                               "50% off", "a_b", "100g", "1kg", "x", "Qz", "Ab", "aB", "ÀB", "Ka", "ka"};
    // The fixed seed repeats the catalogue from run to run. The distribution's results may differ
    // between standard libraries, so tests compare with the reference and not with names written
    // out here.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, int(words.size()) - 1);
    for (int i = 0; i < 300; ++i) {
        Seeded s;
        // One to three words in turn, which also gives names that repeat and differ only in case.
        const int n = 1 + i % 3;
        for (int w = 0; w < n; ++w) s.name += (w ? " " : "") + words[pick(rng)];
        if (i % 7 == 0) s.category = categories[i % 3];
        s.favourite = i % 11 == 0;
        s.active = i % 13 != 0;
        // Both barcode rules hit only row 0, where the second one wins and leaves 890. Row 57 gets
        // 8957 and row 133 gets 89133, codes that the searches below use.
        if (i % 17 == 0) s.barcode = words[pick(rng)];  // a barcode that reads like a name
        if (i % 19 == 0) s.barcode = QStringLiteral("89%1").arg(i);
        // The index runs from 0 to 4 as i goes through 0, 5, 10, 15 and 20, and then starts again.
        if (i % 5 == 0) s.ml = QStringList{"അരി", "ഉപ്പ്", "പഞ്ചസാര", "ചായ പൊടി", "മട്ട അരി"}[i % 25 / 5];
        seed(ex, s);
    }
    // Sixty times five characters put 300 in front of the last two words.
    const QString longName = QString("Long ").repeated(60) + "Basmati Zq";  // "Zq" past the reach
    seed(ex, {longName, categories[0], true});
    // The second long name differs only at its very end, so neither the order nor a match may stop
    // at the shared beginning.
    seed(ex, {longName + " Ab", std::nullopt});
    seed(ex, {"Tab\there", std::nullopt});
    seed(ex, {ProductRepository::placeholderName, std::nullopt, false, false});
    // The parent goes in first because its id is needed by the variants.
    const qint64 shirt = seed(ex, {"Shirt", categories[2]});
    seed(ex, {"Shirt (S)", categories[2], false, true, QStringLiteral("V-S"), shirt});
    // The only favourite among the shirts, so the favourite flag and the tier both have a part in
    // ordering a search for "Shirt".
    seed(ex, {"Shirt (M)", categories[2], true, true, std::nullopt, shirt});
}

}  // namespace

TEST(ProductQueries, ListingFollowsTheFilterAndOrder) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 grocery = category(ex, "Grocery");
        const qint64 dairy = category(ex, "Dairy");
        seed(ex, {"rice flour", grocery});
        seed(ex, {"Rice 1kg", grocery, true, true, QStringLiteral("8901")});
        seed(ex, {"Milk", dairy, false, true, QStringLiteral("5550")});
        seed(ex, {"50% Cashew", std::nullopt});
        seed(ex, {"Old soap", std::nullopt, false, false});
        seed(ex, {ProductRepository::placeholderName, std::nullopt, false, false});
        const qint64 shirt = seed(ex, {"Shirt", std::nullopt});
        seed(ex, {"Shirt (S)", std::nullopt, false, true, QStringLiteral("V-S"), shirt});
        seed(ex, {"Shirt (M)", std::nullopt, false, true, std::nullopt, shirt});

        // Rice 1kg is the one favourite and leads wherever it matches. The others follow by name
        // without regard to ASCII case, so rice flour stands between Milk and Shirt.
        const struct {
            const char* name;
            ProductQuery query;
            QStringList expected;
        } cases[] = {
            {"plain listing: parents and plain products", {}, {"Rice 1kg", "50% Cashew", "Milk", "rice flour", "Shirt"}},
            {"a category", {.categoryId = grocery}, {"Rice 1kg", "rice flour"}},
            {"favourites only", {.favouritesOnly = true}, {"Rice 1kg"}},
            {"with variants", {.withVariants = true},
             {"Rice 1kg", "50% Cashew", "Milk", "rice flour", "Shirt", "Shirt (M)", "Shirt (S)"}},
            {"search ignores case of ASCII letters", {.search = "RICE"}, {"Rice 1kg", "rice flour"}},
            {"a search finds variants", {.search = "shirt"}, {"Shirt", "Shirt (M)", "Shirt (S)"}},
            {"a variant's barcode", {.search = "V-S"}, {"Shirt (S)"}},
            {"three digits are no barcode's start", {.search = "890"}, {}},
            {"barcode", {.search = " 8901 "}, {"Rice 1kg"}},
            {"blanks are no search", {.search = "   "}, {"Rice 1kg", "50% Cashew", "Milk", "rice flour", "Shirt"}},
            {"% parts words, as any sign does", {.search = "r%r"}, {"Rice 1kg", "rice flour"}},
            {"_ is no wildcard", {.search = "M_lk"}, {}},
            {"a % in the name", {.search = "50%"}, {"50% Cashew"}},
            {"search within a category", {.categoryId = dairy, .search = "m"}, {"Milk"}},
            {"one letter finds the starts of words only", {.search = "i"}, {}},
            {"limit and offset", {.withVariants = true, .limit = 2, .offset = 3}, {"rice flour", "Shirt"}},
            {"offset without limit gives all", {.offset = 3}, {"Rice 1kg", "50% Cashew", "Milk", "rice flour", "Shirt"}},
            {"no match", {.search = "zzz"}, {}},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(names(ProductRepository::list(ex, c.query)), c.expected) << c.name;
            const ProductQuery& q = c.query;
            // A count knows no pages, so cases with a limit have nothing to compare it with.
            if (!q.limit) {
                // countOf is not told about variants: in the case that lists seven products with
                // them, it still counts the five without.
                EXPECT_EQ(ProductRepository::countOf(ex, q.categoryId, q.favouritesOnly, q.search),
                          q.withVariants ? 5 : c.expected.size())
                    << c.name;
            }
        }
        // idsOf must give the same order as the list and not only the same set, since callers cut
        // pieces from its front.
        EXPECT_EQ(idsOf(ProductRepository::list(ex, {.search = "rice"})), ProductRepository::idsOf(ex, std::nullopt, "rice"));
        EXPECT_EQ(ProductRepository::idsOf(ex, grocery, {}).size(), 2);
    });
}

TEST(ProductQueries, SearchGivesTheReferenceRowsInItsOrder) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        QList<qint64> cats;
        seedCatalogue(ex, cats);
        // Mixes single letters, accents in both forms, wildcards, quotes, numbers with and without
        // a space before the unit, barcode starts and texts that match nothing.
        const QStringList texts = {
            "a",     "A",     "b",     "é",      "É",      "k",      "K",     "s",       "ri",    "Ri",
            "RI",    "ab",    "AB",    "Ab",     "ÀB",     "ka",     "😀",    "😀S",     "ഉ",     "ഉപ്പ്",
            "ce",    "rice",  "Rice R", "tea\"", "\"",     "ÉCLAIR", "éclair", "Kelvin", "soap",  "ſoap",
            "%",     "_",     "%%",    "r%e",    "r_ce",   "50%",    "a_b",   "a\\_b",   "%a%",   "_a",
            "Zq",    "zq",    "Basmati Zq", "Ab Ab", "1",   "100",    "Shirt", "V-S",     "89",    "8957",
            "zzz",   "qzx",   "  rice  ", "Long Long", "x",  "\t",    "Tab\th", "e\u0301",
            "1 kg",  "100 g", "rice ab", "ab rice", "a b",  "ഉപ്പ",   "അരി",   "മട്ട അ",  "tea s", "Éclair ri",
            "kg",    "8911",  "8913",  "89133", "50 off", "off 50",
        };
        // 999 is no category here, so searches within it have to come back empty.
        const QList<std::optional<qint64>> categories = {std::nullopt, cats[0], cats[2], 999};
        for (const QString& text : texts) {
            for (const auto& category : categories) {
                for (const bool favourites : {false, true}) {
                    const std::string where = "search \"" + text.toStdString() + "\" category " +
                                              std::to_string(category.value_or(0)) + (favourites ? " favourites" : "");
                    ProductQuery q{.categoryId = category, .favouritesOnly = favourites, .search = text};
                    // Read once without a limit; the pages below are cut from it, so they are also
                    // checked for rows that are missing or doubled between pages.
                    const QList<qint64> plain = reference::ids(ex, q);
                    EXPECT_EQ(ProductRepository::countOf(ex, category, favourites, text), plain.size()) << where;
                    EXPECT_EQ(idsOf(ProductRepository::list(ex, q)), plain) << where;
                    // A page holds the reference's rows from its offset on, at most its limit.
                    for (const auto& [limit, offset] : {std::pair{50, 0}, {5, 0}, {5, 7}, {50, 100}, {1, 150}}) {
                        // The same query object goes through the pages, so the whole list has to
                        // be compared before the first limit is set.
                        q.limit = limit;
                        q.offset = offset;
                        EXPECT_EQ(idsOf(ProductRepository::list(ex, q)), plain.mid(offset, limit))
                            << where << " limit " << limit << " offset " << offset;
                    }
                }
            }
            // Without limit or category the id list has to follow the search order too.
            EXPECT_EQ(ProductRepository::idsOf(ex, std::nullopt, text), reference::ids(ex, {.search = text}))
                << text.toStdString();
        }
    });
}

// Matches that stand together late in the list order, as a brand's names do: a page's walk
// along the list stops at its bound and the page is read the other way, giving the same
// rows; the first page read with the count gives what the two reads apart give.
TEST(ProductQueries, MatchesLateInTheListGiveTheReferenceRows) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        // Every hundredth Alpha name holds Chips, which gives 24 matches early in the list and 600
        // more behind all 2,400 Alpha names. Five of the 24 are favourites as well and stand at
        // the very front.
        for (int i = 0; i < 2400; ++i)
            seed(ex, {i % 100 == 0 ? QStringLiteral("Alpha Chips Biscuit %1").arg(i) : QStringLiteral("Alpha Biscuit %1").arg(i),
                      std::nullopt, i % 500 == 0});
        // The codes run from 88100000 to 88100599, so 8810 starts all 600 of them and none
        // elsewhere.
        for (int i = 0; i < 600; ++i)
            seed(ex, {QStringLiteral("Zeta Chips %1").arg(i), std::nullopt, false, true, QStringLiteral("88%1").arg(100000 + i)});
        const struct {
            const char* why;
            QString typed;
        } cases[] = {
            {"whole words, most of them last", "chips"},
            {"word starts, most of them last", "chi"},
            {"barcode starts, all of them last", "8810"},
            {"text inside words, most of them last", "hips"},
            {"whole words spread over the list", "biscuit"},
        };
        for (const auto& c : cases) {
            const QList<qint64> plain = reference::ids(ex, {.search = c.typed});
            // Guards the setup: with only a few matches the page would not have to reach far along
            // the list.
            ASSERT_GT(plain.size(), 500) << c.why;
            // Takes in the first page, one further on, one near the end and the very last row. For
            // "chips" with its 624 matches, offset 590 still fills a page of five.
            for (const auto& [limit, offset] : {std::pair{50, 0}, {50, 100}, {5, 590}, {1, int(plain.size()) - 1}}) {
                const QList<qint64> got = idsOf(ProductRepository::list(ex, {.search = c.typed, .limit = limit, .offset = offset}));
                EXPECT_EQ(got, plain.mid(offset, limit)) << c.why << " limit " << limit << " offset " << offset;
            }
            // The head's count stops one past what a list shows as "1,000+"; countOf counts to
            // any cap.
            const ProductsHead head = ProductRepository::head(ex, {.search = c.typed, .limit = 50});
            EXPECT_EQ(idsOf(head.first), plain.mid(0, 50)) << c.why;
            EXPECT_EQ(head.count, std::min<qsizetype>(plain.size(), ProductRepository::searchCountShown + 1)) << c.why;
            // A cap of 0 gives 0, and one above the number of matches gives the true count:
            // "chips" is 500 at cap 500 and 624 at cap 1001.
            for (const int cap : {0, 1, 500, 1001, 5000})
                EXPECT_EQ(ProductRepository::countOf(ex, std::nullopt, false, c.typed, cap), std::min<qsizetype>(plain.size(), cap))
                    << c.why << " cap " << cap;
        }
        // The page for "chips" is read in list order from the words' own index, without
        // sorting the matches that stand after the first page, and its products are looked
        // up by id rather than found among every active product along the list's index.
        StatementLog log(ex);
        ProductRepository::list(ex, {.search = "chips", .limit = 50});
        ProductRepository::head(ex, {.search = "chips", .limit = 50});
        // The plans of both calls are joined, so one sort or one walk along the list's index in
        // either of them fails the checks below.
        const QString plans = log.plans().join(" | ");
        EXPECT_TRUE(plans.contains("products_terms")) << plans.toStdString();
        EXPECT_FALSE(plans.contains("TEMP B-TREE")) << plans.toStdString();
        EXPECT_FALSE(plans.contains("idx_products_search_order")) << plans.toStdString();
        const ProductsHead plainHead = ProductRepository::head(ex, {.limit = 50});
        EXPECT_EQ(idsOf(plainHead.first), idsOf(ProductRepository::list(ex, {.limit = 50})));
        // Without a search the count is not cut short: 2,400 and 600 products make 3,000.
        EXPECT_EQ(plainHead.count, 3000);
    });
}

// A shop's 20,000 products standing in brands along the list order, as a counter's search
// meets them: a brand's range with its number before the item ("Kumar 42 Chips"), brands
// beginning alike ("Priya", "Prestige", "Pril"), items that start later words, Malayalam
// names, barcodes sharing their starts, accented and hyphenated names, favourites and
// deleted rows. The cashier's searches give the plain rules' rows in their order, as the
// first page with its count and as pages further on.
TEST(ProductQueries, ClusteredShopGivesTheReferenceRows) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        // The brand follows i modulo 20, so each has 1,000 products. Their order here does not
        // matter, because the list sorts them by name.
        const QStringList brands = {"Aashirvaad", "Amul",   "Britannia", "Catch", "Dabur",    "Éclair", "Haldiram's",
                                    "Kumar",      "Kurkure", "Lijjat",   "Maggi", "Parle-G",  "Prestige", "Priya",
                                    "Pril",       "Saffola", "Tata",     "ku-ku", "Ārogya",   "Vim"};
        const QStringList items = {"Atta 5kg", "Salt 1kg", "Matta Rice", "Sunflower Oil 1L", "Butter 100g",
                                   "Biscuit",  "Sambar Powder", "Tea Dust", "Chips", "Soap"};
        const QStringList malayalam = {"", "ഉപ്പ്", "മട്ട അരി", "സൂര്യകാന്തി എണ്ണ", "", "", "സാമ്പാർ പൊടി", "ചായപ്പൊടി", "", ""};
        // One transaction for the 20,000 rows spares a commit for each.
        ex.transaction([&](Executor& tx) {
            for (int i = 1; i <= 20000; ++i) {
                const QString brand = brands[i % brands.size()];
                // The item changes only after a full round of brands, so each brand meets all ten
                // items. Row 107 becomes "Kumar 7 Biscuit": brand 7, item 5, number 7.
                const int item = i / int(brands.size()) % int(items.size());
                const QString n = QString::number(i % 100);
                Seeded s;
                s.name = brand == "Kumar" ? brand + " " + n + " " + items[item] : brand + " " + items[item] + " " + n;
                s.favourite = i % 97 == 0;
                // i % 50 is 0 only where the number is 0 or 50, so the 400 deleted rows all fall
                // to Aashirvaad and Maggi.
                s.active = i % 50 != 0;
                // Eleven digits with leading zeros give codes of equal length that share a long
                // beginning, so a short start of a code says little.
                s.barcode = QStringLiteral("89%1").arg(i, 11, 10, QLatin1Char('0'));
                if (!malayalam[item].isEmpty()) s.ml = malayalam[item];
                seed(tx, s);
            }
        });
        // The complete code of row 4242, which must come back as an exact match.
        const QString code = QStringLiteral("89%1").arg(4242, 11, 10, QLatin1Char('0'));
        const QStringList texts = {"a",      "k",       "ku",   "Kumar", "Pr",   "umar 99", code, "8900001", "ഉപ്പ്",
                                   "അരി",   "zzzzq",   "kumar 4", "chips", "e",  "é",       "aro", "Ku-ku", "tea d"};
        for (const QString& text : texts) {
            const QList<qint64> plain = reference::ids(ex, {.search = text});
            const std::string where = "search \"" + text.toStdString() + "\"";
            const ProductsHead head = ProductRepository::head(ex, {.search = text, .limit = 50});
            EXPECT_EQ(idsOf(head.first), plain.mid(0, 50)) << where;
            EXPECT_EQ(head.count, std::min<qsizetype>(plain.size(), ProductRepository::searchCountShown + 1)) << where;
            // "Kumar" has exactly 1,000 matches, so the page of 20 at offset 990 ends after ten
            // rows. With fewer than three matches the last offset is negative, and the whole
            // result is expected.
            for (const auto& [limit, offset] : {std::pair{50, 0}, {50, 50}, {20, 990}, {5, int(plain.size()) - 3}})
                EXPECT_EQ(idsOf(ProductRepository::list(ex, {.search = text, .limit = limit, .offset = offset})),
                          plain.mid(offset, limit))
                    << where << " limit " << limit << " offset " << offset;
            // The cap lies above the number of products, so the full count is compared, unlike the
            // head's.
            EXPECT_EQ(ProductRepository::countOf(ex, std::nullopt, false, text, 100000), plain.size()) << where;
        }
    });
}

TEST(ProductQueries, SearchIndexFollowsEveryChangeOfTheProducts) {
    TempShop shop;
    ProductImages photos(shop.dataDir());
    shop.sync([&](Executor& ex) {
        QList<qint64> cats;
        seedCatalogue(ex, cats);
        // Compares count and list with the reference after each step; the step's name tells which
        // change the index missed.
        const auto same = [&](const char* step) {
            for (const QString text : {"a", "ri", "Rice", "ab", "Shirt", "Zq", "ſoap", "Kelvin"})
                for (const auto& category : {std::optional<qint64>(), std::optional<qint64>(cats[0])})
                    for (const bool favourites : {false, true}) {
                        const ProductQuery q{.categoryId = category, .favouritesOnly = favourites, .search = text};
                        const QList<qint64> plain = reference::ids(ex, q);
                        EXPECT_EQ(ProductRepository::countOf(ex, category, favourites, text), plain.size())
                            << step << " " << text.toStdString();
                        EXPECT_EQ(idsOf(ProductRepository::list(ex, q)), plain) << step << " " << text.toStdString();
                    }
        };
        // Proves the starting state, so a later difference comes from an edit and not from the
        // seeding.
        same("seeded");
        // Takes at most five, so that rows named rice remain for the searches to find.
        ProductRepository::deleteMany(ex, ProductRepository::idsOf(ex, std::nullopt, "rice").mid(0, 5));
        // Rows 13 and 26 of the seeding have ids 14 and 27 and start inactive, so they have to
        // enter the search for the first time.
        ProductRepository::restoreMany(ex, {14, 27});
        ProductRepository::setFavourite(ex, ProductRepository::idsOf(ex, std::nullopt, "ab"), true);
        // The first forty matches move into the category that the check filters by, whatever
        // category they had before.
        ProductRepository::setCategory(ex, ProductRepository::idsOf(ex, std::nullopt, "a").mid(0, 40), cats[0]);
        same("bulk edits");
        Product renamed = *ProductRepository::byId(ex, 5);
        // The old words must stop matching while the new ones start to.
        renamed.name = "Brand new Rice Zq";
        ProductRepository::save(ex, renamed, photos);
        // The rows change without an UPDATE on products being issued, and a search within the
        // deleted category has to find nothing afterwards.
        ProductRepository::deleteCategory(ex, cats[0]);  // its products lose it through the schema
        same("rename and category gone");
        // From here on plain SQL changes the rows, so the index has to keep up without help from
        // the repository.
        ex.execute("DELETE FROM products WHERE id IN (7, 8, 9)");
        // Replacing drops the old row and adds a new one under the same id. SQLite runs delete
        // triggers for this only when recursive triggers are on, which makes it a different case
        // from DELETE followed by INSERT.
        ex.execute("INSERT OR REPLACE INTO products (id, name, created_at, updated_at) VALUES (10, 'Replaced Ab', ?, ?)",
                   {kAt, kAt});
        // The row keeps its words but changes its id, so an entry still pointing at 11 would lose
        // the product.
        ex.execute("UPDATE products SET id = 5000 WHERE id = 11");
        same("rows deleted, replaced, renumbered");
    });
}

TEST(ProductQueries, PlansUseTheIndexes) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        QList<qint64> cats;
        seedCatalogue(ex, cats);
        // Gives the planner figures about the tables. The plans checked below depend on them and
        // on the number of rows seeded so far.
        ex.executeScript("ANALYZE");
        // The log lives only while the given calls run, so seeding and earlier queries do not mix
        // into the plan.
        const auto plansOf = [&](const std::function<void()>& run) {
            StatementLog log(ex);
            run();
            return log.plans().join(" | ");
        };
        // A scan of the products table itself (not of an index or the search tables).
        const auto fullScan = [](const QString& plan) {
            // SQLite writes "SCAN products USING ..." when it walks an index, and the search
            // tables' names begin with products_, so both are excluded here.
            return QRegularExpression("SCAN products(?!_)(?! USING)").match(plan).hasMatch();
        };
        // Stricter than its name: sorting the result in a temporary tree fails it too.
        const auto noFullScan = [&](const QString& plan) {
            return !fullScan(plan) && !plan.contains("TEMP B-TREE FOR ORDER BY");
        };
        // Counting a search reads the indexes alone or the rows they point at.
        for (const QString text : {"a", "ri", "rice", "ÉCLAIR", "r_ce", "zzz", "8957"}) {
            const QString plan = plansOf([&] { ProductRepository::countOf(ex, cats[0], false, text); });
            // This is how SQLite names a lookup in a virtual table, here the text search.
            EXPECT_TRUE(plan.contains("VIRTUAL TABLE INDEX")) << plan.toStdString();
            // Either of these indexes in the plan would mean that the count walks the active
            // products in list order and tests them one by one.
            EXPECT_FALSE(fullScan(plan) || plan.contains("idx_products_search_order") ||
                         plan.contains("idx_products_search_category"))
                << plan.toStdString();
        }
        // A scanned code is read through the barcode index, not by walking the active products.
        const QString byCode = plansOf([&] {
            ProductRepository::allByBarcode(ex, "8901");
            ProductRepository::byBarcode(ex, "8901");
        });
        // Two uses, one for each lookup, so neither can hide behind the other.
        EXPECT_EQ(byCode.count("USING INDEX idx_products_barcode"), 2) << byCode.toStdString();
        EXPECT_FALSE(byCode.contains("idx_products_search")) << byCode.toStdString();
        // A page of a barcode's start that many products share walks the list order; a search
        // with few matches reads them by id.
        for (int i = 0; i < 400; ++i) seed(ex, {QStringLiteral("Item %1").arg(i), std::nullopt, false, true, QStringLiteral("7777%1").arg(i)});
        // Four characters are enough for a barcode's start, and 400 products share this one. A
        // page of 50 fills up early on the walk, and no sorting is needed.
        const QString dense = plansOf([&] { ProductRepository::list(ex, {.search = "7777", .limit = 50}); });
        EXPECT_TRUE(dense.contains("products USING INDEX idx_products_search_order")) << dense.toStdString();
        EXPECT_TRUE(noFullScan(dense)) << dense.toStdString();
        // Only the two long names contain Zq, so reading them by id and sorting afterwards is
        // cheaper than a walk. That is why a sort is allowed here.
        const QString sparse = plansOf([&] { ProductRepository::list(ex, {.search = "Zq", .limit = 50}); });
        EXPECT_TRUE(sparse.contains("SEARCH products USING INTEGER PRIMARY KEY")) << sparse.toStdString();
        EXPECT_FALSE(fullScan(sparse)) << sparse.toStdString();
        const QString inCategory =
            plansOf([&] { ProductRepository::list(ex, {.categoryId = cats[1], .search = "a", .limit = 50}); });
        EXPECT_FALSE(fullScan(inCategory)) << inCategory.toStdString();  // few matches: sorted after reading
        // Plain listings and lookups.
        for (const ProductQuery& q : {ProductQuery{.limit = 50}, ProductQuery{.categoryId = cats[0], .limit = 50},
                                      ProductQuery{.favouritesOnly = true, .limit = 50},
                                      ProductQuery{.withVariants = true, .limit = 50}}) {
            // List and count are taken together, and both have to avoid the full scan and the
            // sort.
            const QString plan = plansOf([&] {
                ProductRepository::list(ex, q);
                ProductRepository::countOf(ex, q.categoryId, q.favouritesOnly, q.search);
            });
            EXPECT_TRUE(noFullScan(plan)) << plan.toStdString();
        }
        const QString lookups = plansOf([&] {
            ProductRepository::byBarcode(ex, "8957");
            ProductRepository::allByBarcode(ex, "8957");
            ProductRepository::byScaleCode(ex, "0042");
            ProductRepository::variantsOf(ex, 1);
        });
        EXPECT_FALSE(fullScan(lookups)) << lookups.toStdString();
        // The products without a price are counted and listed from their own index.
        const QString noPrice = plansOf([&] {
            ProductRepository::noPriceCount(ex);
            ProductRepository::noPrice(ex);
        });
        // Counted twice because both the count and the list must go through this index.
        EXPECT_EQ(noPrice.count("idx_products_no_price"), 2) << noPrice.toStdString();
        EXPECT_FALSE(fullScan(noPrice) || noPrice.contains("TEMP B-TREE")) << noPrice.toStdString();
        EXPECT_TRUE(lookups.contains("idx_products_barcode")) << lookups.toStdString();
        EXPECT_TRUE(lookups.contains("idx_products_scale_code")) << lookups.toStdString();
    });
}

TEST(ProductQueries, LookupsByIdsCodesAndLists) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        // Two active products share code 777, and a deleted one carries it as well.
        const qint64 a = seed(ex, {"Ghee", std::nullopt, false, true, QStringLiteral("777")});
        const qint64 b = seed(ex, {"Butter", std::nullopt, false, true, QStringLiteral("777")});
        seed(ex, {"Old ghee", std::nullopt, false, false, QStringLiteral("777")});
        seed(ex, {"Scale 42", std::nullopt, false, true, std::nullopt, std::nullopt, 1.0, false, 50, QStringLiteral("42")});
        seed(ex, {"Scale 0", std::nullopt, false, true, std::nullopt, std::nullopt, 1.0, false, 50, QStringLiteral("0")});
        // Stored with its zeros. A typed 007 is reduced to 7 before the lookup, so this product
        // cannot be found by its code.
        seed(ex, {"Scale 007", std::nullopt, false, true, std::nullopt, std::nullopt, 1.0, false, 50, QStringLiteral("007")});
        // The inactive product with code 9 comes first in the table, so a lookup that ignored
        // is_active would return the wrong one.
        seed(ex, {"Old scale 9", std::nullopt, false, false, std::nullopt, std::nullopt, 1.0, false, 50, QStringLiteral("9")});
        seed(ex, {"Scale 9", std::nullopt, false, true, std::nullopt, std::nullopt, 1.0, false, 50, QStringLiteral("9")});
        seed(ex, {"Scale blank", std::nullopt, false, true, std::nullopt, std::nullopt, 1.0, false, 50, QString()});

        const struct {
            const char* code;
            std::optional<QString> found;
        } scale[] = {{"0042", "Scale 42"}, {"42", "Scale 42"}, {"000", "Scale 0"}, {" 9 ", "Scale 9"},
                     {"007", std::nullopt}, {"  ", std::nullopt}, {"", std::nullopt}};
        for (const auto& c : scale) {
            const auto p = ProductRepository::byScaleCode(ex, c.code);
            EXPECT_EQ(p ? std::optional<QString>(p->name) : std::nullopt, c.found) << c.code;
            // The same product as reading every product, without the scale-code index.
            const QString item = QString(c.code).trimmed().remove(QRegularExpression("^0+(?=.)"));
            // Blank input was already expected to find nothing, and there is no code left to look
            // up in the table.
            if (item.isEmpty()) continue;
            const std::optional<Row> walked = ex.queryFirst(
                "SELECT name FROM products NOT INDEXED WHERE scale_code = ? AND is_active = 1 LIMIT 1", {item});
            EXPECT_EQ(walked ? std::optional<QString>((*walked)["name"].toText()) : std::nullopt, c.found) << c.code;
        }
        // Ordered by the value of the code: 0, 7, 9, 42. Sorted as text, 42 would come before 9.
        EXPECT_EQ(names(ProductRepository::withScaleCode(ex)), (QStringList{"Scale 0", "Scale 007", "Scale 9", "Scale 42"}));

        EXPECT_EQ(names(ProductRepository::allByBarcode(ex, " 777 ")), (QStringList{"Butter", "Ghee"}));
        EXPECT_TRUE(ProductRepository::allByBarcode(ex, "   ").isEmpty());
        const auto one = ProductRepository::byBarcode(ex, "777");
        ASSERT_TRUE(one);
        // With two products on one code either may come back, so the test does not fix which.
        EXPECT_TRUE(one->id == a || one->id == b);
        EXPECT_FALSE(ProductRepository::byBarcode(ex, "778"));

        const auto ghee = ProductRepository::byId(ex, a);
        ASSERT_TRUE(ghee);
        EXPECT_EQ(ProductRepository::byUid(ex, *ProductRepository::uidOf(ex, a))->id, a);
        EXPECT_FALSE(ProductRepository::byId(ex, 999));
        EXPECT_FALSE(ProductRepository::uidOf(ex, 999));
        // Id 3 is the deleted ghee: a lookup by id ignores the active flag, unlike those by code.
        EXPECT_EQ(ProductRepository::byId(ex, 3)->isActive, false);  // inactive rows too

        // 1,200 distinct ids (with repeats and ids without rows) in three queries.
        for (int i = 0; i < 1200; ++i) seed(ex, {QStringLiteral("Bulk %1").arg(i)});
        QList<qint64> ids;
        // Each id is given twice, and 1210 has no row: nine products from above and 1,200 new ones
        // make 1,209.
        for (qint64 id = 1; id <= 1210; ++id) ids << id << id;
        StatementLog log(ex);
        const QList<Product> got = ProductRepository::byIds(ex, ids);
        // Ends the recording before the results are checked, so only the statements of byIds are
        // counted.
        log.stop();
        EXPECT_EQ(got.size(), 1209);
        EXPECT_EQ(log.statements().size(), 3);
        EXPECT_TRUE(ProductRepository::byIds(ex, {}).isEmpty());
    });
}

TEST(ProductQueries, CountsBinsAndAlerts) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 parent = seed(ex, {"Kurta"});
        seed(ex, {"Kurta (S)", std::nullopt, false, true, std::nullopt, parent});
        seed(ex, {"Kurta (M)", std::nullopt, false, true, std::nullopt, parent});
        seed(ex, {"Kurta (L)", std::nullopt, false, false, std::nullopt, parent});
        seed(ex, {"No stock value", std::nullopt, false, true, std::nullopt, std::nullopt, std::nullopt, true});
        seed(ex, {"Low", std::nullopt, false, true, std::nullopt, std::nullopt, 5.0, true});
        seed(ex, {"Negative", std::nullopt, false, true, std::nullopt, std::nullopt, -2.0, true});
        seed(ex, {"Plenty", std::nullopt, false, true, std::nullopt, std::nullopt, 5.5, true});
        seed(ex, {"Untracked low", std::nullopt, false, true, std::nullopt, std::nullopt, 1.0, false});
        seed(ex, {"Free", std::nullopt, false, true, std::nullopt, std::nullopt, 1.0, false, 0});
        seed(ex, {"Gone free", std::nullopt, false, false, std::nullopt, std::nullopt, 1.0, false, 0});
        seed(ex, {ProductRepository::placeholderName, std::nullopt, false, false});
        // Sets this row's time of change apart from the others, which keep kAt; it is expected
        // ahead of Kurta (L) among the deleted products.
        ex.execute("UPDATE products SET updated_at = '2025-02-01T00:00:00.000' WHERE name = 'Gone free'");

        EXPECT_EQ(ProductRepository::count(ex), 9);
        // Kurta (L) is inactive, so the parent has two variants and not three.
        EXPECT_EQ(ProductRepository::variantCounts(ex), (QHash<qint64, int>{{parent, 2}}));
        const LowStock low = ProductRepository::lowStock(ex);
        // A stock of 5 is still low and 5.5 is not. A tracked product without a figure counts as
        // low and leads the list, and an untracked one stays out however little it has.
        EXPECT_EQ(low.count, 3);
        EXPECT_EQ(names(low.first), (QStringList{"No stock value", "Negative", "Low"}));
        EXPECT_EQ(names(ProductRepository::noPrice(ex)), QStringList{"Free"});
        EXPECT_EQ(ProductRepository::noPriceCount(ex), 1);
        EXPECT_EQ(names(ProductRepository::deleted(ex)), (QStringList{"Gone free", "Kurta (L)"}));
        EXPECT_EQ(ProductRepository::deletedCount(ex), 2);
        // In the order they were added, since by name M would come before S.
        EXPECT_EQ(names(ProductRepository::variantsOf(ex, parent)), (QStringList{"Kurta (S)", "Kurta (M)"}));

        category(ex, "b", 1);
        category(ex, "A", 1);
        category(ex, "z", 0);
        QStringList order;
        // The sort order decides first, so z with 0 leads; A and b share 1 and go by name, though
        // b was created earlier.
        for (const Category& c : ProductRepository::categories(ex)) order << c.name;
        EXPECT_EQ(order, (QStringList{"z", "A", "b"}));
    });
}

TEST(ProductQueries, LowStockCountsFromItsIndexAloneAlsoInAFileWithTheEarlierIndex) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        for (int i = 0; i < 40; ++i)
            seed(ex, {QStringLiteral("Item %1").arg(i), std::nullopt, false, true, std::nullopt, std::nullopt,
                      double(i % 10), true});
        // A file of an earlier version: its low-stock index held the stock figure alone.
        ex.executeScript("DROP INDEX idx_products_low_stock_by; "
                         "CREATE INDEX idx_products_low_stock ON products(IFNULL(stock_qty, -1e308)) WHERE track_stock = 1");
    });
    // Closing makes the next sync open the file anew, and by then the old index has to be
    // replaced.
    shop.db().close().waitForFinished();
    shop.sync([](Executor& ex) {
        // A single name in the joined text shows both that the new index is back and that the old
        // one is gone.
        EXPECT_EQ(ex.scalar("SELECT group_concat(name) FROM sqlite_master WHERE name LIKE 'idx_products_low_stock%'").toText(),
                  "idx_products_low_stock_by");
        StatementLog log(ex);
        const LowStock low = ProductRepository::lowStock(ex);
        const QStringList plans = log.plans();
        // Stock runs from 0 to 9 four times over, and the values 0 to 5 are low: six values times
        // four gives 24.
        EXPECT_EQ(low.count, 24);
        // The list holds six of the 24: the four products with stock 0, then the first two with
        // stock 1.
        EXPECT_EQ(names(low.first), (QStringList{"Item 0", "Item 10", "Item 20", "Item 30", "Item 1", "Item 11"}));
        // Stops the test here if the number of statements changes, because the checks below read
        // the plans by position.
        ASSERT_EQ(plans.size(), 2);
        // The rows come out of the index already in the wanted order, so no sort may appear.
        EXPECT_TRUE(plans[0].contains("USING INDEX idx_products_low_stock_by")) << plans[0].toStdString();
        EXPECT_FALSE(plans[0].contains("TEMP B-TREE")) << plans[0].toStdString();
        // Covering means that the count is answered from the index alone and does not touch the
        // products' rows.
        EXPECT_TRUE(plans[1].contains("USING COVERING INDEX idx_products_low_stock_by")) << plans[1].toStdString();
    });
}
