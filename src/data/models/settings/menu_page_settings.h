#pragma once

#include "utils/enum_names.h"

#include <QString>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <set>

// The veg mark of a dish, stored and sent by its word: "" (none), "veg", "nonveg", "egg".
enum class MenuVeg { none, veg, nonveg, egg };
constexpr EnumNames<4> enumNames(MenuVeg) { return {{"", "veg", "nonveg", "egg"}}; }
QString word(MenuVeg v);
// The mark whose word equals the text exactly; none for anything else.
MenuVeg parseMenuVeg(const QString& text);

// The shop's QR menu, kept under "menuPage" in the settings document and synced with
// it. Dishes are named by their key (a product's sync uid, or "p" and its row id);
// categories by name. Change it by copying and assigning fields, or with withVeg.
struct MenuPageSettings {
    static constexpr int minTables = 1;
    static constexpr int maxTables = 200;

    QString slug;
    QString tagline;
    QString address;
    bool open = true;         // the kitchen takes orders
    bool tableOrders = true;  // guests may order from their table
    int tables = 10;          // table QR codes for tables 1 to this
    std::map<QString, QString> veg;      // dish key to its MenuVeg word
    std::set<QString> soldOut;           // dish keys
    std::set<QString> hidden;            // dish keys left off the menu
    std::set<QString> hiddenCategories;  // category names left off ("hiddenCats")

    // The menu on the product's web site ("/m/" and the slug); "" until it has a slug.
    QString url() const;
    // The menu's link for one table ("?t=" and the number); "" until it has a slug.
    QString tableUrl(int table) const;

    MenuVeg vegOf(const QString& key) const;
    // A copy with the key's mark set; none removes the key.
    MenuPageSettings withVeg(const QString& key, MenuVeg mark) const;

    // A value that is not an object gives the defaults. Texts take any value's text form
    // (null or missing: ""); "open" and "tableOrders" are true unless exactly false;
    // "tables" is a number, truncated and held within 1..200 (missing or null: 10), any
    // other kind throws JsonTypeError; "veg" only when an object (keys and values as
    // text); the sets only when lists (items as text).
    static MenuPageSettings fromJson(const nlohmann::ordered_json& v);
    // "slug", "tagline", "address", "open", "tableOrders", "tables", "veg", "soldOut",
    // "hidden", "hiddenCats"; the sets as lists sorted by character code.
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const MenuPageSettings&, const MenuPageSettings&) = default;
};
