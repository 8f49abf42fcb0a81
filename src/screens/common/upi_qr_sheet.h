#pragma once

#include "data/models/app_settings.h"

#include <QFuture>
#include <QString>
#include <optional>

class QWidget;

// The payment link the QR sheet shows: the settings' UPI id, the payee name (the
// business name when it is blank), the amount, the note and the reference.
QString upiSheetLink(const AppSettings& settings, double amount, const QString& note,
                     const std::optional<QString>& reference = std::nullopt);
// The name the customer's app shows for the shop.
QString upiPayee(const AppSettings& settings);

// "Scan to pay": the link as a QR code, the amount, the caption and "Done". Completes when
// the sheet closes; nothing is recorded.
QFuture<void> showUpiQrSheet(QWidget* context, const QString& note, const AppSettings& settings, double amount,
                             const std::optional<QString>& reference = std::nullopt);
