/*
 * Shows a payment sheet with a UPI QR code, the amount and the payee. showUpiQrSheet turns the
 * settings and amount into a payment link through upiSheetLink, and UpiQrView encodes and draws
 * that link. The sheet reports only that it closed, not whether money arrived.
 */
#include "screens/checkout/upi_qr_sheet.h"

#include "printing/qr_matrix.h"
#include "services/upi_service.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "utils/z_format.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int upiQrPadding = 16;
const QColor upiQrInk = QColor::fromRgba(0xFF08191E);

}  // namespace

// A payee name of nothing but spaces counts as empty and gives way to the business name. The link
// and the sheet's subtitle both use this, so the customer sees the same name in both.
QString upiPayee(const AppSettings& settings) {
    return settings.upiPayeeName.trimmed().isEmpty() ? settings.profile.businessName : settings.upiPayeeName;
}

QString upiSheetLink(const AppSettings& settings, double amount, const QString& note,
                     const std::optional<QString>& reference) {
    return UpiService::paymentUri(UpiPayment{settings.upiId, upiPayee(settings), amount, note, reference});
}

UpiQrView::UpiQrView(const QString& text, int codeSize, QWidget* parent)
    : QWidget(parent), m_text(text), m_codeSize(codeSize) {
    setObjectName(QStringLiteral("upiQr"));
    setFixedSize(sizeHint());
}

// The padding counts on both sides: a code of 200 needs a widget of 232. The constructor fixes the
// size from this, so m_codeSize must be set first.
QSize UpiQrView::sizeHint() const { return {m_codeSize + 2 * upiQrPadding, m_codeSize + 2 * upiQrPadding}; }

void UpiQrView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel border on whole pixels, so it is drawn sharp and
    // not cut off at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(ZTheme::colors().border, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, 20, 20);
    const std::optional<QrMatrix> qr = QrMatrix::encode(m_text);
    // Text that cannot be encoded leaves the white card empty; the size test also prevents a
    // division by zero below.
    if (!qr || qr->size == 0) return;
    // Smoothing is switched off so that module edges stay hard, which helps scanners. The module
    // size may be a fraction: 200 across 33 modules is about 6.06.
    p.setRenderHint(QPainter::Antialiasing, false);
    const double module = double(m_codeSize) / qr->size;
    p.translate(upiQrPadding, upiQrPadding);
    p.fillPath(qr->path(module), upiQrInk);
}

QFuture<void> showUpiQrSheet(QWidget* context, const QString& note, const AppSettings& settings, double amount,
                             const std::optional<QString>& reference) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(14);
    auto* qr = new UpiQrView(upiSheetLink(settings, amount, note, reference));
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
    // Done closes the sheet without a value, and the continuation at the end drops the result, so
    // a caller must not read the finished future as a payment.
    QObject::connect(done, &ZControl::clicked, done, [done] { ZFeedback::closeSheet(done); });
    column->addWidget(done);

    ZSheetOptions options;
    options.subtitle = upiPayee(settings) + QStringLiteral(" · ") + settings.upiId;
    return ZFeedback::sheet<bool>(context, content, QStringLiteral("Scan to pay"), options)
        .then([](const std::optional<bool>&) {});
}
