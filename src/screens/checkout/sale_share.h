#pragma once

#include "providers/provider_container.h"

#include <QFuture>

class QWidget;
struct ReceiptData;

// How a saved bill is sent from the sale-complete page: its PDF to WhatsApp, or the
// sheet of further ways. Tests put a recording one in its place.
class SaleShare {
public:
    virtual ~SaleShare() = default;
    virtual QFuture<void> whatsappPdf(QWidget* context, const ReceiptData& receipt) = 0;
    virtual QFuture<void> moreOptions(QWidget* context, const ReceiptData& receipt) = 0;
};

// The bill's documents through BillShare: files to this computer's share sink, texts to
// WhatsApp or the share sheet.
class BillSaleShare : public SaleShare {
public:
    explicit BillSaleShare(ProviderContainer& container) : m_container(container) {}
    QFuture<void> whatsappPdf(QWidget* context, const ReceiptData& receipt) override;
    QFuture<void> moreOptions(QWidget* context, const ReceiptData& receipt) override;

private:
    ProviderContainer& m_container;
};

extern const Provider<SaleShare> saleShareProvider;
