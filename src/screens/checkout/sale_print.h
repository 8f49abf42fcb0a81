#pragma once

#include "data/models/app_settings.h"
#include "data/models/sale.h"
#include "printing/receipt_builder.h"

#include <QFuture>

class ProviderContainer;
class QObject;

// The saved bill with what its customer's payments, returns and advance settle of its due
// (Sale::khataSettled); the bill as it is when that cannot be read.
QFuture<Sale> settledSale(QObject* context, ProviderContainer& container, const Sale& sale);
// The receipt of a saved bill, once its due and the customer's khata balance before it are
// read.
QFuture<ReceiptData> saleReceipt(QObject* context, ProviderContainer& container, const Sale& sale,
                                 const AppSettings& settings);
// That receipt printed on this computer's printer: true once the printer took it, false
// when the print dialog was cancelled; fails with the printer's error.
QFuture<bool> printSale(QObject* context, ProviderContainer& container, const Sale& sale, const AppSettings& settings);
