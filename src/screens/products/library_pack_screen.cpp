/*
 * Offers a ready-made pack of products for a kind of shop, to tick and add in one go. load() reads
 * the shop's own product names and then the pack, ticks the first few the shop lacks, and hands
 * over to render(), which sets the widgets from the members; choosing, filtering and ticking
 * change a member and call it again. Items are known throughout by their position in m_items,
 * which the model maps to visible rows and m_picked stores, so both have to be renewed when the
 * pack changes. add() saves the ticked items one by one and then goes on to the page for prices.
 */
#include "screens/products/library_pack_screen.h"

#include "library/library_providers.h"
#include "net/shop_id.h"
#include "platform/web_pictures.h"
#include "products/product_providers.h"
#include "products/product_service.h"
#include "providers/core_providers.h"
#include "screens/common/record_rows.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_routes.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"
#include "widgets/library_thumb.h"
#include "widgets/selection.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

constexpr double packRowHeight = 60;
constexpr double packThumbSize = 36;

// The form in which names are compared: " Sugar " and "sugar" count as the same product. Both the
// set of names the shop has and each lookup in it must go through here.
QString packKey(const QString& name) { return name.trimmed().toLower(); }

}  // namespace

// The pack's items as rows; what is shown is the screen's filter of them.
class LibraryPackModel : public QAbstractListModel {
public:
    explicit LibraryPackModel(const LibraryPackScreen* screen, QObject* parent)
        : QAbstractListModel(parent), m_screen(screen) {}
    // A flat list: rows have no children, so a valid parent gets 0.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_rows.size()) return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return m_screen->items()[m_rows[index.row()]].name;
        return {};
    }
    // A reset makes the view drop its current row, which is why render() remembers it and sets it
    // again.
    void setRows(QList<int> rows) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    void changedAll() {
        if (!m_rows.isEmpty()) emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    }
    // Turns a visible row into a position in the pack: with rows 2, 5, 9, row 1 gives 5. A row out
    // of range, such as the -1 of an invalid index, gives -1, which toggle() and paint() ignore.
    int position(int row) const { return row >= 0 && row < m_rows.size() ? m_rows[row] : -1; }

private:
    const LibraryPackScreen* m_screen;
    // Positions in the screen's items(), not copies of them, so they hold only as long as that
    // list stays the same.
    QList<int> m_rows;
};

namespace {

// A dense check row: the tick, the name over its details, the picture at the end.
class PackDelegate : public QStyledItemDelegate {
public:
    PackDelegate(const LibraryPackScreen* screen, const LibraryPackModel* model, QObject* parent)
        : QStyledItemDelegate(parent), m_screen(screen), m_model(model) {}

    // Picks and the photo choice are read from the screen at paint time, not from the model, so a
    // repaint is enough to show a change in them.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int at = m_model->position(index.row());
        if (at < 0) return;
        const LibraryItem& item = m_screen->items()[at];
        const bool had = m_screen->isHad(at);
        const ZColors& c = ZTheme::colors();
        const ZTextStyles t(c);
        ZListRowSpec spec;
        spec.title = item.name;
        if (had) {
            spec.subtitle = QStringLiteral("Already in your products");
        } else {
            QStringList parts;
            // Empty parts are left out, so an item without a second name reads like "per kg ·
            // Grocery".
            if (!item.nameMl.isEmpty()) parts << item.nameMl;
            parts << QStringLiteral("per ") + item.unit;
            if (!item.category.isEmpty()) parts << item.category;
            spec.subtitle = parts.join(QStringLiteral(" · "));
        }
        spec.compact = true;
        spec.tappable = !had;
        spec.leading = QSizeF(SelectMark::size, SelectMark::size);
        if (m_screen->downloadPhotos()) spec.trailing = QSizeF(packThumbSize, packThumbSize);
        const QRectF r = option.rect;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Painted before the opacity and the shift are set, so the row's state fills the whole
        // cell at full strength even when the item is faded.
        zPaintRowState(*p, option, c);
        if (had) p->setOpacity(0.55);
        p->translate(r.topLeft());
        ZListRowLayout l = ZListRowLayout::of(spec, r.width(), t);
        // Centres the laid-out row in its cell: 44 high in 60 gives 8 above. A layout taller than
        // the cell starts at the top instead of above it.
        const double dy = std::max(0.0, (r.height() - l.height) / 2);
        p->translate(0, dy);
        zPaintListRow(*p, spec, l, c);
        const QRectF mark(l.lead.center().x() - SelectMark::size / 2, l.lead.center().y() - SelectMark::size / 2,
                          SelectMark::size, SelectMark::size);
        // An item the shop already has shows a tick too, although it is never in the count of
        // picks.
        SelectMark::paint(*p, mark, had || m_screen->isPicked(at) ? 1 : 0, c);
        if (m_screen->downloadPhotos()) {
            // The pixel ratio of the view's screen goes along so the picture can be drawn sharp;
            // without a widget it is 1.
            const double dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
            LibraryThumb::paint(*p, QRectF(l.trail.topLeft(), QSizeF(packThumbSize, packThumbSize)), item.imageUrl, dpr);
        }
        p->restore();
    }
    // One fixed height for each row, whatever its text, so the list can be measured without laying
    // out its items.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), int(packRowHeight)};
    }

private:
    const LibraryPackScreen* m_screen;
    const LibraryPackModel* m_model;
};

}  // namespace

// The first entry has no key: no kind is sent, and the answer says which one was used. The other
// keys are sent to the library as they stand.
QList<std::pair<std::optional<QString>, QString>> LibraryPackScreen::kinds() {
    return {
        {std::nullopt, QStringLiteral("For my shop")},
        {QStringLiteral("grocery"), QStringLiteral("Grocery")},
        {QStringLiteral("bakery"), QStringLiteral("Bakery")},
        {QStringLiteral("vegetables"), QStringLiteral("Vegetables & fruits")},
        {QStringLiteral("restaurant"), QStringLiteral("Tea shop & hotel")},
        {QStringLiteral("meat_fish"), QStringLiteral("Meat & fish")},
        {QStringLiteral("stationery"), QStringLiteral("Stationery")},
        {QStringLiteral("hardware"), QStringLiteral("Hardware")},
        {QStringLiteral("fancy"), QStringLiteral("Fancy & cosmetics")},
        {QStringLiteral("mobile"), QStringLiteral("Mobile accessories")},
    };
}

// The entry without a key is skipped, and a kind that is not in the list is shown by its own key
// instead of an empty label.
QString LibraryPackScreen::kindLabel(const QString& kind) {
    for (const auto& [key, label] : kinds())
        if (key && *key == kind) return label;
    return kind;
}

// load() renders straight away, so it comes last: the header, the list and the button that
// render() touches must exist by then. build() also needs the filter field for its focus.
LibraryPackScreen::LibraryPackScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container) {
    QWidget* header = headerBlock();
    QWidget* body = listBlock();

    m_add = new ZButton(QStringLiteral("Choose products"), ZButtonVariant::primary, ZButtonSize::lg);
    m_add->setObjectName(QStringLiteral("packAdd"));
    m_add->setIcon(ZIcon("checklist"));
    m_add->setExpand(true);
    connect(m_add, &ZControl::clicked, this, [this] { add(); });

    ZPageSpec spec;
    spec.title = QStringLiteral("Add common products");
    spec.subtitle = QStringLiteral("Tick what you sell; prices next");
    spec.maxWidth = 1040;
    spec.header = header;
    spec.bottomBar = m_add;
    spec.autofocus = m_filter->lineEdit();
    build(body, spec);
    load();
}

// Above the list: the kinds of shop, the filter, the count with "Select all / none", and
// the photos switch.
QWidget* LibraryPackScreen::headerBlock() {
    auto* header = new QWidget;
    auto* top = new QVBoxLayout(header);
    top->setContentsMargins(ZSpace::none, ZSpace::none, ZSpace::none, ZSpace::s);
    top->setSpacing(ZSpace::s);
    QList<ZChoice> choices;
    // A chip's value cannot be a missing optional, so an empty string stands for "no kind"; the
    // handler below turns it back.
    for (const auto& [key, label] : kinds()) choices.append({key ? QVariant(*key) : QVariant(QString()), label, {}});
    m_chips = new ZFilterChips(choices);
    m_chips->setObjectName(QStringLiteral("packKinds"));
    m_chips->setSelected(QString());
    connect(m_chips, &ZFilterChips::chosen, this, [this](const QVariant& v) {
        const QString kind = v.toString();
        choose(kind.isEmpty() ? std::nullopt : std::optional<QString>(kind));
    });
    top->addWidget(m_chips);
    m_filter = new ZSearchField(QStringLiteral("Filter this list"));
    m_filter->setObjectName(QStringLiteral("packFilter"));
    // Lets eventFilter() catch Down in the field and move on to the list.
    m_filter->lineEdit()->installEventFilter(this);
    connect(m_filter, &ZTextField::changed, this, &LibraryPackScreen::setFilter);
    top->addWidget(m_filter);

    m_countLine = new QWidget;
    auto* count = new QHBoxLayout(m_countLine);
    count->setContentsMargins(ZSpace::xxs, ZSpace::none, ZSpace::none, ZSpace::none);
    m_countText = new ZText(QString(), ZTextKind::caption);
    count->addWidget(m_countText, 1);
    auto* all = new ZButton(QStringLiteral("Select all / none"), ZButtonVariant::ghost, ZButtonSize::sm);
    all->setObjectName(QStringLiteral("packSelectAll"));
    connect(all, &ZControl::clicked, this, &LibraryPackScreen::selectAllOrNone);
    count->addWidget(all);
    top->addWidget(m_countLine);

    m_photoLine = new QWidget;
    auto* photo = new QHBoxLayout(m_photoLine);
    photo->setContentsMargins(ZSpace::xxs, ZSpace::none, ZSpace::none, ZSpace::none);
    photo->setSpacing(ZSpace::s);
    auto* icon = new ZIconView(ZIcon("image"), 18, &ZColors::textMuted);
    photo->addWidget(icon);
    m_photoText = new ZText(QString(), ZTextKind::caption);
    photo->addWidget(m_photoText, 1);
    m_photoSwitch = new ZSwitch;
    m_photoSwitch->setObjectName(QStringLiteral("packPhotos"));
    m_photoSwitch->setValue(true);
    // A mouse release on the switch is handled in eventFilter(), so the value is changed by
    // setDownloadPhotos() and m_photos stays in step with it.
    m_photoSwitch->installEventFilter(this);
    photo->addWidget(m_photoSwitch);
    top->addWidget(m_photoLine);
    return header;
}

// The states (loading, empty, failed) over the list of the pack's items.
QWidget* LibraryPackScreen::listBlock() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(ZSpace::noMargins);
    m_states = new QWidget;
    m_stateBox = new QVBoxLayout(m_states);
    m_stateBox->setContentsMargins(ZSpace::noMargins);
    column->addWidget(m_states);
    m_list = RecordRow::listView(QStringLiteral("packList"), 0);
    m_model = new LibraryPackModel(this, m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new PackDelegate(this, m_model, m_list));
    m_list->installEventFilter(this);
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) { toggle(m_model->position(i.row())); });
    connect(WebPictures::instance(), &WebPictures::finished, m_list->viewport(), qOverload<>(&QWidget::update));
    column->addWidget(m_list, 1);
    return body;
}

// Ends the error with a full stop if it lacks one, then says how far the run got: "No connection",
// 3, 10 gives "No connection. 3 of 10 added — set their prices next."
QString LibraryPackScreen::addFailedText(const QString& error, int added, int taken) {
    QString text = error.trimmed();
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    if (added > 0) return text + QStringLiteral(" %1 of %2 added — set their prices next.").arg(added).arg(taken);
    return text + QStringLiteral(" None of the %1 were added.").arg(taken);
}

void LibraryPackScreen::openShopDetails() {
    ZNavigator* nav = ZNavigator::of(this);
    if (!nav) return;
    QWidget* details = m_container.read(screenRoutesProvider)
                           .page(m_container, Route::businessProfileScreen, QStringLiteral("Shop details"));
    // Loads again however the page was closed, as the Shop ID may have been entered there.
    whenDone(this, nav->push(details), [this](const QFuture<QVariant>&) { load(); });
}

// Matches by name alone. A position out of range is not had, so callers that need a valid one
// check the range themselves.
bool LibraryPackScreen::isHad(int position) const {
    return position >= 0 && position < m_items.size() && m_have.contains(packKey(m_items[position].name));
}

// Gives positions in pack order. The name and category are compared in lower case, nameMl with the
// text just as typed apart from spaces at the ends. An empty filter lets everything through.
QList<int> LibraryPackScreen::visible() const {
    const QString filter = m_filterText.trimmed().toLower();
    const QString typed = m_filterText.trimmed();
    QList<int> out;
    for (int i = 0; i < m_items.size(); ++i) {
        const LibraryItem& item = m_items[i];
        if (filter.isEmpty() || item.name.toLower().contains(filter) || item.nameMl.contains(typed) ||
            item.category.toLower().contains(filter))
            out << i;
    }
    return out;
}

// Counts over the whole pack, not just the filtered rows: a ticked item that the filter hides is
// still counted, and add() still takes it.
int LibraryPackScreen::pickCount() const {
    int n = 0;
    for (const int i : m_picked)
        if (!isHad(i)) ++n;
    return n;
}

int LibraryPackScreen::photoCount() const {
    return int(std::count_if(m_items.begin(), m_items.end(), [](const LibraryItem& i) { return !i.imageUrl.isEmpty(); }));
}

void LibraryPackScreen::load() {
    m_error.reset();
    // Numbers the loads so that an answer can tell whether it is still wanted.
    const quint64 load = ++m_loads;
    // The library knows a shop by its Shop ID: without one there is nothing to ask.
    m_needsShopId = ShopId::get(m_container.storage()).isEmpty();
    m_loading = !m_needsShopId;
    render();
    if (m_needsShopId) return;
    QFuture<QStringList> products = m_container.read(productServiceProvider).names();
    LibraryService& library = m_container.read(libraryServiceProvider);
    // A copy, because m_kind may change before the names are read and the pack is asked for.
    const std::optional<QString> kind = m_kind;
    QFuture<QPair<QString, QList<LibraryItem>>> answer = chainOn(this, products, [&library, kind](QFuture<QStringList> f) {
        // The future is finished by now, so this does not wait; it throws the stored error, which
        // ends the chain before the library is asked.
        f.waitForFinished();  // a failed read fails the load
        return library.pack(kind);
    });
    whenDone(this, answer, [this, load, products](const QFuture<QPair<QString, QList<LibraryItem>>>& f) {
        // After two quick choices the first answer carries 1 while m_loads is 2, and is dropped.
        // The newer load still owns m_loading, so that is not touched.
        if (load != m_loads) return;
        if (const std::exception_ptr error = errorOf(f)) {
            m_error = describeError(error);  // a LibraryException's own sentence
        } else {
            if (f.isCanceled() || f.resultCount() == 0) return;
            const auto [kindAnswered, items] = f.result();
            m_answeredKind = kindAnswered;
            m_items = items;
            m_have.clear();
            for (const QString& name : products.result()) m_have.insert(packKey(name));
            // Old picks are positions in the pack just replaced and would tick unrelated items.
            // The new start is the first firstPicked items the shop does not have; those it has
            // are passed over without using up a place.
            m_picked.clear();
            for (int i = 0; i < m_items.size() && m_picked.size() < firstPicked; ++i)
                if (!isHad(i)) m_picked.insert(i);
        }
        m_loading = false;
        render();
    });
}

// Sets the chip as well, so that a call from code shows the same choice as a click.
void LibraryPackScreen::choose(const std::optional<QString>& kind) {
    m_kind = kind;
    m_chips->setSelected(kind.value_or(QString()));
    load();
}

void LibraryPackScreen::setFilter(const QString& text) {
    m_filterText = text;
    render();
}

void LibraryPackScreen::toggle(int position) {
    // The position may be -1 when no row is current. While an add runs the ticks are frozen, as
    // its items are already taken.
    if (position < 0 || position >= m_items.size() || isHad(position) || m_adding) return;
    if (!m_picked.remove(position)) m_picked.insert(position);
    render();
}

// Works on the rows the filter shows and leaves hidden ticks alone. With 3 of 5 open rows ticked
// it ticks all 5, and the next press clears them; with no open rows nothing changes.
void LibraryPackScreen::selectAllOrNone() {
    QList<int> open;
    for (const int i : visible())
        if (!isHad(i)) open << i;
    const bool all = std::all_of(open.begin(), open.end(), [this](int i) { return m_picked.contains(i); });
    // The casts are needed because remove() and insert() return different types, which the
    // conditional operator could not join.
    for (const int i : open) all ? (void)m_picked.remove(i) : (void)m_picked.insert(i);
    render();
}

void LibraryPackScreen::setDownloadPhotos(bool on) {
    m_photos = on;
    m_photoSwitch->setValue(on);
    render();
}

// Sets the page from the members each time, so callers change a member first and then call this.
// The states are tried in order: missing Shop ID, error, loading, empty pack; only when none
// applies is the list shown.
void LibraryPackScreen::render() {
    const bool hasItems = !m_items.isEmpty();
    m_countLine->setVisible(hasItems && !m_error && !m_needsShopId);
    m_countText->setText(kindLabel(m_answeredKind) + QStringLiteral(" · ") + ZFormat::count(double(m_items.size()), QStringLiteral("product")));
    const int photos = photoCount();
    m_photoLine->setVisible(photos > 0 && !m_error && !m_needsShopId);
    m_photoText->setText(QStringLiteral("Download photos · %1 have one, about 20 KB each").arg(photos));
    const int picked = pickCount();
    m_add->setLabel(picked == 0 ? QStringLiteral("Choose products")
                                : QStringLiteral("Add ") + ZFormat::count(picked, QStringLiteral("product")));
    m_add->setEnabled(picked > 0 && !m_loading && !m_adding && !m_needsShopId);

    // takeAt() hands over the layout item, which is deleted here. Its widget goes later, because
    // this may be running inside that widget's own signal, as when "Try again" calls load().
    while (QLayoutItem* item = m_stateBox->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    ZEmptyState* state = nullptr;
    if (m_needsShopId) {
        state = new ZEmptyState(
            ZIcon("badge"), QStringLiteral("Needs the shop's Shop ID"),
            QStringLiteral("Common products come from the zarvel service, which knows your shop by its Shop ID. zarvel "
                           "gives the ID when the shop registers; if you have none, ask for it in More → Help & "
                           "contact. Until then, add your products yourself on Products."),
            ZTone::warning, true);
        state->setAction(QStringLiteral("Enter the Shop ID"));
        connect(state, &ZEmptyState::actionTriggered, this, &LibraryPackScreen::openShopDetails);
    } else if (m_error) {
        state = new ZEmptyState(ZIcon("cloud_off"), QStringLiteral("Needs the internet"), *m_error, ZTone::neutral, true);
        state->setAction(QStringLiteral("Try again"));
        connect(state, &ZEmptyState::actionTriggered, this, &LibraryPackScreen::load);
    } else if (m_loading) {
        for (int i = 0; i < 3; ++i) m_stateBox->addWidget(new ZSkeletonRow);
    } else if (!hasItems) {
        state = new ZEmptyState(ZIcon("inventory_2"), QStringLiteral("Nothing in this list yet"),
                                QStringLiteral("The zarvel library has no common products for this kind of shop yet. "
                                               "Choose another kind above, or add your products yourself on Products."),
                                ZTone::brand, true);
    }
    if (state) {
        state->setObjectName(QStringLiteral("packState"));
        m_stateBox->addWidget(state);
    }
    // Loading adds skeleton rows without setting state, so it has to be tested as well.
    const bool listShown = !state && !m_loading;
    m_states->setVisible(!listShown);
    m_list->setVisible(listShown);
    const QList<int> rows = visible();
    // Taken before setRows(), which loses the current row. If position 7 is current and the filter
    // leaves 2 and 7, row 1 becomes current; if 7 is filtered out, none does.
    const int current = m_model->position(m_list->currentIndex().row());
    m_model->setRows(listShown ? rows : QList<int>());
    if (const qsizetype at = rows.indexOf(current); at >= 0) m_list->setCurrentIndex(m_model->index(int(at)));
    m_list->viewport()->update();
}

bool LibraryPackScreen::eventFilter(QObject* watched, QEvent* event) {
    // The event stops here, so the switch does not act on the release itself; setDownloadPhotos()
    // sets both the member and the switch.
    if (watched == m_photoSwitch && event->type() == QEvent::MouseButtonRelease) {
        setDownloadPhotos(!m_photos);
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == m_list && key->key() == Qt::Key_Space) {
            toggle(m_model->position(m_list->currentIndex().row()));
            return true;
        }
        // Down leads from the filter into the list, so ticking works without the mouse. A row that
        // was current before is kept, otherwise the first one is taken.
        if (watched == m_filter->lineEdit() && key->key() == Qt::Key_Down && m_model->rowCount() > 0) {
            m_list->setFocus(Qt::TabFocusReason);
            if (!m_list->currentIndex().isValid()) m_list->setCurrentIndex(m_model->index(0));
            return true;
        }
    }
    return ZPage::eventFilter(watched, event);
}

// Saves the ticked items one after another behind a blocking message. With nothing to take, or
// while a load or another add runs, it returns an empty result at once. A failed item does not
// fail the future: the error comes inside the result, beside the number already added.
QFuture<PackAddResult> LibraryPackScreen::add() {
    QList<LibraryItem> taken;
    // Goes through the pack and not through the set, which has no order. The items are copied, so
    // the run does not depend on m_items.
    for (int i = 0; i < m_items.size(); ++i)
        if (m_picked.contains(i) && !isHad(i)) taken << m_items[i];
    if (taken.isEmpty() || m_adding || m_loading) return readyFuture(PackAddResult{});
    m_adding = true;
    render();

    // What the steps share. They run after add() has returned, so it lives behind a shared pointer
    // and not on the stack.
    struct Run {
        QList<LibraryItem> items;
        int next = 0;
        PackAddResult result;
        // One map for the whole run, handed to each addFromLibrary() call, so that what one call
        // enters the next can find.
        std::shared_ptr<QHash<QString, qint64>> categories = std::make_shared<QHash<QString, qint64>>();
        bool photos = true;
        ZLiveText* live = nullptr;
    };
    auto run = std::make_shared<Run>();
    run->items = taken;
    run->photos = m_photos;
    run->live = new ZLiveText(this);
    LibraryService* library = &m_container.read(libraryServiceProvider);
    const ProductService* products = &m_container.read(productServiceProvider);
    QPointer<LibraryPackScreen> self(this);

    // One item after another, in pack order: its picture, then its row.
    const std::function<QFuture<PackAddResult>()> task = [run, library, products] {
        auto done = startedPromise<PackAddResult>();
        // The function holds a pointer to itself to stay alive between items. Clearing it at the
        // end breaks that circle; without it the run would never be freed.
        auto step = std::make_shared<std::function<void()>>();
        *step = [run, library, products, done, step] {
            // Reached after the last item and also after an error. The result is settled before
            // the function clears itself, since that drops its captures too.
            if (run->next >= run->items.size()) {
                settle(done, [&] { return run->result; });
                *step = nullptr;
                return;
            }
            const LibraryItem item = run->items[run->next];
            run->live->setText(QStringLiteral("%1 of %2").arg(run->next + 1).arg(run->items.size()));
            // Without a picture to fetch, a ready empty answer takes its place, so both cases go
            // on through the same chain.
            QFuture<std::optional<QString>> picture = run->photos && !item.imageUrl.isEmpty()
                                                          ? library->downloadImage(item.imageUrl)
                                                          : readyFuture(std::optional<QString>());
            QFuture<qint64> saved = chainHere(picture, [run, products, item](const std::optional<QString>& photo) {
                return products->addFromLibrary(item, photo, run->categories);
            });
            whenDone(threadContext(), saved, [run, done, step](const QFuture<qint64>& f) {
                if (const std::exception_ptr error = errorOf(f)) {
                    run->result.error = describeAfter(QStringLiteral("Could not add all products: "), error);
                    // Jumps to the end, so the next step settles instead of trying more items. If
                    // the 4th of 10 fails, added stays 3 and the error goes with it.
                    run->next = int(run->items.size());
                } else {
                    ++run->result.added;
                    ++run->next;
                }
                if (*step) (*step)();
            });
        };
        (*step)();
        return done->future();
    };
    QFuture<PackAddResult> blocked = ZFeedback::withBlocking<PackAddResult>(
        this, QStringLiteral("Adding ") + ZFormat::count(double(taken.size()), QStringLiteral("product")) + QStringLiteral("…"), task, run->live);
    QStringList ids;
    for (const LibraryItem& i : taken) ids << i.id;
    // Runs once the blocking message is over, lifts the lock on ticks and adding, and passes the
    // result on unchanged to the caller.
    return thenOn(this, blocked, [this, library, ids](const PackAddResult& r) {
        m_adding = false;
        library->used(ids);  // best effort, not waited for
        if (r.error) ZFeedback::error(this, addFailedText(*r.error, r.added, int(ids.size())));
        if (r.added > 0) {
            if (!r.error) ZFeedback::success(this, ZFormat::count(r.added, QStringLiteral("product")) + QStringLiteral(" added — now set their prices"));
            // Moves on only if this page is still on top; otherwise the pop would close some other
            // page.
            if (ZNavigator* nav = ZNavigator::of(this); nav && nav->top() == this) {
                // Made before pop(), while this screen and its container reference are still
                // certain to be there. As this page is popped first, Back from the prices does not
                // return to the pack.
                QWidget* prices = m_container.read(screenRoutesProvider)
                                      .page(m_container, Route::priceFillScreen, QStringLiteral("Set prices"));
                nav->pop();
                nav->push(prices);
            }
        } else {
            // Nothing was added, so the page stays with its ticks, and this makes the button
            // usable again.
            render();
        }
        return r;
    });
}
