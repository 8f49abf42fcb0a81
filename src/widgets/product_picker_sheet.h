#pragma once

#include "data/models/catalogue.h"
#include "providers/provider_container.h"
#include "widgets/picker_keys.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QListView;
class ZAsyncView;
class ZListRow;
class ZSearchField;
class ProductPickModel;

// Opens the product editor for a new product, starting from the text typed in the
// picker's search, and gives the saved product, or none when it was dismissed (the
// product screens give one: newProductEditor()).
using NewProductOpener = std::function<QFuture<std::optional<Product>>(QWidget* context, const QString& typed)>;

// What one product sheet shows: the sale screen's scale-code teaching, the purchase
// editor's "Add an item" (cost caption) and the purchase return's "What is going back?"
// (cost caption, no new product) all open the same sheet.
struct ProductPickerOptions {
    QString title;
    QString subtitle;
    // Rows read "Cost ₹12.00 · 3 pc in stock" in place of the selling price.
    bool costCaption = false;
    // The "New product" row ('Add "<typed>"' once something is typed), shown only when set:
    // a product saved there is the one chosen.
    NewProductOpener newProduct;
};

namespace ProductPicker {
// At most this many products are read and shown for a query.
inline constexpr int rowLimit = 60;
// A row's caption: the price as money when above 0 (or "Cost " and the cost when above 0
// with costCaption) and, for a stock-tracked product, its stock, unit and " in stock",
// joined by " · "; empty when neither applies.
QString caption(const Product& product, bool costCaption = false);
}  // namespace ProductPicker

// The picker's content: a search box that has the focus and takes every typed key, the
// "New product" row, the products of the query (productPickProvider: active products,
// favourites first, at most 60) and the note that only the first 60 show. Skeleton rows
// while the first read runs, "Could not load" when it fails. Up/Down move through the
// rows, Enter picks the current one (the first when none is current). Every keystroke
// reads the new query; an answer for an older query is dropped.
class ProductPickerList : public QWidget {
    Q_OBJECT
public:
    ProductPickerList(ProviderContainer& container, ProductPickerOptions options, QWidget* parent = nullptr);
    ~ProductPickerList() override;

    ZSearchField* searchField() const { return m_search; }
    QListView* listView() const { return m_list; }
    ZAsyncView* states() const { return m_states; }
    // The "New product" row, or null when the options leave it out.
    ZListRow* newProductRow() const { return m_new; }
    // The note under 60 rows.
    QWidget* moreHint() const { return m_more; }
    // The query whose rows are shown, and those rows.
    QString shownQuery() const { return m_keys->shownQuery(); }
    QList<Product> shownProducts() const;

signals:
    // The product chosen (a row, or a product saved through "New product").
    void picked(const Product& product);
    // The rows of a query are shown (tests, the benchmark).
    void rowsShown(const QString& query);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void query(const QString& text);
    void pickRow(int row);
    void newProduct();

    ProviderContainer& m_container;
    ProductPickerOptions m_options;
    ZSearchField* m_search;
    ZListRow* m_new = nullptr;
    QListView* m_list;
    ProductPickModel* m_model;
    ZAsyncView* m_states;
    QWidget* m_more;
    ProviderSubscription m_sub;
    std::unique_ptr<PickerKeys> m_keys;
    bool m_editorOpen = false;
};

// Opens the product sheet with the options' title and subtitle; completes with the product
// chosen, or none when the sheet is dismissed.
QFuture<std::optional<Product>> showProductPicker(QWidget* context, ProviderContainer& container,
                                                  const ProductPickerOptions& options);
