#include "screens/bills/bill_pages.h"

#include "data/models/app_settings.h"
#include "output/bill_share.h"
#include "output/document_share.h"
#include "printing/qr_matrix.h"
#include "printing/receipt_builder.h"
#include "printing/upi_service.h"
#include "providers/core_providers.h"
#include "screens/common/share_providers.h"
#include "providers/settings_providers.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_routes.h"
#include "settings/settings_controller.h"
#include "sync/sync_controller.h"
#include "sync/sync_device.h"
#include "sync/sync_providers.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "widgets/bill_view.h"

#include <QLabel>
#include <QVBoxLayout>

BillPages::BillPages(ProviderContainer& container)
    : m_container(container) {}

BillPages::~BillPages() = default;

QWidget* BillPages::saleScreen() {
    return m_container.read(screenRoutesProvider).page(m_container, Route::saleScreen, QStringLiteral("New sale"));
}

QWidget* BillPages::returnEditor(const std::optional<Sale>& bill) {
    return m_container.read(screenRoutesProvider)
        .page(m_container, Route::returnEditorScreen, QStringLiteral("Return or exchange"),
              bill ? QVariant::fromValue(*bill) : QVariant());
}

QWidget* BillPages::customerDetail(const Customer& customer) {
    return m_container.read(screenRoutesProvider)
        .page(m_container, Route::customerDetailScreen, customer.name, QVariant::fromValue(customer));
}

QWidget* BillPages::printerSettings() {
    return m_container.read(screenRoutesProvider)
        .page(m_container, Route::printerSettingsScreen, QStringLiteral("Printer"));
}

QWidget* BillPages::resetSales() {
    return m_container.read(screenRoutesProvider)
        .page(m_container, Route::resetShopScreen, QStringLiteral("Clear all bills"));
}

void BillPages::showUpiQr(QWidget* context, const AppSettings& settings, double amount, const QString& note,
                          const QString& reference) {
    UpiPayment payment;
    payment.upiId = settings.upiId;
    payment.payee = settings.upiPayeeName.trimmed().isEmpty() ? settings.profile.businessName : settings.upiPayeeName;
    payment.amount = amount;
    payment.note = note;
    payment.reference = reference;
    auto* content = new QWidget;
    auto* l = new QVBoxLayout(content);
    l->setSpacing(12);
    auto* qr = new QLabel;
    qr->setObjectName(QStringLiteral("upiQr"));
    if (const auto matrix = QrMatrix::encode(UpiService::paymentUri(payment)))
        qr->setPixmap(QPixmap::fromImage(matrix->image(std::max(1, 240 / (matrix->size + 4)))));
    l->addWidget(qr, 0, Qt::AlignHCenter);
    auto* figure = new ZText(ZFormat::money(amount), ZTextKind::h2);
    figure->setAlignment(Qt::AlignHCenter);
    l->addWidget(figure);
    auto* caption = new ZText(settings.upiId, ZTextKind::caption);
    caption->setAlignment(Qt::AlignHCenter);
    l->addWidget(caption);
    ZFeedback::sheet<bool>(context, content, QStringLiteral("UPI QR"), {note, false});
}

QWidget* BillPages::receiptPreview(const ReceiptData& receipt) {
    return new ReceiptPreview(m_container, receipt);
}

QFuture<void> BillPages::whatsappPdf(QWidget* context, const ReceiptData& receipt) {
    return thenHere(BillShare::whatsappPdf(context, receipt, shopDocuments(m_container)), [](const SharedFile&) {});
}

QFuture<void> BillPages::moreWaysToSend(QWidget* context, const ReceiptData& receipt) {
    return thenHere(BillShare::sharePdf(context, receipt, shopDocuments(m_container)), [](const SharedFile&) {});
}

std::optional<QString> BillPages::deviceLabel(const std::optional<QString>& deviceId) {
    const QString id = deviceId.value_or(QString()).trimmed();
    if (id.isEmpty() || id == m_container.read(syncDeviceProvider).state()) return std::nullopt;
    return m_container.read(syncControllerProvider).state().deviceLabel(id);
}

const Provider<BillPages> billPagesProvider{"billPages",
                                           [](ProviderContainer& c) { return std::make_shared<BillPages>(c); }};
