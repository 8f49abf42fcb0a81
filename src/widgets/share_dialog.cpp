/*
 * Shows a text in a dialog from which it can be copied or passed to WhatsApp, and reports the end
 * of the dialog through a future. DialogShareSheet::share opens the dialog without blocking and
 * returns at once; the dialog's finished signal later completes the future. Both the Close button
 * and a successful opening of WhatsApp end in accept, while copying or a failed opening keeps the
 * dialog up and writes to the note line.
 */
#include "widgets/share_dialog.h"

#include "platform/url_opener.h"
#include "services/whatsapp_service.h"
#include "theme/z_theme.h"
#include "theme/z_tokens.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

ShareDialog::ShareDialog(const QString& text, const QString& subject, UrlOpener& opener, QWidget* parent)
    : QDialog(parent), m_text(text), m_opener(opener) {
    // A subject of spaces only counts as none and falls back to "Share".
    const QString title = subject.trimmed().isEmpty() ? QStringLiteral("Share") : subject.trimmed();
    setWindowTitle(title);
    setObjectName(QStringLiteral("shareDialog"));
    setModal(true);
    resize(460, 360);

    auto* heading = new QLabel(title, this);
    ZTheme::text().h3().applyTo(heading);
    auto* preview = new QPlainTextEdit(text, this);
    preview->setReadOnly(true);
    preview->setObjectName(QStringLiteral("shareText"));
    ZTheme::text().body().applyTo(preview);
    m_note = new QLabel(this);
    ZTheme::text().caption().applyTo(m_note);

    auto* copy = new QPushButton(QStringLiteral("Copy text"), this);
    copy->setObjectName(QStringLiteral("shareCopy"));
    auto* whatsapp = new QPushButton(QStringLiteral("Open WhatsApp"), this);
    whatsapp->setObjectName(QStringLiteral("shareWhatsApp"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("shareClose"));
    // Enter closes the dialog rather than triggering one of the share actions.
    close->setDefault(true);
    connect(copy, &QPushButton::clicked, this, &ShareDialog::copyText);
    connect(whatsapp, &QPushButton::clicked, this, &ShareDialog::openWhatsApp);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout();
    buttons->addWidget(copy);
    buttons->addWidget(whatsapp);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    const int pad = int(ZTokens::inputPadding);
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(pad / 2);
    layout->addWidget(heading);
    layout->addWidget(preview, 1);
    layout->addWidget(m_note);
    layout->addLayout(buttons);
}

void ShareDialog::copyText() {
    QGuiApplication::clipboard()->setText(m_text);
    m_note->setText(QStringLiteral("Copied. Paste it where you want to send it."));
}

// An exception from building or opening the link leaves opened false, so it ends in the same note
// as a plain refusal.
void ShareDialog::openWhatsApp() {
    bool opened = false;
    try {
        opened = m_opener.open(WhatsAppService::chatLink(QString(), m_text));
    } catch (const std::exception&) {
    }
    if (opened)
        accept();
    else
        m_note->setText(QStringLiteral("WhatsApp could not be opened. Copy the text instead."));
}

QFuture<bool> DialogShareSheet::share(const QString& text, const QString& subject) {
    // QPromise can only be moved, while the slot below needs a copyable capture that outlives this
    // call; the shared pointer gives both.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    // The window is a QPointer, so it reads null once the window is destroyed; the caller then
    // gets a finished future holding false.
    if (!m_window) {
        promise->addResult(false);
        promise->finish();
        return future;
    }
    auto* dialog = new ShareDialog(text, subject, m_opener, m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The result is true however the dialog was ended, so it means the text was offered, not that
    // it was sent. If the dialog is destroyed without finishing, the promise goes with this
    // connection and Qt cancels the future.
    QObject::connect(dialog, &QDialog::finished, dialog, [promise] {
        promise->addResult(true);
        promise->finish();
    });
    dialog->open();
    return future;
}
