#pragma once

#include "data/models/catalogue.h"
#include "data/models/product_lists.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class ZButton;
class ZCard;
class ZSegmented;
class ZText;
class ZTextField;
class ZToggleRow;
class QVBoxLayout;

// The small sheets of the product list's bulk actions. Each completes with none when it
// is dismissed.

// A GST choice for products: a rate of their own (0: no GST), or none for the shop's default.
struct GstPick {
    std::optional<double> rate;
};
// "GST for 12 products": the shop's default (its rate shown), no GST, 5, 18 or 40 per cent.
QFuture<std::optional<GstPick>> pickGstRate(QWidget* context, int count, double shopRate);

// A category chosen for products, or none with "No category".
struct CategoryPick {
    std::optional<qint64> id;
    QString name;
};
// "Move 3 products": one card per category in the given order, then "No category".
QFuture<std::optional<CategoryPick>> pickCategory(QWidget* context, const QList<Category>& categories, int count);

// The form of the price change sheet: up or down, by % or by ₹, the amount, rounding,
// the preview of the first three products whose price changes and the button naming how
// many do (counted over every product given).
class PriceChangeForm : public QWidget {
    Q_OBJECT
public:
    explicit PriceChangeForm(QList<Product> products, QWidget* parent = nullptr);

    // The change as the form stands: the trimmed amount read as a finite number, else 0.
    PriceChange change() const;
    // How many of the products the change gives a new price.
    int changing() const { return m_changing; }

    ZSegmented* direction() const { return m_direction; }
    ZSegmented* kind() const { return m_kind; }
    ZTextField* amountField() const { return m_amount; }
    ZToggleRow* roundRow() const { return m_round; }
    ZCard* previewCard() const { return m_preview; }
    ZButton* submitButton() const { return m_submit; }
    // The preview's lines as shown: "name: ₹47.30 → ₹52.00", and "and 4 more".
    QStringList previewLines() const { return m_lines; }

private:
    void refresh();

    QList<Product> m_products;
    ZSegmented* m_direction;
    ZSegmented* m_kind;
    ZTextField* m_amount;
    ZToggleRow* m_round;
    ZCard* m_preview;
    QVBoxLayout* m_previewRows;
    ZButton* m_submit;
    int m_changing = 0;
    QStringList m_lines;
};

// "Change prices" over the picked products.
QFuture<std::optional<PriceChange>> askPriceChange(QWidget* context, const QList<Product>& products);
