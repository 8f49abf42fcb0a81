/*
 * Hands links to Qt's desktop services and returns their answer unchanged.
 */
#include "platform/url_opener.h"

#include <QDesktopServices>
#include <QUrl>

bool DesktopUrlOpener::open(const QUrl& url) { return QDesktopServices::openUrl(url); }
