/*
 * Turns a phone number and a text into a click-to-chat link and hands it to the system. send()
 * falls back to share() when there is no usable number or the link does not open, while
 * openSupport() just reports false.
 */
#include "net/whatsapp_service.h"

#include "net/external_links.h"
#include "platform/share_sheet.h"
#include "platform/url_opener.h"
#include "utils/futures.h"

std::optional<QString> WhatsAppService::normalise(const std::optional<QString>& phone) {
    QString d = ExternalLinks::digits(phone.value_or(QString()));
    // Drops a country code or leading zero: "09876543210" becomes "9876543210", and the result is
    // "919876543210".
    if (d.size() > 10) d = d.right(10);
    // The length is tested first, so at(0) is never reached on an empty string.
    if (d.size() != 10 || d.at(0) < QLatin1Char('6')) return std::nullopt;
    return QStringLiteral("91") + d;
}

QUrl WhatsAppService::chatLink(const QString& number, const QString& text) {
    return QUrl(QString::fromLatin1(chatAddress) + ExternalLinks::digits(number) + QStringLiteral("?text=") +
                    ExternalLinks::encodeComponent(text),
                QUrl::StrictMode);
}

bool WhatsAppService::open(const QUrl& url) {
    try {
        return m_opener.open(url);
    } catch (const std::exception&) {
        return false;
    }
}

QFuture<bool> WhatsAppService::send(const std::optional<QString>& phone, const QString& text) {
    if (const std::optional<QString> number = normalise(phone); number && open(chatLink(*number, text)))
        return readyFuture(true);
    return share(text);
}

QFuture<bool> WhatsAppService::share(const QString& text, const std::optional<QString>& subject) {
    // Covers both ways to fail: recoverHere handles a failed future, the catch an exception thrown
    // before there is one.
    try {
        return recoverHere(m_sheet.share(text, subject.value_or(QString())), [] { return false; });
    } catch (const std::exception&) {
        return readyFuture(false);
    }
}

QFuture<bool> WhatsAppService::openSupport(const QString& number, const QString& text) {
    const std::optional<QString> digits = ExternalLinks::whatsappNumber(number);
    return readyFuture(digits && open(chatLink(*digits, text)));
}
