/*
 * Lists deleted products page by page and lets the shopkeeper pick some, or take the lot, and put
 * them back. The model's count drives the page: each change of it goes to m_total, from which
 * showState() chooses between list, empty, loading and error. Picks are kept as product ids in
 * m_picked, not as rows, and every change to that set ends in rebuildBar(), which redraws the bar,
 * the bottom action and the ticks. Both ways of restoring meet in bringBack(), which blocks the
 * page while the write runs. The constructor must make the bar before it first handles a count.
 */
#include "screens/products/deleted_products_screen.h"

#include "data/db/executor.h"
#include "data/product_images.h"
#include "products/product_providers.h"
#include "products/product_service.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "screens/common/screen_blocks.h"
#include "screens/products/product_rows.h"
#include "theme/z_spacing.h"
#include "theme/z_style.h"
#include "ui/components/z_button.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"
#include "widgets/product_thumb.h"
#include "widgets/selection.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

// Two fixed words are lowered because they now stand inside a sentence: "Yesterday" gives "deleted
// yesterday". Other text, such as "3d ago", is passed on as it came.
QString DeletedProductsScreen::deletedText(const QDateTime& at, const QDateTime& now) {
    QString ago = ZFormat::timeAgo(at, now);
    if (ago == QStringLiteral("Just now") || ago == QStringLiteral("Yesterday")) ago = ago.toLower();
    return QStringLiteral("deleted ") + ago;
}

DeletedProductsScreen::DeletedProductsScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container) {
    setObjectName(QStringLiteral("deletedProducts"));
    m_listBlock = new QWidget;
    auto* listLayout = new QVBoxLayout(m_listBlock);
    listLayout->setContentsMargins(ZSpace::none, ZSpace::xxs, ZSpace::none, ZSpace::none);
    listLayout->setSpacing(ZSpace::s);
    auto* banner = new ZBanner(QStringLiteral("Click products to pick them, then bring them back. After 30 days they go for "
                                              "good; old bills keep their copy either way."),
                               ZTone::neutral);
    banner->setIcon(ZIcon("info"));
    listLayout->addWidget(banner);
    m_list = new PressListView;
    m_list->setObjectName(QStringLiteral("deletedList"));
    ZStyle::reserveGutter(m_list);
    const ProductImages* images = &m_container.read(productImagesProvider);
    // The delegate asks for products by row while it paints. productAt() gives null until m_model
    // is set further down, so each answer built on it has to bear a null product.
    m_delegate = new ProductRowsDelegate(
        [this](int row) { return productAt(row); },
        [this](int row) -> std::optional<bool> {
            const Product* p = productAt(row);
            return p && p->id && m_picked.contains(*p->id);
        },
        {}, [images](const Product& p) { return p.hasImage() ? images->file(p.imagePath) : std::nullopt; }, m_list);
    // updatedAt is taken as the time of deletion. A product without a price reads like "No price /
    // kg · deleted 3d ago".
    m_delegate->setPlainCards([this](const Product& p) {
        return (ProductTexts::noPrice(p) ? QStringLiteral("No price") : ZFormat::money(p.price)) + QStringLiteral(" / ") +
               p.unit + QStringLiteral(" · ") + deletedText(p.updatedAt, m_container.now());
    });
    m_list->setItemDelegate(m_delegate);
    listLayout->addWidget(m_list, 1);
    m_parts.contentLayout->addWidget(m_listBlock, 1);
    // Hidden until showState() knows there is something to list, so the banner does not flash over
    // an empty or loading page.
    m_listBlock->hide();
    // Pictures finish loading after the rows were painted, so the viewport paints again to pick
    // them up.
    connect(ProductThumbs::instance(), &ProductThumbs::finished, m_list->viewport(), qOverload<>(&QWidget::update));
    // A tap, a long press, a pick and an open all do the same thing here. A row whose product is
    // not there does nothing.
    const auto toggleRow = [this](int row) {
        if (const Product* p = productAt(row)) toggle(*p);
    };
    connect(m_list, &PressListView::tapped, this, toggleRow);
    connect(m_list, &PressListView::longPressed, this, toggleRow);
    connect(m_list, &PressListView::picked, this, toggleRow);
    connect(m_list, &PagedListView::opened, this, toggleRow);

    m_barHolder = new QWidget;
    auto* barLayout = new QVBoxLayout(m_barHolder);
    barLayout->setContentsMargins(ZSpace::noMargins);

    ZPageSpec spec;
    spec.back = false;
    spec.padding = ZSpace::noMargins;
    spec.maxWidth = 1040;
    spec.header = m_barHolder;
    spec.autofocus = m_list;
    // Back is used up by an open selection: the first one clears it and answers false, which keeps
    // the page, and the next one finds no picks and leaves.
    spec.mayPop = [this]() -> QFuture<bool> {
        if (m_picked.isEmpty()) return readyFuture(true);
        clearSelection();
        return readyFuture(false);
    };
    build(m_parts.body, spec);

    // The two functions below are kept by the model, so they hold the container weakly and return
    // an empty subscription once it is gone.
    QPointer<ProviderContainer> shop(&m_container);
    auto count = [shop](QObject* receiver, std::function<void(const AsyncValue<int>&)> onChange) {
        return shop ? shop->watch(receiver, deletedCountProvider, std::move(onChange)) : ProviderSubscription();
    };
    auto page = [shop](QObject* receiver, int index, std::function<void(const AsyncValue<QList<Product>>&)> onChange) {
        return shop ? shop->watch(receiver, deletedPageProvider, index, std::move(onChange)) : ProviderSubscription();
    };
    m_model = new PagedRowModel<Product>(count, page, [](const Product& p, int role) -> QVariant {
        return role == Qt::DisplayRole ? QVariant(p.name) : QVariant();
    }, this);
    // m_total keeps its last number while no newer one is there. The bar depends on the total for
    // "Bring all back" and the select-all state, so it is rebuilt only when the number really
    // changed.
    const auto counted = [this] {
        const std::optional<int> before = m_total;
        if (const int* n = m_model->countValue().latest()) m_total = *n;
        showState();
        if (before != m_total) rebuildBar();
    };
    connect(m_model, &PagedListModel::countChanged, this, counted);
    m_list->setModel(m_model);
    // counted() rebuilds the bar only on a changed total, so without this call a page whose count
    // is still being read would have no bar.
    rebuildBar();
    counted();  // a count read before arrives at once
    // The purge runs once the page is made, not inside its first paint.
    QTimer::singleShot(0, this, &DeletedProductsScreen::purge);
}

// m_purged means the purge has ended, not that it worked: it is set before the outcome is looked
// at, and a failure is then reported to the user.
void DeletedProductsScreen::purge() {
    whenDone(this, m_container.read(productServiceProvider).purgeDeleted(),
             [this](QFuture<int> done) {
                 m_purged = true;
                 ZFailure::failed(this, done, QStringLiteral("Could not clear out old deleted products: "));
             });
}

// Makes a new bar instead of changing the old one, because title, buttons and back differ between
// the plain and the selecting state.
void DeletedProductsScreen::rebuildBar() {
    const int count = int(m_picked.size());
    const int total = m_total.value_or(0);
    ZNavigator* nav = ZNavigator::of(this);
    ZAppBar* next = nullptr;
    if (count == 0) {
        QList<QWidget*> actions;
        // A single product needs no such button, as picking it does the same.
        if (total > 1) {
            auto* all = new ZButton(QStringLiteral("Bring all back"), ZButtonVariant::tonal, ZButtonSize::sm);
            all->setObjectName(QStringLiteral("bringAllBack"));
            all->setIcon(ZIcon("restore"));
            connect(all, &ZControl::clicked, this, &DeletedProductsScreen::restoreAll);
            actions << all;
        }
        next = new ZAppBar(QStringLiteral("Deleted products"), QStringLiteral("Kept for 30 days"),
                           nav && nav->canPopFrom(this), actions);
        // Goes through maybePop() so that the page's mayPop is asked first.
        connect(next, &ZAppBar::backRequested, this, [this] {
            if (ZNavigator* n = ZNavigator::of(this)) n->maybePop();
        });
    } else {
        auto* close = new ZIconButton(ZIcon("close"), QStringLiteral("Stop selecting"));
        close->setObjectName(QStringLiteral("stopSelecting"));
        connect(close, &ZControl::clicked, this, &DeletedProductsScreen::clearSelection);
        // Uses the same test as selectAll(), so the button's look and what a press does agree: 3
        // picked of 3 counts as everything, and the press clears.
        auto* all = new SelectAllButton(count >= total);
        all->setObjectName(QStringLiteral("selectAll"));
        connect(all, &SelectAllButton::pressed, this, &DeletedProductsScreen::selectAll);
        next = new ZAppBar(selectionTitle(count), {}, false, {all}, close);
    }
    next->setObjectName(QStringLiteral("deletedBar"));
    QWidget* current = m_bar;
    replaceBlock(m_barHolder, current, next);
    m_bar = next;
    updateActions();
}

// The button is made anew after each change of picks, so its count fits the ids it will send. With
// no picks next stays null and the button goes away.
void DeletedProductsScreen::updateActions() {
    const int count = int(m_picked.size());
    SelectionActions* next = nullptr;
    if (count > 0)
        next = new SelectionActions({{ZIcon("restore"), QStringLiteral("Bring back ") + ProductTexts::count(count),
                                      [this] { restore(QList<qint64>(m_picked.begin(), m_picked.end())); }}},
                                    true);
    m_parts.swapActions(m_actions, next, QStringLiteral("bringBack"));
    m_list->viewport()->update();
}

// An error wins over an older total; without a total the page is loading. So a total of 0 shows
// the empty state, 5 the list.
void DeletedProductsScreen::showState() {
    Shown next = Shown::loading;
    QString error;
    if (m_model->countValue().hasError()) {
        next = Shown::error;
        error = m_model->countValue().errorMessage();
    } else if (m_total) {
        next = *m_total == 0 ? Shown::empty : Shown::list;
    }
    // An error is drawn again even if one is showing, since its message may differ.
    if (next == m_shown && next != Shown::error) return;
    m_shown = next;
    m_listBlock->setVisible(next == Shown::list);
    QWidget* state = nullptr;
    switch (next) {
    case Shown::loading: state = listLoadingRows(2); break;
    case Shown::error: state = new ZErrorState(error); break;
    case Shown::empty:
        state = new ZEmptyState(ZIcon("restore"), QStringLiteral("Nothing deleted lately"),
                                QStringLiteral("Products you delete wait here for 30 days, so a mistake can be undone."),
                                ZTone::brand);
        break;
    default: break;
    }
    m_parts.swapState(m_state, state, QStringLiteral("deletedState"));
}

void DeletedProductsScreen::toggle(const Product& product) {
    if (!product.id) return;
    // remove() returns false when the id was not picked, and only then is it inserted.
    if (!m_picked.remove(*product.id)) m_picked.insert(*product.id);
    rebuildBar();
}

void DeletedProductsScreen::clearSelection() {
    m_picked.clear();
    rebuildBar();
}

void DeletedProductsScreen::selectAll() {
    if (int(m_picked.size()) >= m_total.value_or(0)) {
        clearSelection();
        return;
    }
    // The list holds only the pages read so far, so the ids come from the service. They are added
    // to the picks already made.
    ZFailure::onDone(this, m_container.read(productServiceProvider).deletedIds(),
                     QStringLiteral("Could not select the products: "), [this](const QList<qint64>& ids) {
                         for (qint64 id : ids) m_picked.insert(id);
                         rebuildBar();
                     });
}

void DeletedProductsScreen::restore(const QList<qint64>& ids) {
    bringBack([this, ids] { return m_container.read(productServiceProvider).restore(ids); });
}

// The total only words the question; the write takes no ids, so it is not limited to the picks or
// the pages read.
void DeletedProductsScreen::restoreAll() {
    // Every one of them, the older ones still kept for their bills too: asked first.
    const int total = m_total.value_or(0);
    const QFuture<bool> asked =
        ZFeedback::confirm(this, QStringLiteral("Bring back ") + ProductTexts::count(total) + QStringLiteral("?"),
                           QStringLiteral("They go back to your products list and can be billed again."),
                           QStringLiteral("Bring back"));
    whenResult(this, asked, [this](bool yes) {
        if (!yes) return;
        bringBack([this] { return m_container.read(productServiceProvider).restoreAll(); });
    });
}

// The selection is cleared only after success, so a failed write leaves the picks for another try.
// The toast counts what the service reports, not what was asked for.
void DeletedProductsScreen::bringBack(const std::function<QFuture<int>()>& write) {
    QFuture<int> run = ZFeedback::withBlocking<int>(this, QStringLiteral("Bringing products back…"), write);
    ZFailure::onDone(this, run, QStringLiteral("Could not bring the products back: "), [this](int n) {
        clearSelection();
        ZFeedback::success(this, QStringLiteral("Brought back ") + ProductTexts::count(n));
    });
}
