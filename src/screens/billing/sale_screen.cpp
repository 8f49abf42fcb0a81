#include "screens/billing/sale_screen.h"
#include "screens/common/route_names.h"
#include "screens/products/product_editor.h"

#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "data/models/app_settings.h"
#include "data/product_images.h"
#include "platform/haptics.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "screens/billing/bill_panel.h"
#include "screens/billing/code_match_sheets.h"
#include "screens/billing/quick_sale_sheet.h"
#include "screens/billing/sale_counter.h"
#include "screens/billing/scan_footer.h"
#include "screens/billing/table_bill.h"
#include "screens/common/owner_checks.h"
#include "screens/common/printer_chip.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/screen_routes.h"
#include "settings/settings_controller.h"
#include "theme/appearance_providers.h"
#include "theme/theme_controller.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "ui/motion/z_motion_widgets.h"
#include "utils/futures.h"
#include "utils/z_format.h"
#include "widgets/scan_burst.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPromise>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

namespace sale_screen {

constexpr int kChipStripHeight = 38;  // one row of filter chips

constexpr double kCreditEps = 0.004;
const QVariant kAllChip = QVariant(qint64(-1));
const QVariant kFavouritesChip = QVariant(qint64(-2));

QString itemsText(qsizetype n) {
    return QString::number(n) + QStringLiteral(" item") + (n == 1 ? QString() : QStringLiteral("s"));
}

double creditOf(const CartState& cart) { return cart.exchange ? cart.exchange->total : 0; }

QWidget* blankStrip(int height) {
    auto* w = new QWidget;
    w->setFixedHeight(height);
    return w;
}

// The bill column: the surface colour with a border line on its left.
class BillSideBox : public QWidget {
public:
    BillSideBox() { QObject::connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update)); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ZColors& c = ZTheme::colors();
        p.fillRect(rect(), c.surface);
        p.fillRect(QRectF(0, 0, 1, height()), c.border);
    }
};

// Holds the products area at its whole size outside any layout: what changes inside it (a
// state shown in place of another, an empty state's title) lays out the area alone, never
// the screen around it (every layout change climbs to the page otherwise).
class AreaHolder : public QWidget {
public:
    explicit AreaHolder(QWidget* area) : m_area(area) { area->setParent(this); }
    QSize sizeHint() const override { return m_area->sizeHint(); }
    QSize minimumSizeHint() const override { return m_area->minimumSizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override { m_area->setGeometry(rect()); }

private:
    QWidget* m_area;
};

}  // namespace sale_screen

// ---- CartBar ----

QString CartBar::captionFor(qsizetype lines, double credit, double net, bool chip, bool billShown) {
    if (chip) {
        if (billShown) return QStringLiteral("Back to items");
        return sale_screen::itemsText(lines) + QStringLiteral(" · View bill");
    }
    if (lines == 0) return credit > 0 ? QStringLiteral("Credit ") + ZFormat::money(credit) : QStringLiteral("Bill is empty");
    QString out = sale_screen::itemsText(lines);
    if (credit > 0) out += net >= -sale_screen::kCreditEps ? QStringLiteral(" · after credit") : QStringLiteral(" · to give back");
    return out;
}

CartBar::CartBar(bool toggle, QWidget* parent)
    : QWidget(parent), m_toggle(toggle), m_caption(new ZText({}, ZTextKind::caption, this)), m_figure(new ZCountUp(this)),
      m_charge(new ZButton(QStringLiteral("Charge"), ZButtonVariant::primary, ZButtonSize::lg, this)) {
    setObjectName(QStringLiteral("cartBar"));
    ZFeedback::keepClear(this);  // toasts rise above the total and Charge
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(ZSpace::xl, ZSpace::sm, ZSpace::xl, ZSpace::sm);
    row->setSpacing(ZSpace::m);
    auto* left = new QVBoxLayout;
    left->setSpacing(ZSpace::xxxs);
    left->addWidget(m_caption);
    m_figure->setDurationMs(320);
    m_figure->setFormat([](double v) { return ZFormat::money(v); });
    m_figure->setStyle([this] {
        return ZTheme::text().figure(24, 800, m_highlight ? ZTheme::colors().accent : ZTheme::colors().text);
    });
    left->addWidget(m_figure);
    row->addLayout(left, 1);
    m_charge->setIcon(ZIcon("arrow_forward"));
    m_charge->setKeyHint(QStringLiteral("F12"));
    row->addWidget(m_charge);
    connect(m_charge, &ZControl::clicked, this, &CartBar::charged);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

void CartBar::show(const CartState& cart, const SaleTotals& totals, bool billShown) {
    const double credit = sale_screen::creditOf(cart);
    const double net = totals.total - credit;
    const qsizetype lines = cart.count();
    m_chip = m_toggle && (lines > 0 || billShown);
    m_canToggle = m_chip;
    m_captionText = captionFor(lines, credit, net, m_chip, billShown);
    m_caption->setText(m_chip ? QString() : m_captionText);
    m_caption->setVisible(!m_chip);
    if (credit > 0) {
        m_amount = lines == 0 ? 0 : std::abs(net);
        m_highlight = lines > 0 && net < -sale_screen::kCreditEps;
    } else {
        m_amount = totals.total;
        m_highlight = false;
    }
    m_figure->setValue(m_amount);
    m_figure->update();
    m_charge->setEnabled(lines > 0);
    layout()->setContentsMargins(ZSpace::xl, m_chip ? ZSpace::x5l : ZSpace::sm, ZSpace::xl, ZSpace::sm);
    update();
}

void CartBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZColors& c = ZTheme::colors();
    p.fillRect(rect(), c.surface);
    p.fillRect(QRectF(0, 0, width(), 1), c.border);
    m_leftBox = QRectF(0, 0, m_charge->geometry().left(), height());
    if (!m_chip) return;
    const ZTextStyle s = ZTheme::text().label().withColor(c.brandDeep);
    const double w = s.width(m_captionText) + 44;
    const QRectF chip(20, 8, w, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(c.brandSoft);
    p.drawRoundedRect(chip, 14, 14);
    (m_captionText == QLatin1String("Back to items") ? ZIcon("grid_view") : ZIcon("receipt"))
        .paint(p, QRectF(chip.left() + 8, chip.top(), 18, chip.height()), 16, c.brandDeep);
    s.draw(p, chip.adjusted(32, 0, -8, 0), m_captionText);
}

void CartBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_canToggle && m_leftBox.contains(event->position())) emit toggled();
}

// ---- SaleScreen ----

SaleScreen::SaleScreen(ProviderContainer& container, bool openQuickSale, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_openQuickSale(openQuickSale),
      m_counter(new SaleCounter(this, container)), m_table(new TableBill(this, container)) {
    setObjectName(QStringLiteral("SaleScreen"));
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &SaleScreen::runSearch);

    ZPageSpec spec;
    spec.title = QStringLiteral("New sale");
    spec.padding = ZSpace::noMargins;
    spec.header = buildHeader();
    spec.onBack = [this] { leave(); };
    spec.mayPop = [this] {
        leave();
        return readyFuture(false);
    };
    spec.autofocus = m_searchField->lineEdit();
    if (m_container.read(settingsProvider).state().quickSaleEnabled) {
        m_quickSale = new ZButton(QStringLiteral("Quick sale"), ZButtonVariant::tonal, ZButtonSize::sm);
        m_quickSale->setIcon(ZIcon("sell"));
        connect(m_quickSale, &ZControl::clicked, this, &SaleScreen::quickSale);
        spec.actions << m_quickSale;
    }
    // A table bill's own actions.
    m_kot = new ZButton(QStringLiteral("KOT"), ZButtonVariant::tonal, ZButtonSize::sm);
    m_kot->setIcon(ZIcon("restaurant"));
    connect(m_kot, &ZControl::clicked, this, [this] {
        whenDone(this, m_table->kot(), [this](const QFuture<void>&) { focusSearch(); });
    });
    m_moveTable = new ZIconButton(ZIcon("table_restaurant"), QStringLiteral("Move to another table"));
    connect(m_moveTable, &ZControl::clicked, this, [this] {
        whenDone(this, m_table->move(), [this](const QFuture<void>&) { focusSearch(); });
    });
    spec.actions << m_moveTable << m_kot << printerChip(m_container, true);
    build(buildBody(), spec);
    // One Tab from the search reaches the products.
    QWidget::setTabOrder(m_searchField->lineEdit(), m_products);

    CartController& cart = m_container.read(cartProvider);
    connect(&cart, &CartController::changed, this, &SaleScreen::refreshCart);
    connect(&cart, &CartController::billStored, this, &SaleScreen::billStored);
    connect(&m_container.read(settingsProvider), &SettingsController::changed, this, &SaleScreen::refreshCart);
    m_categoriesSub = m_container.watch(this, categoriesProvider,
                                        [this](const AsyncValue<QList<Category>>& v) { refreshCategories(v); });
    m_variantsSub = m_container.watch(this, variantCountsProvider, [this](const AsyncValue<QHash<qint64, int>>& v) {
        if (const auto* counts = v.latest()) {
            m_variantCounts = *counts;
            m_products->setVariantCounts(*counts);
        }
    });
    SaleViewController& view = m_container.read(saleViewProvider);
    connect(&view, &SaleViewController::changed, this, [this, &view] {
        m_products->setGrid(view.state() == SaleView::grid);
        m_viewToggle->setIcon(view.state() == SaleView::grid ? ZIcon("view_list") : ZIcon("grid_view"));
        m_viewToggle->setToolTip(view.state() == SaleView::grid ? QStringLiteral("Show as a list")
                                                                : QStringLiteral("Show as tiles"));
    });
    m_products->setGrid(view.state() == SaleView::grid);
    m_viewToggle->setIcon(view.state() == SaleView::grid ? ZIcon("view_list") : ZIcon("grid_view"));
    m_viewToggle->setToolTip(view.state() == SaleView::grid ? QStringLiteral("Show as a list")
                                                            : QStringLiteral("Show as tiles"));
    qApp->installEventFilter(this);
    reload();
    refreshCart();
}

SaleScreen::~SaleScreen() { qApp->removeEventFilter(this); }

QWidget* SaleScreen::buildHeader() {
    auto* header = new QWidget;
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(ZSpace::xl, ZSpace::xxs, ZSpace::xl, ZSpace::m);
    column->setSpacing(ZSpace::sm);

    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(ZSpace::s);
    m_searchField = new ZSearchField(QStringLiteral("Search, or scan with a barcode gun"));
    m_searchField->setShortHint(QStringLiteral("Search or scan"));
    m_searchField->setObjectName(QStringLiteral("saleSearch"));
    connect(m_searchField, &ZTextField::changed, this, &SaleScreen::onSearch);
    m_searchField->setKeyHint(QStringLiteral("Ctrl+F"));
    m_burst = new ScanBurst(m_searchField->lineEdit());
    connect(m_searchField, &ZTextField::submitted, this, [this] { submit(m_searchField->text(), m_burst->takeCode()); });
    searchRow->addWidget(m_searchField, 1);
    m_scan = new ZIconButton(ZIcon("qr_code_scanner"), QStringLiteral("Scan with the camera"));
    m_scan->setObjectName(QStringLiteral("saleScan"));
    m_scan->setFilled(true);
    connect(m_scan, &ZControl::clicked, this, &SaleScreen::scan);
    searchRow->addWidget(m_scan, 0, Qt::AlignBottom);
    m_viewToggle = new ZIconButton(ZIcon("view_list"), QStringLiteral("Show as a list"));
    m_viewToggle->setFilled(true);
    connect(m_viewToggle, &ZControl::clicked, this, [this] {
        SaleViewController& view = m_container.read(saleViewProvider);
        view.set(view.state() == SaleView::grid ? SaleView::list : SaleView::grid);
    });
    searchRow->addWidget(m_viewToggle, 0, Qt::AlignBottom);
    column->addLayout(searchRow);

    m_editBanner = new ZBanner(QString(), ZTone::brand);
    column->addWidget(m_editBanner);
    m_exchangeBanner = new ZBanner(QString(), ZTone::brand);
    column->addWidget(m_exchangeBanner);

    QList<ZChoice> lists;
    for (const PriceList l : {PriceList::retail, PriceList::wholesale, PriceList::special})
        lists << ZChoice{int(l), toLabel(l), {}};
    m_priceLists = new ZSegmented(lists);
    m_priceLists->setSelected(int(PriceList::retail));
    connect(m_priceLists, &ZSegmented::chosen, this, &SaleScreen::choosePriceList);
    column->addWidget(m_priceLists);

    m_chipStrip = new QStackedWidget;
    m_chipStrip->setFixedHeight(sale_screen::kChipStripHeight);
    m_chips = new ZFilterChips;
    connect(m_chips, &ZFilterChips::chosen, this, &SaleScreen::chooseChip);
    auto* strip = static_cast<QStackedWidget*>(m_chipStrip);
    strip->addWidget(sale_screen::blankStrip(38));
    strip->addWidget(m_chips);
    column->addWidget(m_chipStrip);
    return header;
}

QWidget* SaleScreen::buildBody() {
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(ZSpace::noMargins);
    row->setSpacing(ZSpace::none);
    row->addWidget(buildProductsColumn(), 1);
    row->addWidget(buildBillSide());
    return body;
}

// The products (or, narrow, the bill's lines) over the cart bar; a skeleton and an error
// in their place while they load or fail.
QWidget* SaleScreen::buildProductsColumn() {
    m_productsColumn = new QWidget;
    auto* column = new QVBoxLayout(m_productsColumn);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::none);
    m_area_stack = new QStackedWidget;
    m_skeleton = new QWidget;
    auto* sk = new QVBoxLayout(m_skeleton);
    sk->setContentsMargins(ZSpace::xl, ZSpace::none, ZSpace::xl, ZSpace::none);
    for (int i = 0; i < 3; ++i) sk->addWidget(new ZSkeletonRow);
    sk->addStretch(1);
    m_error = new ZEmptyState(ZIcon("error_outline"), QStringLiteral("Could not load"), {}, ZTone::danger);
    m_products = new SaleProductsView;
    m_products->setObjectName(QStringLiteral("saleProducts"));
    QPointer<ProviderContainer> shop(&m_container);
    const ProductImages* images = &m_container.read(productImagesProvider);
    m_products->setImageFile([images](const Product& p) { return images->file(p.imagePath); });
    m_products->setPriceFor([this](const Product& p) {
        return p.priceFor(m_container.read(cartProvider).state().priceList, 1);
    });
    connect(m_products, &SaleProductsView::addRequested, this, [this](const Product& p) {
        whenDone(this, add(p), [this](const QFuture<bool>&) { readyForScan(); });
    });
    connect(m_products, &SaleProductsView::minusRequested, this,
            [this](const QString& key) { m_container.read(cartProvider).decrement(key); });
    connect(m_products, &SaleProductsView::qtyRequested, this, [this](const QString& key) {
        const CartState& cart = m_container.read(cartProvider).state();
        const qsizetype at = cart.indexOf(key);
        if (at >= 0) whenDone(this, editLineQty(this, m_container, cart.lines[at]), [this](const QFuture<void>&) { focusSearch(); });
    });
    m_products->installEventFilter(this);
    m_billList = new BillLinesList(m_container,
        QMargins(ZSpace::xl, ZSpace::none, ZSpace::xl, ZSpace::xxl), [this] { setShowBill(false); }, true);
    m_billList->installEventFilter(this);
    m_area_stack->addWidget(m_skeleton);
    m_area_stack->addWidget(m_error);
    m_area_stack->addWidget(m_products);
    m_area_stack->addWidget(m_billList);
    column->addWidget(new sale_screen::AreaHolder(m_area_stack), 1);
    m_bar = new CartBar(true);
    connect(m_bar, &CartBar::toggled, this, [this] { setShowBill(!m_showBill); });
    connect(m_bar, &CartBar::charged, this, &SaleScreen::checkout);
    column->addWidget(m_bar);
    return m_productsColumn;
}

// The bill beside the products on a wide window: its lines, totals and the charge bar.
QWidget* SaleScreen::buildBillSide() {
    m_billSide = new sale_screen::BillSideBox;
    m_billSide->setObjectName(QStringLiteral("billSide"));
    m_billSide->setFixedWidth(billSideWidth);
    auto* side = new QVBoxLayout(m_billSide);
    side->setContentsMargins(ZSpace::hairline, ZSpace::none, ZSpace::none, ZSpace::none);
    side->setSpacing(ZSpace::none);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(ZSpace::l, ZSpace::xxs, ZSpace::m, ZSpace::s);
    head->setSpacing(ZSpace::s);
    // "Bill" and its count on one baseline; the clear button level with them.
    auto* titleBox = new QWidget;
    auto* titles = new QHBoxLayout(titleBox);
    titles->setContentsMargins(ZSpace::noMargins);
    titles->setSpacing(ZSpace::s);
    titles->addWidget(new ZText(QStringLiteral("Bill"), ZTextKind::h3), 0, Qt::AlignTop);
    auto* countBox = new QWidget;
    auto* count = new QVBoxLayout(countBox);
    const ZTextStyles styles = ZTheme::text();
    const int baselineGap = int(std::lround(styles.h3().baseline() - styles.caption().baseline()));
    count->setContentsMargins(ZSpace::none, baselineGap, ZSpace::none, ZSpace::none);
    m_billSideCount = new ZText({}, ZTextKind::caption);
    count->addWidget(m_billSideCount);
    titles->addWidget(countBox, 0, Qt::AlignTop);
    head->addWidget(titleBox, 0, Qt::AlignVCenter);
    head->addStretch(1);
    m_billSideClear = new ZIconButton(ZIcon("delete"), QStringLiteral("Clear bill"));
    connect(m_billSideClear, &ZControl::clicked, this,
            [this] { whenDone(this, clearBill(this, m_container), [this](const QFuture<void>&) { focusSearch(); }); });
    head->addWidget(m_billSideClear);
    side->addLayout(head);
    auto* sideList = new BillLinesList(m_container, QMargins(ZSpace::l, ZSpace::none, ZSpace::l, ZSpace::s), {}, false);
    sideList->installEventFilter(this);
    side->addWidget(sideList, 1);
    m_billSideTotals = new QWidget;
    auto* totals = new QVBoxLayout(m_billSideTotals);
    totals->setContentsMargins(ZSpace::l, ZSpace::none, ZSpace::l, ZSpace::m);
    totals->setSpacing(ZSpace::m);
    totals->addWidget(new ZDivider);
    totals->addWidget(new BillTotals(m_container, false));
    side->addWidget(m_billSideTotals);
    m_sideBar = new CartBar(false);
    connect(m_sideBar, &CartBar::charged, this, &SaleScreen::checkout);
    side->addWidget(m_sideBar);
    return m_billSide;
}

bool SaleScreen::isWide() const { return width() >= wideFrom; }

ProductQuery SaleScreen::filter() const {
    return ProductQuery{.categoryId = m_categoryId, .favouritesOnly = m_favouritesOnly, .search = m_search, .shortCount = true};
}

void SaleScreen::reload() {
    // The products shown stay until the new filter's count and first page are read, so the
    // area is painted once, with them; nothing shown yet: the skeleton until the count.
    m_swap.offer(productPagedModel(m_container, filter(), this), !m_model);
}

void SaleScreen::adopt(PagedRowModel<Product>* next) {
    PagedRowModel<Product>* old = m_model;
    m_model = next;
    connect(m_model, &PagedListModel::countChanged, this, &SaleScreen::onCount);
    connect(m_model, &PagedListModel::pageLoaded, this, &SaleScreen::noteFirstContent);
    m_products->setModel(m_model);
    delete old;  // its pages, read or late, go with it
    onCount();
}

void SaleScreen::onCount() {
    const AsyncValue<int>& count = m_model->countValue();
    if (count.hasError()) {
        m_area = Area::error;
        showState(m_error, new ZEmptyState(ZIcon("error_outline"), QStringLiteral("Could not load"),
                                           count.errorMessage(), ZTone::danger));
    } else if (!count.hasValue()) {
        m_area = Area::loading;  // the first filter, or one read for longer than pendingLimitMs
    } else if (count.value() == 0) {
        m_area = Area::empty;
        // Each empty state is built once; a search's follows the text.
        const bool searching = !m_search.isEmpty();
        ZEmptyState*& kept = searching ? m_noMatch : m_noProducts;
        if (!kept) {
            kept = searching ? new ZEmptyState(ZIcon("search"), QString(),
                                               QStringLiteral("Try another name, or add it as a quick sale item."))
                             : new ZEmptyState(ZIcon("inventory"), QStringLiteral("No products yet"),
                                               QStringLiteral("Add your products once and bill in one click. Or use "
                                                              "Quick sale for anything not listed."));
            kept->setAction(searching ? QStringLiteral("Quick sale") : QStringLiteral("Add a product"));
            connect(kept, &ZEmptyState::actionTriggered, this, [this, searching] {
                if (searching) {
                    quickSale();
                } else {
                    // The product list follows the products table: the saved product shows.
                    (void)showProductEditor(this, m_container);
                }
            });
            m_area_stack->addWidget(kept);
        }
        if (searching) kept->setTitle(QStringLiteral("Nothing matches \"") + m_search + QStringLiteral("\""));
        m_empty = kept;
    } else {
        m_area = Area::products;
        // Keys that went into the products before their rows came start on the first.
        if (m_products->hasFocus() && m_products->currentIndex() < 0) m_products->setCurrentIndex(0);
    }
    refreshLayout();
    noteFirstContent();
}

void SaleScreen::noteFirstContent() {
    if (m_firstContent->future().isFinished() || !m_model || m_swap.pending()) return;
    if (m_model->headRead() || m_model->countValue().hasError()) m_firstContent->finish();
}

void SaleScreen::refreshLayout() {
    const bool wide = isWide();
    const bool bill = !wide && m_showBill;
    m_billSide->setVisible(wide);
    m_bar->setVisible(!wide);
    m_chipStrip->setVisible(!bill);
    QWidget* shown = m_products;
    if (bill)
        shown = m_billList;
    else if (m_area == Area::loading)
        shown = m_skeleton;
    else if (m_area == Area::error)
        shown = m_error;
    else if (m_area == Area::empty)
        shown = m_empty;
    if (m_area_stack->currentWidget() != shown) m_area_stack->setCurrentWidget(shown);
    const CartController& cart = m_container.read(cartProvider);
    m_bar->show(cart.state(), cart.totals(), m_showBill);
}

void SaleScreen::refreshCart() {
    const CartController& controller = m_container.read(cartProvider);
    const CartState& cart = controller.state();
    const SaleTotals totals = controller.totals();
    QString title = QStringLiteral("New sale");
    if (cart.editing)
        title = QStringLiteral("Edit ") + cart.editing->billNo;
    else if (cart.tableKey)
        title = cart.tableLabel.value_or(QString());
    else if (cart.exchange)
        title = QStringLiteral("Exchange");
    const qsizetype n = cart.count();
    const QString subtitle =
        n == 0 ? (cart.exchange ? QStringLiteral("Add what the customer takes instead") : QStringLiteral("Click items to add them"))
               : sale_screen::itemsText(n) + QStringLiteral(" · ") + ZFormat::money(totals.total);
    setTitle(title);
    setSubtitle(subtitle);

    if (cart.exchange) {
        const SaleReturn& ret = *cart.exchange;
        const QString message = ret.billNo ? QStringLiteral("For the goods returned from bill ") + *ret.billNo +
                                                 QStringLiteral(". The customer pays only the difference.")
                                           : QStringLiteral("For the goods returned. The customer pays only the difference.");
        showBanner(m_exchangeBanner, QStringLiteral("Exchange · ") + ZFormat::money(ret.total) + QStringLiteral(" credit"),
                   message, ZIcon("currency_exchange"));
    }
    m_exchangeBanner->setVisible(cart.exchange.has_value());
    if (cart.editing)
        showBanner(m_editBanner, QStringLiteral("Editing bill ") + cart.editing->billNo,
                   QStringLiteral("Change items, quantities, the customer or the payment, then Charge. The bill keeps "
                                  "its number."),
                   ZIcon("edit"));
    m_editBanner->setVisible(cart.editing.has_value());
    m_kot->setVisible(cart.tableKey.has_value());
    m_moveTable->setVisible(cart.tableKey.has_value());
    m_priceLists->setSelected(int(cart.priceList));

    QHash<qint64, BillHolding> holdings;
    for (const CartLine& line : cart.lines) {
        if (!line.productId) continue;
        BillHolding& h = holdings[*line.productId];
        h.qty += line.qty;
        h.unitPrice = line.unitPrice;
        h.key = line.key();
        h.unit = line.unit;
    }
    m_products->setHoldings(std::move(holdings));

    m_billSideCount->setText(n > 0 ? sale_screen::itemsText(n) : QString());
    m_billSideCount->setVisible(n > 0);
    m_billSideClear->setVisible(n > 0);
    m_billSideTotals->setVisible(n > 0);
    m_sideBar->show(cart, totals, false);
    refreshLayout();
}

void SaleScreen::showBanner(ZBanner*& slot, const QString& title, const QString& message, ZIcon icon) {
    if (slot->property("shownFor").toString() == title + message) return;
    auto* fresh = new ZBanner(message, ZTone::brand, title);
    fresh->setIcon(icon);
    fresh->setAction(QStringLiteral("Stop"));
    fresh->setProperty("shownFor", title + message);
    connect(fresh, &ZBanner::actionTriggered, this, &SaleScreen::leave);
    replaceInPlace(slot->parentWidget()->layout(), slot, fresh);
}

void SaleScreen::showState(ZEmptyState*& slot, ZEmptyState* fresh) {
    m_area_stack->insertWidget(m_area_stack->indexOf(slot), fresh);
    m_area_stack->removeWidget(slot);
    slot->deleteLater();
    slot = fresh;
}

void SaleScreen::refreshCategories(const AsyncValue<QList<Category>>& value) {
    auto* strip = static_cast<QStackedWidget*>(m_chipStrip);
    const QList<Category>* categories = value.hasValue() ? &value.value() : nullptr;
    if (!categories) {
        strip->setCurrentIndex(0);
        return;
    }
    QList<ZChoice> options{{sale_screen::kAllChip, QStringLiteral("All"), {}},
                           {sale_screen::kFavouritesChip, QStringLiteral("Favourites"), ZIcon("star")}};
    for (const Category& c : *categories)
        if (c.id) options << ZChoice{QVariant(*c.id), c.name, {}};
    m_chips->setOptions(options);
    m_chips->setSelected(m_favouritesOnly ? sale_screen::kFavouritesChip
                                          : (m_categoryId ? QVariant(*m_categoryId) : sale_screen::kAllChip));
    strip->setCurrentIndex(1);
}

void SaleScreen::chooseChip(const QVariant& value) {
    const qint64 v = value.toLongLong();
    m_favouritesOnly = v == sale_screen::kFavouritesChip.toLongLong();
    m_categoryId = v > 0 ? std::optional<qint64>(v) : std::nullopt;
    m_chips->setSelected(value);
    reload();
}

void SaleScreen::choosePriceList(const QVariant& value) {
    const auto list = PriceList(value.toInt());
    CartController& cart = m_container.read(cartProvider);
    if (list == PriceList::retail) {
        cart.setPriceList(list);
        return;
    }
    m_priceLists->setSelected(int(cart.state().priceList));  // until the owner agrees
    const QString reason = QStringLiteral("bill at ") + toLabel(list).toLower() + QStringLiteral(" rates");
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, reason), [this, list](bool ok) {
        if (ok) m_container.read(cartProvider).setPriceList(list);
        m_priceLists->setSelected(int(m_container.read(cartProvider).state().priceList));
        focusSearch();
    });
}

void SaleScreen::setShowBill(bool show) {
    if (show == m_showBill) return;
    m_showBill = show;
    refreshLayout();
    if (!show) focusSearch();
}

void SaleScreen::onSearch(const QString& text) {
    if (!text.isEmpty() && m_showBill) setShowBill(false);
    m_debounce.start();
}

void SaleScreen::runSearch() {
    const QString text = m_searchField->text();
    if (!isVisible() || m_search == text) return;
    m_search = text;
    reload();
}

void SaleScreen::clearSearchNow() {
    m_debounce.stop();
    if (m_search.isEmpty()) return;
    m_search.clear();
    reload();
}

void SaleScreen::focusSearch() {
    if (QLineEdit* edit = m_searchField->lineEdit()) edit->setFocus(Qt::OtherFocusReason);
    // A closing sheet or dialog gives the focus back to where it was; the box takes it after.
    QTimer::singleShot(0, this, [this] {
        if (onTop() && !m_searchField->lineEdit()->hasFocus()) m_searchField->lineEdit()->setFocus(Qt::OtherFocusReason);
    });
}

void SaleScreen::quickSale() {
    whenDone(this, showQuickSaleSheet(this, m_container), [this](const QFuture<bool>&) { focusSearch(); });
}

QFuture<bool> SaleScreen::add(const Product& product) {
    auto promise = startedPromise<bool>();
    const auto finish = [promise](bool added) { settle(promise, [added] { return added; }); };
    const auto put = [this, finish](const Product& chosen) {
        const QFuture<bool> added = m_counter->put(chosen);
        if (added.isFinished()) return finish(added.resultCount() > 0 && added.result());
        whenDone(this, added, [finish](const QFuture<bool>& f) { finish(f.resultCount() > 0 && f.result()); });
    };
    const bool sizes = !product.parentId && product.id && m_variantCounts.value(*product.id) > 0;
    if (!sizes) {
        put(product);
        return promise->future();
    }
    QPointer<SaleScreen> self(this);
    whenDone(this, pickVariant(this, m_container, product), [self, put, finish](const QFuture<std::optional<Product>>& f) {
        std::optional<Product> chosen;
        if (f.resultCount() > 0) chosen = f.result();
        if (self) self->focusSearch();
        if (!self || !chosen) return finish(false);
        put(*chosen);
    });
    return promise->future();
}

void SaleScreen::submit(const QString& typed, const QString& scanned) {
    const QString code = scanned.isEmpty() ? typed.trimmed() : scanned;
    if (code.isEmpty()) return;
    const bool scan = !scanned.isEmpty();
    // Until its match answers, the box holds a code, not a search: the list does not
    // follow it meanwhile, however long the match takes (keys typed after Enter wait anew).
    m_debounce.stop();
    QPointer<SaleScreen> self(this);
    const CodeInFlight inFlight = codeInFlight();
    whenDone(this, matchBarcode(this, m_container, code, true), [self, code, typed, scan, inFlight](const QFuture<CodeMatch>& f) {
        if (!self) return;
        if (ZFailure::failed(self, f, QStringLiteral("Could not look up ") + code + QStringLiteral(": "))) {
            self->m_debounce.start();  // a failed read leaves the code in the box, as a search
            return;
        }
        const CodeMatch match = valueOf(f).value_or(CodeMatch());
        if (match.count == 0) {
            self->otherCode(code, typed, scan, inFlight);
            return;
        }
        if (!match.product) return self->keepForNext(code, typed, scan);
        const Product chosen = *match.product;
        whenResult(self, self->add(chosen), [self, chosen, code, typed, scan, inFlight](bool added) {
            if (!self) return;
            if (!added) return self->keepForNext(code, typed, scan);
            *inFlight = true;
            self->takeTyped(typed);
            double qty = 0;
            for (const CartLine& line : self->m_container.read(cartProvider).state().lines)
                if (line.productId == chosen.id) qty += line.qty;
            ZFeedback::toast(self, chosen.name + QStringLiteral("  ×") + ZFormat::number(qty));
            self->focusSearch();
        });
    });
}

SaleScreen::CodeInFlight SaleScreen::codeInFlight() {
    ++m_codesInFlight;
    QPointer<SaleScreen> self(this);
    // Ends when the last step of the code lets go of it, whichever way the code went.
    return CodeInFlight(new bool(false), [self](bool* added) {
        const bool in = *added;
        delete added;
        if (self) self->codeEnded(in);
    });
}

void SaleScreen::codeEnded(bool added) {
    // A code that did not go in says why; the cashier charges again after reading it.
    if (!added) m_chargeAfterCodes = false;
    if (--m_codesInFlight > 0 || !std::exchange(m_chargeAfterCodes, false)) return;
    QMetaObject::invokeMethod(this, &SaleScreen::checkout, Qt::QueuedConnection);
}

void SaleScreen::takeTyped(const QString& typed) {
    // Keys typed after Enter (the next scan) stay in the box.
    const QString now = m_searchField->text();
    m_searchField->setText(now.startsWith(typed) ? now.mid(typed.size()) : now);
    if (m_searchField->text().isEmpty()) clearSearchNow();
}

void SaleScreen::keepForNext(const QString& code, const QString& typed, bool scanned) {
    const QString now = m_searchField->text();
    // Keys typed since Enter are the next scan coming in: the box is theirs.
    if (now != typed) return;
    if (scanned && now != code) m_searchField->setText(code);
    m_debounce.stop();
    runSearch();
    focusSearch();
    readyForScan();
}

void SaleScreen::readyForScan() {
    if (QLineEdit* edit = m_searchField->lineEdit(); !edit->text().isEmpty()) edit->selectAll();
}

void SaleScreen::billStored() {
    m_searchField->setText(QString());
    clearSearchNow();
    ZNavigator* nav = ZNavigator::of(this);
    if (!nav) return;
    const CartState& cart = m_container.read(cartProvider).state();
    if (cart.editing || cart.exchange) {
        nav->popWhenOnTop(this);
        return;
    }
    // Back on top after the pages of the bill (checkout, the receipt): the search has the keys.
    disconnect(m_nextBill);
    // Checked after the event: checkout goes and the receipt comes in one step.
    m_nextBill = connect(
        nav, &ZNavigator::stackChanged, this,
        [this, nav] {
            if (nav->top() != this) return;
            disconnect(m_nextBill);
            focusSearch();
        },
        Qt::QueuedConnection);
}

void SaleScreen::otherCode(const QString& code, const QString& typed, bool scanned, const CodeInFlight& inFlight) {
    QPointer<SaleScreen> self(this);
    whenResult(this, m_counter->scaleLabel(this, code), [self, code, typed, scanned, inFlight](const std::optional<ScanAnswer>& out) {
        if (!self) return;
        if (!out) {
            // No label either. A code (scanned, or typed as digits) is announced; words
            // stay as a search, whose list offers a quick sale.
            static const QRegularExpression digits(QStringLiteral("^\\d+$"));
            if (scanned || digits.match(code).hasMatch())
                ZFeedback::warn(self, code + QStringLiteral(" is not in your products yet"));
            self->keepForNext(code, typed, scanned);
            return;
        }
        if (!out->ok) {
            ZFeedback::warn(self, out->message);
            self->keepForNext(code, typed, scanned);
            return;
        }
        *inFlight = true;
        self->takeTyped(typed);
        ZFeedback::toast(self, out->message);
        self->focusSearch();
    });
}

void SaleScreen::scan() {
    QPointer<SaleScreen> self(this);
    auto* footer = new ScanFooter(m_container, [self] {
        if (self) self->checkout();
    });
    QPointer<SaleCounter> counter(m_counter);
    whenDone(this,
             scanContinuous(this, footer,
                            [counter](QWidget* page, const QString& code) {
                                if (!counter) return readyFuture(std::optional<ScanAnswer>());
                                return counter->onScanned(page, code);
                            }),
             [self](const QFuture<void>&) {
                 if (self && self->onTop()) self->focusSearch();
             });
}

void SaleScreen::checkout() {
    // A code entered just before goes into the bill first (its price asked, if need be).
    if (m_codesInFlight > 0) {
        m_chargeAfterCodes = true;
        return;
    }
    const CartState& cart = m_container.read(cartProvider).state();
    if (cart.isEmpty()) return;
    if (!ZNavigator::of(this)) return;
    const auto open = [this] {
        ZNavigator* nav = ZNavigator::of(this);
        if (!nav || !onTop() || m_container.read(cartProvider).state().isEmpty()) return;
        QWidget* page = m_container.read(screenRoutesProvider).page(m_container, Route::checkoutScreen,
                                                                     QStringLiteral("Checkout"));
        m_table->checkoutStarted();
        whenDone(this, nav->push(page), [this](const QFuture<QVariant>&) {
            m_table->checkoutEnded();
            focusSearch();
        });
    };
    if (!cart.tableKey) return open();
    // A table's order is stored before its bill is charged.
    whenResult(this, m_table->settled(), [open](bool saved) {
        if (saved) open();
    });
}

void SaleScreen::leave() {
    CartController& controller = m_container.read(cartProvider);
    const CartState& cart = controller.state();
    const qsizetype n = cart.count();
    QPointer<SaleScreen> self(this);
    const auto close = [self] {
        if (!self) return;
        if (ZNavigator* nav = ZNavigator::of(self)) nav->pop();
    };
    if (cart.tableKey && !cart.editing) {
        // The order stays in the table store, to be opened again from the tables.
        whenResult(this, m_table->mayLeave(), [self, close](bool go) {
            if (!self || !go) return;
            self->m_container.read(cartProvider).clear();
            close();
        });
        return;
    }
    QFuture<bool> asked;
    if (cart.editing) {
        asked = ZFeedback::confirm(this, QStringLiteral("Stop editing ") + cart.editing->billNo + QStringLiteral("?"),
                                   QStringLiteral("The bill stays as it was saved."), QStringLiteral("Stop editing"),
                                   [] {
                                       ZConfirmOptions o;
                                       o.cancelLabel = QStringLiteral("Keep editing");
                                       return o;
                                   }());
    } else if (n == 0 && !cart.exchange) {
        close();
        return;
    } else if (cart.exchange) {
        QString message = QStringLiteral("Nothing is saved: the goods are not taken back");
        if (n > 0)
            message += QStringLiteral(", and the ") + QString::number(n) + QStringLiteral(" new item") +
                       (n == 1 ? QStringLiteral(" is") : QStringLiteral("s are")) + QStringLiteral(" removed");
        message += QStringLiteral(".");
        asked = ZFeedback::confirm(this, QStringLiteral("Stop the exchange?"), message, QStringLiteral("Stop exchange"),
                                   keepOrDestroy());
    } else {
        asked = ZFeedback::confirm(this, QStringLiteral("Discard this bill?"),
                                   sale_screen::itemsText(n) + QStringLiteral(" in the bill will be removed."),
                                   QStringLiteral("Discard"), keepOrDestroy());
    }
    whenDone(this, asked, [self, close](const QFuture<bool>& f) {
        if (!self) return;
        if (f.resultCount() == 0 || !f.result()) {
            self->focusSearch();
            return;
        }
        self->m_container.read(cartProvider).clear();
        close();
    });
}

bool SaleScreen::onTop() const {
    if (!isVisible()) return false;
    const ZNavigator* nav = ZNavigator::of(this);
    if (nav && nav->top() != this) return false;
    return ZFeedback::topOverlay(window()) == nullptr;
}

bool SaleScreen::handleKey(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_F2 || (key == Qt::Key_F && mods == Qt::ControlModifier)) {
        focusSearch();
        return true;
    }
    if (key == Qt::Key_F12 || ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::ControlModifier)) {
        checkout();
        return true;
    }
    if (key == Qt::Key_Escape && mods == Qt::NoModifier && !m_searchField->text().isEmpty()) {
        m_searchField->setText(QString());
        clearSearchNow();
        focusSearch();
        return true;
    }
    return false;
}

bool SaleScreen::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return ZPage::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !widget->isWidgetType() || widget->window() != window() || !onTop())
        return ZPage::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->isAutoRepeat()) return false;
    const auto ours = [&] {
        const int k = key->key();
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        return k == Qt::Key_F2 || k == Qt::Key_F12 || (mods == Qt::ControlModifier &&
                                                       (k == Qt::Key_F || k == Qt::Key_Return || k == Qt::Key_Enter)) ||
               (k == Qt::Key_Escape && mods == Qt::NoModifier && !m_searchField->text().isEmpty());
    };
    if (type == QEvent::ShortcutOverride) {
        if (!ours()) return false;
        event->accept();
        return true;
    }
    if (handleKey(key)) return true;
    // Down from the search goes into the products; Up from their first row comes back.
    const Qt::KeyboardModifiers plain = key->modifiers() & ~Qt::KeypadModifier;
    if (plain == Qt::NoModifier && key->key() == Qt::Key_Down && widget == m_searchField->lineEdit() &&
        m_area == Area::products && m_products->isVisible()) {
        if (m_debounce.isActive()) {  // the list answers what the box says now
            m_debounce.stop();
            runSearch();
        }
        m_products->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (plain == Qt::NoModifier && key->key() == Qt::Key_Up && widget == m_products &&
        m_products->currentIndex() < m_products->columns()) {
        focusSearch();
        return true;
    }
    // Printable keys typed on the products or the bill go to the search box, so that a
    // scan is never lost.
    QLineEdit* edit = m_searchField->lineEdit();
    const QString text = key->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool inList = m_products->isAncestorOf(widget) || widget == m_products || m_billSide->isAncestorOf(widget) ||
                        m_billList->isAncestorOf(widget);
    if (printable && inList && !qobject_cast<QLineEdit*>(widget) && !(key->key() == Qt::Key_Space && widget == m_products)) {
        edit->setFocus(Qt::OtherFocusReason);
        QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
        copy.setTimestamp(key->timestamp());  // the box's burst watch measures the gun's pace by it
        QCoreApplication::sendEvent(edit, &copy);
        return true;
    }
    return false;
}

void SaleScreen::resizeEvent(QResizeEvent* event) {
    ZPage::resizeEvent(event);
    refreshLayout();
}

void SaleScreen::showEvent(QShowEvent* event) {
    ZPage::showEvent(event);
    if (m_shownOnce) return;
    m_shownOnce = true;
    focusSearch();
    if (m_openQuickSale) QTimer::singleShot(0, this, &SaleScreen::quickSale);
}
