/*
 * Turns the service's help JSON into the library and answers what is asked of a video: which
 * language, address and title to use, and which YouTube id an address holds. fromJson does the
 * filtering, so a parsed video has a title and at least one https version; a HelpVideo built by
 * hand may have neither. Parsing is strict about the arrays and lenient about the entries inside
 * them.
 */
#include "content/help_library.h"

#include "net/external_links.h"
#include "utils/json_read.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

// The array under key: empty when absent, none when present but not an array.
std::optional<Json> helpArray(const Json& obj, const char* key) {
    const Json& v = JsonRead::field(obj, key);
    if (v.is_null()) return Json::array();
    if (!v.is_array()) return std::nullopt;
    return v;
}

bool isYoutubeHost(const QString& host) {
    // The leading dot matters: m.youtube.com passes, notyoutube.com does not.
    return host == QLatin1String("youtube.com") || host.endsWith(QLatin1String(".youtube.com"));
}

std::optional<QString> youtubeIdPrefix(const QString& text) {
    // Anchored only at the start, so the id ends at the first other character: "abc123XYZ/more"
    // gives "abc123XYZ", while "abc12/more" has only five and gives none.
    static const QRegularExpression id(QStringLiteral("^[A-Za-z0-9_-]{6,}"));
    const auto m = id.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(0);
}

}  // namespace

QString HelpVideo::langFor(const QString& code) const {
    bool hasEnglish = false;
    // An exact match wins at once; English is only remembered, since a later version may still
    // match. Versions hi, en asked for ml give en; versions hi, ta give hi; no versions give an
    // empty string, and then urlFor is empty too.
    for (const auto& [lang, url] : versions) {
        if (lang == code) return code;
        hasEnglish = hasEnglish || lang == QLatin1String("en");
    }
    if (hasEnglish) return QStringLiteral("en");
    return versions.isEmpty() ? QString() : versions.first().first;
}

QString HelpVideo::urlFor(const QString& code) const {
    const QString lang = langFor(code);
    for (const auto& [l, url] : versions)
        if (l == lang) return url;
    return {};
}

QString HelpVideo::titleFor(const QString& code) const {
    return code == QLatin1String("ml") && !titleMl.isEmpty() ? titleMl : title;
}

bool HelpVideo::isYoutube(const QString& url) {
    const QString host = QUrl(url.trimmed()).host();
    return isYoutubeHost(host) || host == QLatin1String("youtu.be");
}

std::optional<QString> HelpVideo::youtubeId(const QString& url) {
    const QUrl u(url.trimmed());
    const QString host = u.host();
    const QString path = u.path();
    // mid(1) drops the slash that starts the path.
    if (host == QLatin1String("youtu.be")) return youtubeIdPrefix(path.mid(1));
    if (!isYoutubeHost(host)) return std::nullopt;
    if (path == QLatin1String("/watch")) return youtubeIdPrefix(QUrlQuery(u).queryItemValue(QStringLiteral("v")));
    for (const char* prefix : {"/shorts/", "/embed/"})
        if (path.startsWith(QLatin1String(prefix))) return youtubeIdPrefix(path.mid(int(qstrlen(prefix))));
    return std::nullopt;
}

std::optional<HelpLibrary> HelpLibrary::fromJson(const Json& v) {
    using JsonRead::field;
    using JsonRead::text;
    if (!v.is_object()) return std::nullopt;
    const auto languages = helpArray(v, "languages");
    const auto topics = helpArray(v, "topics");
    const auto videos = helpArray(v, "videos");
    if (!languages || !topics || !videos) return std::nullopt;

    HelpLibrary lib;
    for (const Json& l : *languages)
        if (l.is_object()) lib.languages.append({text(field(l, "code")), text(field(l, "nativeName"))});
    for (const Json& t : *topics)
        if (t.is_object()) lib.topics.append({text(field(t, "code")), text(field(t, "name")), text(field(t, "nameMl"))});
    for (const Json& item : *videos) {
        if (!item.is_object()) continue;
        const auto versions = helpArray(item, "versions");
        // One video with a malformed "versions" value rejects the whole library, unlike a
        // non-object entry, which is only skipped.
        if (!versions) return std::nullopt;
        HelpVideo video;
        video.title = text(field(item, "title"));
        video.titleMl = text(field(item, "titleMl"));
        video.topic = text(field(item, "topic"), QStringLiteral("start"));
        for (const Json& ver : *versions) {
            if (!ver.is_object()) continue;
            const QString url = text(field(ver, "url"));
            if (!url.startsWith(QLatin1String("https://")) || !ExternalLinks::web(url)) continue;
            const QString lang = text(field(ver, "lang"), QStringLiteral("en"));
            auto same = std::find_if(video.versions.begin(), video.versions.end(),
                                     [&lang](const auto& p) { return p.first == lang; });
            // Replacing in place keeps the language's position, which matters because langFor can
            // fall back to the first version.
            if (same != video.versions.end())
                same->second = url;  // a later version in one language replaces the earlier
            else
                video.versions.append({lang, url});
        }
        if (!video.title.isEmpty() && !video.versions.isEmpty()) lib.videos.append(video);
    }
    return lib;
}

QList<HelpLanguage> HelpLibrary::spoken() const {
    QList<HelpLanguage> out;
    for (const HelpLanguage& l : languages) {
        // Only listed languages are tested, so one that a video uses but the languages list lacks
        // is not returned.
        const bool used = std::any_of(videos.begin(), videos.end(), [&l](const HelpVideo& v) {
            return std::any_of(v.versions.begin(), v.versions.end(), [&l](const auto& p) { return p.first == l.code; });
        });
        if (used) out.append(l);
    }
    return out;
}
