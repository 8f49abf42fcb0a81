#pragma once

#include <QFuture>
#include <QString>
#include <QUrl>
#include <optional>

class ShareSheet;
class UrlOpener;

// Opens a WhatsApp chat with a prepared message through the click-to-chat link, outside
// the app (WhatsApp or the browser), and falls back to the share sheet when that is not
// possible. Keeps nothing between calls; no operation fails towards its caller.
class WhatsAppService {
public:
    // The click-to-chat address: the number follows it, the text goes in "?text=".
    static constexpr const char* chatAddress = "https://wa.me/";

    WhatsAppService(UrlOpener& opener, ShareSheet& sheet) : m_opener(opener), m_sheet(sheet) {}

    // "91" and the last 10 digits of the phone when those form an Indian mobile number
    // (first digit 6 to 9); none otherwise.
    static std::optional<QString> normalise(const std::optional<QString>& phone);
    // The click-to-chat link for a number of digits ("" for none) and a message.
    static QUrl chatLink(const QString& number, const QString& text);

    // A chat with the phone's number, else (unusable number, link refused) the share
    // sheet with the text. False only when even the sheet failed.
    QFuture<bool> send(const std::optional<QString>& phone, const QString& text);
    // The share sheet with the text and, when given, the subject.
    QFuture<bool> share(const QString& text, const std::optional<QString>& subject = std::nullopt);
    // A chat with support: the number as stored (its digits only; blank gives a chat
    // without a number). False when the number is unusable or opening fails; no share
    // sheet fallback.
    QFuture<bool> openSupport(const QString& number, const QString& text);

private:
    bool open(const QUrl& url);

    UrlOpener& m_opener;
    ShareSheet& m_sheet;
};
