/*
 * Draws a receipt on a card from ReceiptData, top to bottom: shop, title and bill number,
 * customer, items, totals, money lines, UPI QR and footer. Each call of setReceipt() throws away
 * the former content and builds a new one, so the card can be given another receipt at any time.
 * Rows that would say nothing, such as a zero discount or a blank footer, are left out.
 */
#include "screens/checkout/receipt_card.h"

#include "printing/receipt_builder.h"
#include "ui/components/z_qr.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"
#include "utils/money.h"
#include "utils/z_format.h"

#include <cmath>

#include <QVBoxLayout>

ReceiptCard::ReceiptCard(QWidget* parent) : ZCard(ZCardTone::plain, 18, parent) {
    setObjectName(QStringLiteral("receiptPreview"));
}

void ReceiptCard::setReceipt(const ReceiptData& r, bool showQr) {
    // The first call has nothing to remove. Later ones take the old content out of the layout at
    // once, so it holds no space while its deletion waits for the event loop.
    if (m_content) {
        body()->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = new QWidget;
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto centred = [column](const QString& text, ZTextKind kind) {
        auto* t = new ZText(text, kind);
        t->setAlignment(Qt::AlignHCenter);
        column->addWidget(t);
        return t;
    };
    const QString shop = r.profile().businessName.trimmed();
    centred(shop.isEmpty() ? QStringLiteral("Shop") : shop, ZTextKind::h3);
    if (const QString address = r.profile().addressLine(); !address.isEmpty()) centred(address, ZTextKind::caption);
    centred(r.title, ZTextKind::overline);
    centred(r.docLabel() + QLatin1Char(' ') + r.sale.billNo + QStringLiteral(" · ") + ZFormat::dateTime(r.sale.createdAt),
            ZTextKind::caption);
    if (r.hasCustomer()) {
        QString who = r.sale.customerName.value_or(QString());
        if (!r.customerPhone().isEmpty()) who += QStringLiteral(" · ") + r.customerPhone();
        centred(who, ZTextKind::caption);
    }
    column->addWidget(new ZDivider(12));
    for (const SaleItem& item : r.sale.items) {
        QString text = item.name + QStringLiteral("  ×") + ZFormat::number(item.qty);
        // The unit "pc" goes without saying: 2 pieces read "×2", while 3 of unit "kg" read "×3
        // kg".
        if (item.unit != QLatin1String("pc")) text += QLatin1Char(' ') + item.unit;
        column->addWidget(new ZDetailRow(text, ZFormat::money(item.lineTotal)));
    }
    column->addWidget(new ZDivider(12));
    const Sale& sale = r.sale;
    // A subtotal is worth a row only when a discount, tax or rounding amount is there too.
    // Rounding can go down as well as up, so its size is tested without the sign: -0.40 counts
    // like 0.40.
    if (shownAmount(sale.discount) || shownAmount(sale.taxCgst + sale.taxSgst) || shownAmount(std::fabs(sale.roundOff)))
        column->addWidget(new ZDetailRow(QStringLiteral("Subtotal"), ZFormat::money(sale.subtotal)));
    if (shownAmount(sale.discount))
        column->addWidget(new ZDetailRow(QStringLiteral("Discount"), QStringLiteral("-") + ZFormat::money(sale.discount)));
    if (r.showTax() && shownAmount(sale.taxCgst + sale.taxSgst)) {
        column->addWidget(new ZDetailRow(QStringLiteral("CGST"), ZFormat::money(sale.taxCgst)));
        column->addWidget(new ZDetailRow(QStringLiteral("SGST"), ZFormat::money(sale.taxSgst)));
    }
    if (shownAmount(std::fabs(sale.roundOff)))
        column->addWidget(new ZDetailRow(QStringLiteral("Round off"), ZFormat::money(sale.roundOff)));
    column->addWidget(new ZDetailRow(QStringLiteral("Total"), ZFormat::money(sale.total), true));
    for (const MoneyLine& line : r.moneyLines()) {
        auto* row = new ZDetailRow(line.label, ZFormat::money(line.amount), line.strong);
        if (line.warn) row->setValueColor(&ZColors::warning);
        column->addWidget(row);
    }
    // The QR needs both the caller's wish and a UPI link in the receipt; upiUri is optional and is
    // read only after this test.
    if (showQr && r.upiUri) {
        column->addSpacing(10);
        column->addWidget(new ZQrCode(*r.upiUri, 132), 0, Qt::AlignHCenter);
        centred(QStringLiteral("Scan to pay with any UPI app"), ZTextKind::caption);
    }
    if (const QString footer = r.settings.receiptFooter.trimmed(); !footer.isEmpty()) {
        column->addSpacing(8);
        centred(footer, ZTextKind::caption);
    }
    // The content joins the card once it is complete, and m_content keeps it for the next call to
    // replace.
    add(m_content);
}
