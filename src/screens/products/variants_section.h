#pragma once

#include "data/models/catalogue.h"
#include "providers/provider_container.h"

#include <QFuture>
#include <QList>
#include <QStringList>
#include <QWidget>
#include <optional>

class ZButton;
class ZFilterChips;
class ZText;
class ZTextField;

// What the add sheet of sizes and colours was given.
struct VariantInput {
    QStringList sizes;
    QStringList colours;
    std::optional<double> price;  // none: the parent's price
    double stock = 0;

    // The pieces of a list typed as "S, M; L" or one per line: split at every ",", ";" and
    // line break, trimmed, empty pieces dropped.
    static QStringList split(const QString& text);
};

// The sizes and colours of a product in its editor: the caption, one chip per variant
// ("M / Red · ₹250.00", with " · 4" when the variant tracks stock), each opening that
// variant's editor, and "Add sizes & colours", which makes many at once
// (ProductRepository::addVariants) and reports how many.
class VariantsSection : public QWidget {
    Q_OBJECT
public:
    VariantsSection(ProviderContainer& container, const Product& parent, QWidget* parentWidget = nullptr);

    QString caption() const;
    // A chip's text.
    static QString chipLabel(const Product& variant);
    QList<Product> variants() const { return m_variants; }
    ZFilterChips* chips() const { return m_chips; }
    ZButton* addButton() const { return m_add; }

    // Opens the editor of the variant at `index`.
    void openVariant(int index);
    // Asks for sizes and colours and adds them.
    void addMany();
    // Adds the variants the sheet gave; the toast tells the count.
    void add(const VariantInput& input);

signals:
    // The chips show the variants as read.
    void shown();

private:
    void showVariants(const QList<Product>& variants);

    ProviderContainer& m_container;
    Product m_parent;
    QList<Product> m_variants;
    ZText* m_caption;
    ZFilterChips* m_chips;
    ZButton* m_add;
    ProviderSubscription m_sub;
};

// The sheet "Add sizes & colours" for `parent`: none when dismissed.
QFuture<std::optional<VariantInput>> showAddVariants(QWidget* context, const Product& parent);
