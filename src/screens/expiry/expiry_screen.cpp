/*
 * Lists batches of stock by how near they are to expiry, with stock that has no date below them,
 * and lets the user add, date, close, change or remove them. Two provider watches and the
 * settings' change signal all lead to render(), which regroups the rows in the list model,
 * rebuilds the two count tiles and picks the list or a loading, error or empty state. The model
 * keeps the day and the alert days of its last fill, and the delegate paints from these, so a
 * row's group, tone and words agree. A click or key on a row opens a sheet or prompt whose answer
 * goes to the batch service; its future settles on success, failure and cancellation alike.
 */
#include "screens/expiry/expiry_screen.h"

#include "products/batch_service.h"
#include "products/product_providers.h"
#include "products/product_service.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "screens/common/owner_checks.h"
#include "screens/products/product_editor.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"
#include "widgets/product_picker_sheet.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QApplication>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// Row heights, used by the delegate's sizeHint(). They must leave room for what paint() draws: a
// header's title ends 40 below its top (18 + 22) and its subtitle 60 below (18 + 22 + 20), so 48
// and 66 hold them.
constexpr double batchRowHeight = 72;
constexpr double headerHeight = 48;
constexpr double headerWithSubtitle = 66;

// Joins a quantity and its unit with a space, so 3 and "kg" give "3 kg".
QString unitText(double qty, const QString& unit) { return ZFormat::number(qty) + QLatin1Char(' ') + unit; }

// "Could not <what>: <reason>".
void showFailure(QWidget* page, const QString& what, const QFuture<void>& done) {
    ZFailure::failed(page, done, QStringLiteral("Could not ") + what + QStringLiteral(": "));
}

// Whether the write failed or was cancelled; the caller shows a failure.
bool failed(const QFuture<void>& done) { return errorOf(done) || done.isCanceled(); }

// What can be done with a batch, as the actions sheet gives it.
enum class BatchAction { remove = 1, allSold, change, erase };

// The actions sheet's rows; each closes the sheet with its action.
QWidget* batchActionRows(const BatchLeft& b) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("batchActions"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::xxs);
    // Captures by reference and is called only while this function runs. The click handler it
    // connects lives longer, so that one captures its row and action by value.
    const auto row = [&](BatchAction action, const QString& title, const QString& subtitle, ZIcon icon, ZTone tone) {
        auto* r = new ZListRow(title, subtitle);
        r->setIcon(icon, tone);
        r->setTappable(true);
        // The action leaves the sheet as an int, and actions() casts it back to BatchAction; both
        // ends have to use the same enum.
        QObject::connect(r, &ZControl::clicked, r, [r, action] { ZFeedback::closeSheet(r, int(action)); });
        column->addWidget(r);
    };
    row(BatchAction::remove, QStringLiteral("Remove ") + unitText(b.left, b.productUnit) + QStringLiteral(" from stock"),
        QStringLiteral("Thrown away, or sent back to the supplier"), ZIcon("delete_sweep"), ZTone::danger);
    row(BatchAction::allSold, QStringLiteral("All sold — done with this batch"), QStringLiteral("Stock stays as it is"),
        ZIcon("check_circle"), ZTone::success);
    row(BatchAction::change, QStringLiteral("Change the date or quantity"), {}, ZIcon("edit_calendar"), ZTone::brand);
    row(BatchAction::erase, QStringLiteral("Delete this batch"), QStringLiteral("Entered by mistake"), ZIcon("close"),
        ZTone::neutral);
    return content;
}

}  // namespace

// ---- words, rows and the prompt ----

QString expiryWords(const QDate& expiry, const QDate& today) {
    // Days left are negative once the date has passed: -3 gives "Expired 3 days ago", 0 "Expires
    // today", 31 "In 31 days". From 32 on the date itself is shown. The singular cases -1 and 1
    // have their own words, so the plural texts never meet them.
    const qint64 days = ExpiryDates::daysLeft(expiry, today);
    if (days < -1) return QStringLiteral("Expired %1 days ago").arg(-days);
    if (days == -1) return QStringLiteral("Expired yesterday");
    if (days == 0) return QStringLiteral("Expires today");
    if (days == 1) return QStringLiteral("Expires tomorrow");
    if (days <= 31) return QStringLiteral("In %1 days").arg(days);
    return ZFormat::date(expiry);
}

namespace BatchRow {

namespace {
// Shared by spec() and pill(), so a dated batch's icon and pill have the same colour. States other
// than expired and soon are neutral.
ZTone toneOf(ExpiryState state) {
    return state == ExpiryState::expired ? ZTone::danger : state == ExpiryState::soon ? ZTone::warning : ZTone::neutral;
}
}  // namespace

// Builds a batch's row without its pill. A batch numbered B12 with 4 kg left reads "Batch B12 ·
// About 4 kg left"; without a number the subtitle starts at "About". The quantity is approximate
// because it is worked out from the stock and not counted per batch.
ZListRowSpec spec(const BatchLeft& b, const QDate& today, int alertDays) {
    const ExpiryState state = b.stateOn(today, alertDays);
    ZListRowSpec s;
    s.title = b.productName;
    QStringList parts;
    // A batch number can be absent or an empty text, and both leave the part out.
    if (b.batch.batchNo && !b.batch.batchNo->isEmpty()) parts << QStringLiteral("Batch ") + *b.batch.batchNo;
    parts << QStringLiteral("About ") + unitText(b.left, b.productUnit) + QStringLiteral(" left");
    s.subtitle = parts.join(QStringLiteral(" · "));
    s.icon = state == ExpiryState::expired ? ZIcon("event_busy") : ZIcon("event");
    s.tone = toneOf(state);
    s.tappable = true;
    return s;
}

ZPill::Look pill(const BatchLeft& b, const QDate& today, int alertDays) {
    ZPill::Look look;
    // The date is optional and is read only in the other branch, so a batch without one gets a
    // neutral pill and no day count.
    if (!b.batch.expiry) {
        look.text = QStringLiteral("No date");
        look.tone = ZTone::neutral;
    } else {
        look.text = expiryWords(*b.batch.expiry, today);
        look.tone = toneOf(b.stateOn(today, alertDays));
    }
    return look;
}

}  // namespace BatchRow

// Asks for quantity, expiry date and batch number in one prompt, filled in from the options. Gives
// nothing when the prompt is cancelled; otherwise the answer holds a positive quantity and a
// parsed date, with the batch number trimmed and possibly empty. Callers turn an empty number into
// "none" themselves.
QFuture<std::optional<BatchAnswer>> askBatch(QWidget* context, const Product& product, const AskBatchOptions& options) {
    ZPromptField qty;
    qty.key = QStringLiteral("qty");
    qty.label = QStringLiteral("Quantity (") + product.unit + QLatin1Char(')');
    qty.initial = options.qty ? ZFormat::input(*options.qty) : QString();
    qty.amount = true;
    qty.required = true;
    ZPromptField exp;
    exp.key = QStringLiteral("exp");
    exp.label = QStringLiteral("Expiry date");
    exp.hint = QStringLiteral("As on the packet: 08/27 or 15/08/27");
    // This text goes back through ExpiryDates::parse when the user leaves it as it is, so the
    // format must stay one which parse reads.
    exp.initial = options.expiry ? options.expiry->toString(QStringLiteral("dd/MM/yyyy")) : QString();
    exp.icon = ZIcon("event");
    exp.required = true;
    ZPromptField batch;
    batch.key = QStringLiteral("batch");
    batch.label = QStringLiteral("Batch no. (optional)");
    batch.initial = options.batchNo;
    batch.capitalization = ZCapitalization::characters;
    ZPromptOptions o;
    o.subtitle = product.name;
    o.submitLabel = QStringLiteral("Save");
    // Works on the typed texts before the prompt is accepted. The conversions further down rely on
    // it: they read the quantity again without testing it.
    o.validate = [](const ZPromptValues& v) -> std::optional<QString> {
        bool ok = false;
        const double q = v.value(QStringLiteral("qty")).toDouble(&ok);
        if (!ok || !std::isfinite(q) || q <= 0) return QStringLiteral("Enter the quantity");
        const QString e = v.value(QStringLiteral("exp")).trimmed();
        if (e.isEmpty()) return QStringLiteral("Enter the expiry date");
        if (!ExpiryDates::parse(e)) return QStringLiteral("Write the date like 08/27 or 15/08/27");
        return std::nullopt;
    };
    // The prompt hands back texts, so the date that the validation parsed has to be parsed a
    // second time here. An empty result means cancelled, and so does a date that does not parse.
    return thenHere(zPrompt(context, {qty, exp, batch}, options.title, o),
                    [](const std::optional<ZPromptValues>& v) -> std::optional<BatchAnswer> {
                        if (!v) return std::nullopt;
                        const std::optional<QDate> expiry = ExpiryDates::parse(v->value(QStringLiteral("exp")));
                        if (!expiry) return std::nullopt;
                        return BatchAnswer{v->value(QStringLiteral("batch")).trimmed(), *expiry,
                                           v->value(QStringLiteral("qty")).toDouble()};
                    });
}

// ---- the list ----

// The rows of the list: group headers, batches that hold stock, undated stock.
class ExpiryListModel : public QAbstractListModel {
public:
    // Decides how an item's index is read: a batch row points into m_batches and an undated row
    // into m_undated, while a header has -1 and must not be looked up.
    enum class Kind { header, batch, undated };
    struct Item {
        Kind kind;
        int index = -1;      // into the batches or the undated stock
        QString title;       // a header's
        QString subtitle;
        bool first = false;  // first and last of a card
        bool last = false;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    // Gives only the text for display and accessibility, which the view's type-to-find also uses.
    // What is painted comes from specAt() and pillAt() instead.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_items.size()) return {};
        const Item& item = m_items[index.row()];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            if (item.kind == Kind::header) return item.title;
            if (item.kind == Kind::batch) return m_batches[item.index].productName;
            return m_undated[item.index].product.name;
        }
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid() || index.row() >= m_items.size()) return Qt::NoItemFlags;
        // Headers are passed over by the keys.
        return m_items[index.row()].kind == Kind::header ? Qt::NoItemFlags : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    // Replaces all rows at once, inside one model reset, since the groups, the card ends and the
    // counts all depend on each other. The view drops its current row with the reset. The day and
    // alert days are stored so that later painting uses the values the grouping used.
    void set(QList<BatchLeft> batches, QList<UndatedStock> undated, const QDate& today, int alertDays) {
        beginResetModel();
        m_batches = std::move(batches);
        m_undated = std::move(undated);
        m_today = today;
        m_alertDays = alertDays;
        m_items.clear();
        // Holds positions in m_batches, in the order they arrived: 0 for expired, 1 for soon, 2
        // for the rest. The order within a group is therefore the provider's.
        QList<int> groups[3];
        // Read through a const reference: the list is shared with the provider's value,
        // and a non-const index would copy every batch.
        const QList<BatchLeft>& all = m_batches;
        for (int i = 0; i < all.size(); ++i) {
            // Used-up batches are left out, with a small margin for rounding in the arithmetic:
            // 0.0004 left counts as nothing, 0.001 is still listed. Batches skipped here are
            // missing from the counts as well.
            if (all[i].left <= 0.0005) continue;
            const ExpiryState s = all[i].stateOn(today, alertDays);
            // Expired is tested first, then soon; any other state falls into the last group.
            groups[s == ExpiryState::expired ? 0 : s == ExpiryState::soon ? 1 : 2] << i;
        }
        m_expired = int(groups[0].size());
        m_soon = int(groups[1].size());
        // Counts the listed batches over the three groups. render() needs it to be zero, along
        // with the undated count, before it shows the empty state.
        m_open = int(groups[0].size() + groups[1].size() + groups[2].size());
        const QString titles[3] = {QStringLiteral("Expired"), QStringLiteral("Within ") + ZFormat::count(alertDays, QStringLiteral("day")),
                                   QStringLiteral("Later")};
        for (int g = 0; g < 3; ++g) {
            // An empty group gets no header. With 2 expired, 0 soon and 3 later batches the rows
            // are a header, 2 batches, a header and 3 batches: 7 rows.
            if (groups[g].isEmpty()) continue;
            m_items.append({Kind::header, -1, titles[g], {}});
            // The first and last flags tell the delegate where a card starts and ends; a group of
            // one row has both.
            for (int k = 0; k < groups[g].size(); ++k)
                m_items.append({Kind::batch, groups[g][k], {}, {}, k == 0, k == groups[g].size() - 1});
        }
        // Undated stock comes after the three groups and has the only header with a subtitle,
        // which makes it the taller header.
        if (!m_undated.isEmpty()) {
            m_items.append({Kind::header, -1, QStringLiteral("Stock without a date"),
                            QStringLiteral("Came in before dates were kept — add its date once")});
            for (int k = 0; k < m_undated.size(); ++k)
                m_items.append({Kind::undated, k, {}, {}, k == 0, k == m_undated.size() - 1});
        }
        endResetModel();
    }

    // These lookups don't check their argument: a row must be below rowCount(), and an index must
    // come from an item of the matching kind. The references last until the next set().
    const Item& item(int row) const { return m_items[row]; }
    const BatchLeft& batch(int index) const { return m_batches[index]; }
    const UndatedStock& undated(int index) const { return m_undated[index]; }
    int expiredCount() const { return m_expired; }
    int soonCount() const { return m_soon; }
    int openCount() const { return m_open; }
    int undatedCount() const { return int(m_undated.size()); }
    QDate today() const { return m_today; }
    int alertDays() const { return m_alertDays; }

    // What a row shows: its spec and its pill.
    ZListRowSpec specAt(int row) const {
        const Item& item = m_items[row];
        if (item.kind == Kind::batch) return BatchRow::spec(m_batches[item.index], m_today, m_alertDays);
        ZListRowSpec s;
        // A header's spec has only its words and is not tappable; rowTexts() uses it, while the
        // delegate paints headers on its own.
        if (item.kind == Kind::header) {
            s.title = item.title;
            s.subtitle = item.subtitle;
            return s;
        }
        const UndatedStock& u = m_undated[item.index];
        s.title = u.product.name;
        s.subtitle = unitText(u.undated, u.product.unit) + QStringLiteral(" without a date");
        s.icon = ZIcon("help_outline");
        s.tone = ZTone::neutral;
        s.tappable = true;
        return s;
    }
    // Meant for batch and undated rows only. A header would get the "Add date" pill, so both
    // callers deal with headers before they ask.
    ZPill::Look pillAt(int row) const {
        const Item& item = m_items[row];
        if (item.kind == Kind::batch) return BatchRow::pill(m_batches[item.index], m_today, m_alertDays);
        ZPill::Look look;
        look.text = QStringLiteral("Add date");
        look.tone = ZTone::brand;
        return look;
    }

private:
    // m_items refers to the two lists above it by position, so the three must change together, as
    // they do in set().
    QList<BatchLeft> m_batches;
    QList<UndatedStock> m_undated;
    QList<Item> m_items;
    QDate m_today;
    int m_alertDays = 7;
    int m_expired = 0;
    int m_soon = 0;
    int m_open = 0;
};

namespace {

// Paints headers as section titles and the rows of a group as one card with dividers.
class ExpiryDelegate : public QStyledItemDelegate {
public:
    // The model is held, not owned. The list view is the parent of both the model and this
    // delegate.
    ExpiryDelegate(const ExpiryListModel* model, QObject* parent) : QStyledItemDelegate(parent), m_model(model) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ZColors& c = ZTheme::colors();
        const ZTextStyles t(c);
        const auto& item = m_model->item(index.row());
        const QRectF r = option.rect;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // A header is drawn straight on the page with no card, and returns early; the painter is
        // restored first so that the next row starts from a clean state.
        if (item.kind == ExpiryListModel::Kind::header) {
            const double top = r.top() + 18;
            t.h3().draw(*p, QRectF(r.left() + 4, top, r.width() - 8, 22), item.title);
            if (!item.subtitle.isEmpty())
                t.small().withColor(c.textMuted).draw(*p, QRectF(r.left() + 4, top + 22, r.width() - 8, 20), item.subtitle);
            p->restore();
            return;
        }
        // The card: rounded at the first and last rows of its group.
        QPainterPath card;
        const double radius = 20;
        const QRectF box = r;
        // Each row draws its slice of the group's card. A middle row 72 high gets a box from -20
        // to 92, so its rounded corners fall outside the row and only the straight sides show. A
        // first row keeps its top corners, a last row its bottom ones.
        card.addRoundedRect(box.adjusted(0, item.first ? 0 : -radius, 0, item.last ? 0 : radius), radius, radius);
        p->save();
        // Cuts off the part of the box that reaches into the neighbouring rows. The inner save and
        // restore end the clip again before the divider and the content are drawn.
        p->setClipRect(box);
        p->fillPath(card, c.surface);
        p->setPen(QPen(c.border, 1));
        p->drawPath(card);
        p->restore();
        // The divider belongs to the lower of two rows, so a group of n rows has n - 1 of them.
        // The half pixel puts the line's centre in the middle of a pixel row, which keeps it
        // sharp.
        if (!item.first) {
            p->setPen(QPen(c.border, 1));
            p->drawLine(QPointF(box.left() + 16, box.top() + 0.5), QPointF(box.right() - 16, box.top() + 0.5));
        }
        ZListRowSpec spec = m_model->specAt(index.row());
        const ZPill::Look look = m_model->pillAt(index.row());
        const QSizeF pill = ZPill::sizeOf(look);
        // The pill's size goes into the spec so that the layout keeps that space free at the end
        // of the row; the pill itself is painted into it afterwards.
        spec.trailing = pill;
        QStyleOptionViewItem state(option);
        const QRectF inner = box.adjusted(4, 0, -4, 0);
        // Painted before the translation below, while the painter still uses the view's
        // coordinates, the ones the option's rectangle is given in.
        zPaintRowState(*p, state, c);
        p->translate(inner.topLeft());
        const ZListRowLayout l = ZListRowLayout::of(spec, inner.width(), t);
        // Centres the content in the row's height. Content taller than the row starts at the top
        // instead of moving above it.
        const double dy = std::max(0.0, (inner.height() - l.height) / 2);
        p->translate(0, dy);
        zPaintListRow(*p, spec, l, c);
        ZPill::paint(*p, QPointF(l.trail.left(), l.trail.center().y() - pill.height() / 2), look, c);
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& item = m_model->item(index.row());
        const double h = item.kind != ExpiryListModel::Kind::header ? batchRowHeight
                         : item.subtitle.isEmpty()                   ? headerHeight
                                                                     : headerWithSubtitle;
        return {option.rect.width(), int(h)};
    }

private:
    const ExpiryListModel* m_model;
};

}  // namespace

// ---- the screen ----

ExpiryScreen::ExpiryScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::m);

    // Stays empty until render() puts the two tiles in.
    m_tiles = new QHBoxLayout;
    m_tiles->setSpacing(ZSpace::m);
    column->addLayout(m_tiles);
    addList(column);
    addAlertChoice(column);

    auto* stockInButton = new ZButton(QStringLiteral("Stock in with a date"), ZButtonVariant::primary, ZButtonSize::lg);
    stockInButton->setObjectName(QStringLiteral("stockIn"));
    stockInButton->setIcon(ZIcon("add"));
    stockInButton->setExpand(true);
    stockInButton->setKeyHint(QStringLiteral("Ctrl+N"));
    connect(stockInButton, &ZControl::clicked, this, [this] { stockIn(); });

    ZPageSpec spec;
    spec.title = QStringLiteral("Expiry dates");
    spec.subtitle = QStringLiteral("Stock that expires soon, oldest sold first");
    spec.maxWidth = 720;
    spec.bottomBar = stockInButton;
    spec.onAdd = [this] { stockIn(); };
    spec.onRefresh = [this] { return reload(); };
    // The body and the spec have to be complete by now: the base was constructed as deferred and
    // receives both here.
    build(body, spec);

    // A change of the alert days only regroups the batches already held; nothing is read again.
    connect(&m_container.read(settingsProvider), &SettingsController::changed, this, &ExpiryScreen::render);
    // The whole async value is kept, not just the batches, since render() also needs to know about
    // loading and failure.
    m_batchesSub = m_container.watch(this, batchesProvider, [this](const AsyncValue<QList<BatchLeft>>& v) {
        m_batches = v;
        render();
    });
    // A value that has neither data nor an error leaves m_undated unchanged.
    m_undatedSub = m_container.watch(this, undatedStockProvider, [this](const AsyncValue<QList<UndatedStock>>& v) {
        // While it loads or when it fails, the section is left out.
        if (v.hasValue()) m_undated = v.value();
        else if (v.hasError()) m_undated.clear();
        render();
    });
    // Draws the page from what is known so far, so the tiles exist without waiting for a further
    // provider update.
    render();
}

// The states (loading, empty, failed) over the list of batches and undated stock.
void ExpiryScreen::addList(QVBoxLayout* column) {
    // Sits above the list in the same column. render() shows either this box or the list, never
    // both.
    m_states = new QWidget;
    m_stateBox = new QVBoxLayout(m_states);
    m_stateBox->setContentsMargins(ZSpace::noMargins);
    column->addWidget(m_states);

    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("expiryList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setMouseTracking(true);
    // The view lays out 200 items at a time and returns to the event loop in between, so a long
    // list doesn't hold up the window.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(200);
    m_model = new ExpiryListModel(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ExpiryDelegate(m_model, m_list));
    // Lets eventFilter() see the list's key presses before the view handles them.
    m_list->installEventFilter(this);
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) { activateRow(i.row()); });
    column->addWidget(m_list, 1);
}

// "Warn me, before the date": the days, stored as they are chosen.
void ExpiryScreen::addAlertChoice(QVBoxLayout* column) {
    column->addWidget(new ZSectionHeader(QStringLiteral("Warn me, before the date")));
    QList<ZChoice> choices;
    // Each choice carries its number of days as its value, which the handler below reads back as
    // an int.
    for (const int d : alertChoices) choices.append({d, QStringLiteral("%1 days").arg(d), {}});
    m_alert = new ZSegmented(choices);
    m_alert->setObjectName(QStringLiteral("alertDays"));
    connect(m_alert, &ZSegmented::chosen, this, [this](const QVariant& v) {
        const int days = v.toInt();
        QPointer<ExpiryScreen> self(this);
        // The update is a function of the current settings that changes one field, so the others
        // keep their values. The screen isn't refreshed here; that comes with the settings' change
        // signal.
        whenDone(this, m_container.read(settingsProvider).update([days](const AppSettings& s) {
            AppSettings next = s;
            next.expiryAlertDays = days;
            return next;
        }), [self](const QFuture<void>& f) { showFailure(self, QStringLiteral("save the days"), f); });
    });
    column->addWidget(m_alert);
    auto* caption = new ZText(QStringLiteral("Home shows what expires within this many days. What is left of each "
                                             "batch is worked out from the stock, oldest sold first."),
                              ZTextKind::caption);
    column->addWidget(caption);
}

ExpiryScreen::~ExpiryScreen() = default;

int ExpiryScreen::alertDays() const { return m_container.read(settingsProvider).state().expiryAlertDays; }

// Takes the day from the container's clock, the one source of time on this screen. A new day shows
// at the next render, not at midnight by itself.
QDate ExpiryScreen::today() const { return m_container.now().date(); }

// Brings the whole page in line with the settings and the two provider values. The model is filled
// first, because the tiles and the choice of the empty state read their counts from it.
void ExpiryScreen::render() {
    const int days = alertDays();
    const bool known = std::find(std::begin(alertChoices), std::end(alertChoices), days) != std::end(alertChoices);
    // A stored number that is not among the choices shows 7 as selected; the grouping and the
    // tile's label still use the stored number.
    m_alert->setSelected(known ? days : 7);
    const QList<BatchLeft>* batches = m_batches.latest();
    // An error wins even when an earlier value is still held. Without an error, a missing value
    // means loading, and a present one the list until the counts below say otherwise.
    Shown next = m_batches.hasError() ? Shown::error : !batches ? Shown::loading : Shown::list;
    if (batches && !m_batches.hasError()) {
        m_model->set(*batches, m_undated, today(), days);
        // Undated stock alone is enough to show the list, since its rows are where dates get
        // added.
        if (m_model->openCount() == 0 && m_model->undatedCount() == 0) next = Shown::empty;
    } else {
        // Clears the rows so that no old batches stay behind an error, and both tiles count 0.
        m_model->set({}, {}, today(), days);
    }
    const int expired = m_model->expiredCount();
    const int soon = m_model->soonCount();
    // The tiles, with their tones and the alert days in the label.
    delete m_expiredTile;
    delete m_soonTile;
    // Made anew in every render and before the early return below, because counts, tones and the
    // label can change while the shown state does not.
    m_expiredTile = new ZStatTile(QStringLiteral("Expired"), QString::number(expired), ZIcon("event_busy"),
                                  expired > 0 ? ZTone::danger : ZTone::neutral,
                                  expired > 0 ? QStringLiteral("Take off the shelf") : QStringLiteral("Nothing on the shelf"));
    m_expiredTile->setObjectName(QStringLiteral("expiredTile"));
    m_soonTile = new ZStatTile(QStringLiteral("Within ") + ZFormat::count(days, QStringLiteral("day")), QString::number(soon), ZIcon("schedule"),
                               soon > 0 ? ZTone::warning : ZTone::neutral,
                               soon > 0 ? QStringLiteral("Sell these first") : QStringLiteral("All good"));
    m_soonTile->setObjectName(QStringLiteral("soonTile"));
    m_tiles->addWidget(m_expiredTile, 1);
    m_tiles->addWidget(m_soonTile, 1);
    // An unchanged state keeps its widgets, so an update of the list doesn't rebuild the box above
    // it. An error is built again each time, as its message may differ.
    if (next == m_shown && next != Shown::error) {
        m_list->setVisible(next == Shown::list);
        return;
    }
    m_shown = next;
    while (QLayoutItem* item = m_stateBox->takeAt(0)) {
        // Deleted later and not at once: the "Try again" button leads to reload(), and a render
        // set off by it could otherwise delete the button while its signal is still being sent.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    if (m_shown == Shown::loading) {
        for (int i = 0; i < 2; ++i) m_stateBox->addWidget(new ZSkeletonRow);
    } else if (m_shown == Shown::error) {
        auto* error = new ZErrorState(m_batches.errorMessage(), true);
        error->setAction(QStringLiteral("Try again"));
        // The future of reload() isn't needed here; the outcome reaches the page through the
        // watches.
        connect(error, &ZEmptyState::actionTriggered, this, [this] { reload(); });
        m_stateBox->addWidget(error);
    } else if (m_shown == Shown::empty) {
        auto* empty = new ZEmptyState(ZIcon("event_available"), QStringLiteral("No dates yet"),
                                      QStringLiteral("Turn on \"Track expiry dates\" for a product (Products → edit), "
                                                     "then add stock with its date — here, or on a purchase bill."),
                                      ZTone::brand, true);
        empty->setObjectName(QStringLiteral("expiryEmpty"));
        m_stateBox->addWidget(empty);
    }
    m_states->setVisible(m_shown != Shown::list);
    m_list->setVisible(m_shown == Shown::list);
}

bool ExpiryScreen::eventFilter(QObject* watched, QEvent* event) {
    // Return, Enter and Space open the current row like a click. The event counts as handled even
    // without a current row, so these keys don't go on to the view or the page.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
            if (m_list->currentIndex().isValid()) activateRow(m_list->currentIndex().row());
            return true;
        }
    }
    return ZPage::eventFilter(watched, event);
}

QFuture<void> ExpiryScreen::reload() {
    // Both providers are invalidated before the read, which makes that read a new one. The
    // returned future waits for the batches only and settles normally even if they fail; the
    // failure is shown through the watch.
    m_container.invalidate(undatedStockProvider);
    m_container.invalidate(batchesProvider);
    auto done = startedPromise<void>();
    whenDone(this, m_container.read(batchesProvider), [done](const QFuture<QList<BatchLeft>>&) { settle(done, [] {}); });
    return done->future();
}

// Gives the rows as plain text in their shown order: a header as "# Expired | " with its subtitle,
// if any, at the end, and others as title, subtitle and pill, such as "Milk | About 3 l left |
// Expires today".
QStringList ExpiryScreen::rowTexts() const {
    QStringList out;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const ZListRowSpec spec = m_model->specAt(row);
        if (m_model->item(row).kind == ExpiryListModel::Kind::header)
            out << QStringLiteral("# ") + spec.title + QStringLiteral(" | ") + spec.subtitle;
        else
            out << spec.title + QStringLiteral(" | ") + spec.subtitle + QStringLiteral(" | ") + m_model->pillAt(row).text;
    }
    return out;
}

void ExpiryScreen::activateRow(int row) {
    // Covers a row number that no longer fits after the model was refilled with fewer rows. Header
    // rows pass this test but match neither kind below.
    if (row < 0 || row >= m_model->rowCount()) return;
    const auto& item = m_model->item(row);
    if (item.kind == ExpiryListModel::Kind::batch) actions(m_model->batch(item.index));
    else if (item.kind == ExpiryListModel::Kind::undated) {
        const UndatedStock& u = m_model->undated(item.index);
        datesFor(u.product, u.undated);
    }
}

// Runs product picker, batch prompt and write one after the other. Leaving either step ends the
// chain without a write, and the returned future settles on those paths too.
QFuture<void> ExpiryScreen::stockIn() {
    auto done = startedPromise<void>();
    ProductPickerOptions o;
    o.title = QStringLiteral("Which product came in?");
    o.subtitle = QStringLiteral("Its stock goes up, with the date");
    o.newProduct = newProductEditor(m_container);
    QPointer<ExpiryScreen> self(this);
    whenResult(this, showProductPicker(this, m_container, o), [this, self, done](const std::optional<Product>& picked) {
        // A product without an id is treated like a cancelled picker, since the write is addressed
        // by id.
        if (!picked || !picked->id) return settle(done, [] {});
        const Product product = *picked;
        whenResult(this, askBatch(this, product), [this, self, done, product](const std::optional<BatchAnswer>& a) {
            if (!a) return settle(done, [] {});
            const qint64 id = *product.id;
            const BatchAnswer answer = *a;
            const std::optional<QString> batchNo =
                answer.batchNo.isEmpty() ? std::nullopt : std::optional<QString>(answer.batchNo);
            // Stock and date go to the service in one call, so there is a single failure to
            // report. A blank batch number is passed as none, not as an empty text.
            QFuture<void> saved = m_container.read(batchServiceProvider).receive(id, batchNo, answer.expiry, answer.qty);
            whenDone(this, saved, [self, done, product, answer](const QFuture<void>& f) {
                if (failed(f)) {
                    showFailure(self, QStringLiteral("add the stock"), f);
                } else if (self) {
                    // Names what was entered, for example "Milk: 12 l in, expires" and the date.
                    // It is skipped when the page is gone by the time the write ends.
                    ZFeedback::success(self, product.name + QStringLiteral(": ") + unitText(answer.qty, product.unit) +
                                                 QStringLiteral(" in, expires ") + ZFormat::date(answer.expiry));
                }
                settle(done, [] {});
            });
        });
    });
    return done->future();
}

QFuture<void> ExpiryScreen::datesFor(const Product& product, double undated) {
    auto done = startedPromise<void>();
    // Without an id there is nothing to write the date to, so no prompt is opened and the future
    // is already settled.
    if (!product.id) {
        settle(done, [] {});
        return done->future();
    }
    AskBatchOptions o;
    o.title = QStringLiteral("Date for stock you have");
    // Suggests the full undated quantity; the user can lower it when only part of the stock has
    // this date.
    o.qty = undated;
    QPointer<ExpiryScreen> self(this);
    whenResult(this, askBatch(this, product, o), [this, self, done, id = *product.id](const std::optional<BatchAnswer>& a) {
        if (!a) return settle(done, [] {});
        const BatchAnswer answer = *a;
        // This stock is already held, so it goes through addDates() and not through receive() as
        // in stockIn(). Only a failure gets a message.
        QFuture<void> saved = m_container.read(batchServiceProvider)
                                  .addDates(id, answer.batchNo.isEmpty() ? std::nullopt : std::optional<QString>(answer.batchNo),
                                            answer.expiry, answer.qty);
        whenDone(this, saved, [self, done](const QFuture<void>& f) {
            if (failed(f)) showFailure(self, QStringLiteral("add the date"), f);
            settle(done, [] {});
        });
    });
    return done->future();
}

// Opens the sheet for one batch and carries out the chosen action. Each path has to settle the
// promise exactly once: either directly, when nothing is written, or through the write helper.
QFuture<void> ExpiryScreen::actions(const BatchLeft& b) {
    auto done = startedPromise<void>();
    QStringList about;
    if (b.batch.batchNo && !b.batch.batchNo->isEmpty()) about << QStringLiteral("Batch ") + *b.batch.batchNo;
    if (b.batch.expiry) about << QStringLiteral("Expires ") + ZFormat::date(*b.batch.expiry);
    about << QStringLiteral("About ") + unitText(b.left, b.productUnit) + QStringLiteral(" left");
    QWidget* content = batchActionRows(b);

    QPointer<ExpiryScreen> self(this);
    // Kept as a pointer through the sheet, the owner check and the prompts, so the service must
    // stay alive until the last of them has answered.
    auto* batches = &m_container.read(batchServiceProvider);
    // The common end of the four writes: a failure is shown with its words, the optional follow-up
    // runs only after a success and while the page exists, and then the future settles. The write
    // has already been started when its future is passed in.
    const auto write = [this, self, done](const QString& what, QFuture<void> written, std::function<void()> after = {}) {
        whenDone(this, written,
                 [self, done, what, after = std::move(after)](const QFuture<void>& f) {
                     if (failed(f)) showFailure(self, what, f);
                     else if (after && self) after();
                     settle(done, [] {});
                 });
    };
    // The handler takes a copy of the batch, because the reference passed in may point into the
    // model, which a render can refill while the sheet is open.
    whenResult(this, ZFeedback::sheet<int>(this, content, b.productName, {.subtitle = about.join(QStringLiteral(" · "))}),
               [this, self, done, b, write, batches](const std::optional<int>& chosen) {
        // Closing the sheet without a choice gives no value. A batch without an id ends here as
        // well, since every action addresses it by id.
        if (!chosen || !b.batch.id) return settle(done, [] {});
        const qint64 id = *b.batch.id;
        switch (BatchAction(*chosen)) {
        case BatchAction::remove: {
            // Taking stock out is the one action that asks for the owner first. A refusal leaves
            // the batch as it is and shows no message from here.
            whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("take stock out")),
                       [self, done, b, id, write, batches](bool ok) {
                if (!ok) return settle(done, [] {});
                const double qty = b.left;
                // The quantity makes the difference from "All sold" below: with it the stock is
                // reduced by what is left, without it the batch is closed and the stock stays.
                write(QStringLiteral("remove the stock"), batches->clear(id, qty),
                      [self, b, qty] {
                          ZFeedback::toast(self, unitText(qty, b.productUnit) + QStringLiteral(" of ") + b.productName +
                                                     QStringLiteral(" taken out of stock"));
                      });
            });
            return;
        }
        case BatchAction::allSold:
            return write(QStringLiteral("close the batch"), batches->clear(id));
        case BatchAction::change: {
            // The prompt needs the product's name and unit, so the product is read by id first;
            // the row at hand holds only copies of some of its fields.
            const qint64 productId = b.batch.productId;
            QFuture<std::optional<Product>> read = m_container.read(productServiceProvider).byId(productId);
            whenDone(this, read, [this, self, done, b, write, batches](const QFuture<std::optional<Product>>& f) {
                // A product that cannot be read leaves the batch as it is.
                const std::optional<Product> product = valueOf(f).value_or(std::nullopt);
                if (!product) return settle(done, [] {});
                AskBatchOptions o;
                o.title = QStringLiteral("Change this batch");
                // Offers the batch's own quantity, not what is left of it: a batch entered as 10
                // with 4 left shows 10.
                o.qty = b.batch.qty;
                o.expiry = b.batch.expiry;
                o.batchNo = b.batch.batchNo.value_or(QString());
                whenResult(this, askBatch(this, *product, o), [done, b, write, batches](const std::optional<BatchAnswer>& a) {
                    if (!a) return settle(done, [] {});
                    // Starts from a copy of the batch, so fields the prompt doesn't ask for, the
                    // id among them, go back with the update.
                    const StockBatch next = b.batch.copyWith(
                        a->batchNo.isEmpty() ? std::nullopt : std::optional<QString>(a->batchNo), a->expiry, a->qty);
                    write(QStringLiteral("change the batch"), batches->update(next));
                });
            });
            return;
        }
        case BatchAction::erase:
            return write(QStringLiteral("delete the batch"), batches->remove(id));
        default:
            // A number outside the enum does nothing, but still settles the future so that a
            // waiting caller isn't left hanging.
            settle(done, [] {});
        }
    });
    return done->future();
}
