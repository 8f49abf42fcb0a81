#pragma once

#include "billing/code_match.h"
#include "ui/components/z_control.h"
#include "ui/layout/z_flow.h"
#include "ui/layout/z_layout.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class ProviderContainer;
class QWidget;

// The one way a typed or scanned code becomes a product: reads the active products that
// carry it and asks only when the code does not decide ("Which one?" among products
// sharing it; "Which size or colour?" for a product with variants, with `sizes`). A
// blank code reads nothing. When `context` goes away meanwhile, what is known so far is
// answered and nothing more is shown. A failed read fails the future.
QFuture<CodeMatch> matchBarcode(QWidget* context, ProviderContainer& container, const QString& code,
                                bool sizes = true);
// One camera scan (scanOnce, titled `title`) made into a product by matchBarcode: none when
// the scan is closed, a choice sheet is closed, or no product carries the code (the
// warning "No product has the barcode …" is shown); a failed read shows its error.
QFuture<std::optional<Product>> scanProduct(QWidget* context, ProviderContainer& container, const QString& title);
// The row under a list of items picked one by one: "Add item" (tonal, "addItem") and "Scan"
// (outline, "scanItem"), equal widths.
QWidget* addAndScanButtons(QObject* context, std::function<void()> add, std::function<void()> scan);
// The "Which one?" sheet over the products carrying the code; none when closed.
QFuture<std::optional<Product>> pickSameBarcode(QWidget* context, const QString& code, const QList<Product>& products);
// The variant sheet of a base product; none when it has no active variants, when the
// sheet is closed or when `context` has gone.
QFuture<std::optional<Product>> pickVariant(QWidget* context, ProviderContainer& container, const Product& base);
// The serial or IMEI prompt; the text as typed, none when closed.
QFuture<std::optional<QString>> askSerial(QWidget* context, const Product& product);

// One product offered in the "Which one?" sheet: its name over its price and stock.
class SameCodeOption : public ZControl {
    Q_OBJECT
public:
    explicit SameCodeOption(const Product& product, QWidget* parent = nullptr);
    const Product& product() const { return m_product; }
    QString subtitle() const { return m_subtitle; }

    QSize sizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return m_product.name; }

protected:
    void paintEvent(QPaintEvent*) override;
    double ringRadius() const override { return 14; }

private:
    Product m_product;
    QString m_subtitle;
};

// One size or colour in the variant sheet: its label, price and stock; an out-of-stock
// variant is drawn on the sunken colour and can still be chosen.
class VariantChip : public ZControl {
    Q_OBJECT
public:
    VariantChip(const Product& variant, std::function<void(const Product&)> onTap, QWidget* parent = nullptr);
    const Product& variant() const { return m_variant; }
    // The label, the price and (for stock-tracked variants) the stock line.
    QStringList lines() const;
    bool outOfStock() const;

    QSize sizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return lines().join(QLatin1Char(' ')); }

protected:
    void paintEvent(QPaintEvent*) override;
    double ringRadius() const override { return 12; }

private:
    Product m_variant;
};

// Children in wrapping rows, each at its preferred width.
using ChipFlow = ZFlow;
