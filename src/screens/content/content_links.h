#pragma once

#include <QString>

class QWidget;
class UrlOpener;

// Opens an announcement's link in the browser. Only https links with a host are
// offered to the system; any other link is ignored. When the system does not open an
// allowed link, the error toast "Could not open the link" (only while `context` is
// shown).
void openContentLink(QWidget* context, UrlOpener& opener, const QString& link);

// What the user sees when a number or an address could not be opened in another app:
// `text` goes on the clipboard and the toast `sentence` (which names it) says so.
void copyInstead(QWidget* context, const QString& sentence, const QString& text);
