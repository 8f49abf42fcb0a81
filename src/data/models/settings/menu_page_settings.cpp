/*
 * Turns the QR menu settings into JSON and back, builds the menu's links and looks up or changes
 * the veg mark of a dish. Marks stay in the map as plain words and become a MenuVeg only in vegOf.
 * Links are built from the slug on each call, so they follow a changed slug at once.
 */
#include "data/models/settings/menu_page_settings.h"

#include "constants/site_links.h"
#include "utils/json_read.h"

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

// Each item is turned into text and repeated ones collapse into one; anything but a list gives an
// empty set.
std::set<QString> menuTextSet(const Json& v) {
    std::set<QString> out;
    if (!v.is_array()) return out;
    for (const Json& item : v) out.insert(JsonRead::text(item));
    return out;
}

Json menuSortedList(const std::set<QString>& items) {
    Json list = Json::array();
    for (const QString& item : items) list.push_back(JsonRead::str(item));  // QString <: by UTF-16 code unit
    return list;
}

}  // namespace

QString word(MenuVeg v) { return toName(v); }

MenuVeg parseMenuVeg(const QString& text) { return fromName(text, MenuVeg::none); }

QString MenuPageSettings::url() const { return SiteLinks::pageUrl(QStringLiteral("m"), slug); }

QString MenuPageSettings::tableUrl(int table) const { return SiteLinks::withTable(url(), table); }

MenuVeg MenuPageSettings::vegOf(const QString& key) const {
    const auto it = veg.find(key);
    // A stored word that is not a known mark reads as none here but stays in the map, so toJson
    // writes it back unchanged.
    return it == veg.end() ? MenuVeg::none : parseMenuVeg(it->second);
}

MenuPageSettings MenuPageSettings::withVeg(const QString& key, MenuVeg mark) const {
    MenuPageSettings s = *this;
    s.veg[key] = word(mark);
    // For none the word is "", so the entry just written goes again. The sweep covers the whole
    // map, so blank marks that came in through fromJson leave too.
    std::erase_if(s.veg, [](const auto& entry) { return entry.second.isEmpty(); });
    return s;
}

MenuPageSettings MenuPageSettings::fromJson(const Json& v) {
    MenuPageSettings s;
    if (!v.is_object()) return s;
    auto f = [&v](std::string_view key) -> const Json& { return JsonRead::field(v, key); };
    s.slug = JsonRead::text(f("slug"));
    s.tagline = JsonRead::text(f("tagline"));
    s.address = JsonRead::text(f("address"));
    s.open = JsonRead::notFalse(f("open"));
    s.tableOrders = JsonRead::notFalse(f("tableOrders"));
    // The default fills in before the clamp: missing gives 10, 0 gives 1 and 500 gives 200. A
    // value of the wrong kind throws out of fromJson, so the caller gets no settings at all.
    s.tables = std::clamp(JsonRead::strictWhole(v, "tables").value_or(s.tables), minTables, maxTables);
    if (const Json& marks = f("veg"); marks.is_object())
        for (const auto& [key, mark] : marks.items()) s.veg[QString::fromStdString(key)] = JsonRead::text(mark);
    s.soldOut = menuTextSet(f("soldOut"));
    s.hidden = menuTextSet(f("hidden"));
    s.hiddenCategories = menuTextSet(f("hiddenCats"));
    return s;
}

Json MenuPageSettings::toJson() const {
    Json marks = Json::object();
    // The map is walked in key order and ordered_json keeps the order of insertion, so equal maps
    // are written alike.
    for (const auto& [key, mark] : veg) marks[key.toStdString()] = JsonRead::str(mark);
    return Json{{"slug", JsonRead::str(slug)},
                {"tagline", JsonRead::str(tagline)},
                {"address", JsonRead::str(address)},
                {"open", open},
                {"tableOrders", tableOrders},
                {"tables", tables},
                {"veg", marks},
                {"soldOut", menuSortedList(soldOut)},
                {"hidden", menuSortedList(hidden)},
                {"hiddenCats", menuSortedList(hiddenCategories)}};
}
