#pragma once

#include "constants/gst_rates.h"
#include "data/models/app_settings.h"
#include "utils/json_read.h"

#include <string_view>
#include <tuple>
#include <utility>

// Every setting once, in the order both documents hold it: the key it is stored under in
// the settings document, the key it travels under in the synced shop map ("" keeps it on
// this device), the member, and its kind. AppSettings::fromJson/toJson, BusinessProfile's
// and SyncShop::of/apply are loops over these lists, so a new setting is one line here and
// is stored and synced alike.
namespace SettingFields {

using Json = nlohmann::ordered_json;

// ---- Kinds. Each writes its value for the settings document (store) and for the shop map
// (sync). load reads the document tolerantly, from an object that still holds the defaults:
// a missing or unreadable value gives `def`. take reads a received map: a value of another
// kind leaves the local value `into` as it is.

struct Flag {
    static Json store(bool b) { return b; }
    static bool load(const Json& v, bool def) { return v.is_boolean() ? v.get<bool>() : def; }
    static Json sync(bool b) { return b; }
    static void take(const Json& v, bool& into);
};

// Text; the document takes any value as its text, the map only a JSON text.
struct Text {
    static Json store(const QString& s) { return JsonRead::str(s); }
    static QString load(const Json& v, const QString& def) { return JsonRead::text(v, def); }
    static Json sync(const QString& s) { return JsonRead::str(s); }
    static void take(const Json& v, QString& into);
};

// A real held by clamp; written as a real (5.0, never 5).
struct Real {
    double (*clamp)(double);
    static Json store(double x) { return x; }
    double load(const Json& v, double def) const { return clamp(JsonRead::real(v, def)); }
    static Json sync(double x) { return x; }
    void take(const Json& v, double& into) const;
};

// A whole number truncated toward zero and held by clamp.
struct Whole {
    int (*clamp)(int);
    static Json store(int n) { return n; }
    int load(const Json& v, int def) const { return clamp(JsonRead::whole(v, def)); }
    static Json sync(int n) { return n; }
    void take(const Json& v, int& into) const;
};

// An enumeration by its stored name; any other text gives the fallback.
template <NamedEnum E>
struct Named {
    E fallback;
    static Json store(E e) { return JsonRead::str(toName(e)); }
    E load(const Json& v, E) const { return fromName(JsonRead::textOnly(v), fallback); }
    static Json sync(E e) { return store(e); }
    void take(const Json& v, E& into) const {
        if (v.is_string()) into = fromName(JsonRead::textOnly(v), fallback);
    }
};

// The staff logins: an array in the document (a JSON text of one is read too), one JSON
// text in the map.
struct Staff {
    static Json store(const QList<StaffMember>& staff);
    static QList<StaffMember> load(const Json& v, const QList<StaffMember>&) { return StaffMember::listFrom(v); }
    static Json sync(const QList<StaffMember>& staff) { return JsonRead::str(StaffMember::encodeList(staff)); }
    static void take(const Json& v, QList<StaffMember>& into);
};

// A set of codes: an array of texts in the document (empty ones dropped), one text joined
// with "," in the map (parts trimmed, empty ones dropped).
struct Codes {
    static Json store(const std::set<QString>& codes);
    static std::set<QString> load(const Json& v, const std::set<QString>&);
    static Json sync(const std::set<QString>& codes);
    static void take(const Json& v, std::set<QString>& into);
};

// The scale label format: the document keeps the object it was read from while the format
// reads the same; the map carries the format's JSON text, and a received format equal to
// the local one keeps the local record, so the stored object is not rewritten for nothing.
struct Scale {
    static Json store(const ScaleFormat& f) { return f.storedJson(); }
    static ScaleFormat load(const Json& v, const ScaleFormat&) { return ScaleFormat::fromStored(v); }
    static Json sync(const ScaleFormat& f) { return JsonRead::str(JsonRead::encode(f.toJson())); }
    static void take(const Json& v, ScaleFormat& into);
};

// A record with its own reader and writer: an object in the document, its JSON text in the
// map. A record whose values do not read (JsonTypeError) gives the default in the document
// and keeps the local record from the map. overlay: the received map's entries go over the
// local record's instead of replacing it, and a text that is no object keeps it.
template <class R>
struct Record {
    bool overlay = false;
    static Json store(const R& r) { return r.toJson(); }
    static R load(const Json& v, const R& def) {
        try {
            return R::fromJson(v);
        } catch (const JsonTypeError&) {
            return def;
        }
    }
    static Json sync(const R& r) { return JsonRead::str(JsonRead::encode(r.toJson())); }
    void take(const Json& v, R& into) const {
        const std::optional<QString> text = JsonRead::textOnly(v);
        if (!text) return;
        Json received = JsonRead::decode(*text);
        if (overlay) {
            if (!received.is_object()) return;
            Json merged = into.toJson();
            for (const auto& [key, value] : received.items()) merged[key] = value;
            received = std::move(merged);
        }
        try {
            into = R::fromJson(received);
        } catch (const JsonTypeError&) {
        }
    }
};

// ---- Entries.

// One setting: the member of Owner under its keys, read and written by its kind.
template <class Owner, class T, class Kind>
struct Field {
    std::string_view stored;
    std::string_view synced;  // "": stays on this device
    T Owner::*member;
    Kind kind;

    void store(Json& doc, const Owner& o) const { doc[std::string(stored)] = kind.store(o.*member); }
    void load(const Json& doc, Owner& o) const { o.*member = kind.load(JsonRead::field(doc, stored), o.*member); }
    void sync(Json& map, const Owner& o) const {
        if (!synced.empty()) map[std::string(synced)] = kind.sync(o.*member);
    }
    void take(const Json& map, Owner& o) const {
        if (!synced.empty()) kind.take(JsonRead::field(map, synced), o.*member);
    }
};
template <class Owner, class T, class Kind>
Field(std::string_view, std::string_view, T Owner::*, Kind) -> Field<Owner, T, Kind>;

template <class Fields, class Fn>
void forEach(const Fields& fields, Fn&& fn) {
    std::apply([&fn](const auto&... f) { (fn(f), ...); }, fields);
}

// The document of a record's fields, in their order.
template <class Owner, class Fields>
Json write(const Fields& fields, const Owner& o) {
    Json doc = Json::object();
    forEach(fields, [&](const auto& f) { f.store(doc, o); });
    return doc;
}

// A record read from a document: every field from its key, tolerantly (a value that is not
// an object gives the defaults).
template <class Owner, class Fields>
Owner read(const Fields& fields, const Json& doc) {
    Owner o;
    forEach(fields, [&](const auto& f) { f.load(doc, o); });
    return o;
}

// A record stored as one object of its own fields under `stored`; its synced fields travel
// flat in the map under their own keys.
template <class Owner, class R, class Fields>
struct Nested {
    std::string_view stored;
    R Owner::*member;
    Fields fields;

    void store(Json& doc, const Owner& o) const { doc[std::string(stored)] = write(fields, o.*member); }
    void load(const Json& doc, Owner& o) const { o.*member = read<R>(fields, JsonRead::field(doc, stored)); }
    void sync(Json& map, const Owner& o) const {
        forEach(fields, [&](const auto& f) { f.sync(map, o.*member); });
    }
    void take(const Json& map, Owner& o) const {
        forEach(fields, [&](const auto& f) { f.take(map, o.*member); });
    }
};
template <class Owner, class R, class Fields>
Nested(std::string_view, R Owner::*, Fields) -> Nested<Owner, R, Fields>;

// ---- The lists.

inline constexpr std::tuple profile{
    Field{"tenantId", "", &BusinessProfile::tenantId, Text{}},  // the shop's id: never synced
    Field{"businessName", "businessName", &BusinessProfile::businessName, Text{}},
    Field{"ownerName", "ownerName", &BusinessProfile::ownerName, Text{}},
    Field{"mobile", "mobile", &BusinessProfile::mobile, Text{}},
    Field{"email", "email", &BusinessProfile::email, Text{}},
    Field{"addressLine1", "addressLine1", &BusinessProfile::addressLine1, Text{}},
    Field{"place", "place", &BusinessProfile::place, Text{}},
    Field{"district", "district", &BusinessProfile::district, Text{}},
    Field{"state", "state", &BusinessProfile::state, Text{}},
    Field{"pincode", "pincode", &BusinessProfile::pincode, Text{}},
    Field{"gstin", "gstin", &BusinessProfile::gstin, Text{}},
};

inline constexpr std::tuple app{
    Nested{"profile", &AppSettings::profile, profile},
    Field{"gstEnabled", "gstEnabled", &AppSettings::gstEnabled, Flag{}},
    Field{"pricesIncludeTax", "pricesIncludeTax", &AppSettings::pricesIncludeTax, Flag{}},
    Field{"defaultGstRate", "defaultGstRate", &AppSettings::defaultGstRate, Real{&GstRates::clamp}},
    Field{"invoicePrefix", "invoicePrefix", &AppSettings::invoicePrefix, Text{}},
    Field{"upiEnabled", "upiEnabled", &AppSettings::upiEnabled, Flag{}},
    Field{"upiId", "upiId", &AppSettings::upiId, Text{}},
    Field{"upiPayeeName", "upiPayeeName", &AppSettings::upiPayeeName, Text{}},
    Field{"printUpiQr", "printUpiQr", &AppSettings::printUpiQr, Flag{}},
    Field{"khataEnabled", "khataEnabled", &AppSettings::khataEnabled, Flag{}},
    Field{"quickSaleEnabled", "", &AppSettings::quickSaleEnabled, Flag{}},
    Field{"roundOffTotals", "roundOffTotals", &AppSettings::roundOffTotals, Flag{}},
    Field{"askCustomerOnSale", "", &AppSettings::askCustomerOnSale, Flag{}},
    Field{"confirmBeforeSave", "", &AppSettings::confirmBeforeSave, Flag{}},
    Field{"receiptHeaderNote", "receiptHeaderNote", &AppSettings::receiptHeaderNote, Text{}},
    Field{"receiptFooter", "receiptFooter", &AppSettings::receiptFooter, Text{}},
    Field{"showItemUnits", "showItemUnits", &AppSettings::showItemUnits, Flag{}},
    Field{"showKhataOnBill", "showKhataOnBill", &AppSettings::showKhataOnBill, Flag{}},
    Field{"whatsappReceiptTemplate", "whatsappReceiptTemplate", &AppSettings::whatsappReceiptTemplate, Text{}},
    Field{"backupSchedule", "", &AppSettings::backupSchedule, Named<BackupSchedule>{BackupSchedule::manual}},
    Field{"backupWifiOnly", "", &AppSettings::backupWifiOnly, Flag{}},
    Field{"ownerPin", "ownerPin", &AppSettings::ownerPin, Text{}},
    Field{"staff", "staff", &AppSettings::staff, Staff{}},
    Field{"billLanguage", "billLanguage", &AppSettings::billLanguage, Named<BillLanguage>{BillLanguage::english}},
    Field{"businessNameMl", "businessNameMl", &AppSettings::businessNameMl, Text{}},
    Field{"scale", "scale", &AppSettings::scale, Scale{}},
    Field{"expiryAlertDays", "expiryDays", &AppSettings::expiryAlertDays, Whole{&clampExpiryDays}},
    Field{"tableCount", "tables", &AppSettings::tableCount, Whole{&clampTableCount}},
    Field{"kotPrint", "kot", &AppSettings::kotPrint, Flag{}},
    Field{"tablesOnNewSale", "tablesOnSale", &AppSettings::tablesOnNewSale, Flag{}},
    Field{"tally", "tally", &AppSettings::tally, Record<TallyLedgers>{}},
    Field{"staffPhones", "staffPhones", &AppSettings::staffPhones, Codes{}},
    Field{"wa", "wa", &AppSettings::wa, Record<WaSettings>{.overlay = true}},
    Field{"loyalty", "loyalty", &AppSettings::loyalty, Record<LoyaltySettings>{}},
    Field{"onlinePage", "onlinePage", &AppSettings::onlinePage, Record<OnlinePageSettings>{}},
    Field{"menuPage", "menuPage", &AppSettings::menuPage, Record<MenuPageSettings>{}},
    Field{"billDesign", "billDesign", &AppSettings::billDesign, Record<BillDesign>{}},
};

}  // namespace SettingFields
