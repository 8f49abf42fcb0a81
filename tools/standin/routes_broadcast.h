#pragma once

#include "standin/standin.h"

// Broadcasts for the shops, kept per shop in broadcast.json:
//   {"<tenantId>": {"credits": n, "optedOut": ["<phone>", ...], "broadcasts": [record, ...],
//                   "media": [{"url", "type", "filename", "size"}, ...]}}
// A shop starts with defaultCredits. A send takes one credit per recipient who has not
// opted out, refused (402) when the credits do not cover them. The media route reads the
// multipart form and logs each part's name, file name, content type and size.
namespace standin::broadcast {

inline constexpr const char* overviewPath = "/api/v1/device/broadcast/overview";
inline constexpr const char* sendPath = "/api/v1/device/broadcast/send";
inline constexpr const char* mediaPath = "/api/v1/device/broadcast/media";
inline constexpr int defaultCredits = 100;

void setCredits(StandIn& standIn, const QString& shop, int credits);
void setOptedOut(StandIn& standIn, const QString& shop, const QStringList& phones);
// The shop's broadcasts, oldest first: the send's body without who sent it, and the
// record members ("count", "optedOut", "status", "createdAt", ...).
Json broadcasts(StandIn& standIn, const QString& shop);
// The shop's uploaded attachments, oldest first.
Json media(StandIn& standIn, const QString& shop);

}  // namespace standin::broadcast

namespace standin {
void addBroadcastRoutes(Routes& routes);
}
