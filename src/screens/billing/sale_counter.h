#pragma once

#include "data/models/catalogue.h"
#include "screens/common/scanner_screen.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <optional>

class ProviderContainer;
class QWidget;

// The steps by which a product or a code becomes a line of the bill at the counter: a
// missing price asked once and kept on the product, stock that is out or expired,
// serial numbers, weighing-scale labels and the codes of a continuous scanner. Every
// step reads the cart afresh and stops quietly when its context has gone.
class SaleCounter : public QObject {
    Q_OBJECT
public:
    SaleCounter(QWidget* screen, ProviderContainer& container);

    // After the variant is settled: price, stock warning, serial or plain add, expiry
    // note. True when a line was added.
    QFuture<bool> put(const Product& product);
    // The product with a price above 0 (asked for and saved when it has none), or none.
    QFuture<std::optional<Product>> priced(QWidget* context, const Product& product);
    // One serial-numbered unit, the serial asked for; false when cancelled or already in
    // the bill.
    QFuture<bool> addSerial(QWidget* context, const Product& product);
    // The expired-stock warning of the product, once per screen.
    QFuture<std::optional<QString>> expiredNote(const Product& product);
    // A weighing-scale label into the bill; none when the code is no label (or the
    // context went).
    QFuture<std::optional<ScanAnswer>> scaleLabel(QWidget* context, const QString& code);
    // Asks which product carries an unknown scale item code and stores it on that one.
    QFuture<std::optional<Product>> pickForScaleCode(QWidget* context, const QString& itemCode);
    // A code no product has: asks "New barcode", then the product editor with the code; a
    // saved product goes into the bill.
    QFuture<std::optional<ScanAnswer>> newBarcode(QWidget* page, const QString& code);
    // One code of the continuous scanner, with the scanner page as context (its
    // ScanHandler). ok when the code went into the bill without a warning.
    QFuture<std::optional<ScanAnswer>> onScanned(QWidget* page, const QString& code);
    // The quantity of the product in the bill over all its lines.
    double qtyInCart(qint64 productId) const;

    bool expiryWarned(qint64 productId) const { return m_expiryWarned.contains(productId); }

private:
    // Saves the product; none (with an error toast) when the save fails.
    QFuture<std::optional<Product>> store(QWidget* context, const Product& product);

    QPointer<QWidget> m_screen;
    ProviderContainer& m_container;
    QSet<qint64> m_expiryWarned;
};
