#pragma once

#include "data/models/parties.h"
#include "data/models/sale.h"
#include "providers/provider_container.h"

#include <QFuture>
#include <QString>
#include <memory>
#include <optional>

class QWidget;
struct AppSettings;
struct ReceiptData;

// What the bill screens open or hand over that belongs to other screens: the new-sale
// and return-editor pages, the customer page, printer and reset pages, the UPI QR sheet,
// the receipt preview, sending a bill, and the label of the device that made a record.
// The defaults open the pages registered under their names in ScreenRoutes (a titled
// placeholder until one is), send PDFs through the desktop share sink and draw the
// receipt as it prints; the app or a test replaces any of them.
class BillPages {
public:
    explicit BillPages(ProviderContainer& container);
    virtual ~BillPages();

    // The new-sale page, in its ordinary mode (the cart holds what it bills).
    virtual QWidget* saleScreen();
    // The return editor for a bill, or without one.
    virtual QWidget* returnEditor(const std::optional<Sale>& bill);
    virtual QWidget* customerDetail(const Customer& customer);
    virtual QWidget* printerSettings();
    // "Clear all bills": the shop reset limited to sales.
    virtual QWidget* resetSales();
    // The payment QR of an amount due.
    virtual void showUpiQr(QWidget* context, const AppSettings& settings, double amount, const QString& note,
                           const QString& reference);
    // The receipt as it prints, QR codes shown.
    virtual QWidget* receiptPreview(const ReceiptData& receipt);
    virtual QFuture<void> whatsappPdf(QWidget* context, const ReceiptData& receipt);
    virtual QFuture<void> moreWaysToSend(QWidget* context, const ReceiptData& receipt);
    // The name shown for the device that made a bill or return: none for this device
    // or a record without a device; the name of a device the shop's records list, and
    // "Another device" for any other.
    virtual std::optional<QString> deviceLabel(const std::optional<QString>& deviceId);

protected:
    ProviderContainer& m_container;
};

extern const Provider<BillPages> billPagesProvider;
