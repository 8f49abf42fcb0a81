/*
 * Gives the bill screens their way to pages and services that belong elsewhere. Most methods look
 * a page up in ScreenRoutes by route name, with a title and sometimes a record packed in a
 * QVariant as the argument. The others start a share, show the QR sheet, draw a receipt or name a
 * device. Screens reach it through billPagesProvider, and since the methods are virtual, a
 * subclass can change one without the screens knowing.
 */
#include "screens/bills/bill_pages.h"

#include "data/models/app_settings.h"
#include "output/bill_share.h"
#include "output/document_share.h"
#include "printing/receipt_builder.h"
#include "providers/core_providers.h"
#include "screens/common/share_providers.h"
#include "providers/settings_providers.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_routes.h"
#include "screens/common/upi_qr_sheet.h"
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
    // The sheet takes the note before the settings and the reference last, unlike this method;
    // keep the order in mind, as both texts are QStrings and a swap would compile.
    showUpiQrSheet(context, note, settings, amount, reference);
}

// The preview is made without a parent, so whoever asks for it must put it in a layout or delete
// it.
QWidget* BillPages::receiptPreview(const ReceiptData& receipt) {
    return new ReceiptPreview(m_container, receipt);
}

QFuture<void> BillPages::whatsappPdf(QWidget* context, const ReceiptData& receipt) {
    // The shared file is dropped, as callers need only the end of the work; that leaves both ways
    // of sending with the same QFuture<void>, which RecordPage::sendBar relies on.
    return thenHere(BillShare::whatsappPdf(context, receipt, shopDocuments(m_container)), [](const SharedFile&) {});
}

QFuture<void> BillPages::moreWaysToSend(QWidget* context, const ReceiptData& receipt) {
    return thenHere(BillShare::sharePdf(context, receipt, shopDocuments(m_container)), [](const SharedFile&) {});
}

std::optional<QString> BillPages::deviceLabel(const std::optional<QString>& deviceId) {
    const QString id = deviceId.value_or(QString()).trimmed();
    // A blank id and this device's own id both give no label, so callers can add the device to a
    // subtitle whenever a value comes back.
    if (id.isEmpty() || id == m_container.read(syncDeviceProvider).state()) return std::nullopt;
    return m_container.read(syncControllerProvider).state().deviceLabel(id);
}

const Provider<BillPages> billPagesProvider{"billPages",
                                           [](ProviderContainer& c) { return std::make_shared<BillPages>(c); }};
