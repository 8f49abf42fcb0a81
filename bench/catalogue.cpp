// The counter's reads of a catalogue of 100,000 products with 20,000 open stock batches:
//  - a barcode lookup through ProductRepository::byBarcode against the same indexed
//    query run raw, reading the same columns into the same record;
//  - a search page of 50 with its count (a keystroke's reads) for 1, 2 and 5 typed
//    characters, a text that matches nothing, two words, Malayalam words, barcode starts
//    and text inside words, through ProductRepository against the very statements it ran,
//    recorded once and stepped raw on SQLite's C API, the two alternating in one loop; and
//    the plain LIKE query over every name that the search index replaces, for scale;
//  - BatchRepository::expiredLeft of one product against its one indexed query run raw.
// Prints the ratios and the page times at the end. Goal: a keystroke's reads under 10 ms.

#include "bench_alternate.h"
#include "bench_main.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/models/catalogue.h"
#include "data/repositories/batch_repository.h"
#include "data/repositories/product_repository.h"
#include "raw_sqlite.h"
#include "utils/iso_time.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench_catalogue {

// Fills one temporary SQLite shop and times reads of it in pairs, the repository's way and a raw
// way, on the same connection. CatalogueShop is built once and shared, and the timed code does not
// write to it, so the order of the benchmarks does not change the data. A product's name, barcode,
// stock and expiry dates follow from its number by fixed arithmetic, so a benchmark can work out a
// valid barcode without asking the database. Both sides of a pair walk the same inputs: the same
// random seed, the same list of typed texts or the same running product number. The summary finds
// the results by benchmark name and by the numbers in kTypedArgs, so a renamed benchmark or a
// changed argument must be followed there.
const int kProducts = zarvel_bench::sized(100000, 1000);
constexpr int kCategories = 24;
// These are the products numbered 1 to kBatchedProducts, so the value must not exceed kProducts:
// the batches refer to products by that number. 5,000 products with 4 batches each give the 20,000
// batches.
const int kBatchedProducts = zarvel_bench::sized(5000, 100);  // expiry-tracked, 4 open batches each
constexpr int kBatchesEach = 4;
// The plain LIKE statement has the same 50 written into its SQL text, so the two must change
// together or the pages compared differ in length.
constexpr int kPage = 50;
// A literal that lives as long as the program, which is why it can be bound with SQLITE_STATIC,
// without a copy per row.
const char* const kAt = "2025-01-05T09:05:00.000";

// Names as a shop's shelves hold them: brand, item, pack.
const std::array<const char*, 30> kBrands = {
    "Tata",    "Aashirvaad", "Fortune", "Saffola", "Amul",    "Britannia", "Parle",   "Haldiram", "MTR",  "Everest",
    "Catch",   "Dabur",      "Patanjali", "Nestle", "Maggi",  "Sunfeast",  "Lays",    "Kurkure",  "Colgate", "Pepsodent",
    "Dettol",  "Lifebuoy",   "Surf",    "Ariel",   "Vim",     "Nirma",     "Lijjat",  "Eastern",  "Kitchen", "Milma"};
const std::array<const char*, 60> kItems = {
    "Basmati Rice", "Sona Masoori", "Atta",        "Maida",       "Rava",         "Sugar",        "Salt",
    "Toor Dal",     "Moong Dal",    "Chana Dal",   "Urad Dal",    "Rajma",        "Sunflower Oil", "Coconut Oil",
    "Mustard Oil",  "Ghee",         "Butter",      "Paneer",      "Curd",         "Milk",         "Tea",
    "Coffee",       "Biscuits",     "Cookies",     "Rusk",        "Noodles",      "Pasta",        "Vermicelli",
    "Poha",         "Oats",         "Cornflakes",  "Jam",         "Ketchup",      "Pickle",       "Papad",
    "Chilli Powder", "Turmeric",    "Coriander",   "Garam Masala", "Sambar Powder", "Jeera",      "Mustard Seeds",
    "Soap",         "Shampoo",      "Toothpaste",  "Detergent",   "Dishwash Bar", "Floor Cleaner", "Handwash",
    "Chips",        "Namkeen",      "Chocolate",   "Juice",       "Soft Drink",   "Water Bottle", "Candles",
    "Matchbox",     "Agarbatti",    "Tissue",      "Cashew"};
const std::array<const char*, 12> kPacks = {"100g", "200g", "250g", "500g", "1kg",  "2kg",
                                            "5kg",  "200ml", "500ml", "1L",  "Pouch", "Family Pack"};

// Counts through the three lists like an odometer: the brand changes with each number, the item
// after 30 numbers, the pack after 30 * 60 = 1,800. Product 1 is "Aashirvaad Basmati Rice 100g 1".
// The combinations run out after 30 * 60 * 12 = 21,600, so product 21,601 has the same three words
// again, and the remainder by 97 tells it apart, here 67.
std::string productName(int i) {
    const int a = i % int(kBrands.size());
    const int b = (i / int(kBrands.size())) % int(kItems.size());
    const int c = (i / int(kBrands.size() * kItems.size())) % int(kPacks.size());
    return std::string(kBrands[a]) + " " + kItems[b] + " " + kPacks[c] + " " + std::to_string(i % 97);
}

// Thirteen digits, a different code for each number: 1 gives 8901000000007 and 100,000 gives
// 8901000700000. The LL suffixes keep the sum in 64 bits, as it does not fit an int.
std::string barcodeOf(int i) { return std::to_string(8901000000000LL + i * 7LL); }

// Malayalam names of some items, as a Kerala shop keeps them; the rest have none.
const char* malayalamOf(int i) {
    // Keyed by the item alone, so products of any brand or pack share the Malayalam name. The
    // entries must be spelt exactly as in kItems.
    static const std::array<std::pair<const char*, const char*>, 8> names = {{
        {"Basmati Rice", "ബസ്മതി അരി"}, {"Sona Masoori", "സോന മസൂരി അരി"}, {"Sugar", "പഞ്ചസാര"}, {"Salt", "ഉപ്പ്"},
        {"Tea", "ചായപ്പൊടി"}, {"Coconut Oil", "വെളിച്ചെണ്ണ"}, {"Chilli Powder", "മുളകുപൊടി"}, {"Rava", "റവ"},
    }};
    // The same division as in productName, so that the Malayalam name belongs to the item in the
    // English one.
    const char* item = kItems[(i / int(kBrands.size())) % int(kItems.size())];
    // The std::string makes this a comparison of the characters; two const char* compared directly
    // would compare addresses.
    for (const auto& [english, malayalam] : names)
        if (std::string(english) == item) return malayalam;
    // The caller then binds nothing for name_ml, which leaves the column NULL.
    return nullptr;
}

// The shop, generated once per run into a temporary folder, its search index kept by
// the triggers as every insert goes in.
struct CatalogueShop {
    // Declared before ex so that it is destroyed after it: the connection goes first, then the
    // folder with the database file in it.
    QTemporaryDir dir;
    std::unique_ptr<Executor> ex;

    // Writes with raw prepared statements on the executor's own handle, parents before children:
    // categories, products, batches. The rows refer to each other by loop number (category 1 + i %
    // 24, product p), which relies on fresh tables that number their rows from 1 in the order of
    // insertion.
    CatalogueShop() {
        QElapsedTimer timer;
        timer.start();
        ex = AppDatabase::openFile(QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)));
        sqlite3* db = ex->handle();
        beginBulkLoad(db);
        {
            RawStatement category(db, "INSERT INTO categories (uid, name, sort_order) "
                                      "VALUES (lower(hex(randomblob(16))), ?, ?)");
            for (int i = 1; i <= kCategories; ++i) {
                category.text(1, "Category " + std::to_string(i));
                sqlite3_bind_int(category.st, 2, i);
                category.run();
                category.clear();
            }
            // The numbers bound below count the question marks, not the columns: the uid, the unit
            // 'pc', the GST rate 5 and the track_stock flag 1 are written into the SQL. So barcode
            // is 5 and stock_qty is 6, although gst_rate stands between them.
            RawStatement product(
                db, "INSERT INTO products (uid, name, price, cost, unit, category_id, barcode, gst_rate, stock_qty, "
                    "track_stock, is_active, is_favourite, track_expiry, created_at, updated_at, name_ml) "
                    "VALUES (lower(hex(randomblob(16))), ?, ?, ?, 'pc', ?, ?, 5, ?, 1, ?, ?, ?, ?, ?, ?)");
            for (int i = 1; i <= kProducts; ++i) {
                product.text(1, productName(i));
                sqlite3_bind_double(product.st, 2, 10.0 + i % 500);
                sqlite3_bind_double(product.st, 3, 7.5 + i % 300);
                // Every third product has no category. Leaving the parameter unbound relies on
                // clear() dropping the previous row's values, since a reset alone keeps SQLite's
                // bindings. The same holds for name_ml below.
                if (i % 3 != 0) sqlite3_bind_int(product.st, 4, 1 + i % kCategories);
                product.text(5, barcodeOf(i));
                // A batched product holds 30 because its four batches of 10 add up to that. The
                // others run from 0 to 59, so some are out of stock.
                sqlite3_bind_double(product.st, 6, i <= kBatchedProducts ? 30.0 : double(i % 60));
                sqlite3_bind_int(product.st, 7, i % 50 != 0);  // one in fifty deleted
                sqlite3_bind_int(product.st, 8, i % 40 == 0);  // favourites
                sqlite3_bind_int(product.st, 9, i <= kBatchedProducts);
                sqlite3_bind_text(product.st, 10, kAt, -1, SQLITE_STATIC);
                sqlite3_bind_text(product.st, 11, kAt, -1, SQLITE_STATIC);
                // The pointer comes from a static table of literals, so SQLite need not copy it.
                if (const char* ml = malayalamOf(i)) sqlite3_bind_text(product.st, 12, ml, -1, SQLITE_STATIC);
                product.run();
                product.clear();
            }
            RawStatement batch(db, "INSERT INTO stock_batches (uid, product_id, batch_no, expiry, qty, received_at, "
                                   "status, created_at) VALUES (lower(hex(randomblob(16))), ?, ?, ?, 10, ?, 'open', ?)");
            for (int p = 1; p <= kBatchedProducts; ++p)
                for (int b = 0; b < kBatchesEach; ++b) {
                    char number[8], expiry[16], received[32];
                    std::snprintf(number, sizeof number, "B%d", b);
                    // The four batches of a product expire three months apart, so the year 2025 is
                    // covered for each one. Product 1 gets 2025-02-08, 2025-05-09, 2025-08-10 and
                    // 2025-11-11. Days stay within 1 to 28, which is valid in any month.
                    std::snprintf(expiry, sizeof expiry, "2025-%02d-%02d", 1 + (p + b * 3) % 12, 1 + (p * 7 + b) % 28);
                    std::snprintf(received, sizeof received, "2024-%02d-10T10:00:00.000", 1 + (p + b) % 12);
                    sqlite3_bind_int(batch.st, 1, p);
                    // TRANSIENT makes SQLite take its own copy; these three buffers last for one
                    // pass of the loop.
                    sqlite3_bind_text(batch.st, 2, number, -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(batch.st, 3, expiry, -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(batch.st, 4, received, -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(batch.st, 5, kAt, -1, SQLITE_STATIC);
                    batch.run();
                    batch.clear();
                }
        }
        // The inner block has ended by now, so the three prepared statements are out of scope
        // before the bulk load is closed.
        endBulkLoad(db);

        std::printf("generated %d products and %d open batches in %.1f s\n", kProducts,
                    kBatchedProducts * kBatchesEach, timer.elapsed() / 1000.0);
    }
};

// The first call builds the shop and later calls get the same one. A benchmark that happened to be
// first would still build it ahead of its timed loop.
CatalogueShop& catalogueShop() {
    static CatalogueShop s;
    return s;
}

// ---- Barcode lookup ---------------------------------------------------------------------

void BM_ByBarcode(benchmark::State& state) {
    Executor& ex = *catalogueShop().ex;
    // The raw lookup uses the same seed and range, so both sides ask for the same codes in the
    // same order.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pick(1, kProducts);
    for (auto _ : state) {
        // Making the code is inside the timed loop, and the raw side does it there as well, so it
        // weighs on both.
        const QString code = QString::fromStdString(barcodeOf(pick(rng)));
        benchmark::DoNotOptimize(ProductRepository::byBarcode(ex, code));
    }
}

// The same query, statement kept prepared, every column read into the same record.
void BM_ByBarcodeRaw(benchmark::State& state) {
    sqlite3* db = catalogueShop().ex->handle();
    // Prepared once outside the loop, so the timed part is the bind, the step and the reading of
    // the row, without parsing SQL.
    RawStatement q(db, "SELECT * FROM products WHERE barcode = ? AND is_active = 1 LIMIT 1");
    const int columns = sqlite3_column_count(q.st);
    std::vector<std::string> names;
    for (int c = 0; c < columns; ++c) names.emplace_back(sqlite3_column_name(q.st, c));
    // Finds a column's position by name, because SELECT * gives them in the table's order. A name
    // that is not there throws instead of letting a wrong column be read. It runs before the loop,
    // so the search is not timed.
    const auto at = [&](const char* name) {
        for (int c = 0; c < columns; ++c)
            if (names[c] == name) return c;
        throw std::runtime_error(name);
    };
    const int cId = at("id"), cName = at("name"), cPrice = at("price"), cCost = at("cost"), cUnit = at("unit"),
              cCat = at("category_id"), cCode = at("barcode"), cGst = at("gst_rate"), cHsn = at("hsn"),
              cStock = at("stock_qty"), cTrack = at("track_stock"), cActive = at("is_active"),
              cFav = at("is_favourite"), cImage = at("image_path"), cWhole = at("wholesale_price"),
              cSpecial = at("special_price"), cMin = at("wholesale_min_qty"), cMl = at("name_ml"),
              cScale = at("scale_code"), cExpiry = at("track_expiry"), cParent = at("parent_id"),
              cVariant = at("variant"), cSerial = at("track_serial"), cCreated = at("created_at"),
              cUpdated = at("updated_at");
    // The text is copied into a QString because SQLite's pointer stops being valid once the
    // statement is stepped or reset. NULL is tested first, to keep a missing text apart from an
    // empty one.
    const auto text = [&](int c) -> std::optional<QString> {
        if (sqlite3_column_type(q.st, c) == SQLITE_NULL) return std::nullopt;
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q.st, c)),
                                 sqlite3_column_bytes(q.st, c));
    };
    // SQLite returns 0 for a NULL read as a number, so without the type test a product with no
    // cost would look like one that costs 0.
    const auto real = [&](int c) -> std::optional<double> {
        if (sqlite3_column_type(q.st, c) == SQLITE_NULL) return std::nullopt;
        return sqlite3_column_double(q.st, c);
    };
    const auto integer = [&](int c) -> std::optional<qint64> {
        if (sqlite3_column_type(q.st, c) == SQLITE_NULL) return std::nullopt;
        return sqlite3_column_int64(q.st, c);
    };
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pick(1, kProducts);
    for (auto _ : state) {
        const QString code = QString::fromStdString(barcodeOf(pick(rng)));
        const QByteArray utf8 = code.trimmed().toUtf8();
        sqlite3_bind_text(q.st, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        std::optional<Product> found;
        // One step is enough under LIMIT 1. One product in fifty is inactive, so about one pick in
        // fifty finds no row and leaves found empty.
        if (sqlite3_step(q.st) == SQLITE_ROW) {
            Product p;
            p.id = integer(cId);
            p.name = text(cName).value_or(QString());
            p.price = real(cPrice).value_or(0);
            p.cost = real(cCost);
            p.unit = text(cUnit).value_or(QStringLiteral("pc"));
            p.categoryId = integer(cCat);
            p.barcode = text(cCode);
            p.gstRate = real(cGst).value_or(0);
            p.hsn = text(cHsn);
            p.stockQty = real(cStock);
            p.trackStock = integer(cTrack).value_or(0) == 1;
            // The fallbacks differ by flag: a NULL here counts as active, while a NULL in the
            // tracking and favourite flags counts as off.
            p.isActive = integer(cActive).value_or(1) == 1;
            p.isFavourite = integer(cFav).value_or(0) == 1;
            p.imagePath = text(cImage);
            p.wholesalePrice = real(cWhole);
            p.specialPrice = real(cSpecial);
            p.wholesaleMinQty = real(cMin);
            p.nameMl = text(cMl);
            p.scaleCode = text(cScale);
            p.trackExpiry = integer(cExpiry).value_or(0) == 1;
            p.parentId = integer(cParent);
            p.variant = text(cVariant);
            p.trackSerial = integer(cSerial).value_or(0) == 1;
            // Two fallbacks: a NULL column is parsed as an empty string, and a text that gives no
            // date becomes an invalid QDateTime.
            p.createdAt = parseIso(text(cCreated).value_or(QString())).value_or(QDateTime());
            p.updatedAt = parseIso(text(cUpdated).value_or(QString())).value_or(QDateTime());
            found = std::move(p);
        }
        // The record owns copies of its texts, so the row can be released before the record is
        // handed on.
        q.clear();
        benchmark::DoNotOptimize(found);
    }
}

// ---- A page of 50 with its count ------------------------------------------------------

// What a cashier types, by arg.
const std::vector<std::vector<QString>>& typed() {
    // The index is the benchmark's argument. For 1, 2 and 5 it is also the number of characters
    // typed, where the trailing space of "tata " counts as the fifth; 6 to 10 stand for other
    // kinds of text. The empty entries at 0, 3 and 4 keep that numbering. Among the barcode
    // starts, "8901000" fits all the generated codes, while "890100000" fits those of products 1
    // to 1,428, where 7 * i is below 10,000.
    static const std::vector<std::vector<QString>> all = {
        {},
        {"a", "s", "m", "t", "o", "k"},
        {"ri", "ma", "oi", "da", "te", "ch"},
        {},
        {},
        {"basma", "sugar", "namke", "chill", "tata ", "ghee "},
        {"qzxvj", "zzqx", "xqj w", "jjjjj", "kqz", "vvxq"},
        {"tata salt", "oil 1l", "rice 5kg", "dal moong", "masala garam", "1 kg atta"},
        {"അരി", "ഉപ്പ്", "പഞ്ച", "ചായ", "വെളി", "ബസ്മതി അ"},
        {"8901", "89010", "890100", "8901000", "89010000", "890100000"},
        {"ati", "ndi", "asm", "eer", "ice", "ood"},
    };
    return all;
}

// Runs parallel to typed(), one label per index, with an empty label where the list is empty.
const char* const kTypedLabel[] = {"", "1 character", "2 characters", "", "", "5 characters", "no match", "two words",
                                   "Malayalam", "barcode start", "inside words"};
// Must name only entries of typed() that hold texts: the benchmarks take a remainder by the list's
// size, which would be a division by zero for an empty one.
const int kTypedArgs[] = {1, 2, 5, 6, 7, 8, 9, 10};

// Used both when the statements are recorded and when the search is timed, so that the two sides
// ask for the same page.
ProductQuery pageOf(const QString& text) {
    ProductQuery q;
    q.search = text;
    q.limit = kPage;
    return q;
}

// Ours against the statements the search ran for each text, recorded once and stepped raw
// with every column of every row read: the two sides alternate within one loop (which goes
// first alternates too), so that the machine's load falls on both alike.
void BM_SearchPage(benchmark::State& state) {
    Executor& ex = *catalogueShop().ex;
    const auto& texts = typed()[size_t(state.range(0))];
    // One inner list per typed text, in the order of texts, holding all the statements that the
    // page and its count ran for it.
    std::vector<std::vector<std::unique_ptr<RawStatement>>> statements;
    for (const QString& text : texts)
        statements.push_back(prepareAll(ex.handle(), recordStatements(ex.handle(), [&] {
                                            // The same two calls as in the timed part below, so
                                            // the raw side steps the statements of both the page
                                            // and the count.
                                            ProductRepository::list(ex, pageOf(text));
                                            ProductRepository::countOf(ex, std::nullopt, false, text);
                                        })));
    size_t oursAt = 0, rawAt = 0;  // both sides go through the texts in the same order
    alternate(
        state,
        [&] {
            // Each side has its own counter, so the nth turn of either handles the same text,
            // whichever goes first. With six texts the seventh turn is back at the first.
            const QString& text = texts[oursAt++ % texts.size()];
            benchmark::DoNotOptimize(ProductRepository::list(ex, pageOf(text)));
            benchmark::DoNotOptimize(ProductRepository::countOf(ex, std::nullopt, false, text));
        },
        [&] { benchmark::DoNotOptimize(stepAll(statements[rawAt++ % statements.size()])); });
}

// The catalogue's plain query for the page and the count, run raw: LIKE over every active
// name along the list-order index (what the search index replaces).
void BM_SearchPageLike(benchmark::State& state) {
    sqlite3* db = catalogueShop().ex->handle();
    RawStatement page(db, "SELECT * FROM products WHERE is_active = 1 AND (name LIKE ? OR barcode = ?) "
                          "ORDER BY is_favourite DESC, name COLLATE NOCASE ASC LIMIT 50");
    // The inner LIMIT stops the count at 100,000 rows, a cap that this catalogue does not exceed.
    RawStatement count(db, "SELECT count(*) AS c FROM (SELECT 1 FROM products WHERE is_active = 1 AND "
                           "(name LIKE ? OR barcode = ?) LIMIT 100000)");
    const auto& texts = typed()[size_t(state.range(0))];
    size_t i = 0;
    for (auto _ : state) {
        // Trimmed first, so "tata " is searched as "%tata%" and matches names that go on after the
        // word as well as ones that end there.
        const std::string text = texts[i++ % texts.size()].trimmed().toStdString();
        // Both statements take the same two parameters, the pattern and the exact barcode, so one
        // body serves the page and then the count.
        for (RawStatement* s : {&page, &count}) {
            s->text(1, "%" + text + "%");
            s->text(2, text);
            int rows = 0;
            while (sqlite3_step(s->st) == SQLITE_ROW) {
                // The values are handed to DoNotOptimize so that the reading of the columns stays
                // part of the work.
                for (int c = 0; c < sqlite3_column_count(s->st); ++c) benchmark::DoNotOptimize(sqlite3_column_value(s->st, c));
                ++rows;
            }
            benchmark::DoNotOptimize(rows);
            s->clear();
        }
    }
}

// ---- Expired stock of one product -----------------------------------------------------

void BM_ExpiredLeft(benchmark::State& state) {
    Executor& ex = *catalogueShop().ex;
    // A fixed day in the middle of the generated expiry dates: each batched product has a batch
    // that expired by March and one that lasts beyond June.
    const QDate day(2025, 6, 15);
    int p = 0;
    // The remainder is taken before the 1 is added, so the numbers run from 1 to kBatchedProducts
    // and start again: with 5,000, p = 4,999 gives product 5,000 and p = 5,000 gives product 1.
    for (auto _ : state) benchmark::DoNotOptimize(BatchRepository::expiredLeft(ex, 1 + p++ % kBatchedProducts, day));
}

// The one product's open batches read raw through the same index.
void BM_ExpiredLeftRaw(benchmark::State& state) {
    sqlite3* db = catalogueShop().ex->handle();
    // No date is compared here: all four open batches of an active product are read, expired or
    // not. For an inactive product the join gives no rows.
    RawStatement q(db, "SELECT b.*, p.name AS product_name, p.unit AS product_unit, p.stock_qty AS product_stock "
                       "FROM stock_batches b JOIN products p ON p.id = b.product_id WHERE b.status = 'open' AND "
                       "p.is_active = 1 AND p.track_expiry = 1 AND b.product_id = ? ORDER BY b.product_id, b.id");
    int p = 0;
    for (auto _ : state) {
        sqlite3_bind_int(q.st, 1, 1 + p++ % kBatchedProducts);
        while (sqlite3_step(q.st) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(q.st); ++c) benchmark::DoNotOptimize(sqlite3_column_value(q.st, c));
        q.clear();
    }
}

ZARVEL_BENCHMARK(catalogue, BM_ByBarcodeRaw)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
ZARVEL_BENCHMARK(catalogue, BM_ByBarcode)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
// Each argument becomes a run of its own, named like "BM_SearchPageLike/5"; the summary builds the
// same names to find them.
void typedArgs(zarvel_bench::Bench* b) {
    for (const int n : kTypedArgs) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
}
// Manual time, because one pass of the loop runs both sides: a clock around the whole pass would
// add them together, so the loop has to report its own time.
void alternatingArgs(zarvel_bench::Bench* b) {
    for (const int n : kTypedArgs) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
}
ZARVEL_BENCHMARK(catalogue, BM_SearchPage)->Apply(alternatingArgs);
ZARVEL_BENCHMARK(catalogue, BM_SearchPageLike)->Apply(typedArgs);
ZARVEL_BENCHMARK(catalogue, BM_ExpiredLeftRaw)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
ZARVEL_BENCHMARK(catalogue, BM_ExpiredLeft)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

// The summary lines.
void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_ByBarcode", "BM_ByBarcodeRaw", ours, raw))
        std::printf("barcode lookup / raw indexed query: %.2f (%.1f us vs %.1f us)\n", ours / raw, ours, raw);
    for (const int n : kTypedArgs) {
        char ourName[32], likeName[32];
        std::snprintf(ourName, sizeof ourName, "BM_SearchPage/%d", n);
        std::snprintf(likeName, sizeof likeName, "BM_SearchPageLike/%d", n);
        double like = 0;
        // The counters are stored as "BM_SearchPage/5.ours_ms". A missing one gives -1, which no
        // time or ratio can be, so a run that was left out can be told from a very fast one.
        const auto counter = [&](const char* name) {
            const auto it = reporter.counters.find(std::string(ourName) + "." + name);
            return it == reporter.counters.end() ? -1.0 : it->second;
        };
        // The medians of the alternating loop, and the median of its ratios.
        const double medianOurs = counter("ours_ms"), medianRaw = counter("raw_ms"), ratio = counter("ratio");
        // Arguments without all three counters are passed over, so a partial run prints the lines
        // it has results for.
        if (medianOurs < 0 || medianRaw < 0 || ratio < 0) continue;
        // The same name and the same variable are given twice, because just the one time is wanted
        // here and not a ratio.
        if (reporter.ratio(likeName, likeName, like, like))
            std::printf("page of 50 with its count, %s: %.2f ms (goal under 10 ms); the same statements raw %.2f ms, "
                        "ratio %.2f; the plain LIKE query %.1f ms\n",
                        kTypedLabel[n], medianOurs, medianRaw, ratio, like);
    }
    // Both runs are registered in microseconds; the division by 1,000 prints them as milliseconds.
    if (reporter.ratio("BM_ExpiredLeft", "BM_ExpiredLeftRaw", ours, raw))
        std::printf("expiredLeft of one product among %d open batches: %.3f ms (raw query %.3f ms)\n",
                    kBatchedProducts * kBatchesEach, ours / 1000.0, raw / 1000.0);
}


// Building the shop here keeps the long generation apart from the first benchmark that needs it.
ZARVEL_BENCH_PROGRAM(catalogue, {.before = [] { catalogueShop(); }, .after = summary});

}  // namespace bench_catalogue
