#pragma once

#include "platform/share_sheet.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class UrlOpener;

// The desktop's share sheet: the text to share, with "Copy text" (to the clipboard) and
// "Open WhatsApp" (a chat in which the user picks whom to send it to).
class ShareDialog : public QDialog {
    Q_OBJECT
public:
    ShareDialog(const QString& text, const QString& subject, UrlOpener& opener, QWidget* parent = nullptr);

private:
    void copyText();
    void openWhatsApp();

    QString m_text;
    UrlOpener& m_opener;
    QLabel* m_note = nullptr;
};

// Shows a ShareDialog over a window.
class DialogShareSheet : public ShareSheet {
public:
    DialogShareSheet(QWidget* window, UrlOpener& opener) : m_window(window), m_opener(opener) {}
    QFuture<bool> share(const QString& text, const QString& subject) override;

private:
    QPointer<QWidget> m_window;
    UrlOpener& m_opener;
};
