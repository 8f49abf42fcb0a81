#pragma once

#include "raw_sqlite.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

// A shop's shelf as its names stand in the list order: brands, each a run of it, and what
// they make, some with a Malayalam name.
struct BrandShelf {
    std::span<const char* const> brands;
    std::span<const char* const> items;
    std::span<const char* const> malayalam;  // by item; null where an item has none

    // "Tata Salt 1kg 42"; a local maker's range carries its number after the name: "Kumar 42 Chips".
    std::string name(int i) const {
        const std::string brand = brands[size_t(i) % brands.size()];
        const std::string item = items[size_t(i) / brands.size() % items.size()];
        const std::string n = std::to_string(i % 100);
        return brand == "Kumar" ? brand + " " + n + " " + item : brand + " " + item + " " + n;
    }
    const char* malayalamOf(int i) const { return malayalam[size_t(i) / brands.size() % items.size()]; }

    static std::string barcode(int i) {
        char code[16];
        std::snprintf(code, sizeof code, "89%011d", i);
        return code;
    }

    // Inserts products 1 to `count` into an open bulk load; a favourite in 97.
    void insert(sqlite3* db, int count) const {
        static const char* const at = "2025-01-05T09:05:00.000";
        RawStatement product(db, "INSERT INTO products (uid, name, price, unit, barcode, stock_qty, track_stock, "
                                 "is_favourite, created_at, updated_at, name_ml) VALUES (lower(hex(randomblob(16))), "
                                 "?, ?, 'pc', ?, ?, 1, ?, ?, ?, ?)");
        for (int i = 1; i <= count; ++i) {
            product.text(1, name(i));
            sqlite3_bind_double(product.st, 2, 10.0 + i % 500);
            product.text(3, barcode(i));
            sqlite3_bind_double(product.st, 4, double(i % 60));
            sqlite3_bind_int(product.st, 5, i % 97 == 0);
            sqlite3_bind_text(product.st, 6, at, -1, SQLITE_STATIC);
            sqlite3_bind_text(product.st, 7, at, -1, SQLITE_STATIC);
            if (const char* ml = malayalamOf(i)) sqlite3_bind_text(product.st, 8, ml, -1, SQLITE_STATIC);
            product.run();
            product.clear();
        }
    }
};

// The counter's shelf the search benchmarks share: brands that begin alike ("Kumar",
// "Kurkure"; "Prestige", "Priya"), a local maker's numbered range and Malayalam names.
inline const BrandShelf& counterShelf() {
    static const char* const brands[] = {"Aashirvaad", "Amul",    "Ariel",    "Britannia", "Catch",    "Colgate",
                                         "Dabur",      "Eastern", "Everest",  "Fortune",   "Haldiram", "Kumar",
                                         "Kurkure",    "Lays",    "Lijjat",   "Maggi",     "Milma",    "MTR",
                                         "Nestle",     "Nirma",   "Parle",    "Patanjali", "Prestige", "Priya",
                                         "Saffola",    "Sunfeast", "Surf",    "Tata",      "Vim"};
    static const char* const items[] = {"Atta 5kg", "Salt 1kg",      "Matta Rice", "Sunflower Oil 1L", "Butter 100g",
                                        "Biscuit",  "Sambar Powder", "Tea Dust",   "Chips",            "Pickle"};
    static const char* const malayalam[] = {nullptr, "ഉപ്പ്", "മട്ട അരി", "സൂര്യകാന്തി എണ്ണ", nullptr, nullptr, "സാമ്പാർ പൊടി", "ചായപ്പൊടി", nullptr, nullptr};
    static const BrandShelf shelf{brands, items, malayalam};
    return shelf;
}

// The catalogue sizes a benchmark runs at: the comma-separated list in the environment
// variable `env` ("10000,100000"), or `fallback` when it is unset or empty.
inline std::vector<int> catalogueSizes(const char* env, const char* fallback) {
    const char* given = std::getenv(env);
    const std::string list = given && *given ? given : fallback;
    std::vector<int> out;
    size_t at = 0;
    while (at < list.size()) {
        const size_t comma = list.find(',', at);
        const int n = std::atoi(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at).c_str());
        if (n > 0) out.push_back(n);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return out;
}
