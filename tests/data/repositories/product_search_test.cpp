/*
 * Runs typed searches against one small shelf of products and checks which rows come first and how
 * many match. The shelf is written straight into the products table of a temporary shop, then each
 * case sends its text through ProductRepository::list and again through countOf on the same
 * executor. The cases read without writing, so they can share that one shelf. Because the totals
 * are exact, a product added to the shelf can change the expected figures of several cases at
 * once.
 */
#include "data/repositories/product_repository.h"
#include "shop_seed.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>

using namespace ShopSeed;

namespace {

// An empty ml or barcode means the product has none, and the insert turns it into NULL instead of
// an empty string.
struct Shelf {
    QString name;
    QString ml = {};
    QString barcode = {};
    bool favourite = false;
};

// A shop's shelf as a cashier searches it: brands written with hyphens and apostrophes,
// pack sizes written apart and together, Malayalam names, accents, look-alike words.
const QList<Shelf>& shelf() {
    // The list order is not the expected result order: Coca-Cola Zero stands before Classic here,
    // yet "coca cola" must bring Classic first. Keep such pairs out of order, or a search that
    // returned rows as inserted could pass.
    static const QList<Shelf> items = {
        {"Coca-Cola Zero Sugar 600 ml"},
        {"Coca-Cola Classic 1.25 L", {}, "8901764012457"},
        {"Pepsi Cola 750ml"},
        {"5 Star Chocolate", {}, {}, true},
        {"Cadbury Dairy Milk Chocolate"},
        {"Sugar (Loose)", "പഞ്ചസാര"},
        {"7UP Zero Sugar"},
        {"Sugarcane Jaggery", "ശർക്കര"},
        {"Brown Sugar Cubes"},
        {"Matta Rice", "മട്ട അരി"},
        {"Sona Masoori Rice 5kg", "സോന മസൂരി അരി"},
        {"Rice Flakes (Aval)", "അവൽ"},
        {"Tata Salt 1kg", "ഉപ്പ്", "8904043901015", true},
        {"Tata Tea Gold 250 g", "ചായപ്പൊടി", "8901052002136"},
        {"Parle-G Biscuit 100g"},
        {"Haldiram's Aloo Bhujia"},
        {"Éclair Toffee"},
        {"Amul Butter 100 g", {}, "8901262150033"},
        {"Priya Pickle"},
    };
    return items;
}

}  // namespace

// Typed searches and the products they bring first: every word matches the start of a
// word of the name, the barcode or the Malayalam name, in any order; hyphens and spaces
// fold; names that begin with the text, then whole words, then word starts, then barcode
// starts and text found inside words.
TEST(ProductSearch, QueriesFindTheirProductsFirst) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        // Price and both times are the same on each row, so a tie between two matches cannot be
        // settled by them. What is left to tell rows apart is the name, the Malayalam name, the
        // barcode and the favourite mark.
        for (const Shelf& s : shelf())
            ex.insert(QStringLiteral("products"),
                      Row{{"name", s.name},
                          {"name_ml", s.ml.isEmpty() ? SqlValue() : SqlValue(s.ml)},
                          {"barcode", s.barcode.isEmpty() ? SqlValue() : SqlValue(s.barcode)},
                          {"is_favourite", s.favourite},
                          {"price", 10.0},
                          {"created_at", kAt},
                          {"updated_at", kAt}});
        // The tier outranks the favourite mark. For "tata t" Tata Tea Gold begins with the whole
        // text and comes first, although Tata Salt is the favourite; Salt still matches, since "t"
        // is also the start of "Tata".
        const struct {
            const char* why;
            QString typed;
            QStringList first;  // the first rows, in order
            int total;          // every match
        } cases[] = {
            {"hyphen folds to a space", "coca cola", {"Coca-Cola Classic 1.25 L", "Coca-Cola Zero Sugar 600 ml"}, 2},
            {"words in any order", "zero 600", {"Coca-Cola Zero Sugar 600 ml"}, 1},
            {"the other order", "600 zero", {"Coca-Cola Zero Sugar 600 ml"}, 1},
            {"hyphen taken out", "cocacola", {"Coca-Cola Classic 1.25 L", "Coca-Cola Zero Sugar 600 ml"}, 2},
            {"a size written together", "600ml zero", {"Coca-Cola Zero Sugar 600 ml"}, 1},
            {"a size written apart", "750 ml", {"Pepsi Cola 750ml"}, 1},
            {"name begins with it, then whole words",
             "sugar",
             {"Sugar (Loose)", "Sugarcane Jaggery", "7UP Zero Sugar", "Brown Sugar Cubes", "Coca-Cola Zero Sugar 600 ml"},
             5},
            {"colas, then the chocolates that hold the text",
             "cola",
             {"Coca-Cola Classic 1.25 L", "Coca-Cola Zero Sugar 600 ml", "Pepsi Cola 750ml", "5 Star Chocolate",
              "Cadbury Dairy Milk Chocolate"},
             5},
            {"a favourite first within its tier", "choc", {"5 Star Chocolate", "Cadbury Dairy Milk Chocolate"}, 2},
            {"Malayalam name", "അരി", {"Matta Rice", "Sona Masoori Rice 5kg"}, 2},
            {"Malayalam name's start", "മട്ട", {"Matta Rice"}, 1},
            {"Malayalam word start", "ചായ", {"Tata Tea Gold 250 g"}, 1},
            {"Malayalam and English words together", "tata ഉപ്പ", {"Tata Salt 1kg"}, 1},
            {"one letter: word starts only", "r", {"Rice Flakes (Aval)", "Matta Rice", "Sona Masoori Rice 5kg"}, 3},
            {"two letters", "ri", {"Rice Flakes (Aval)", "Matta Rice", "Sona Masoori Rice 5kg"}, 3},
            {"a brand and a word's start, then a word both start", "tata t", {"Tata Tea Gold 250 g", "Tata Salt 1kg"}, 2},
            {"apostrophe", "haldirams", {"Haldiram's Aloo Bhujia"}, 1},
            {"apostrophe kept", "haldiram's bhujia", {"Haldiram's Aloo Bhujia"}, 1},
            {"a one-letter word after a hyphen", "parle g", {"Parle-G Biscuit 100g"}, 1},
            {"accents fold", "eclair", {"Éclair Toffee"}, 1},
            {"text inside words, three letters or more",
             "ola",
             {"5 Star Chocolate", "Cadbury Dairy Milk Chocolate", "Coca-Cola Classic 1.25 L", "Coca-Cola Zero Sugar 600 ml",
              "Pepsi Cola 750ml"},
             5},
            {"the whole barcode first", "8904043901015", {"Tata Salt 1kg"}, 1},
            {"a barcode's start", "890105", {"Tata Tea Gold 250 g"}, 1},
            {"four digits: every barcode they begin",
             "8901",
             {"Amul Butter 100 g", "Coca-Cola Classic 1.25 L", "Tata Tea Gold 250 g"},
             3},
            {"a pack size before barcodes", "100", {"Amul Butter 100 g", "Parle-G Biscuit 100g"}, 2},
            {"nothing", "qzx", {}, 0},
            {"signs alone", "%%", {}, 0},
        };
        // Failures are reported with EXPECT and carry the case's reason and text, so one wrong
        // ranking does not hide the cases after it.
        for (const auto& c : cases) {
            QStringList got;
            // The limit of 50 is above the 19 products on the shelf, so the size of the result is
            // the full number of matches and can be compared with the total.
            for (const Product& p : ProductRepository::list(ex, ProductQuery{.search = c.typed, .limit = 50})) got << p.name;
            // mid() cuts to what is there, so a result shorter than expected fails as an unequal
            // list and does not read past the end.
            EXPECT_EQ(got.mid(0, c.first.size()), c.first) << c.why << ": " << c.typed.toStdString();
            EXPECT_EQ(got.size(), c.total) << c.why << ": " << c.typed.toStdString() << " gave " << got.join(" | ").toStdString();
            // The count is asked for separately from the list and must agree with it for the same
            // text, including 0 for text that matches nothing.
            EXPECT_EQ(ProductRepository::countOf(ex, std::nullopt, false, c.typed), c.total) << c.typed.toStdString();
        }
    });
}
