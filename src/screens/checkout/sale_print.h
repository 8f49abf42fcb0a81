#pragma once

#include "data/models/app_settings.h"
#include "data/models/sale.h"
#include "printing/receipt_builder.h"

#include <QFuture>

class ProviderContainer;
class QObject;

// The receipt of a saved bill, once the customer's khata balance before it is read.
QFuture<ReceiptData> saleReceipt(QObject* context, ProviderContainer& container, const Sale& sale,
                                 const AppSettings& settings);
// That receipt printed on this computer's printer: true once the printer took it, false
// when the print dialog was cancelled; fails with the printer's error.
QFuture<bool> printSale(QObject* context, ProviderContainer& container, const Sale& sale, const AppSettings& settings);
