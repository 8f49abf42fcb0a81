#pragma once

#include <QString>

class ProviderContainer;
class QWidget;

// The links of the shop's online page and QR menu as their screens offer them. The links
// come from the settings' url(), which builds them only from a checked slug on the
// site's https address.
namespace OnlineLinks {

// The link as shown: without its "https://" (or "http://").
QString withoutScheme(const QString& link);
// Puts the link on the clipboard; the toast "Link copied".
void copy(QWidget* context, const QString& link);
// Opens the link in the browser through the app's link opener; "Could not open the link"
// when the system did not.
void open(QWidget* context, ProviderContainer& container, const QString& link);

}  // namespace OnlineLinks
