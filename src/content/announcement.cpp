/*
 * Converts announcements between JSON and the struct and tests whether one is live at a given
 * time. Reading and writing use the same eight keys, so a stored announcement can be read back by
 * the same code.
 */
#include "content/announcement.h"

#include "utils/iso_time.h"
#include "utils/json_read.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

std::optional<QDateTime> announcementTime(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return parseIso(JsonRead::text(v));
}

Json announcementTimeJson(const std::optional<QDateTime>& t) {
    // A missing time is written as null, which announcementTime() reads back as no limit.
    return t ? JsonRead::str(isoString(*t)) : Json();
}

}  // namespace

std::optional<Announcement> Announcement::fromJson(const Json& v) {
    using JsonRead::field;
    using JsonRead::text;
    if (!v.is_object()) return std::nullopt;
    Announcement a;
    a.id = text(field(v, "id"));
    a.title = text(field(v, "title")).trimmed();
    // The title is already trimmed here, so one made only of spaces is refused as well.
    if (a.id.isEmpty() || a.title.isEmpty()) return std::nullopt;
    a.message = text(field(v, "message"));
    a.buttonLabel = text(field(v, "buttonLabel"));
    a.buttonLink = text(field(v, "buttonLink"));
    a.tone = text(field(v, "tone"), QStringLiteral("info"));
    a.startsAt = announcementTime(field(v, "startsAt"));
    a.endsAt = announcementTime(field(v, "endsAt"));
    return a;
}

Json Announcement::toJson() const {
    using JsonRead::str;
    return Json{{"id", str(id)},
                {"title", str(title)},
                {"message", str(message)},
                {"buttonLabel", str(buttonLabel)},
                {"buttonLink", str(buttonLink)},
                {"tone", str(tone)},
                {"startsAt", announcementTimeJson(startsAt)},
                {"endsAt", announcementTimeJson(endsAt)}};
}

bool Announcement::liveAt(const QDateTime& t) const {
    // With a start of 10:00 and an end of 12:00, 10:00 is live and 12:00 is not, so two notes that
    // follow each other never overlap.
    return (!startsAt || *startsAt <= t) && (!endsAt || *endsAt > t);
}
