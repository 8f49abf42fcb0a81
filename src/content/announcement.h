#pragma once

#include <QDateTime>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// A note from the maker shown on the dashboard between its start and end.
struct Announcement {
    QString id;
    QString title;
    QString message;
    QString buttonLabel;
    QString buttonLink;
    QString tone = QStringLiteral("info");  // "offer" and "warning" look different; the rest like "info"
    std::optional<QDateTime> startsAt;
    std::optional<QDateTime> endsAt;

    // None for a value that is not an object or without an id or a (trimmed) title.
    static std::optional<Announcement> fromJson(const nlohmann::ordered_json& v);
    // All eight keys; times as local ISO-8601 without a zone, or null.
    nlohmann::ordered_json toJson() const;
    // Live from its start (included) until its end (excluded); no start or end is open.
    bool liveAt(const QDateTime& t) const;

    friend bool operator==(const Announcement&, const Announcement&) = default;
};
