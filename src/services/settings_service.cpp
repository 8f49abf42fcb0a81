/*
 * Keeps the settings, the printer and the support contacts as JSON text in storage, one key each.
 * The loaders share readDocument and cache nothing, so each load reads storage again. Without a
 * usable document, settings and printer are built from an empty object, and the contacts stay at
 * the build's values.
 */
#include "services/settings_service.h"

#include "build_info.h"

#include "data/models/json_read.h"
#include "services/storage_service.h"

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

// Missing, empty and non-object text all give nullopt, so a caller cannot tell them apart; "[1]"
// is valid JSON but still counts as unreadable here.
std::optional<Json> SettingsService::readDocument(const QString& key, bool keepUnreadable) {
    const std::optional<QString> stored = m_storage.getString(key);
    if (!stored || stored->isEmpty()) return std::nullopt;
    Json doc = JsonRead::decode(*stored);
    if (doc.is_object()) return doc;
    // Keep the text aside before a later save overwrites it.
    if (keepUnreadable) m_storage.saveString(key + QLatin1String(unreadableSuffix), *stored);
    return std::nullopt;
}

AppSettings SettingsService::loadSettings() {
    const auto doc = readDocument(QString::fromLatin1(settingsKey), true);
    return AppSettings::fromJson(doc ? *doc : Json::object());
}

void SettingsService::saveSettings(const AppSettings& settings) {
    m_storage.saveString(QString::fromLatin1(settingsKey), JsonRead::encode(settings.toJson()));
}

PrinterSettings SettingsService::loadPrinter() {
    const auto doc = readDocument(QString::fromLatin1(printerKey), true);
    return PrinterSettings::fromJson(doc ? *doc : Json::object());
}

void SettingsService::savePrinter(const PrinterSettings& settings) {
    m_storage.saveString(QString::fromLatin1(printerKey), JsonRead::encode(settings.toJson()));
}

void SettingsService::saveSupportContacts(const Json& contacts) {
    m_storage.saveString(QString::fromLatin1(supportKey), JsonRead::encode(contacts));
}

// Lays the stored fields over the built-in contacts one by one, so a document with only a filled
// "phone" changes the phone and leaves the other three.
SupportContacts SettingsService::supportContacts() {
    SupportContacts c = SupportContacts::builtIn();
    const auto doc = readDocument(QString::fromLatin1(supportKey), false);
    if (!doc) return c;
    auto take = [&doc](const char* key, QString& into) {
        const Json& v = JsonRead::field(*doc, key);
        if (v.is_null()) return;
        // Blank text such as "  " keeps the built-in value; other text is taken untrimmed, as the
        // trim serves only this test.
        if (const QString t = JsonRead::text(v); !t.trimmed().isEmpty()) into = t;
    };
    take("whatsapp", c.whatsapp);
    take("phone", c.phone);
    take("email", c.email);
    take("hours", c.hours);
    return c;
}
