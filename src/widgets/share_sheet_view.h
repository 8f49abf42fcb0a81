#pragma once

#include "platform/share_sheet.h"

#include <QPointer>
#include <QWidget>

class UrlOpener;
class ZText;

// What the desktop's share sheet holds: the text to share, "Copy text" (to the
// clipboard) and "Open WhatsApp" (a chat in which the user picks whom to send it to).
class ShareSheetView : public QWidget {
    Q_OBJECT
public:
    ShareSheetView(const QString& text, UrlOpener& opener, QWidget* parent = nullptr);

private:
    void copyText();
    void openWhatsApp();

    QString m_text;
    UrlOpener& m_opener;
    ZText* m_note = nullptr;
};

// Desktops have no system share sheet: this one is a bottom sheet over the window.
class WindowShareSheet : public ShareSheet {
public:
    WindowShareSheet(QWidget* window, UrlOpener& opener) : m_window(window), m_opener(opener) {}
    QFuture<bool> share(const QString& text, const QString& subject) override;

private:
    QPointer<QWidget> m_window;
    UrlOpener& m_opener;
};
