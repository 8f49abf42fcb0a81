#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

struct HelpLanguage {
    QString code;        // "en", "ml", ...
    QString nativeName;  // the language's name in itself
};

struct HelpTopic {
    QString code;
    QString name;
    QString nameMl;
};

// A how-to video with one address per language.
struct HelpVideo {
    QString title;
    QString titleMl;
    QString topic = QStringLiteral("start");
    QList<QPair<QString, QString>> versions;  // language code -> https address, in the reply's order

    // The code itself when the video has it; else "en" when it has English; else the
    // language of its first version.
    QString langFor(const QString& code) const;
    QString urlFor(const QString& code) const;
    // The Malayalam title for "ml" when there is one; else the title.
    QString titleFor(const QString& code) const;

    // Recognised by the address's host: youtube.com (and its subdomains) or youtu.be.
    static bool isYoutube(const QString& url);
    // The video id (6 or more of letters, digits, "_" and "-") of a /watch?v=, /shorts/
    // or /embed/ address on youtube.com, or of a youtu.be/<id> address; none otherwise.
    static std::optional<QString> youtubeId(const QString& url);
};

// The maker's how-to video library.
struct HelpLibrary {
    QList<HelpLanguage> languages;
    QList<HelpTopic> topics;
    QList<HelpVideo> videos;

    // Reads the service's result object. Non-object entries are skipped; a video needs a
    // title and at least one https version. None when "languages", "topics", "videos"
    // or a video's "versions" is present but not an array, or v is not an object.
    static std::optional<HelpLibrary> fromJson(const nlohmann::ordered_json& v);
    // The languages, in order, in which at least one video has a version.
    QList<HelpLanguage> spoken() const;
};
