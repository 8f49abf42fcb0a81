#pragma once

#include "data/models/catalogue.h"
#include "data/models/settings/scale_format.h"
#include "providers/provider_container.h"
#include "scale/scale_barcode.h"
#include "ui/layout/z_page.h"

#include <QFuture>
#include <functional>
#include <optional>

class QVBoxLayout;
class ZButton;
class ZSegmented;
class ZText;
class ZTextField;
class ZToggleRow;

// "Weighing scale": the shop's scale label format in words, learnt from one scanned label
// or set by hand, a field that reads a label with it, and the products that carry a
// scale item code. Every change is saved at once into the shop settings.
class ScaleSettingsScreen : public ZPage {
    Q_OBJECT
public:
    // One scanned code, or none (scanOnce unless a test gives another).
    using Scan = std::function<QFuture<std::optional<QString>>(QWidget* context, const QString& title)>;

    explicit ScaleSettingsScreen(ProviderContainer& container, QWidget* parent = nullptr);

    void setScanner(Scan scan) { m_scan = std::move(scan); }
    ScaleFormat format() const;
    // The learning flow: scan, pick the reading that matches the label, save it.
    void learn();
    // Saves the format; "Saved: <summary>" once stored.
    void save(const ScaleFormat& format);
    ZTextField* tryField() const { return m_try; }
    // "Price 45.50" or "0.45 kg" as the screen shows a label's value.
    static QString amountText(const ScaleLabel& label);

private:
    QWidget* buildFormatCard();
    QList<QWidget*> buildHandSection();
    QList<QWidget*> buildTrySection();
    QList<QWidget*> buildProductsSection();
    void sync();
    void showTry();
    void showProducts(const AsyncValue<QList<Product>>& value);
    void openProduct(const Product& product);

    ProviderContainer& m_container;
    Scan m_scan;
    ScaleFormat m_shown;
    bool m_synced = false;
    ZText* m_summary = nullptr;
    ZSegmented* m_digits = nullptr;
    ZSegmented* m_value = nullptr;
    ZText* m_decimalsTitle = nullptr;
    ZSegmented* m_decimals = nullptr;
    ZText* m_example = nullptr;
    ZToggleRow* m_flag = nullptr;
    ZTextField* m_try = nullptr;
    QWidget* m_tryHolder = nullptr;
    QWidget* m_tryResult = nullptr;
    ProviderSubscription m_trySub;
    QWidget* m_productsHolder = nullptr;
    QWidget* m_products = nullptr;
    ProviderSubscription m_productsSub;
};
