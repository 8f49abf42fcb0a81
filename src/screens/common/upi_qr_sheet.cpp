/*
 * Builds the payment link and the sheet that shows it as a QR code. The code and the large figure
 * take the same amount, and the link and the subtitle take the same payee and UPI id, so what the
 * customer reads agrees with what the code asks for.
 */
#include "screens/common/upi_qr_sheet.h"

#include "printing/upi_service.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_qr.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/z_format.h"

#include <QVBoxLayout>

QString upiPayee(const AppSettings& settings) {
    // Trimming serves the test alone: a payee name of blanks gives way to the business name, while
    // a name with a blank at its end is returned as typed.
    return settings.upiPayeeName.trimmed().isEmpty() ? settings.profile.businessName : settings.upiPayeeName;
}

QString upiSheetLink(const AppSettings& settings, double amount, const QString& note,
                     const std::optional<QString>& reference) {
    return UpiService::paymentUri(UpiPayment{settings.upiId, upiPayee(settings), amount, note, reference});
}

QFuture<void> showUpiQrSheet(QWidget* context, const QString& note, const AppSettings& settings, double amount,
                             const std::optional<QString>& reference) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(ZSpace::none, ZSpace::s, ZSpace::none, ZSpace::none);
    column->setSpacing(ZSpace::ml);
    auto* qr = new ZQrCode(upiSheetLink(settings, amount, note, reference));
    qr->setObjectName(QStringLiteral("upiQr"));
    column->addWidget(qr, 0, Qt::AlignHCenter);
    auto* figure = new ZText(ZFormat::money(amount), ZTextKind::display);
    figure->setObjectName(QStringLiteral("upiAmount"));
    figure->setSize(32);
    figure->setAlignment(Qt::AlignHCenter);
    column->addWidget(figure);
    auto* caption = new ZText(QStringLiteral("Any UPI app"), ZTextKind::caption);
    caption->setAlignment(Qt::AlignHCenter);
    column->addWidget(caption);
    auto* done = new ZButton(QStringLiteral("Done"), ZButtonVariant::primary, ZButtonSize::lg);
    done->setIcon(ZIcon("check"));
    done->setExpand(true);
    // The button is the context object too, so the connection goes when the button goes.
    QObject::connect(done, &ZControl::clicked, done, [done] { ZFeedback::closeSheet(done); });
    column->addWidget(done);

    ZSheetOptions options;
    options.subtitle = upiPayee(settings) + QStringLiteral(" · ") + settings.upiId;
    // Drops the sheet's optional answer: the caller learns that the sheet has closed, not whether
    // money has arrived.
    return thenHere(ZFeedback::sheet<bool>(context, content, QStringLiteral("Scan to pay"), options),
                    [](const std::optional<bool>&) {});
}
