#pragma once

#include <QString>
#include <QUrl>
#include <optional>

class UrlOpener;

// Links that leave the app: web pages (update downloads, announcement buttons, help
// videos), phone calls, e-mails and WhatsApp chats. Texts from outside (the service,
// the shop's records) are checked or cleaned here before any link is opened.
namespace ExternalLinks {

// Percent-encodes a URI component: UTF-8 bytes as %XX for every character except
// letters, digits and - _ . ! ~ * ' ( ) (a space is %20, a line break %0A).
QString encodeComponent(const QString& text);

// The link when it is https with a host; http to this machine only in test builds.
// Anything else (file:, smb:, javascript:, http to another host, no host) gives none.
std::optional<QUrl> web(const QString& link);
enum class Opened { opened, refused, failed };
// Opens web(link) in the browser. A refused link is not offered to the system at all
// (callers ignore it silently); failed means the system did not open an allowed link.
Opened openWeb(UrlOpener& opener, const QString& link);

// The decimal digits of a text, in order.
QString digits(const QString& text);
// A WhatsApp number as the service stores it (country code first): its digits only.
// A blank text gives "" (a chat without a number); none when the text has no digit or
// more than 15 digits.
std::optional<QString> whatsappNumber(const QString& number);
// "tel:" with the number's digits and "+" signs; none without a digit or when longer
// than 16 characters.
std::optional<QUrl> tel(const QString& phone);
// "mailto:" the address with "?subject=" and the encoded subject; none when the trimmed
// address is not a plain address (name@domain.tld, at most 254 characters).
std::optional<QUrl> mailto(const QString& address, const QString& subject);

}  // namespace ExternalLinks
