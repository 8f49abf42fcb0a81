/*
 * Lets the user search for a product and pick one, or create a new one, inside a sheet. Each
 * change of the search text goes through the key helper to a provider subscription; its answer
 * fills the list model, whose rows a delegate paints with thumbnails. A clicked row, a row picked
 * by key and a product saved in the editor all end in the same picked signal, which the sheet
 * function turns into the result of its future. The key helper holds the current query, so it must
 * exist before the first query runs.
 */
#include "widgets/product_picker_sheet.h"

#include "data/product_images.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "theme/z_theme.h"
#include "ui/components/z_control.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_state.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/z_format.h"
#include "widgets/paged.h"
#include "widgets/product_thumb.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// Both the delegate's size hint and the list's minimum height, five rows or 320, are computed from
// this.
constexpr double rowHeight = 64;
constexpr double thumbSize = 36;

}  // namespace

// Builds the caption from up to two parts, so a product with no price above 0 and no tracked stock
// gets an empty string. A missing stock quantity reads as 0, not as untracked.
QString ProductPicker::caption(const Product& product, bool costCaption) {
    QStringList parts;
    if (costCaption) {
        // With costCaption, a missing or zero cost leaves the money part out; the selling price
        // does not take its place. The test also ensures the optional holds a value before it is
        // dereferenced.
        if (product.cost.value_or(0) > 0) parts << QStringLiteral("Cost ") + ZFormat::money(*product.cost);
    } else if (product.price > 0) {
        parts << ZFormat::money(product.price);
    }
    if (product.trackStock)
        parts << ZFormat::number(product.stockQty.value_or(0)) + QLatin1Char(' ') + product.unit + QStringLiteral(" in stock");
    // Joining a list puts the separator only between parts, so a single part carries no stray dot.
    return parts.join(QStringLiteral(" · "));
}

// The products of one query.
class ProductPickModel : public QAbstractListModel {
public:
    enum Role { CaptionRole = Qt::UserRole + 1 };
    ProductPickModel(bool costCaption, QObject* parent) : QAbstractListModel(parent), m_cost(costCaption) {}

    // A flat list must report no children for a valid parent, or Qt would treat its rows as
    // branches of a tree.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        // An index held from before a reset may point past a shorter list, so the row is checked
        // before either list is read.
        if (!index.isValid() || index.row() >= m_rows.size()) return {};
        const Product& p = m_rows[index.row()];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return p.name;
        if (role == CaptionRole) return m_captions[index.row()];
        return {};
    }
    // Replaces all rows inside a model reset, which also drops the view's current row and
    // selection. Captions are built once here, not on each paint, and both lists must change
    // together because data() reads them with the same row number.
    void setRows(const QList<Product>& rows) {
        beginResetModel();
        m_rows = rows.mid(0, ProductPicker::rowLimit);
        m_captions.clear();
        for (const Product& p : m_rows) m_captions << ProductPicker::caption(p, m_cost);
        endResetModel();
    }
    const QList<Product>& rows() const { return m_rows; }

private:
    bool m_cost;
    QList<Product> m_rows;
    QStringList m_captions;
};

namespace {

// Paints a product row: the thumbnail, the name over its caption, a chevron.
class ProductPickDelegate : public QStyledItemDelegate {
public:
    ProductPickDelegate(const ProductPickModel* model, const ProductImages& photos, QObject* parent)
        : QStyledItemDelegate(parent), m_model(model), m_photos(photos) {}

    // Draws the row state in the view's coordinates, then moves the origin to the row's corner so
    // that the layout and the thumbnail box count from 0,0. The restore at the end undoes that
    // shift; without it the next row would be painted at an added offset.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ZColors& c = ZTheme::colors();
        const ZTextStyles t(c);
        const ZListRowSpec spec = specOf(index);
        const QRectF r = option.rect;
        const ZListRowLayout l = ZListRowLayout::of(spec, r.width(), t);
        p->save();
        zPaintRowState(*p, option, c);
        p->translate(r.topLeft());
        zPaintListRow(*p, spec, l, c);
        // The photo path is no model role, so it is taken straight from the product list, under
        // its own range check.
        if (index.row() < m_model->rows().size()) {
            const Product& product = m_model->rows()[index.row()];
            const double dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
            ProductPhoto::paint(*p, l.lead, product.name, m_photos.file(product.imagePath), dpr);
        }
        p->restore();
    }
    // The height is the same for every row, which the view's uniform item sizes rely on.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), int(rowHeight)};
    }

private:
    // Turns the model's roles into the row description that the layout and the painting share; the
    // leading size reserves the square the thumbnail is later drawn into.
    ZListRowSpec specOf(const QModelIndex& index) const {
        ZListRowSpec spec;
        spec.title = index.data(Qt::DisplayRole).toString();
        spec.subtitle = index.data(ProductPickModel::CaptionRole).toString();
        spec.chevron = true;
        spec.tappable = true;
        spec.leading = QSizeF(thumbSize, thumbSize);
        return spec;
    }
    const ProductPickModel* m_model;
    const ProductImages& m_photos;
};

}  // namespace

// Builds the column from top to bottom, then the key helper, then connects the search field and
// runs the first query. That order matters: the query uses the helper, the model, the state view
// and the hint.
ProductPickerList::ProductPickerList(ProviderContainer& container, ProductPickerOptions options, QWidget* parent)
    : QWidget(parent), m_container(container), m_options(std::move(options)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_search = new ZSearchField(QStringLiteral("Search products"));
    m_search->setObjectName(QStringLiteral("pickerSearch"));
    m_search->setAutofocus(true);
    column->addWidget(m_search);
    if (m_options.newProduct) {
        m_new = new ZListRow(QStringLiteral("New product"));
        m_new->setObjectName(QStringLiteral("pickerNewProduct"));
        m_new->setIcon(ZIcon("add"), ZTone::brand);
        m_new->setChevron(true);
        m_new->setTappable(true);
        connect(m_new, &ZControl::clicked, this, &ProductPickerList::newProduct);
        column->addWidget(m_new);
    }
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("pickerList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row and reuse the result for all of them.
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setMinimumHeight(int(5 * rowHeight));
    m_model = new ProductPickModel(m_options.costCaption, m_list);
    m_list->setModel(m_model);
    // The delegate keeps a reference to the image store and a pointer to the model, so both must
    // outlive its painting; the model and the delegate share the list as parent.
    m_list->setItemDelegate(new ProductPickDelegate(m_model, m_container.read(productImagesProvider), m_list));
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { pickRow(index.row()); });
    // Both the list and the inner line edit are filtered, so the key helper sees key presses
    // whichever of the two has the focus.
    m_list->installEventFilter(this);
    m_search->lineEdit()->installEventFilter(this);

    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    bodyColumn->addWidget(m_list, 1);
    m_more = new PickMoreHint;
    m_more->setObjectName(QStringLiteral("pickMoreHint"));
    m_more->hide();
    bodyColumn->addWidget(m_more);
    m_states = new ZAsyncView(body);
    m_states->setSkeletonRows(2);
    column->addWidget(m_states, 1);
    // Picking by key runs through pickRow like a click does, so both share its range check and
    // signal. The add and early Enter actions are left empty here.
    m_keys = std::make_unique<PickerKeys>(m_search, m_list, m_states,
                                          PickerKeys::Actions{.rowCount = [this] { return m_model->rowCount(); },
                                                              .pick = [this](int row) { pickRow(row); },
                                                              .add = {},
                                                              .enterEarly = {}});

    connect(m_search, &ZTextField::changed, this, [this](const QString& text) { query(text); });
    // Thumbnails decoded later repaint their rows.
    connect(ProductThumbs::instance(), &ProductThumbs::finished, m_list->viewport(), qOverload<>(&QWidget::update));
    // The empty query fills the list before anything is typed.
    query(QString());
}

ProductPickerList::~ProductPickerList() = default;

QList<Product> ProductPickerList::shownProducts() const { return m_model->rows(); }

// Starts a query: the helper notes it as current, the "New product" row takes up the typed text,
// and a new subscription replaces the one held. The products are read by the trimmed text, while
// the check for a current answer uses the text as begin() returned it.
void ProductPickerList::query(const QString& typed) {
    const QString text = m_keys->begin(typed);
    if (m_new)
        m_new->setTitle(text.trimmed().isEmpty() ? QStringLiteral("New product")
                                                 : QStringLiteral("Add \"") + text.trimmed() + u'"');
    m_sub = m_container.watch(this, productPickProvider, text.trimmed(), [this, text](const AsyncValue<QList<Product>>& v) {
        if (!m_keys->isCurrent(text)) return;
        // Rows are taken only once loading has ended, so a value still held during a reload does
        // not count as the answer. An error is shown only when this test fails.
        if (const QList<Product>* rows = v.latest(); rows && !v.isLoading()) {
            m_model->setRows(*rows);
            // A full page counts as possibly cut short: 59 rows hide the note, 60 show it.
            m_more->setVisible(rows->size() >= ProductPicker::rowLimit);
            m_keys->shown(text, [this, &text] {
                const QString typed = text.trimmed();
                return typed.isEmpty() ? new ZEmptyState(ZIcon("inventory_2"), QStringLiteral("No products yet"),
                                                         m_new ? QStringLiteral("Add one with New product.") : QString(),
                                                         ZTone::brand, true)
                                       : new ZEmptyState(ZIcon("search"),
                                                         QStringLiteral("Nothing matches \"") + typed + QStringLiteral("\""),
                                                         QStringLiteral("Try another name, or scan its barcode."),
                                                         ZTone::brand, true);
            });
            emit rowsShown(text);
        } else if (v.hasError()) {
            m_states->showError(v.errorMessage());
        } else {
            m_keys->loading();
        }
    });
}

void ProductPickerList::pickRow(int row) {
    // An invalid index has row -1, and a row number can also outlast a change of rows; both are
    // ignored.
    if (row < 0 || row >= m_model->rows().size()) return;
    emit picked(m_model->rows()[row]);
}

void ProductPickerList::newProduct() {
    // The flag stops a second click from opening another editor while the first is open; it is
    // cleared when the editor's future ends, whatever the outcome.
    if (!m_options.newProduct || m_editorOpen) return;
    m_editorOpen = true;
    whenDone(this, m_options.newProduct(this, m_search->text().trimmed()), [this](const QFuture<std::optional<Product>>& f) {
        m_editorOpen = false;
        std::optional<Product> saved;
        try {
            // A cancelled future has no result to read, so the count is checked first. An
            // exception from the editor ends the same way as a dismissal: nothing is saved and the
            // picker stays.
            if (f.resultCount() > 0) saved = f.result();
        } catch (...) {
        }
        // Returns before the focus call, since a listener may close the sheet in answer to the
        // signal.
        if (saved) return emit picked(*saved);
        // The picker stays, with its query; the search takes the keys again.
        m_search->lineEdit()->setFocus(Qt::OtherFocusReason);
    });
}

bool ProductPickerList::eventFilter(QObject* watched, QEvent* event) {
    // Events come while the picker is built and while its children go, without the keys.
    return (m_keys && m_keys->filter(watched, event)) || QWidget::eventFilter(watched, event);
}

QFuture<std::optional<Product>> showProductPicker(QWidget* context, ProviderContainer& container,
                                                  const ProductPickerOptions& options) {
    // The list is created without a parent and handed to the sheet. Picking closes the sheet with
    // the product, which becomes the future's result; the sheet's own scrolling is off because the
    // list view scrolls itself.
    auto* list = new ProductPickerList(container, options);
    QObject::connect(list, &ProductPickerList::picked, list, [list](const Product& p) { ZFeedback::closeSheet(list, p); });
    return ZFeedback::sheet<Product>(context, list, options.title,
                                     {.subtitle = options.subtitle, .scrollable = false});
}
