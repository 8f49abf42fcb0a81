#pragma once

#include "data/models/app_settings.h"
#include "data/models/printer_settings.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

class StorageService;

// The support contacts shown by the help screens: the built-in ones, each replaced by a
// non-blank value the maker's service sent.
struct SupportContacts {
    QString whatsapp;  // international digits without "+"
    QString phone;     // with "+" and the country code
    QString email;
    QString hours;  // one line of text

    static SupportContacts builtIn();
    // {"whatsapp", "phone", "email", "hours"} in this order.
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const SupportContacts&, const SupportContacts&) = default;
};

// Reads and writes the settings documents in the key-value store. Bad stored data never
// fails a load: it gives the defaults, and a text that is not a JSON object (or is
// nested too deep), or a value stored as another JSON type, is first kept as text under
// "<key>_unreadable" so that nothing stored is lost. A failure of the store itself
// (StorageError) reaches the caller.
class SettingsService {
public:
    static constexpr const char* settingsKey = "app_settings";
    static constexpr const char* printerKey = "printer_settings";
    static constexpr const char* supportKey = "support_contacts";
    static constexpr const char* unreadableSuffix = "_unreadable";

    explicit SettingsService(StorageService& storage) : m_storage(storage) {}

    AppSettings loadSettings();
    void saveSettings(const AppSettings& settings);
    PrinterSettings loadPrinter();
    void savePrinter(const PrinterSettings& settings);

    // Stores the contacts object sent by the maker's service as it is; anything but an
    // object, or one nested deeper than InputLimits::maxJsonDepth, is not stored.
    void saveSupportContacts(const nlohmann::ordered_json& contacts);
    // The built-in contacts, each replaced by the stored value when that value is not
    // null and not blank; other stored keys are ignored. Never fails on stored data.
    SupportContacts supportContacts();

private:
    // The stored JSON object under key; none when missing, empty or unreadable. An
    // unreadable value is copied to "<key>_unreadable" when keepUnreadable is set.
    std::optional<nlohmann::ordered_json> readDocument(const QString& key, bool keepUnreadable);

    StorageService& m_storage;
};
