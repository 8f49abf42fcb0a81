/*
 * Reads and writes the settings document and the values nested in it. The profile and the whole
 * configuration go through the field tables, while staff members are converted by hand because
 * unusable entries must be dropped one by one. The small helpers derive values from stored fields
 * or keep numbers in range.
 */
#include "data/models/app_settings.h"

#include "data/models/setting_fields.h"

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
    // The name is already trimmed here, so one of blanks alone rejects the member; a missing PIN
    // does not.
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
    // Text is decoded once only: if it decodes to another string, read finds no array and the list
    // stays empty.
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
        // Emptied on each attempt, or a redraw after a clash would append to the old digits and
        // give 16.
        id.clear();
        // bounded(16) gives 0 to 15, which base 16 writes as exactly one digit, so the length is
        // always 8.
        for (int i = 0; i < 8; ++i) id += QString::number(QRandomGenerator::system()->bounded(16), 16);
    } while (taken(id));
    return id;
}

// ---- BusinessProfile

BusinessProfile BusinessProfile::fromJson(const Json& v) { return SettingFields::read<BusinessProfile>(SettingFields::profile, v); }

Json BusinessProfile::toJson() const { return SettingFields::write(SettingFields::profile, *this); }

QString BusinessProfile::addressLine() const {
    QStringList parts;
    // With "12 Main Road", "", " Thrissur " and "680001" the result is "12 Main Road, Thrissur,
    // 680001"; the empty place leaves no stray comma.
    for (const QString& s : {addressLine1, place, district, pincode})
        if (const QString t = s.trimmed(); !t.isEmpty()) parts << t;
    return parts.join(QStringLiteral(", "));
}

// ---- AppSettings

int clampExpiryDays(int days) { return std::clamp(days, 1, 90); }
int clampTableCount(int tables) { return std::clamp(tables, 1, 60); }

AppSettings AppSettings::fromJson(const Json& v) { return SettingFields::read<AppSettings>(SettingFields::app, v); }

Json AppSettings::toJson() const { return SettingFields::write(SettingFields::app, *this); }

bool AppSettings::upiReady() const { return upiEnabled && upiId.trimmed().contains(QLatin1Char('@')); }
