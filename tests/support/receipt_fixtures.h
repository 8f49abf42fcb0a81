#pragma once

#include "data/models/app_settings.h"
#include "data/models/sale.h"
#include "printing/bill_elements.h"

#include <QDateTime>
#include <functional>
#include <string>

struct ReceiptData;

// A shop with GST, UPI and a header note, and bills of it at a fixed time.
namespace ReceiptFixtures {

// 5 Jan 2025, 9:05 AM local time.
QDateTime billTime();
// "Sree Stores", MG Road, Kochi, 682001, Ph 9847012345, GSTIN 32ABCDE1234F1Z5; GST on,
// UPI "sree@okaxis" on, header note "Fresh every day", everything else the defaults.
AppSettings shop();
// The sample bill of the shop at billTime().
Sale sample(const AppSettings& settings = shop());
// The receipt of the sample bill numbered INV-0042, after change (when given) has
// altered the shop's settings or the bill; no khata balance.
ReceiptData invoice42(const std::function<void(AppSettings&, Sale&)>& change = {});
// A return RET-0007 of 2 × Biscuit at 10 against INV-0042 by Ravi, taken back by Anu,
// refunded in cash for the reason "Damaged", without GST, at billTime().
SaleReturn aReturn();
// One bill line.
SaleItem item(const QString& name, double price, double qty, const QString& unit = QStringLiteral("pc"),
              std::optional<QString> nameMl = std::nullopt);

// The elements as describe() writes them, one a line.
std::string dump(const QList<BillEl>& els);
// Golden lines joined the same way.
std::string lines(std::initializer_list<const char*> ls);

}  // namespace ReceiptFixtures
