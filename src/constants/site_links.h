#pragma once

#include <QString>

// Addresses on the product's web site (BuildInfo::siteUrl), where the service hosts each
// shop's online order page ("/s/<slug>") and QR menu ("/m/<slug>"). A slug comes from
// the service or another device, so it is checked before it becomes part of a link, and
// a link is only ever https.
namespace SiteLinks {

// The sentence of a publish whose reply names a slug that fails validSlug.
QString badSlugMessage();

// 1 or more of a-z, 0-9 and "-".
bool validSlug(const QString& slug);

// The site's base address followed by "/<section>/<slug>"; "" for an empty or invalid
// slug, or when the base address is not https with a host.
QString pageUrl(const QString& section, const QString& slug);

// The link followed by "?t=<table>"; "" for an empty link.
QString withTable(const QString& link, int table);

}  // namespace SiteLinks
