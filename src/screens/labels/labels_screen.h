#pragma once

#include "data/models/catalogue.h"
#include "labels/label_layout.h"
#include "labels/label_printer.h"
#include "labels/label_settings.h"
#include "providers/provider_container.h"
#include "ui/layout/z_page.h"
#include "widgets/paged.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class LabelPreview;
class LabelProductsView;
class LabelRowsDelegate;
class QBoxLayout;
class QStackedWidget;
class ZButton;
class ZIconButton;
class ZFilterChips;
class ZSearchField;
class ZSegmented;
class ZStepper;
class ZText;
class ZTextField;

// Product id → labels, in the order the products were chosen.
using LabelCopies = QList<QPair<qint64, int>>;
// The labels screen's argument as an opener passes it: LabelCopies, a list of ids (one
// label each, as QList<qint64> or a QVariantList), or a QMap<qint64, int>; anything
// else is no products.
LabelCopies labelCopiesOf(const QVariant& argument);

// "Labels & stickers": product labels chosen by search, scan or from the products
// screen, or one custom sticker; a preview of the first label; printing through the
// device's label settings.
class LabelsScreen : public ZPage {
    Q_OBJECT
public:
    static constexpr int maxCopies = 999;
    static constexpr int chosenRows = 300;
    static constexpr int askAbove = 200;
    static constexpr int previewHeight = 190;

    LabelsScreen(ProviderContainer& container, const LabelCopies& copies = {}, QWidget* parent = nullptr);
    ~LabelsScreen() override;

    // State, for the tests and the chosen sheet.
    bool isLoaded() const { return m_loaded; }
    const LabelSettings& settings() const { return m_settings; }
    int mode() const { return m_mode; }
    void setMode(int mode);
    int copiesOf(qint64 id) const { return m_copies.value(id, 0); }
    // The chosen products that the screen knows, in the order they were chosen.
    QList<Product> chosen() const;
    int total() const;
    LabelItem previewItem() const;
    LabelItem customItem() const;
    QString printLabel() const;
    QString chosenLabel() const;  // empty when the button is hidden

    // _setCopies: n above 0 sets the product's labels (at most 999), 0 or less removes it.
    void setCopies(const Product& product, int n);
    // "As many as in stock".
    void copiesFromStock();
    void clearChoice();
    void print();
    void openSettings();
    void showChosen();
    void typeCopies(const Product& product);
    // Enter in the search field: the product that carries the code gains a label.
    void submitCode(const QString& text);

    LabelPreview* preview() const { return m_preview; }
    ZButton* printButton() const { return m_print; }
    ZSearchField* searchField() const { return m_search; }
    PagedListView* list() const;
    PagedRowModel<Product>* model() const { return m_model; }
    // Makes new in-store codes for the print jobs (tests give a seeded source).
    void setCodeSource(std::function<QString()> next) { m_codeSource = std::move(next); }

signals:
    // The choice or the copies changed (the chosen sheet follows).
    void choiceChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildBody();
    QWidget* buildProductPart();
    QWidget* buildStickerPart();
    QWidget* stickerCountRow();
    QWidget* buildBar();
    void setSearch(const QString& text);
    void watchList();
    void showListState();
    void loadProducts(const QList<qint64>& ids);
    void refresh();
    void refreshPreview();
    void refreshBar();
    void refreshSticker();
    void arrange();
    void remember(const Product& product);
    std::optional<Product> known(qint64 id) const;
    LabelItem itemFor(const Product& product, int copies) const;
    // The in-store code a product without a barcode gets when printed, drawn once per page.
    QString newCodeFor(qint64 id) const;
    QString shopName() const;
    void runPrint(const std::vector<LabelItem>& items, int total);
    void askPrinter();
    void pickPacked();
    void typeStickerCount();
    void stepRow(int row, int direction);
    void rowMenu(int row);

    ProviderContainer& m_container;
    LabelSettings m_settings;
    bool m_loaded = false;
    int m_mode = 0;
    QString m_searchText;
    QList<qint64> m_order;           // chosen ids, first chosen first
    QHash<qint64, int> m_copies;     // id → labels, 1..999
    QHash<qint64, Product> m_products;
    QDateTime m_packedOn;
    int m_useWithin = 3;
    int m_stickers = 10;
    std::function<QString()> m_codeSource;
    mutable QHash<qint64, QString> m_newCodes;
    ZIconButton* m_tune = nullptr;

    QBoxLayout* m_columns = nullptr;
    QBoxLayout* m_barRow = nullptr;
    QWidget* m_side = nullptr;
    ZSegmented* m_modes = nullptr;
    LabelPreview* m_preview = nullptr;
    QStackedWidget* m_parts = nullptr;
    ZSearchField* m_search = nullptr;
    ZText* m_autoNote = nullptr;
    ZText* m_count = nullptr;
    QStackedWidget* m_listStates = nullptr;
    LabelProductsView* m_list = nullptr;
    LabelRowsDelegate* m_rows = nullptr;
    PagedRowModel<Product>* m_model = nullptr;
    ProviderSubscription m_countSub;
    QWidget* m_errorHolder = nullptr;
    QWidget* m_error = nullptr;
    ZTextField* m_name = nullptr;
    ZTextField* m_rate = nullptr;
    ZTextField* m_extra = nullptr;
    ZButton* m_packed = nullptr;
    ZFilterChips* m_within = nullptr;
    ZStepper* m_count10 = nullptr;
    ZButton* m_see = nullptr;
    ZButton* m_print = nullptr;
    bool m_printing = false;
    bool m_shown = false;
};
