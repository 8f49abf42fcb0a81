#pragma once

#include <QString>

class QWidget;
class UrlOpener;

// Opens an announcement's link in the browser. Only https links with a host are
// offered to the system; any other link is ignored. When the system does not open an
// allowed link, the error toast "Could not open the link" (only while `context` is
// shown).
void openContentLink(QWidget* context, UrlOpener& opener, const QString& link);
