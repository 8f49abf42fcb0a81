#pragma once

#include "ui/components/z_card.h"

struct ReceiptData;

// A receipt shown on screen as a plain card: shop, title, number and time, the lines,
// the money lines, the payment and khata, and the UPI QR code when it has one.
class ReceiptCard : public ZCard {
    Q_OBJECT
public:
    explicit ReceiptCard(QWidget* parent = nullptr);
    void setReceipt(const ReceiptData& receipt, bool showQr = true);

private:
    QWidget* m_content = nullptr;
};
