/*
 * Builds the content of a share sheet and shows it over a window. The view copies the text or
 * opens WhatsApp by itself and uses one note line for feedback; WindowShareSheet::share wraps it
 * in a sheet and turns the sheet's outcome into a plain bool. The opener is kept by reference and
 * has to outlive the view.
 */
#include "widgets/share_sheet_view.h"

#include "net/whatsapp_service.h"
#include "platform/url_opener.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

ShareSheetView::ShareSheetView(const QString& text, UrlOpener& opener, QWidget* parent)
    : QWidget(parent), m_text(text), m_opener(opener) {
    setObjectName(QStringLiteral("shareSheet"));
    auto* preview = new ZCard(ZCardTone::muted, 14);
    auto* body = new ZText(text, ZTextKind::body);
    body->setObjectName(QStringLiteral("shareText"));
    preview->add(body);

    m_note = new ZText(QString(), ZTextKind::caption);
    m_note->setObjectName(QStringLiteral("shareNote"));
    // A hidden widget takes no room in the layout, so the buttons move down only once there is
    // something to say.
    m_note->hide();

    auto* whatsapp = new ZButton(QStringLiteral("Open WhatsApp"), ZButtonVariant::primary, ZButtonSize::lg);
    whatsapp->setObjectName(QStringLiteral("shareWhatsApp"));
    whatsapp->setIcon(ZIcon("whatsapp"));
    whatsapp->setExpand(true);
    auto* copy = new ZButton(QStringLiteral("Copy text"), ZButtonVariant::tonal, ZButtonSize::lg);
    copy->setObjectName(QStringLiteral("shareCopy"));
    copy->setIcon(ZIcon("content_copy"));
    copy->setExpand(true);
    connect(whatsapp, &ZControl::clicked, this, &ShareSheetView::openWhatsApp);
    connect(copy, &ZControl::clicked, this, &ShareSheetView::copyText);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(preview);
    column->addWidget(m_note);
    column->addSpacing(4);
    column->addWidget(whatsapp);
    column->addWidget(copy);
}

void ShareSheetView::copyText() {
    QGuiApplication::clipboard()->setText(m_text);
    m_note->setText(QStringLiteral("Copied. Paste it where you want to send it."));
    // Needed each time, as the note starts hidden; a later message replaces the earlier one.
    m_note->show();
}

// The sheet closes only when the opener reports success. A false result and an exception both
// leave it open with the advice to copy, so the text stays within reach.
void ShareSheetView::openWhatsApp() {
    bool opened = false;
    try {
        opened = m_opener.open(WhatsAppService::chatLink(QString(), m_text));
    } catch (const std::exception&) {
    }
    if (opened) {
        ZFeedback::closeSheet(this);
        return;
    }
    m_note->setText(QStringLiteral("WhatsApp could not be opened. Copy the text instead."));
    m_note->show();
}

QFuture<bool> WindowShareSheet::share(const QString& text, const QString& subject) {
    // With the window gone there is nothing to show the sheet over, so the answer is false
    // straight away.
    if (!m_window) return readyFuture(false);
    const QString title = subject.trimmed().isEmpty() ? QStringLiteral("Share") : subject.trimmed();
    // The sheet's own optional value is ignored: closing it without pressing anything also gives
    // true, which tells the caller that the sheet was shown, not that the text was sent.
    return thenHere(ZFeedback::sheet<bool>(m_window, new ShareSheetView(text, m_opener), title, ZSheetOptions{{}, true}),
                    [](const std::optional<bool>&) { return true; });
}
