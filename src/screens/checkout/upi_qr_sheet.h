#pragma once

#include "data/models/app_settings.h"

#include <QFuture>
#include <QString>
#include <QWidget>
#include <optional>

// The payment link the QR sheet shows: the settings' UPI id, the payee name (the
// business name when it is blank), the amount, the note and the reference.
QString upiSheetLink(const AppSettings& settings, double amount, const QString& note,
                     const std::optional<QString>& reference = std::nullopt);
// The name the customer's app shows for the shop.
QString upiPayee(const AppSettings& settings);

// A QR code drawn with square modules in near-black ink on white, in a white box with
// 16 px of padding, rounded corners and a thin border.
class UpiQrView : public QWidget {
    Q_OBJECT
public:
    explicit UpiQrView(const QString& text, int codeSize = 240, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    int m_codeSize;
};

// "Scan to pay": the link as a QR code, the amount, the caption and "Done". Completes when
// the sheet closes; nothing is recorded.
QFuture<void> showUpiQrSheet(QWidget* context, const QString& note, const AppSettings& settings, double amount,
                             const std::optional<QString>& reference = std::nullopt);
