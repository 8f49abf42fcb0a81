/*
 * Lets the user choose products with a number of labels each, or compose one free sticker, shows a
 * live preview and sends the result to the label printer. The choice is shared state: m_order
 * keeps the order of choosing, m_copies the count per product id and m_products the product data
 * read so far. Rows, prompts, scans and the chosen sheet change single products through
 * setCopies(), which redraws the page and emits choiceChanged so that an open sheet rebuilds
 * itself. The saved label settings are read in the background, and printing and the settings page
 * stay locked until they are in. print() then turns the choice into LabelItems, asks first above a
 * limit and hands them to runLabelJob().
 */
#include "screens/labels/labels_screen.h"

#include "data/product_images.h"
#include "labels/label_barcodes.h"
#include "output/print_service.h"
#include "products/product_providers.h"
#include "products/product_service.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "screens/billing/code_match_sheets.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/screen_routes.h"
#include "screens/labels/label_job.h"
#include "screens/labels/label_settings_screen.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_stepper.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "ui/layout/z_layout.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"
#include "widgets/date_picker.h"
#include "widgets/label_preview.h"
#include "widgets/product_thumb.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QMap>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <algorithm>
#include <cmath>

namespace {

// The row layout, the size hint, the PagedRowDelegate and the list's minimum height all use this
// value. They have to agree, or the painted steppers and the rows the view reserves drift apart.
constexpr double kRowHeight = 76;
constexpr int kMinRows = 3;  // the list shows at least this many rows
constexpr int kSideWidth = 440;  // the side column of a desk-wide page
constexpr double kThumb = 40;
// The page width from which arrange() puts the side column beside the list instead of above it.
constexpr int kDesk = 1100;

// Picks the word only and adds no space: with 1, " day" and " days" it gives " day", so callers
// put the leading space into both forms.
QString labelsPlural(qint64 n, const QString& one, const QString& many) { return n == 1 ? one : many; }

// "₹320 / kg · 8901234567890 · 12 in stock"
QString rowSubtitle(const Product& p) {
    QString s = ZFormat::money(p.price) + QStringLiteral(" / ") + p.unit + QStringLiteral(" · ");
    // A missing barcode and an empty one both end up as "no barcode".
    const QString code = p.barcode.value_or(QString());
    s += code.isEmpty() ? QStringLiteral("no barcode") : code;
    // Stock is named only for products that track it; an unset quantity then reads as 0.
    if (p.trackStock) s += QStringLiteral(" · ") + ZFormat::number(p.stockQty.value_or(0)) + QStringLiteral(" in stock");
    return s;
}

// The look of a row's painted stepper: at 0 the minus is off and the number muted, at maxCopies
// the plus is off. It governs the drawing only; stepRow() and setCopies() keep the limits when a
// click or key comes in.
ZStepperFace stepperFace(int copies) {
    ZStepperFace face;
    face.text = ZFormat::number(copies);
    face.canLess = copies > 0;
    face.canMore = copies < LabelsScreen::maxCopies;
    face.muted = copies == 0;
    return face;
}

// A whole number typed into a prompt; none for anything else.
std::optional<int> wholeNumber(const QString& text) {
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    // Clamped before it is narrowed to int, so a long number cannot wrap: 5000000 becomes 1000000
    // and -7 becomes -1. Callers still cut the result to maxCopies.
    return int(std::clamp<qlonglong>(n, -1, 1000000));
}


ZText* labelsCaption(const QString& text) {
    auto* t = new ZText(text, ZTextKind::caption);
    t->setColor(&ZColors::textMuted);
    return t;
}

}  // namespace

// Turns a route's argument into id and count pairs. A LabelCopies is taken as it is; a list of
// ids, typed or as plain variants, means one label each; a map gives its own counts. Any other
// argument gives an empty list. Repeated ids and counts of 0 or less can pass through here, and
// the LabelsScreen constructor drops them.
LabelCopies labelCopiesOf(const QVariant& argument) {
    if (auto copies = routeResult<LabelCopies>(argument)) return *copies;
    LabelCopies out;
    if (auto ids = routeResult<QList<qint64>>(argument)) {
        for (qint64 id : *ids) out.append({id, 1});
    } else if (auto map = routeResult<QMap<qint64, int>>(argument)) {
        // A QMap runs in key order, so {7: 2, 3: 1} puts product 3 before product 7 on the page
        // and in the print.
        for (auto it = map->cbegin(); it != map->cend(); ++it) out.append({it.key(), it.value()});
    } else if (argument.metaType() == QMetaType::fromType<QVariantList>()) {
        for (const QVariant& v : argument.toList()) {
            bool ok = false;
            const qint64 id = v.toLongLong(&ok);
            // Entries that are not numbers are skipped; without the check they would come in as id
            // 0.
            if (ok) out.append({id, 1});
        }
    }
    return out;
}

// ---- the rows: painted, with a stepper each ----

class LabelRowsDelegate : public QStyledItemDelegate {
public:
    // Products and counts are fetched through the callbacks whenever a row is drawn or hit, so the
    // delegate holds no state of the choice that could go stale. The photos are kept by reference
    // and must outlive it.
    LabelRowsDelegate(std::function<const Product*(int)> product, std::function<int(qint64)> copies,
                      const ProductImages& photos, QObject* parent)
        : QStyledItemDelegate(parent), m_product(std::move(product)), m_copies(std::move(copies)), m_photos(photos) {}

    static ZListRowSpec specOf(const Product& p, int copies) {
        ZListRowSpec spec;
        spec.title = p.name;
        spec.subtitle = rowSubtitle(p);
        spec.leading = QSizeF(kThumb, kThumb);
        // The space for the stepper is worked out from the formatted count, so paint() and
        // stepperBox() must both pass the current count to get the same box.
        spec.trailing = ZStepper::sizeFor(ZFormat::number(copies));
        return spec;
    }
    // A row's parts at one fixed height: the name on one line, the details on two at
    // most, each cut with an ellipsis; everything centred in the row.
    static ZListRowLayout layoutOf(const ZListRowSpec& spec, double width, const ZTextStyles& t) {
        // The general layout supplies the boxes and the text width; the steps below cut the texts
        // again and place everything for the fixed row height.
        ZListRowLayout l = ZListRowLayout::of(spec, width, t);
        const ZTextStyle title = t.body().withWeight(600);
        const ZTextStyle subtitle = t.caption();
        l.title = title.lines(spec.title, l.text.width(), 1);
        l.subtitle = spec.subtitle.isEmpty() ? QStringList() : subtitle.lines(spec.subtitle, l.text.width(), 2);
        double textHeight = l.title.size() * title.lineHeight();
        // The 2 is the gap between the name and the details. With two lines of details the block
        // is one title line, 2, and two caption lines high.
        if (!l.subtitle.isEmpty()) textHeight += 2 + l.subtitle.size() * subtitle.lineHeight();
        l.text.setHeight(textHeight);
        // Each box is centred by its own height: one 40 high in a row of 76 starts at (76 - 40) /
        // 2 = 18. Null boxes are left alone.
        for (QRectF* r : {&l.lead, &l.text, &l.trail, &l.chevron})
            if (!r->isNull()) r->moveTop((kRowHeight - r->height()) / 2);
        l.height = kRowHeight;
        return l;
    }
    // The stepper's box in a row of `rect`.
    QRectF stepperBox(const QRect& rect, int row) const {
        // Lays the row out again with the same spec and width as paint(), because no geometry is
        // kept between painting and clicking. The result is moved to the view's coordinates; a row
        // without a product or an id gives a null box.
        const Product* p = m_product(row);
        if (!p || !p->id) return {};
        const ZTextStyles t(ZTheme::colors());
        const ZListRowLayout l = layoutOf(specOf(*p, m_copies(*p->id)), rect.width(), t);
        return l.trail.translated(rect.topLeft());
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Product* p = m_product(index.row());
        // Tested before painter->save(), so this early return leaves the painter's state stack
        // balanced.
        if (!p || !p->id) return;
        const ZColors& c = ZTheme::colors();
        const ZTextStyles t(c);
        const int copies = m_copies(*p->id);
        const ZListRowSpec spec = specOf(*p, copies);
        const QRectF r = option.rect;
        const ZListRowLayout l = layoutOf(spec, r.width(), t);
        painter->save();
        zPaintRowState(*painter, option, c);
        // The row state above is painted from option.rect in the view's coordinates. From here on
        // the boxes of layoutOf() count from the row's own corner, so the translate has to come
        // between the two.
        painter->translate(r.topLeft());
        zPaintListRow(*painter, spec, l, c);
        // The photo is painted for the screen's pixel density; without a widget to ask, 1 is used.
        const double dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
        ProductPhoto::paint(*painter, l.lead, p->name, m_photos.file(p->imagePath), dpr);
        ZStepper::paint(*painter, l.trail, stepperFace(copies), c);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), int(kRowHeight)};
    }

private:
    std::function<const Product*(int)> m_product;
    std::function<int(qint64)> m_copies;
    const ProductImages& m_photos;
};

// The product list: clicks on a row's stepper step it or type its number; + / − or
// Right / Left step the current row, Enter types it, right-click or the menu key offers
// the row's menu. A click does not take focus from the search field.
class LabelProductsView : public PagedListView {
public:
    std::function<void(int row, int direction)> onStep;
    std::function<void(int row)> onType;
    std::function<void(int row)> onMenu;
    LabelRowsDelegate* rows = nullptr;

    LabelProductsView() {
        // Qt::TabFocus leaves out focus by click, so a scan that follows a click is still typed
        // into the search field.
        setFocusPolicy(Qt::TabFocus);
        setMouseTracking(true);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        const QModelIndex at = indexAt(event->position().toPoint());
        // A press only moves the current row; steps, prompts and menus wait for the release. The
        // base class handler is not called, so its own selection and drag handling does not run.
        if (at.isValid()) setCurrentIndex(at);
        event->accept();
    }
    // A right-button release opens the menu from anywhere in the row. A left one counts only on a
    // part of the stepper and does nothing over the photo or the text.
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QModelIndex at = indexAt(event->position().toPoint());
        if (!at.isValid()) return;
        if (event->button() == Qt::RightButton) {
            if (onMenu) onMenu(at.row());
            return;
        }
        if (event->button() != Qt::LeftButton || !rows) return;
        // visualRect() and the event's position are both in viewport coordinates, so the box can
        // be tested against the pointer directly.
        const QRectF box = rows->stepperBox(visualRect(at), at.row());
        switch (ZStepper::partAt(box, event->position())) {
        case ZStepper::Part::less:
            if (onStep) onStep(at.row(), -1);
            break;
        case ZStepper::Part::more:
            if (onStep) onStep(at.row(), +1);
            break;
        case ZStepper::Part::value:
            if (onType) onType(at.row());
            break;
        case ZStepper::Part::none:
            break;
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override { mouseReleaseEvent(event); }
    void contextMenuEvent(QContextMenuEvent* event) override {
        // Right-clicks with the mouse are left to mouseReleaseEvent(), which would otherwise open
        // the menu a second time. A request from the keyboard has no row under it and uses the
        // current one.
        const QModelIndex at = event->reason() == QContextMenuEvent::Mouse ? QModelIndex() : currentIndex();
        if (at.isValid() && onMenu) onMenu(at.row());
        event->accept();
    }
    void keyPressEvent(QKeyEvent* event) override {
        const QModelIndex current = currentIndex();
        if (current.isValid()) {
            int step = ZStepper::stepOf(event);
            // Up and Down are set back to 0 whatever ZStepper reads into them, so they fall
            // through to the base class and keep moving between rows.
            if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) step = 0;
            if (event->key() == Qt::Key_Right) step = 1;
            if (event->key() == Qt::Key_Left) step = -1;
            if (step != 0) {
                if (onStep) onStep(current.row(), step);
                return;
            }
            if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
                if (onType) onType(current.row());
                return;
            }
            if (event->key() == Qt::Key_Menu) {
                if (onMenu) onMenu(current.row());
                return;
            }
        }
        // Keys without a meaning here, and all keys while no row is current, get the view's normal
        // handling.
        PagedListView::keyPressEvent(event);
    }
};

// ---- LabelsScreen ----

LabelsScreen::LabelsScreen(ProviderContainer& container, const LabelCopies& copies, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_packedOn(container.now()) {
    setObjectName(QStringLiteral("LabelsScreen"));
    for (const auto& [id, n] : copies) {
        // Counts of 0 or less and repeated ids are dropped, so the first entry wins: {5, 2} then
        // {5, 9} gives two labels of product 5. This starts m_order and m_copies with the same
        // ids, each once, which the later code keeps up.
        if (n <= 0 || m_copies.contains(id)) continue;
        m_order.append(id);
        m_copies.insert(id, std::min(n, maxCopies));
    }

    auto* tune = new ZIconButton(ZIcon("tune"), QStringLiteral("Label settings"));
    tune->setObjectName(QStringLiteral("labelSettingsButton"));
    connect(tune, &ZControl::clicked, this, &LabelsScreen::openSettings);
    m_tune = tune;

    ZPageSpec spec;
    spec.title = QStringLiteral("Labels & stickers");
    spec.actions = {tune};
    spec.maxWidth = 1200;
    spec.padding = QMargins(int(ZPage::sideSpace), ZSpace::none, int(ZPage::sideSpace), ZSpace::m);
    // Has to run before spec.autofocus is filled in below, since building the body is what creates
    // m_search.
    QWidget* body = buildBody();
    spec.bottomBar = buildBar();
    spec.autofocus = m_search->lineEdit();
    build(body, spec);

    // The settings, and the products handed over, are read at once.
    whenDone(this, inBackground([&storage = m_container.storage()] { return LabelSettings::load(storage); }),
             [this](const QFuture<LabelSettings>& done) {
                 m_settings = valueOf(done).value_or(LabelSettings{});  // reading never fails; defaults at worst
                 // Opens the lock: before this, print() and openSettings() return at once and
                 // refreshBar() keeps their buttons disabled.
                 m_loaded = true;
                 refresh();
             });
    // Only ids and counts were handed over. The products are read by id because they may sit on a
    // page of the list that nobody scrolls to.
    if (!m_order.isEmpty()) loadProducts(m_order);

    // The printer's settings go into the preview's canvas size, so a printer changed elsewhere has
    // to redraw this page.
    connect(&m_container.read(printerSettingsProvider), &PrinterSettingsController::changed, this,
            &LabelsScreen::refresh);
    // Of these settings the page reads only the business name, which goes into the preview, so the
    // bar and the sticker form need no update.
    connect(&m_container.read(settingsProvider), &SettingsController::changed, this, &LabelsScreen::refreshPreview);
    // Rows are painted and have no widget of their own, so a finished thumbnail appears only when
    // the whole viewport is drawn again.
    connect(ProductThumbs::instance(), &ProductThumbs::finished, m_list->viewport(), qOverload<>(&QWidget::update));
    // Fills the list and sets its state, so it needs the widgets that buildBody() made.
    watchList();
    refresh();
}

LabelsScreen::~LabelsScreen() = default;

PagedListView* LabelsScreen::list() const { return m_list; }

QWidget* LabelsScreen::buildBody() {
    auto* body = new QWidget;
    m_columns = new QBoxLayout(QBoxLayout::TopToBottom, body);
    m_columns->setContentsMargins(ZSpace::none, ZSpace::xxs, ZSpace::none, ZSpace::none);
    m_columns->setSpacing(ZSpace::m);

    m_side = screenColumn(12);
    m_modes = new ZSegmented({{0, QStringLiteral("Product labels"), ZIcon("label")},
                              {1, QStringLiteral("Custom sticker"), ZIcon("edit_note")}});
    m_modes->setObjectName(QStringLiteral("labelModes"));
    m_modes->setSelected(0);
    connect(m_modes, &ZSegmented::chosen, this, [this](const QVariant& v) { setMode(v.toInt()); });
    m_side->layout()->addWidget(m_modes);

    auto* card = new ZCard(ZCardTone::plain, 12);
    card->setObjectName(QStringLiteral("previewCard"));
    m_preview = new LabelPreview(previewHeight);
    m_preview->setObjectName(QStringLiteral("labelPreview"));
    card->add(m_preview);
    auto* note = labelsCaption(QStringLiteral("Preview — exactly what prints"));
    note->setAlignment(Qt::AlignHCenter);
    card->add(note);
    m_side->layout()->addWidget(card);
    // This stretch must stay the last item of the side column: arrange() finds it by position and
    // changes its size.
    static_cast<QVBoxLayout*>(m_side->layout())->addStretch(1);

    m_parts = new QStackedWidget;
    // The order of the two parts matches the values of the mode buttons, 0 for products and 1 for
    // the sticker, because setMode() uses the mode as the stack's index.
    m_parts->addWidget(buildProductPart());
    m_parts->addWidget(buildStickerPart());

    m_columns->addWidget(m_side);
    m_columns->addWidget(m_parts, 1);
    return body;
}

QWidget* LabelsScreen::buildProductPart() {
    QWidget* part = screenColumn(8);
    auto* l = static_cast<QVBoxLayout*>(part->layout());
    m_search = new ZSearchField(QStringLiteral("Search, or scan a barcode"));
    m_search->setObjectName(QStringLiteral("labelSearch"));
    m_search->setKeyHint(QStringLiteral("Enter"));
    connect(m_search, &ZTextField::changed, this, &LabelsScreen::setSearch);
    // Typing only filters the list. Enter, which barcode scanners commonly send after a code,
    // looks the text up as a barcode and adds a label.
    connect(m_search, &ZTextField::submitted, this, &LabelsScreen::submitCode);
    l->addWidget(m_search);
    m_autoNote = labelsCaption(QStringLiteral("Products without a barcode get one (starting 20) — it scans at the counter."));
    m_autoNote->setObjectName(QStringLiteral("autoBarcodeNote"));
    l->addWidget(m_autoNote);
    m_count = labelsCaption(QString());
    m_count->setObjectName(QStringLiteral("labelCount"));
    l->addWidget(m_count);

    m_list = new LabelProductsView;
    m_list->setObjectName(QStringLiteral("labelProducts"));
    // 3 rows of 76 make 228 pixels, which keeps the list usable when the stacked page is low.
    m_list->setMinimumHeight(int(kMinRows * kRowHeight));
    // The callback looks at m_model each time it is called, so watchList() can swap the model
    // without touching the delegate. While there is no model, it gives no product.
    m_rows = new LabelRowsDelegate([this](int row) { return m_model ? m_model->item(row) : nullptr; },
                                   [this](qint64 id) { return copiesOf(id); },
                                   m_container.read(productImagesProvider), m_list);
    m_list->rows = m_rows;
    // The view draws through this wrapper, while m_list->rows above points straight at the inner
    // delegate, whose stepperBox() the mouse handling needs.
    m_list->setItemDelegate(new PagedRowDelegate(m_rows, kRowHeight, m_list));
    m_list->onStep = [this](int row, int direction) { stepRow(row, direction); };
    m_list->onType = [this](int row) {
        if (const Product* p = m_model ? m_model->item(row) : nullptr) typeCopies(*p);
    };
    m_list->onMenu = [this](int row) { rowMenu(row); };
    auto* states = new ZAsyncView(m_list);
    states->setObjectName(QStringLiteral("labelListStates"));
    states->setSkeletonRows(4);
    auto* empty = new ZEmptyState(ZIcon("inventory_2"), QStringLiteral("No products"),
                                  QStringLiteral("Add products first, or print a custom sticker."), ZTone::brand, true);
    empty->setObjectName(QStringLiteral("labelsEmpty"));
    empty->setAction(QStringLiteral("Custom sticker"));
    connect(empty, &ZEmptyState::actionTriggered, this, [this] { setMode(1); });
    states->setEmptyState(empty);
    // showListState() casts this pointer back to ZAsyncView without a check, so no other kind of
    // widget may be stored here.
    m_errorHolder = states;
    l->addWidget(states, 1);
    return part;
}

// Builds the form that customItem() reads back. Texts stay in their fields until they are needed;
// the date, the days and the count live in m_packedOn, m_useWithin and m_stickers.
QWidget* LabelsScreen::buildStickerPart() {
    QWidget* form = screenColumn(14);
    auto* l = static_cast<QVBoxLayout*>(form->layout());
    l->setContentsMargins(ZSpace::none, ZSpace::none, ZSpace::xxs, ZSpace::m);

    // A text of the sticker: the preview follows every keystroke.
    auto textField = [this](const char* name, const QString& label, const QString& hint) {
        auto* field = new ZTextField;
        field->setObjectName(QString::fromLatin1(name));
        field->setLabel(label);
        field->setHint(hint);
        field->setMaxLength(80);
        connect(field, &ZTextField::changed, this, &LabelsScreen::refreshPreview);
        return field;
    };
    m_name = textField("stickerName", QStringLiteral("Name on the sticker"), QStringLiteral("e.g. Halwa 250 g · ഹൽവ"));
    l->addWidget(m_name);

    m_rate = new ZTextField;
    m_rate->setObjectName(QStringLiteral("stickerRate"));
    m_rate->setLabel(QStringLiteral("Rate (₹)"));
    m_rate->setHint(QStringLiteral("Optional"));
    m_rate->setNumeric(true);
    // Up to six digits, then at most a point and two decimals: "1234.5" matches, "1234.567" does
    // not. Unfinished texts such as "12." or a lone "." match as well, so customItem() still
    // checks that the text converts to a number.
    m_rate->setFilters({ZInputFilters::matching(QStringLiteral("^\\d{0,6}(\\.\\d{0,2})?$"))});
    connect(m_rate, &ZTextField::changed, this, [this] { refresh(); });

    QWidget* packedBox = screenColumn(6);
    auto* packedLabel = new ZText(QStringLiteral("Packed on"), ZTextKind::label);
    packedBox->layout()->addWidget(packedLabel);
    // m_packedOn is set from the container's clock in the constructor's initialiser list, so the
    // button has a date to show from the start.
    m_packed = new ZButton(ZFormat::dateShort(m_packedOn), ZButtonVariant::outline, ZButtonSize::md);
    m_packed->setObjectName(QStringLiteral("packedOn"));
    m_packed->setIcon(ZIcon("calendar_today"));
    m_packed->setExpand(true);
    connect(m_packed, &ZControl::clicked, this, &LabelsScreen::pickPacked);
    packedBox->layout()->addWidget(m_packed);
    l->addWidget(new ZFormRow({m_rate, packedBox}));

    auto* withinLabel = new ZText(QStringLiteral("Use within"), ZTextKind::label);
    l->addWidget(withinLabel);
    QList<ZChoice> days;
    // The number is the choice's value and goes into m_useWithin unchanged; 0 stands for no date.
    for (int d : {0, 1, 2, 3, 5, 7, 15, 30, 90})
        days << ZChoice{d, d == 0 ? QStringLiteral("No date") : QString::number(d) + labelsPlural(d, QStringLiteral(" day"), QStringLiteral(" days")), {}};
    m_within = new ZFilterChips(days);
    m_within->setObjectName(QStringLiteral("useWithin"));
    m_within->setWrap(true);
    m_within->setSelected(m_useWithin);
    connect(m_within, &ZFilterChips::chosen, this, [this](const QVariant& v) {
        m_useWithin = v.toInt();
        refresh();
    });
    l->addWidget(m_within);

    m_extra = textField("stickerExtra", QStringLiteral("Extra line (optional)"),
                        QStringLiteral("e.g. Veg · Store in a cool place"));
    l->addWidget(m_extra);

    l->addWidget(stickerCountRow());
    l->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("stickerScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area, its viewport and the form would each fill their own background; with that
    // turned off the page shows through.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    form->setAutoFillBackground(false);
    scroll->setWidget(form);
    return scroll;
}

// "How many stickers" with its stepper; the value opens a prompt to type the count.
QWidget* LabelsScreen::stickerCountRow() {
    m_count10 = new ZStepper;
    m_count10->setObjectName(QStringLiteral("stickerCount"));
    // Starts at 1, unlike the product rows, where 0 takes the product out of the choice.
    m_count10->setRange(1, maxCopies);
    m_count10->setStep(1);
    m_count10->setValue(m_stickers);
    m_count10->setValueTappable(true);
    m_count10->setTooltips(QStringLiteral("Fewer"), QStringLiteral("More"), QStringLiteral("Type how many"));
    connect(m_count10, &ZStepper::valueChanged, this, [this](double v) {
        // The stepper reports a double, so the value is made whole and kept within 1 to maxCopies.
        // m_stickers is the value the preview, the button and the print use.
        m_stickers = std::clamp(int(v), 1, maxCopies);
        refresh();
    });
    connect(m_count10, &ZStepper::valueTapped, this, &LabelsScreen::typeStickerCount);
    auto* countRow = new ZListRow(QStringLiteral("How many stickers"));
    countRow->setObjectName(QStringLiteral("stickerCountRow"));
    countRow->setIcon(ZIcon("numbers"), ZTone::brand);
    countRow->setTrailing(m_count10);
    return countRow;
}

QWidget* LabelsScreen::buildBar() {
    auto* bar = new QWidget;
    auto* l = new QBoxLayout(QBoxLayout::LeftToRight, bar);
    // Kept so that arrange() can turn the bar from a row into a column.
    m_barRow = l;
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::sm);
    m_see = new ZButton(QString(), ZButtonVariant::outline, ZButtonSize::lg);
    m_see->setObjectName(QStringLiteral("seeChosen"));
    m_see->setIcon(ZIcon("view_list"));
    connect(m_see, &ZControl::clicked, this, &LabelsScreen::showChosen);
    l->addWidget(m_see);
    m_print = new ZButton(QStringLiteral("Print labels"), ZButtonVariant::primary, ZButtonSize::lg);
    m_print->setObjectName(QStringLiteral("printLabels"));
    m_print->setIcon(ZIcon("print"));
    m_print->setExpand(true);
    m_print->setToolTip(QStringLiteral("Ctrl+P"));
    connect(m_print, &ZControl::clicked, this, &LabelsScreen::print);
    l->addWidget(m_print, 1);
    auto* shortcut = new QAction(this);
    shortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    // The shortcut works while the focus is on this page or a widget inside it, so it does not
    // answer for other pages.
    shortcut->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QAction::triggered, this, [this] {
        // The action fires whatever state the button is in. This check holds it back while the
        // settings are being read or a job is running.
        if (m_print->isEnabled()) print();
    });
    addAction(shortcut);
    return bar;
}

void LabelsScreen::showEvent(QShowEvent* event) {
    ZPage::showEvent(event);
    // The search keeps the focus: a scanner types into it from the start.
    if (!m_shown) m_search->lineEdit()->setFocus();
    // Only the first showing takes the focus; coming back from another page leaves it where it
    // was.
    m_shown = true;
}

void LabelsScreen::resizeEvent(QResizeEvent* event) {
    ZPage::resizeEvent(event);
    arrange();
}

void LabelsScreen::arrange() {
    // Below 600 px the two buttons of the bar stand one above the other.
    m_barRow->setDirection(width() < 600 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // At 1100 and wider the side column stands at the left with a fixed 440, and the list or form
    // takes the rest; at 1099 they are stacked.
    const bool wide = width() >= kDesk;
    m_columns->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_side->setFixedWidth(wide ? kSideWidth : QWIDGETSIZE_MAX);
    // setFixedWidth() sets the minimum as well as the maximum. In the stacked layout the call
    // above lifts the upper limit but also demands a huge minimum, which this takes back.
    if (!wide) m_side->setMinimumWidth(ZSpace::none);
    // The last item is the stretch that buildBody() added. Beside the list it expands and keeps
    // the preview at the top; in the stacked layout it is flat, so that the spare height goes to
    // the list.
    m_side->layout()->itemAt(m_side->layout()->count() - 1)->spacerItem()->changeSize(
        0, 0, QSizePolicy::Minimum, wide ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    // Qt does not notice changeSize() on a spacer already in a layout; without this the old size
    // stays in effect until something else causes a new layout.
    m_side->layout()->invalidate();
}

void LabelsScreen::setMode(int mode) {
    // Choosing the mode that is already on must not move the focus or redraw the page.
    if (mode == m_mode) return;
    m_mode = mode;
    m_modes->setSelected(mode);
    m_parts->setCurrentIndex(mode);
    // Each mode starts in the field used first: the search, so that a scan lands there, or the
    // sticker's name.
    if (mode == 0)
        m_search->lineEdit()->setFocus();
    else
        m_name->lineEdit()->setFocus();
    // The preview, the number on the print button and the "See" button all depend on the mode.
    refresh();
}

// ---- the product list ----

void LabelsScreen::setSearch(const QString& text) {
    // Compared after trimming, so a space typed at the end does not rebuild the list. It also
    // makes a repeated call harmless, as when submitCode() clears the field and then resets the
    // search itself.
    if (text.trimmed() == m_searchText) return;
    m_searchText = text.trimmed();
    watchList();
}

// Builds a new paged model for the current search text and swaps it in. The total is watched under
// the query alone, the rows under page number and query together, so both change with the search.
// Counts already chosen are not touched.
void LabelsScreen::watchList() {
    const ProductQuery query{.search = m_searchText};
    // Held until the view has the new model, so that the view never points at a deleted one.
    PagedRowModel<Product>* old = m_model;
    // The model keeps the two callbacks below. The QPointer turns null when the container is
    // destroyed, and they then return an empty subscription instead of reaching into a dead
    // object.
    QPointer<ProviderContainer> shop(&m_container);
    auto count = [shop, query](QObject* receiver, std::function<void(const AsyncValue<int>&)> onChange) {
        return shop ? shop->watch(receiver, productTotalProvider, query, std::move(onChange)) : ProviderSubscription();
    };
    auto page = [shop, query](QObject* receiver, int page, std::function<void(const AsyncValue<QList<Product>>&)> onChange) {
        return shop ? shop->watch(receiver, productPageProvider, PageKey<ProductQuery>{page, query}, std::move(onChange))
                    : ProviderSubscription();
    };
    // Only the name is offered as role data; the row delegate takes the whole product from item().
    auto roles = [](const Product& p, int role) -> QVariant { return role == Qt::DisplayRole ? QVariant(p.name) : QVariant(); };
    m_model = new PagedRowModel<Product>(count, page, roles, this);
    connect(m_model, &PagedListModel::countChanged, this, &LabelsScreen::showListState);
    // Rows are numbered through all pages: with a page size of 50, page 2 would be rows 100 to
    // 149. The last page can be shorter, hence the null check on each product.
    connect(m_model, &PagedListModel::pageLoaded, this, [this](int page) {
        // Rows read: products chosen by the opener show with their names at once.
        for (int i = 0; i < PagedListModel::pageSize; ++i)
            if (const Product* p = m_model->item(page * PagedListModel::pageSize + i); p && p->id && m_copies.contains(*p->id))
                remember(*p);
    });
    m_list->setModel(m_model);
    m_list->scrollToTop();
    if (old) old->deleteLater();
    // countChanged reports later changes only, so the state of the fresh model is shown once by
    // hand.
    showListState();
}

// The order of the tests matters: an error comes before any count, then a count not yet known,
// then zero, and only then the rows. The caption with the number of products is visible only in
// the last case.
void LabelsScreen::showListState() {
    auto* states = static_cast<ZAsyncView*>(m_errorHolder);
    const AsyncValue<int>& count = m_model->countValue();
    if (count.hasError()) {
        states->showError(count.errorMessage());
        m_count->hide();
    } else if (!count.latest()) {
        states->showLoading();
        m_count->hide();
    } else if (count.value() == 0) {
        states->showEmpty();
        m_count->hide();
    } else {
        states->showContent();
        m_count->setText(countLabel(count.value(), QStringLiteral("product"), QStringLiteral("products")));
        m_count->show();
    }
}

// Reads products by id into m_products. If that fails, a message is shown and the ids stay chosen,
// but chosen(), previewItem() and print() pass over an id whose product is not known. The page is
// redrawn either way.
void LabelsScreen::loadProducts(const QList<qint64>& ids) {
    whenDone(this,
             m_container.read(productServiceProvider).byIds(ids),
             [this](const QFuture<QList<Product>>& done) {
                 if (!ZFailure::failed(this, done, QStringLiteral("Could not read the chosen products: ")))
                     for (const Product& p : done.result()) remember(p);
                 refresh();
             });
}

// A product read again replaces the stored one, so the latest price, stock and barcode count.
void LabelsScreen::remember(const Product& product) {
    if (product.id) m_products.insert(*product.id, product);
}

// Returns a copy, so what the caller holds stays valid when a later read replaces or adds
// products.
std::optional<Product> LabelsScreen::known(qint64 id) const {
    auto it = m_products.constFind(id);
    if (it == m_products.cend()) return std::nullopt;
    return *it;
}

// ---- the choice ----

void LabelsScreen::setCopies(const Product& product, int n) {
    // The choice is keyed by id, so a product that has none cannot be chosen.
    if (!product.id) return;
    // Stored before the id is added to the choice, so that chosen() and the preview find its data
    // in the refresh() below.
    remember(product);
    const qint64 id = *product.id;
    if (n > 0) {
        // A new product goes to the end of the order; a changed count leaves it in its place. Ids
        // must enter and leave m_order and m_copies together, or the sheet and the print would
        // miss a product or hold one that was removed.
        if (!m_copies.contains(id)) m_order.append(id);
        m_copies.insert(id, std::min(n, maxCopies));
    } else if (m_copies.remove(id)) {
        m_order.removeOne(id);
    }
    refresh();
    // Comes after the state is complete, because an open chosen sheet reads chosen() and total()
    // again as soon as it gets this signal.
    emit choiceChanged();
}

void LabelsScreen::stepRow(int row, int direction) {
    const Product* p = m_model ? m_model->item(row) : nullptr;
    if (!p || !p->id) return;
    const int now = copiesOf(*p->id);
    // A minus on a product that is not chosen stops here and saves a redraw and a signal. At the
    // other end setCopies() does the work: maxCopies + 1 is cut back to maxCopies.
    if (direction < 0 && now <= 0) return;
    setCopies(*p, now + direction);
}

void LabelsScreen::rowMenu(int row) {
    const Product* found = m_model ? m_model->item(row) : nullptr;
    if (!found || !found->id) return;
    // Copied because the sheet answers later. By then a new search may have replaced the model,
    // and the pointer into it would be gone.
    const Product product = *found;
    auto* content = screenColumn(0);
    auto* type = new ZListRow(QStringLiteral("Type how many"));
    type->setObjectName(QStringLiteral("rowType"));
    type->setIcon(ZIcon("numbers"));
    type->setTappable(true);
    // The rows close the sheet with a number, 1 for typing and 2 for removing, which the handler
    // at the end acts on. A dismissed sheet gives no value and matches neither.
    connect(type, &ZControl::clicked, type, [type] { ZFeedback::closeSheet(type, 1); });
    content->layout()->addWidget(type);
    if (copiesOf(*product.id) > 0) {
        auto* remove = new ZListRow(QStringLiteral("Remove"));
        remove->setObjectName(QStringLiteral("rowRemove"));
        remove->setIcon(ZIcon("remove_circle"), ZTone::danger);
        remove->setTappable(true);
        connect(remove, &ZControl::clicked, remove, [remove] { ZFeedback::closeSheet(remove, 2); });
        content->layout()->addWidget(remove);
    }
    whenResult(this, ZFeedback::sheet<int>(this, content, product.name), [this, product](const std::optional<int>& c) {
        if (c == 1) typeCopies(product);
        if (c == 2) setCopies(product, 0);
    });
}

namespace {

// A prompt of one whole number ("How many"); none when closed or not a whole number.
QFuture<std::optional<int>> askWhole(QWidget* context, const QString& title, const QString& label, int initial) {
    ZPromptField field;
    field.key = QStringLiteral("n");
    field.label = label;
    field.initial = QString::number(initial);
    field.numeric = true;
    field.digitsOnly = true;
    // Six digits allow 999999 at most, which wholeNumber() passes on unchanged; the callers then
    // cut it to maxCopies.
    field.maxLength = 6;
    field.required = true;
    ZPromptOptions options;
    options.submitLabel = QStringLiteral("Set");
    return thenOn(context, zPrompt(context, {field}, title, options),
                  [](const std::optional<ZPromptValues>& values) -> std::optional<int> {
                      return values ? wholeNumber(values->value(QStringLiteral("n"))) : std::nullopt;
                  });
}

}  // namespace

void LabelsScreen::typeCopies(const Product& product) {
    if (!product.id) return;
    // The prompt opens with the current count, or with 1 for a product not chosen yet, so that
    // Enter alone adds one label. Closing it changes nothing.
    const int now = copiesOf(*product.id);
    whenResult(this, askWhole(this, QStringLiteral("Labels for ") + product.name, QStringLiteral("How many"), now > 0 ? now : 1),
               [this, product](const std::optional<int>& n) {
                   if (n) setCopies(product, *n);  // 0 or less removes it
               });
}

void LabelsScreen::typeStickerCount() {
    whenResult(this, askWhole(this, QStringLiteral("How many stickers"), QStringLiteral("Count"), m_stickers),
               [this](const std::optional<int>& n) {
                   // Unlike in typeCopies(), 0 does not remove anything: a sticker has no entry to
                   // take out, so the old count stays.
                   if (!n || *n <= 0) return;
                   m_stickers = std::min(*n, maxCopies);
                   refresh();
               });
}

// Looks the text up as a barcode and adds one label for the product found, so scanning the same
// item three times gives three labels. The field is cleared only on success; after a failure or an
// unknown code the text stays, selected.
void LabelsScreen::submitCode(const QString& text) {
    const QString code = text.trimmed();
    if (code.isEmpty()) return;
    whenDone(this, matchBarcode(this, m_container, code, false), [this](const QFuture<CodeMatch>& done) {
        if (ZFailure::failed(this, done, {})) {
            m_search->lineEdit()->selectAll();
            return;
        }
        const std::optional<Product> product = done.result().product;
        if (!product || !product->id) {
            m_search->lineEdit()->selectAll();  // the next scan replaces it
            return;
        }
        // The count is read when the match arrives, not when the code was entered, so scans in
        // quick succession add up. The limit is applied here too because the message below shows
        // this number.
        const int n = std::min(copiesOf(*product->id) + 1, maxCopies);
        setCopies(*product, n);
        m_search->clear();
        // The scanned code had filtered the list while it was typed; an empty search brings all
        // products back.
        setSearch(QString());
        ZFeedback::toast(this, product->name + QStringLiteral(" · ") + QString::number(n) +
                                   labelsPlural(n, QStringLiteral(" label"), QStringLiteral(" labels")));
    });
}

// Products in the order they were chosen. Ids whose data has not been read yet are left out, so
// the list can be shorter than m_order for a while.
QList<Product> LabelsScreen::chosen() const {
    QList<Product> out;
    for (qint64 id : m_order)
        if (auto p = known(id)) out << *p;
    return out;
}

// The sticker count and the product choice are separate, so switching between the modes loses
// neither.
int LabelsScreen::total() const {
    if (m_mode == 1) return m_stickers;
    int sum = 0;
    for (int n : m_copies) sum += n;
    return sum;
}

// Sets the counts of products already chosen from their stock and adds no new ones. Products that
// do not track stock, hold less than 1 or are not read yet keep the count they had.
void LabelsScreen::copiesFromStock() {
    for (qint64 id : m_order) {
        const auto p = known(id);
        if (!p || !p->trackStock || p->stockQty.value_or(0) < 1) continue;
        // Part units are dropped, so a stock of 12.7 gives 12 labels. The limit is applied while
        // the value is still a double, so a huge stock cannot overflow the int.
        m_copies.insert(id, int(std::min<double>(std::floor(*p->stockQty), maxCopies)));
    }
    refresh();
    emit choiceChanged();
}

// Empties the order and the counts together. m_products stays, as it only remembers product data
// and says nothing about what is chosen.
void LabelsScreen::clearChoice() {
    m_order.clear();
    m_copies.clear();
    refresh();
    emit choiceChanged();
}

// ---- items ----

LabelItem LabelsScreen::itemFor(const Product& product, int copies) const {
    LabelItem item;
    item.name = product.name;
    item.price = product.price;
    item.unit = product.unit;
    item.barcode = product.barcode;
    item.copies = copies;
    item.productId = product.id;
    // A new code needs an id, both settings on, and a barcode that is missing or blank. It goes
    // into newBarcode and leaves barcode as it is, which keeps a proposed code apart from one the
    // product already has.
    if (product.id && m_settings.autoBarcode && m_settings.showBarcode && product.barcode.value_or(QString()).trimmed().isEmpty())
        item.newBarcode = newCodeFor(*product.id);
    return item;
}

// Makes a code the first time a product needs one and returns the same one from m_newCodes after
// that. Otherwise each redraw would show another barcode, and the item sent to print would not
// match the preview. A set m_codeSource takes the place of the usual generator.
QString LabelsScreen::newCodeFor(qint64 id) const {
    auto at = m_newCodes.find(id);
    if (at == m_newCodes.end())
        at = m_newCodes.insert(id, m_codeSource ? m_codeSource() : LabelBarcodes::newInStoreCode());
    return *at;
}

LabelItem LabelsScreen::customItem() const {
    LabelItem item;
    const QString name = m_name ? m_name->text().trimmed() : QString();
    item.name = name.isEmpty() ? QStringLiteral("Sweet name") : name;
    bool ok = false;
    const double rate = m_rate ? m_rate->text().trimmed().toDouble(&ok) : 0;
    if (ok && std::isfinite(rate)) item.price = rate;
    item.unit = QString();
    item.copies = m_stickers;
    item.packedOn = m_packedOn;
    item.useWithinDays = m_useWithin;
    const QString extra = m_extra ? m_extra->text().trimmed() : QString();
    if (!extra.isEmpty()) item.extraText = extra;
    return item;
}

// Shows the sticker being composed or, for products, the first chosen one that is already read.
// Later ones in the choice do not appear in the preview.
LabelItem LabelsScreen::previewItem() const {
    if (m_mode == 1) return customItem();
    for (qint64 id : m_order)
        if (auto p = known(id); p && m_copies.value(id) > 0) {
            LabelItem item = itemFor(*p, m_copies.value(id));
            if (item.newBarcode) item.barcode = item.newBarcode;  // the code the print gives it
            return item;
        }
    // With nothing to show yet, a made-up product stands in so that the size and settings can
    // still be judged. It exists only here; print() gathers its own items.
    LabelItem sample;
    sample.name = QStringLiteral("Matta rice 5 kg");
    sample.price = 320;
    sample.unit = QString();
    sample.barcode = QStringLiteral("2012345678901");
    sample.copies = 1;
    return sample;
}

QString LabelsScreen::shopName() const { return m_container.read(settingsProvider).state().profile.businessName; }

// ---- what the page shows ----

void LabelsScreen::refresh() {
    // Brings the whole page into line with its state and is to be called after a change to the
    // choice, the mode, the settings or the sticker's values. It does not emit choiceChanged; the
    // methods that change the choice do that themselves.
    refreshPreview();
    refreshBar();
    refreshSticker();
    m_autoNote->setVisible(m_settings.showBarcode && m_settings.autoBarcode);
    // The counts are not part of the model, so no model signal reports a changed one, and the
    // visible rows are repainted by hand.
    m_list->viewport()->update();
}

void LabelsScreen::refreshPreview() {
    const PrinterSettings& printer = m_container.read(printerSettingsProvider).state();
    // The size in dots depends on the label settings and on the printer's settings, so a change in
    // either has to come through here.
    const QSize canvas = LabelPrinter::canvasDots(m_settings, printer);
    m_preview->setLabel(LabelPainter(previewItem(), m_settings, shopName(), m_container.now()), canvas);

    QString subtitle;
    // Two labels side by side on a bill printer read "2 across · ", the size, then " · bill
    // printer"; with a single label across, the first part is left out.
    if (m_settings.across >= 2) subtitle += QString::number(m_settings.across) + QStringLiteral(" across · ");
    subtitle += m_settings.size().label() + QStringLiteral(" · ");
    switch (m_settings.kind) {
    case LabelPrinterKind::billPrinter: subtitle += QStringLiteral("bill printer"); break;
    case LabelPrinterKind::labelPrinter: subtitle += QStringLiteral("label printer"); break;
    case LabelPrinterKind::driver: subtitle += QStringLiteral("printer driver"); break;
    }
    setSubtitle(subtitle);
}

// Gives "Print labels" for 0, "Print 1 label" for 1 and "Print 25 labels" for 25; the count is
// that of the current mode.
QString LabelsScreen::printLabel() const {
    const int n = total();
    if (n == 0) return QStringLiteral("Print labels");
    return QStringLiteral("Print ") + ZFormat::number(n) + labelsPlural(n, QStringLiteral(" label"), QStringLiteral(" labels"));
}

// An empty text tells refreshBar() to hide the button, which happens in sticker mode and while no
// chosen product is known.
QString LabelsScreen::chosenLabel() const {
    if (m_mode != 0) return {};
    const qsizetype n = chosen().size();
    if (n == 0) return {};
    return QString::number(n) + labelsPlural(n, QStringLiteral(" product chosen · See"), QStringLiteral(" products chosen · See"));
}

void LabelsScreen::refreshBar() {
    const QString see = chosenLabel();
    m_see->setLabel(see);
    m_see->setVisible(!see.isEmpty());
    m_print->setLabel(printLabel());
    // A choice of 0 labels does not disable the button; print() then answers with a hint on what
    // to do.
    m_print->setEnabled(m_loaded && !m_printing);
    m_print->setToolTip(m_loaded ? QStringLiteral("Ctrl+P") : QStringLiteral("Reading the label settings…"));
    // A change made before the saved settings are in would give way to them.
    m_tune->setEnabled(m_loaded);
    m_tune->setToolTip(m_loaded ? QStringLiteral("Label settings") : QStringLiteral("Reading the label settings…"));
}

// Writes the sticker's values back into the form. The prompt and the date picker change only the
// members, so without this the controls would show the old ones.
void LabelsScreen::refreshSticker() {
    if (!m_count10) return;
    m_count10->setValue(m_stickers);
    m_packed->setLabel(ZFormat::dateShort(m_packedOn));
    m_within->setSelected(m_useWithin);
}

void LabelsScreen::pickPacked() {
    // The days offered run 30 either way from today by the container's clock: on 15 June, from 16
    // May to 15 July.
    const QDate now = m_container.now().date();
    whenResult(this,
               m_container.read(datePickerProvider).pickDate(this, now.addDays(-30), now.addDays(30), m_packedOn.date()),
               [this](const std::optional<QDate>& day) {
                   if (!day) return;
                   // Only the day is replaced; the time of day stays the one taken when the page
                   // was made.
                   m_packedOn = QDateTime(*day, m_packedOn.time());
                   refresh();
               });
}

// ---- the chosen sheet ----

namespace {

// The content of "Chosen for labels": redrawn in place after every change.
class ChosenSheet : public QWidget {
public:
    // Keeps no copy of the choice: every rebuild reads it from the screen, and the controls change
    // it there. The screen therefore has to outlive the sheet.
    ChosenSheet(LabelsScreen* screen, ProviderContainer& container) : m_screen(screen), m_container(container) {
        setObjectName(QStringLiteral("chosenSheet"));
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(ZSpace::noMargins);
        m_layout->setSpacing(ZSpace::s);
        rebuild();
        // With the sheet as the context, the connection ends when the sheet is destroyed, and
        // later changes do not reach a dead object.
        QObject::connect(screen, &LabelsScreen::choiceChanged, this, [this] { rebuild(); });
    }

private:
    void rebuild() {
        if (m_content) {
            m_layout->removeWidget(m_content);
            m_content->hide();
            // A rebuild often starts inside a signal of one of these very steppers or buttons, so
            // the old content cannot be deleted on the spot. It is hidden first because it lives
            // on until the event loop runs.
            m_content->deleteLater();
        }
        m_content = screenColumn(8);
        auto* l = static_cast<QVBoxLayout*>(m_content->layout());
        const QList<Product> chosen = m_screen->chosen();
        // This is the product total only in product mode; the "See" button that opens the sheet is
        // hidden in the other one.
        const int total = m_screen->total();
        auto* summary = labelsCaption(QString::number(chosen.size()) + labelsPlural(chosen.size(), QStringLiteral(" product · "), QStringLiteral(" products · ")) +
                                ZFormat::number(total) + labelsPlural(total, QStringLiteral(" label"), QStringLiteral(" labels")));
        summary->setObjectName(QStringLiteral("chosenSummary"));
        l->addWidget(summary);

        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(ZSpace::s);
        // The same condition as in copiesFromStock(), so the button appears only when it has at
        // least one product to work on.
        const bool fromStock = std::any_of(chosen.cbegin(), chosen.cend(),
                                           [](const Product& p) { return p.trackStock && p.stockQty.value_or(0) >= 1; });
        if (fromStock) {
            auto* stock = new ZButton(QStringLiteral("As many as in stock"), ZButtonVariant::tonal, ZButtonSize::sm);
            stock->setObjectName(QStringLiteral("fromStock"));
            stock->setIcon(ZIcon("inventory"));
            QObject::connect(stock, &ZControl::clicked, m_screen, [s = m_screen] { s->copiesFromStock(); });
            buttons->addWidget(stock);
        }
        auto* clear = new ZButton(QStringLiteral("Clear all"), ZButtonVariant::outline, ZButtonSize::sm);
        clear->setObjectName(QStringLiteral("clearChosen"));
        clear->setIcon(ZIcon("clear"));
        QObject::connect(clear, &ZControl::clicked, m_screen, [s = m_screen, clear] {
            s->clearChoice();
            // By now clearChoice() has already rebuilt the sheet and marked this button for
            // deletion. It still exists until control returns to the event loop, so it can be used
            // to close the sheet it belongs to.
            ZFeedback::closeSheet(clear);
        });
        buttons->addWidget(clear);
        buttons->addStretch(1);
        l->addLayout(buttons);

        const ProductImages& photos = m_container.read(productImagesProvider);
        // Each row here is a set of real widgets, unlike the painted rows of the main list, so
        // their number is limited and the remainder is summed up in one line.
        const int shown = std::min<int>(int(chosen.size()), LabelsScreen::chosenRows);
        for (int i = 0; i < shown; ++i) {
            const Product p = chosen[i];
            auto* row = new ZListRow(p.name, rowSubtitle(p));
            // chosen() takes its products from m_products, where remember() admits only those with
            // an id, so the id can be read without a check.
            row->setObjectName(QStringLiteral("chosen-") + QString::number(*p.id));
            auto* photo = new ProductPhoto(p.name, photos.file(p.imagePath), kThumb);
            photo->setImages(&photos);
            row->setLeading(photo);
            auto* stepper = new ZStepper;
            // Stepping down to 0 removes the product, and its row disappears with the rebuild that
            // follows.
            stepper->setRange(0, LabelsScreen::maxCopies);
            // Set before valueChanged is connected, so that filling in a row does not write back
            // into the choice and start another rebuild.
            stepper->setValue(m_screen->copiesOf(*p.id));
            stepper->setValueTappable(true);
            stepper->setTooltips(QStringLiteral("Fewer"), QStringLiteral("More"), QStringLiteral("Type how many"));
            QObject::connect(stepper, &ZStepper::valueChanged, m_screen,
                             [s = m_screen, p](double v) { s->setCopies(p, int(v)); });
            QObject::connect(stepper, &ZStepper::valueTapped, m_screen, [s = m_screen, p] { s->typeCopies(p); });
            row->setTrailing(stepper);
            l->addWidget(row);
        }
        if (chosen.size() > LabelsScreen::chosenRows) {
            auto* more = labelsCaption(QStringLiteral("and ") + ZFormat::number(double(chosen.size() - LabelsScreen::chosenRows)) +
                                 QStringLiteral(" more"));
            more->setObjectName(QStringLiteral("chosenMore"));
            more->setAlignment(Qt::AlignHCenter);
            l->addWidget(more);
        }
        m_layout->addWidget(m_content);
    }

    LabelsScreen* m_screen;
    ProviderContainer& m_container;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
};

}  // namespace

// The sheet's result is ignored because each change made in it has already been applied to the
// page.
void LabelsScreen::showChosen() {
    ZSheetOptions options;
    options.scrollable = true;
    (void)ZFeedback::sheet<int>(this, new ChosenSheet(this, m_container), QStringLiteral("Chosen for labels"), options);
}

// ---- settings and printing ----

void LabelsScreen::openSettings() {
    ZNavigator* nav = ZNavigator::of(this);
    if (!nav || !m_loaded) return;
    // The settings page works on its own copy and saves it, and hands back its final record on
    // leaving. Taking that record spares a second read from storage; a result of another type
    // leaves the settings as they are.
    whenResult(this, nav->push(new LabelSettingsScreen(m_container, m_settings)), [this](const QVariant& result) {
        if (auto s = routeResult<LabelSettings>(result)) {
            m_settings = *s;
            refresh();
        }
    });
}

void LabelsScreen::askPrinter() {
    // The kind decides where the missing printer is chosen: for a driver in the label settings,
    // for the other kinds in the general printer settings.
    const bool driver = m_settings.kind == LabelPrinterKind::driver;
    ZConfirmOptions options;
    options.icon = ZIcon("print");
    const QString message = driver ? QStringLiteral("Choose the label printer in Label settings first.")
                                   : QStringLiteral("Choose your printer first.");
    const QString button = driver ? QStringLiteral("Label settings") : QStringLiteral("Printer settings");
    whenResult(this, ZFeedback::confirm(this, QStringLiteral("No printer chosen"), message, button, options),
               [this, driver](bool yes) {
                   if (!yes) return;
                   if (driver) {
                       openSettings();
                   } else if (ZNavigator* nav = ZNavigator::of(this)) {
                       nav->push(m_container.read(screenRoutesProvider)
                                     .page(m_container, Route::printerSettingsScreen, QStringLiteral("Printer")));
                   }
               });
}

void LabelsScreen::print() {
    if (!m_loaded || m_printing) return;
    // Asked before the items are gathered, so a missing printer is reported even when nothing is
    // chosen yet.
    if (!labelPrinterKnown(m_settings, m_container.read(printerSettingsProvider).state())) {
        askPrinter();
        return;
    }
    std::vector<LabelItem> items;
    if (m_mode == 1) {
        items.push_back(customItem());
    } else {
        for (qint64 id : m_order)
            if (auto p = known(id); p && m_copies.value(id) > 0) items.push_back(itemFor(*p, m_copies.value(id)));
    }
    // Counted from the items that will really go out. A product that is not read yet has no item
    // and adds nothing, so a choice made up only of such products ends in the warning below.
    int sum = 0;
    for (const LabelItem& item : items) sum += std::max(0, item.copies);
    if (sum == 0) {
        ZFeedback::warn(this, QStringLiteral("Choose products and how many labels"));
        return;
    }
    // Exactly askAbove labels still print without a question; one more asks first.
    if (sum > askAbove) {
        // The items and their sum are captured by value, so a yes prints what the question was
        // about, whatever has changed on the page meanwhile.
        whenResult(this,
                   ZFeedback::confirm(this, QStringLiteral("Print ") + ZFormat::number(sum) + QStringLiteral(" labels?"),
                                      QStringLiteral("That is a lot of labels. Keep the printer on until it finishes."),
                                      QStringLiteral("Print")),
                   [this, items, sum](bool yes) {
                       if (yes) runPrint(items, sum);
                   });
        return;
    }
    runPrint(items, sum);
}

void LabelsScreen::runPrint(const std::vector<LabelItem>& items, int total) {
    // Tested again because the answer to the question can arrive after another job has started.
    if (m_printing) return;
    m_printing = true;
    refreshBar();
    const QString label = QStringLiteral("Printing ") + ZFormat::number(total) +
                          labelsPlural(total, QStringLiteral(" label…"), QStringLiteral(" labels…"));
    whenDone(this, runLabelJob(this, m_container, items, m_settings, label, m_codeSource),
             [this](const QFuture<LabelJobResult>& done) {
                 // Cleared first, for success and failure alike; otherwise a failed job would
                 // leave the print button disabled for good.
                 m_printing = false;
                 refreshBar();
                 if (const std::exception_ptr error = errorOf(done)) {
                     ZFeedback::error(this, PrintService::failureText(error));
                 } else {
                     // Read only after errorOf() has found no error, since result() would throw a
                     // stored exception again. The message then reads, for example, "12 labels
                     // sent · 2 products got a barcode".
                     const LabelJobResult r = done.result();
                     QString text =
                         QString::number(r.sent) + labelsPlural(r.sent, QStringLiteral(" label sent"), QStringLiteral(" labels sent"));
                     if (r.barcodesCreated > 0)
                         text += QStringLiteral(" · ") + QString::number(r.barcodesCreated) +
                                 labelsPlural(r.barcodesCreated, QStringLiteral(" product got a barcode"),
                                        QStringLiteral(" products got a barcode"));
                     ZFeedback::success(this, text);
                     if (r.barcodesCreated > 0) loadProducts(m_order);  // the chosen ones show their new codes
                 }
             });
}
