#include "net/settings_service.h"

#include "build_info.h"

#include "net/storage_service.h"
#include "utils/input_limits.h"
#include "utils/json_read.h"

using Json = nlohmann::ordered_json;

SupportContacts SupportContacts::builtIn() {
    // Settings of the build.
    return {QString::fromUtf8(BuildInfo::supportWhatsapp), QString::fromUtf8(BuildInfo::supportPhone),
            QString::fromUtf8(BuildInfo::supportEmail), QString::fromUtf8(BuildInfo::supportHours)};
}

Json SupportContacts::toJson() const {
    using JsonRead::str;
    return Json{{"whatsapp", str(whatsapp)}, {"phone", str(phone)}, {"email", str(email)}, {"hours", str(hours)}};
}

namespace {

const Json& emptySettingsObject() {
    static const Json empty = Json::object();
    return empty;
}

}  // namespace

std::optional<Json> SettingsService::readDocument(const QString& key, bool keepUnreadable) {
    const QString aside = key + QLatin1String(unreadableSuffix);
    const std::optional<QString> stored = m_storage.getString(key);
    if (!stored) {
        // A value of another type (an object written in place of its text, a number)
        // is unreadable too: keep its JSON text aside before a save overwrites it.
        if (keepUnreadable)
            if (const auto other = m_storage.getEncoded(key)) m_storage.saveString(aside, *other);
        return std::nullopt;
    }
    if (stored->isEmpty()) return std::nullopt;
    Json doc = JsonRead::decode(*stored);
    if (doc.is_object()) return doc;
    // Keep the text aside before a later save overwrites it.
    if (keepUnreadable) m_storage.saveString(aside, *stored);
    return std::nullopt;
}

AppSettings SettingsService::loadSettings() {
    const auto doc = readDocument(QString::fromLatin1(settingsKey), true);
    return AppSettings::fromJson(doc ? *doc : emptySettingsObject());
}

void SettingsService::saveSettings(const AppSettings& settings) {
    m_storage.saveString(QString::fromLatin1(settingsKey), JsonRead::encode(settings.toJson()));
}

PrinterSettings SettingsService::loadPrinter() {
    const auto doc = readDocument(QString::fromLatin1(printerKey), true);
    return PrinterSettings::fromJson(doc ? *doc : emptySettingsObject());
}

void SettingsService::savePrinter(const PrinterSettings& settings) {
    m_storage.saveString(QString::fromLatin1(printerKey), JsonRead::encode(settings.toJson()));
}

void SettingsService::saveSupportContacts(const Json& contacts) {
    // Only an object of sane depth is worth keeping; writing a deeper one out would
    // recurse once per level.
    if (!contacts.is_object() || JsonRead::deeperThan(contacts, InputLimits::maxJsonDepth)) return;
    m_storage.saveString(QString::fromLatin1(supportKey), JsonRead::encode(contacts));
}

SupportContacts SettingsService::supportContacts() {
    SupportContacts c = SupportContacts::builtIn();
    const auto doc = readDocument(QString::fromLatin1(supportKey), false);
    if (!doc) return c;
    auto take = [&doc](const char* key, QString& into) {
        const Json& v = JsonRead::field(*doc, key);
        if (v.is_null()) return;
        if (const QString t = JsonRead::text(v); !t.trimmed().isEmpty()) into = t;
    };
    take("whatsapp", c.whatsapp);
    take("phone", c.phone);
    take("email", c.email);
    take("hours", c.hours);
    return c;
}
