#pragma once

class QUrl;

// Opens a link in another application (the browser, WhatsApp, the mail or phone app),
// never inside our own window. Tests pass a recording fake.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // True when the system accepted the link.
    virtual bool open(const QUrl& url) = 0;
};

// The desktop's handler for each scheme (QDesktopServices).
class DesktopUrlOpener : public UrlOpener {
public:
    bool open(const QUrl& url) override;
};
