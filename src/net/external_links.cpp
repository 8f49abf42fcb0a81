/*
 * Parses or filters text into a URL or a bare number, answering none when the text does not
 * qualify. Only openWeb() hands anything to the system, and only once web() has accepted the link;
 * the other functions build values for their callers.
 */
#include "net/external_links.h"

#include "build_info.h"
#include "platform/url_opener.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace ExternalLinks {

QString encodeComponent(const QString& text) {
    // Qt already leaves letters, digits and - . _ ~ alone; the second argument adds the other five
    // marks.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

std::optional<QUrl> web(const QString& link) {
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    if (url.scheme() == QLatin1String("https")) return url;
    if (BuildInfo::testBuild && url.scheme() == QLatin1String("http")) {
        const QHostAddress address(url.host());
        if (url.host() == QLatin1String("localhost") || (!address.isNull() && address.isLoopback())) return url;
    }
    return std::nullopt;
}

Opened openWeb(UrlOpener& opener, const QString& link) {
    const std::optional<QUrl> url = web(link);
    if (!url) return Opened::refused;
    try {
        return opener.open(*url) ? Opened::opened : Opened::failed;
    } catch (const std::exception&) {
        return Opened::failed;
    }
}

QString digits(const QString& text) {
    QString out;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) out += c;
    return out;
}

std::optional<QString> whatsappNumber(const QString& number) {
    if (number.trimmed().isEmpty()) return QString();
    const QString d = digits(number);
    if (d.isEmpty() || d.size() > 15) return std::nullopt;
    return d;
}

std::optional<QUrl> tel(const QString& phone) {
    QString kept;
    for (const QChar c : phone)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+')) kept += c;
    // Counts the kept text, "+" included: "+49 (30) 12" is kept as "+493012", and "+" alone gives
    // none.
    if (digits(kept).isEmpty() || kept.size() > 16) return std::nullopt;
    return QUrl(QStringLiteral("tel:") + kept, QUrl::StrictMode);
}

std::optional<QUrl> mailto(const QString& address, const QString& subject) {
    static const QRegularExpression plain(QStringLiteral(R"(^[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$)"));
    const QString a = address.trimmed();
    if (a.size() > 254 || !plain.match(a).hasMatch()) return std::nullopt;
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(a, QByteArrayLiteral("@")));
    const QUrl url(QStringLiteral("mailto:") + encoded + QStringLiteral("?subject=") + encodeComponent(subject),
                   QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

}  // namespace ExternalLinks
