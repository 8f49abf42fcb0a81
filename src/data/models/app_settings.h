#pragma once

#include "data/models/settings/bill_design.h"
#include "data/models/settings/loyalty_settings.h"
#include "data/models/settings/menu_page_settings.h"
#include "data/models/settings/online_page_settings.h"
#include "data/models/settings/scale_format.h"
#include "data/models/settings/tally_ledgers.h"
#include "data/models/settings/wa_settings.h"
#include "utils/enum_names.h"
#include "utils/json_read.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

// Language of printed bills; stored by name, unknown names read as english.
enum class BillLanguage { english, malayalam, both };
constexpr EnumNames<3> enumNames(BillLanguage) { return {{"english", "malayalam", "both"}}; }

// Automatic backups; stored by name, unknown names read as manual.
enum class BackupSchedule { manual, daily, weekly };
constexpr EnumNames<3> enumNames(BackupSchedule) { return {{"manual", "daily", "weekly"}}; }

// One staff login: an id of 8 hex digits, the trimmed name and the PIN's hash text
// ("" for none). The PIN digits are never stored.
struct StaffMember {
    QString id;
    QString name;
    QString pin;

    nlohmann::ordered_json toJson() const;
    // None for a value that is not an object or lacks an id or a (trimmed) name.
    static std::optional<StaffMember> fromJson(const nlohmann::ordered_json& v);
    // A JSON text (decoded first) or a decoded value; anything that is not an array
    // gives an empty list; unusable elements are skipped. Never fails.
    static QList<StaffMember> listFrom(const nlohmann::ordered_json& v);
    // The array of the members' objects as one JSON text.
    static QString encodeList(const QList<StaffMember>& members);
    // 8 lower-case hex digits from the secure generator; drawn again while it is the id
    // of one of `existing`.
    static QString newId(const QList<StaffMember>& existing = {});

    friend bool operator==(const StaffMember&, const StaffMember&) = default;
};

// The shop's identity. Every field is text; the reader takes any value as text and gives
// "" for a missing or null value ("Kerala" for the state).
struct BusinessProfile {
    QString tenantId;  // the shop's id at the maker's service; "" until set up
    QString businessName;
    QString ownerName;
    QString mobile;
    QString email;
    QString addressLine1;
    QString place;
    QString district;
    QString state = QStringLiteral("Kerala");
    QString pincode;
    QString gstin;

    // Any value: a non-object gives the default profile.
    static BusinessProfile fromJson(const nlohmann::ordered_json& v);
    nlohmann::ordered_json toJson() const;
    // First line, place, district and pincode, trimmed, the empty ones left out,
    // joined with ", ".
    QString addressLine() const;

    friend bool operator==(const BusinessProfile&, const BusinessProfile&) = default;
};

// The whole configuration of the shop, stored as one JSON document. Change it by copying
// and assigning fields; numbers out of range are clamped when the document is read. Each
// setting's keys and kind are listed once in data/models/setting_fields.h, which both this
// document and the synced shop map follow: a new member goes there too.
struct AppSettings {
    BusinessProfile profile;
    bool gstEnabled = false;
    bool pricesIncludeTax = true;
    double defaultGstRate = 5.0;
    QString invoicePrefix = QStringLiteral("INV-");
    bool upiEnabled = false;
    QString upiId;
    QString upiPayeeName;
    bool printUpiQr = true;
    bool khataEnabled = true;
    bool quickSaleEnabled = true;
    bool roundOffTotals = true;
    bool askCustomerOnSale = false;
    bool confirmBeforeSave = true;
    QString receiptHeaderNote;
    QString receiptFooter = QStringLiteral("Thank you, visit again!");
    bool showItemUnits = true;
    bool showKhataOnBill = true;
    QString whatsappReceiptTemplate;
    BackupSchedule backupSchedule = BackupSchedule::manual;
    bool backupWifiOnly = true;
    QString ownerPin;  // hash text of the owner PIN; "" when none is set
    QList<StaffMember> staff;
    BillLanguage billLanguage = BillLanguage::english;
    QString businessNameMl;
    ScaleFormat scale;
    int expiryAlertDays = 7;  // 1..90 when read
    int tableCount = 8;       // 1..60 when read
    bool kotPrint = true;
    bool tablesOnNewSale = true;
    TallyLedgers tally;
    BillDesign billDesign;
    std::set<QString> staffPhones;  // sync device ids of the shop's staff phones
    WaSettings wa;
    LoyaltySettings loyalty;
    OnlinePageSettings onlinePage;
    MenuPageSettings menuPage;

    // Reads tolerantly and never fails: a missing key, a null or a value of the wrong
    // kind gives that key's default alone; every other key keeps its stored value.
    static AppSettings fromJson(const nlohmann::ordered_json& v);
    nlohmann::ordered_json toJson() const;

    // UPI is on and the id (trimmed) holds an "@".
    bool upiReady() const;

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// The settings' clamp of expiry alert days and of the table count.
int clampExpiryDays(int days);
int clampTableCount(int tables);
