/*
 * Builds page links from a base address fixed at build time, a section and a checked slug.
 * pageUrl() answers "" when a part is unusable and withTable() hands "" on, so the two can be
 * chained without a test in between.
 */
#include "constants/site_links.h"

#include "build_info.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <string_view>

static_assert(std::string_view(BuildInfo::siteUrl).starts_with("https://"),
              "ZARVEL_SITE_URL must be an https address");

namespace SiteLinks {

QString badSlugMessage() { return QStringLiteral("The service gave this page an address that cannot be used. Try again."); }

bool validSlug(const QString& slug) {
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9-]+$"));
    return pattern.match(slug).hasMatch();
}

QString pageUrl(const QString& section, const QString& slug) {
    if (!validSlug(slug)) return {};
    QUrl url(QString::fromUtf8(BuildInfo::siteUrl), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return {};
    // Trailing slashes go first, so a base path of "/app/" with section "s" and slug "tea-shop"
    // gives "/app/s/tea-shop" and no double slash.
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    url.setPath(path + QLatin1Char('/') + section + QLatin1Char('/') + slug);
    url.setQuery(QString());
    url.setFragment(QString());
    return url.toString(QUrl::FullyEncoded);
}

QString withTable(const QString& link, int table) {
    if (link.isEmpty()) return {};
    QUrl url(link);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("t"), QString::number(table));
    // Replaces any query the link already had; table 7 gives "?t=7".
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

}  // namespace SiteLinks
