/*
 * Puts values received in the shop map into the local settings and converts staff lists and code
 * sets for storage. Each take checks the kind of its value before it assigns, so one bad entry
 * does not disturb the other settings.
 */
#include "data/models/setting_fields.h"

namespace SettingFields {

using namespace JsonRead;

void Flag::take(const Json& v, bool& into) {
    if (v.is_boolean()) into = v.get<bool>();
}

void Text::take(const Json& v, QString& into) {
    if (std::optional<QString> t = textOnly(v)) into = *t;
}

void Real::take(const Json& v, double& into) const {
    if (v.is_number()) into = clamp(v.get<double>());
}

void Whole::take(const Json& v, int& into) const {
    // The current value goes in as the fallback of whole, and clamp holds whatever comes back.
    if (v.is_number()) into = clamp(whole(v, into));
}

Json Staff::store(const QList<StaffMember>& staff) {
    Json list = Json::array();
    for (const StaffMember& m : staff) list.push_back(m.toJson());
    return list;
}

void Staff::take(const Json& v, QList<StaffMember>& into) {
    if (v.is_string()) into = StaffMember::listFrom(v);
}

Json Codes::store(const std::set<QString>& codes) {
    Json list = Json::array();
    for (const QString& c : codes) list.push_back(str(c));  // std::set: ascending code units
    return list;
}

// The default is ignored: anything but an array gives an empty set.
std::set<QString> Codes::load(const Json& v, const std::set<QString>&) {
    std::set<QString> out;
    if (!v.is_array()) return out;
    for (const Json& e : v)
        if (const QString s = text(e); !s.isEmpty()) out.insert(s);
    return out;
}

Json Codes::sync(const std::set<QString>& codes) {
    QStringList parts;
    for (const QString& c : codes) parts << c;
    return str(parts.join(QLatin1Char(',')));
}

void Codes::take(const Json& v, std::set<QString>& into) {
    const std::optional<QString> t = textOnly(v);
    if (!t) return;
    // Cleared only once a text has arrived. The received set replaces the local one: "a, ,b"
    // leaves a and b, and an empty text leaves no codes.
    into.clear();
    for (const QString& part : t->split(QLatin1Char(',')))
        if (const QString code = part.trimmed(); !code.isEmpty()) into.insert(code);
}

void Scale::take(const Json& v, ScaleFormat& into) {
    const std::optional<QString> t = textOnly(v);
    if (!t) return;
    try {
        // A JsonTypeError from fromJson comes before the assignment, so the local format survives
        // it.
        if (const ScaleFormat received = ScaleFormat::fromJson(decode(*t)); received != into) into = received;
    } catch (const JsonTypeError&) {
    }
}

}  // namespace SettingFields
