#include "data/models/app_settings.h"

#include "constants/gst_rates.h"

#include <QRandomGenerator>
#include <algorithm>

using Json = nlohmann::ordered_json;
using namespace JsonRead;

// ---- StaffMember

Json StaffMember::toJson() const { return Json{{"id", str(id)}, {"name", str(name)}, {"pin", str(pin)}}; }

std::optional<StaffMember> StaffMember::fromJson(const Json& v) {
    if (!v.is_object()) return std::nullopt;
    StaffMember m;
    m.id = text(field(v, "id"));
    m.name = text(field(v, "name")).trimmed();
    if (m.id.isEmpty() || m.name.isEmpty()) return std::nullopt;
    m.pin = text(field(v, "pin"));
    return m;
}

QList<StaffMember> StaffMember::listFrom(const Json& v) {
    QList<StaffMember> out;
    const auto read = [&out](const Json& list) {
        if (!list.is_array()) return;
        for (const Json& e : list)
            if (auto m = fromJson(e)) out.append(*m);
    };
    if (v.is_string())
        read(decode(text(v)));
    else
        read(v);
    return out;
}

QString StaffMember::encodeList(const QList<StaffMember>& members) {
    Json list = Json::array();
    for (const StaffMember& m : members) list.push_back(m.toJson());
    return encode(list);
}

QString StaffMember::newId(const QList<StaffMember>& existing) {
    const auto taken = [&existing](const QString& id) {
        return std::any_of(existing.begin(), existing.end(), [&id](const StaffMember& m) { return m.id == id; });
    };
    QString id;
    do {
        id.clear();
        for (int i = 0; i < 8; ++i) id += QString::number(QRandomGenerator::system()->bounded(16), 16);
    } while (taken(id));
    return id;
}

// ---- BusinessProfile

BusinessProfile BusinessProfile::fromJson(const Json& v) {
    BusinessProfile p;
    if (!v.is_object()) return p;
    p.tenantId = text(field(v, "tenantId"));
    p.businessName = text(field(v, "businessName"));
    p.ownerName = text(field(v, "ownerName"));
    p.mobile = text(field(v, "mobile"));
    p.email = text(field(v, "email"));
    p.addressLine1 = text(field(v, "addressLine1"));
    p.place = text(field(v, "place"));
    p.district = text(field(v, "district"));
    p.state = text(field(v, "state"), p.state);
    p.pincode = text(field(v, "pincode"));
    p.gstin = text(field(v, "gstin"));
    return p;
}

Json BusinessProfile::toJson() const {
    return Json{{"tenantId", str(tenantId)},         {"businessName", str(businessName)},
                {"ownerName", str(ownerName)},       {"mobile", str(mobile)},
                {"email", str(email)},               {"addressLine1", str(addressLine1)},
                {"place", str(place)},               {"district", str(district)},
                {"state", str(state)},               {"pincode", str(pincode)},
                {"gstin", str(gstin)}};
}

QString BusinessProfile::addressLine() const {
    QStringList parts;
    for (const QString& s : {addressLine1, place, district, pincode})
        if (const QString t = s.trimmed(); !t.isEmpty()) parts << t;
    return parts.join(QStringLiteral(", "));
}

// ---- AppSettings

int clampExpiryDays(int days) { return std::clamp(days, 1, 90); }
int clampTableCount(int tables) { return std::clamp(tables, 1, 60); }

std::set<QString> settingsCodes(const Json& v) {
    std::set<QString> out;
    if (!v.is_array()) return out;
    for (const Json& e : v)
        if (const QString s = text(e); !s.isEmpty()) out.insert(s);
    return out;
}

AppSettings AppSettings::fromJson(const Json& v) {
    AppSettings s;
    const AppSettings& d = s;  // the defaults, before any key is read
    auto f = [&v](std::string_view key) -> const Json& { return field(v, key); };

    s.profile = BusinessProfile::fromJson(f("profile"));
    s.gstEnabled = isTrue(f("gstEnabled"));
    s.pricesIncludeTax = notFalse(f("pricesIncludeTax"));
    s.defaultGstRate = GstRates::clamp(real(f("defaultGstRate"), d.defaultGstRate));
    s.invoicePrefix = text(f("invoicePrefix"), d.invoicePrefix);
    s.upiEnabled = isTrue(f("upiEnabled"));
    s.upiId = text(f("upiId"));
    s.upiPayeeName = text(f("upiPayeeName"));
    s.printUpiQr = notFalse(f("printUpiQr"));
    s.khataEnabled = notFalse(f("khataEnabled"));
    s.quickSaleEnabled = notFalse(f("quickSaleEnabled"));
    s.roundOffTotals = notFalse(f("roundOffTotals"));
    s.askCustomerOnSale = isTrue(f("askCustomerOnSale"));
    s.confirmBeforeSave = notFalse(f("confirmBeforeSave"));
    s.receiptHeaderNote = text(f("receiptHeaderNote"));
    s.receiptFooter = text(f("receiptFooter"), d.receiptFooter);
    s.showItemUnits = notFalse(f("showItemUnits"));
    s.showKhataOnBill = notFalse(f("showKhataOnBill"));
    s.whatsappReceiptTemplate = text(f("whatsappReceiptTemplate"));
    s.backupSchedule = fromName(textOnly(f("backupSchedule")), BackupSchedule::manual);
    s.backupWifiOnly = notFalse(f("backupWifiOnly"));
    s.ownerPin = text(f("ownerPin"));
    s.staff = StaffMember::listFrom(f("staff"));
    s.billLanguage = fromName(textOnly(f("billLanguage")), BillLanguage::english);
    s.businessNameMl = text(f("businessNameMl"));
    s.scale = ScaleFormat::fromStored(f("scale"));
    s.expiryAlertDays = clampExpiryDays(whole(f("expiryAlertDays"), d.expiryAlertDays));
    s.tableCount = clampTableCount(whole(f("tableCount"), d.tableCount));
    s.kotPrint = notFalse(f("kotPrint"));
    s.tablesOnNewSale = notFalse(f("tablesOnNewSale"));
    s.tally = TallyLedgers::fromJson(f("tally"));
    s.billDesign = BillDesign::fromJson(f("billDesign"));
    s.staffPhones = settingsCodes(f("staffPhones"));
    try {
        s.wa = WaSettings::fromJson(f("wa"));
    } catch (const JsonTypeError&) {
        // The WhatsApp defaults stand; every other key keeps its stored value.
    }
    s.loyalty = LoyaltySettings::fromJson(f("loyalty"));
    // A page or menu record that does not read gives that record's defaults.
    try {
        s.onlinePage = OnlinePageSettings::fromJson(f("onlinePage"));
    } catch (const JsonTypeError&) {
    }
    try {
        s.menuPage = MenuPageSettings::fromJson(f("menuPage"));
    } catch (const JsonTypeError&) {
    }
    return s;
}

Json AppSettings::toJson() const {
    Json staffList = Json::array();
    for (const StaffMember& m : staff) staffList.push_back(m.toJson());
    Json phones = Json::array();
    for (const QString& p : staffPhones) phones.push_back(str(p));  // std::set: ascending code units

    return Json{{"profile", profile.toJson()},
                {"gstEnabled", gstEnabled},
                {"pricesIncludeTax", pricesIncludeTax},
                {"defaultGstRate", double(defaultGstRate)},
                {"invoicePrefix", str(invoicePrefix)},
                {"upiEnabled", upiEnabled},
                {"upiId", str(upiId)},
                {"upiPayeeName", str(upiPayeeName)},
                {"printUpiQr", printUpiQr},
                {"khataEnabled", khataEnabled},
                {"quickSaleEnabled", quickSaleEnabled},
                {"roundOffTotals", roundOffTotals},
                {"askCustomerOnSale", askCustomerOnSale},
                {"confirmBeforeSave", confirmBeforeSave},
                {"receiptHeaderNote", str(receiptHeaderNote)},
                {"receiptFooter", str(receiptFooter)},
                {"showItemUnits", showItemUnits},
                {"showKhataOnBill", showKhataOnBill},
                {"whatsappReceiptTemplate", str(whatsappReceiptTemplate)},
                {"backupSchedule", str(toName(backupSchedule))},
                {"backupWifiOnly", backupWifiOnly},
                {"ownerPin", str(ownerPin)},
                {"staff", staffList},
                {"billLanguage", str(toName(billLanguage))},
                {"businessNameMl", str(businessNameMl)},
                {"scale", scale.storedJson()},
                {"expiryAlertDays", expiryAlertDays},
                {"tableCount", tableCount},
                {"kotPrint", kotPrint},
                {"tablesOnNewSale", tablesOnNewSale},
                {"tally", tally.toJson()},
                {"staffPhones", phones},
                {"wa", wa.toJson()},
                {"loyalty", loyalty.toJson()},
                {"onlinePage", onlinePage.toJson()},
                {"menuPage", menuPage.toJson()},
                {"billDesign", billDesign.toJson()}};
}

bool AppSettings::upiReady() const { return upiEnabled && upiId.trimmed().contains(QLatin1Char('@')); }
