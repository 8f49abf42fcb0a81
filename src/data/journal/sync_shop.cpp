#include "data/journal/sync_shop.h"

#include "constants/gst_rates.h"
#include "data/db/app_database.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_meta_keys.h"
#include "utils/json_read.h"

#include <QStringList>

using Json = nlohmann::ordered_json;
using namespace JsonRead;

Json SyncShop::of(const AppSettings& s) {
    const BusinessProfile& p = s.profile;
    QStringList phones;
    for (const QString& phone : s.staffPhones) phones << phone;  // std::set: sorted

    return Json{{"businessName", str(p.businessName)},
                {"ownerName", str(p.ownerName)},
                {"mobile", str(p.mobile)},
                {"email", str(p.email)},
                {"addressLine1", str(p.addressLine1)},
                {"place", str(p.place)},
                {"district", str(p.district)},
                {"state", str(p.state)},
                {"pincode", str(p.pincode)},
                {"gstin", str(p.gstin)},
                {"gstEnabled", s.gstEnabled},
                {"pricesIncludeTax", s.pricesIncludeTax},
                {"defaultGstRate", double(s.defaultGstRate)},
                {"invoicePrefix", str(s.invoicePrefix)},
                {"upiEnabled", s.upiEnabled},
                {"upiId", str(s.upiId)},
                {"upiPayeeName", str(s.upiPayeeName)},
                {"printUpiQr", s.printUpiQr},
                {"khataEnabled", s.khataEnabled},
                {"roundOffTotals", s.roundOffTotals},
                {"receiptHeaderNote", str(s.receiptHeaderNote)},
                {"receiptFooter", str(s.receiptFooter)},
                {"showItemUnits", s.showItemUnits},
                {"showKhataOnBill", s.showKhataOnBill},
                {"whatsappReceiptTemplate", str(s.whatsappReceiptTemplate)},
                {"ownerPin", str(s.ownerPin)},
                {"staff", str(StaffMember::encodeList(s.staff))},
                {"billLanguage", str(toName(s.billLanguage))},
                {"businessNameMl", str(s.businessNameMl)},
                {"scale", str(encode(s.scale.toJson()))},
                {"expiryDays", s.expiryAlertDays},
                {"tables", s.tableCount},
                {"kot", s.kotPrint},
                {"tablesOnSale", s.tablesOnNewSale},
                {"tally", str(encode(s.tally.toJson()))},
                {"staffPhones", str(phones.join(QLatin1Char(',')))},
                {"wa", str(encode(s.wa.toJson()))},
                {"loyalty", str(encode(s.loyalty.toJson()))},
                {"onlinePage", str(encode(s.onlinePage.toJson()))},
                {"menuPage", str(encode(s.menuPage.toJson()))},
                {"billDesign", str(encode(s.billDesign.toJson()))}};
}

bool SyncShop::same(const Json& a, const Json& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.items()) {
        const auto it = b.find(key);
        if (it == b.end() || *it != value) return false;
    }
    return true;
}

void SyncShop::record(Executor& ex, const Json& map) {
    ex.transaction([&map](Executor& tx) {
        const std::optional<SyncStamp> stamp = SyncJournal::stamp(tx);
        if (!stamp) return;
        AppDatabase::setMeta(tx, SyncMeta::shopVer,
                         encode(Json{{"c", stamp->clock}, {"d", str(stamp->device)}}));
        SyncJournal::record(tx, *stamp, QString::fromLatin1(opType), map);
    });
}

void SyncShop::recordIfChanged(Executor& ex, const AppSettings& before, const AppSettings& after) {
    const Json next = of(after);
    if (same(of(before), next) || !SyncJournal::enabled(ex)) return;
    record(ex, next);
}

bool SyncShop::changes(const AppSettings& before, const AppSettings& after) { return !same(of(before), of(after)); }

std::set<QString> SyncShop::list(const QString& text) {
    std::set<QString> out;
    for (const QString& part : text.split(QLatin1Char(',')))
        if (const QString t = part.trimmed(); !t.isEmpty()) out.insert(t);
    return out;
}

AppSettings SyncShop::apply(const AppSettings& settings, const Json& map) {
    AppSettings s = settings;
    auto v = [&map](const char* key) -> const Json& { return field(map, key); };
    auto text = [&](const char* key, QString& into) {
        if (auto t = textOnly(v(key))) into = *t;
    };
    auto flag = [&](const char* key, bool& into) {
        if (v(key).is_boolean()) into = v(key).get<bool>();
    };
    auto number = [&](const char* key, auto& into, auto clampFn) {
        if (v(key).is_number()) into = clampFn(v(key));
    };
    // A record carried as JSON text: its reader turns anything but an object into its
    // defaults, a text that does not decode included; one whose values do not read keeps
    // the local record.
    auto embedded = [&](const char* key, auto& into) {
        if (auto t = textOnly(v(key))) {
            try {
                into = std::decay_t<decltype(into)>::fromJson(decode(*t));
            } catch (const JsonTypeError&) {
            }
        }
    };

    BusinessProfile& p = s.profile;  // tenantId is never synced
    text("businessName", p.businessName);
    text("ownerName", p.ownerName);
    text("mobile", p.mobile);
    text("email", p.email);
    text("addressLine1", p.addressLine1);
    text("place", p.place);
    text("district", p.district);
    text("state", p.state);
    text("pincode", p.pincode);
    text("gstin", p.gstin);

    flag("gstEnabled", s.gstEnabled);
    flag("pricesIncludeTax", s.pricesIncludeTax);
    number("defaultGstRate", s.defaultGstRate, [](const Json& j) { return GstRates::clamp(j.get<double>()); });
    text("invoicePrefix", s.invoicePrefix);
    flag("upiEnabled", s.upiEnabled);
    text("upiId", s.upiId);
    text("upiPayeeName", s.upiPayeeName);
    flag("printUpiQr", s.printUpiQr);
    flag("khataEnabled", s.khataEnabled);
    flag("roundOffTotals", s.roundOffTotals);
    text("receiptHeaderNote", s.receiptHeaderNote);
    text("receiptFooter", s.receiptFooter);
    flag("showItemUnits", s.showItemUnits);
    flag("showKhataOnBill", s.showKhataOnBill);
    text("whatsappReceiptTemplate", s.whatsappReceiptTemplate);
    text("ownerPin", s.ownerPin);
    if (v("staff").is_string()) s.staff = StaffMember::listFrom(v("staff"));
    if (v("billLanguage").is_string())
        s.billLanguage = fromName(JsonRead::textOnly(v("billLanguage")), BillLanguage::english);
    text("businessNameMl", s.businessNameMl);
    // A format that fails to read keeps the local one; an equal one keeps the local
    // record, so the stored document is not rewritten for nothing.
    if (auto t = textOnly(v("scale"))) {
        try {
            if (const ScaleFormat received = ScaleFormat::fromJson(decode(*t)); received != s.scale)
                s.scale = received;
        } catch (const JsonTypeError&) {
        }
    }
    number("expiryDays", s.expiryAlertDays, [](const Json& j) { return clampExpiryDays(whole(j, 7)); });
    number("tables", s.tableCount, [](const Json& j) { return clampTableCount(whole(j, 8)); });
    flag("kot", s.kotPrint);
    flag("tablesOnSale", s.tablesOnNewSale);
    embedded("tally", s.tally);
    if (auto t = textOnly(v("staffPhones"))) s.staffPhones = list(*t);
    // WhatsApp: the received entries go over the local ones; a text that does not decode,
    // or whose entries do not read, keeps the local settings.
    if (auto t = textOnly(v("wa"))) {
        const Json received = decode(*t);
        if (received.is_object()) {
            Json merged = s.wa.toJson();
            for (const auto& [key, value] : received.items()) merged[key] = value;
            try {
                s.wa = WaSettings::fromJson(merged);
            } catch (const JsonTypeError&) {
            }
        }
    }
    embedded("loyalty", s.loyalty);
    embedded("onlinePage", s.onlinePage);
    embedded("menuPage", s.menuPage);
    embedded("billDesign", s.billDesign);
    return s;
}
