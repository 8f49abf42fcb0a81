#pragma once

#include "standin/standin.h"

// WhatsApp sending for the shops: messages go "out" into whatsapp_sent.json, counted per
// shop and month in whatsapp_usage.json against a limit (300 unless set). A key already
// sent is accepted again without being sent or counted twice.
//
// Replies can be scripted per message key in whatsapp_script.json: {"<key>": [step, ...]},
// one step used per request of that key. A step's members, all optional:
//   "deliver"        true: the message is sent and counted first (default false)
//   "status"         HTTP status (default 200)
//   "isValid"        the envelope's flag (default: status 200 and no errorMessages)
//   "errorMessages"  the envelope's list (default [])
//   "result"         "data"."result" (default: the shop's usage); "noData": true leaves
//                    "data" out
//   "body"           a raw text sent in place of the envelope
//   "delayMs"        the reply goes after this long (past the app's time-out: a time-out)
//   "drop"           true: the connection is cut without a reply
namespace standin::whatsapp {

inline constexpr const char* sendPath = "/api/v1/device/whatsapp/send";
inline constexpr const char* usagePath = "/api/v1/device/whatsapp/usage";

// Appends steps to a key's script.
void script(StandIn& standIn, const QString& key, const Json& steps);
// The messages sent for a shop, oldest first (each the request's body and "sentAt").
Json sent(StandIn& standIn, const QString& shop);
// Sets a shop's count and limit for the month of `now` ("yyyy-MM").
void setUsage(StandIn& standIn, const QString& shop, int sent, int limit, const QDateTime& now);

}  // namespace standin::whatsapp
