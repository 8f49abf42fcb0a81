#pragma once

#include "data/models/catalogue.h"
#include "providers/provider_container.h"
#include "ui/layout/z_page.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

class QVBoxLayout;
class ZButton;
class ZTextField;

// "Set prices": the products without a price (up to 200, by name), a price box for each,
// and one button that saves the filled boxes, each through the price-only write, so a
// stock or name changed while the page was open stays. A failure part-way keeps the
// prices saved before it, says so, and reloads with the rest of the boxes as typed. A
// list that cannot be read shows "Could not load" with "Try again", never the empty state.
class PriceFillScreen : public ZPage {
    Q_OBJECT
public:
    explicit PriceFillScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // A box's text as a price: a number above 0, else none.
    static std::optional<double> priceOf(const QString& text);

    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    const QList<Product>& products() const { return m_products; }
    int total() const { return m_total; }
    int filledCount() const;
    // The price box of a product shown.
    ZTextField* box(qint64 productId) const { return m_boxes.value(productId); }
    ZButton* button() const { return m_button; }

    // Saves the filled boxes, or closes with none filled (the bottom button).
    QFuture<void> save();
    QFuture<void> load();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void refreshButton();
    QString subtitleText() const;

    ProviderContainer& m_container;
    QList<Product> m_products;
    QHash<qint64, QString> m_typed;  // per product id, kept across reloads
    QHash<qint64, ZTextField*> m_boxes;
    QList<ZTextField*> m_order;
    bool m_loading = true;
    std::optional<QString> m_error;  // the failed read's sentence, shown with "Try again"
    bool m_saving = false;
    int m_total = 0;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_shown = nullptr;
    ZButton* m_button = nullptr;
};
