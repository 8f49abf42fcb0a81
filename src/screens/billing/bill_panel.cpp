/*
 * Draws the bill being made as a scrolling list of line tiles with its totals, and asks for
 * quantities, prices and the clearing of the bill. The cart controller holds the bill: clicks,
 * drags and prompts change it there, and its changed signal brings the widgets back in step
 * through their rebuild methods. A tile works from its own copy of a cart line, which the list
 * refreshes with setLine, and cart lines are matched to tiles by key. The prompt functions are
 * asynchronous, so they hold copies and guarded pointers instead of the tile's data, and look at
 * the container again before they write to the cart.
 */
#include "screens/billing/bill_panel.h"

#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "platform/haptics.h"
#include "providers/settings_providers.h"
#include "screens/common/owner_checks.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_field.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_stepper.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "utils/futures.h"
#include "utils/z_format.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace bill_panel {

// Shared by the quantity and price prompts, so both start from the current number and take the
// input as an amount.
ZPromptTextOptions amountPrompt(const QString& initial) {
    ZPromptTextOptions o;
    o.initial = initial;
    o.amount = true;
    return o;
}

// Used by heightForWidth, priceTagRect, place and paintEvent alike; the painted text, the stepper
// and the tile's height agree because all four add up the same two numbers.
constexpr double kLinePad = 8;
constexpr double kLineGap = 4;

}  // namespace bill_panel

// ---- BillTotals ----

QList<BillTotals::Row> BillTotals::rowsOf(const SaleTotals& t, bool pricesIncludeTax, bool showTotal) {
    return totalsRows(t, pricesIncludeTax, TotalsRowsSpec{.withTotal = showTotal});
}

// Settings are watched as well as the cart, because the rows also depend on whether prices include
// tax, which can change while the lines stay the same.
BillTotals::BillTotals(ProviderContainer& container, bool showTotal, QWidget* parent)
    : QWidget(parent), m_container(container), m_showTotal(showTotal), m_column(new QVBoxLayout(this)) {
    m_column->setContentsMargins(ZSpace::noMargins);
    m_column->setSpacing(ZSpace::xs);
    connect(&container.read(cartProvider), &CartController::changed, this, &BillTotals::rebuild);
    connect(&container.read(settingsProvider), &SettingsController::changed, this, &BillTotals::rebuild);
    rebuild();
}

// Rows equal to those shown end the work early, so a signal that changes no figure leaves the
// widgets alone. Otherwise the column is emptied and filled again; a layout item does not own its
// widget, so both are deleted.
void BillTotals::rebuild() {
    const CartController& cart = m_container.read(cartProvider);
    const QList<Row> rows = rowsOf(cart.totals(), cart.taxRules().pricesIncludeTax, m_showTotal);
    if (rows == m_rows) return;
    m_rows = rows;
    while (QLayoutItem* item = m_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Row& r : m_rows) m_column->addWidget(totalsRowWidget(r));
}

// ---- BillLineTile ----

BillLineTile::BillLineTile(ProviderContainer& container, const CartLine& line, QWidget* parent)
    : QWidget(parent), m_container(container), m_line(line),
      m_stepper(ZStepper::forBill(line.qty, line.unit, false, this)) {
    m_stepper->setValueTappable(true);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(ZTheme::instance(), &ZTheme::changed, this, [this] {
        m_nameWidth = -1;  // the text styles may have changed
        update();
    });
    // The lambda keeps a reference to the cart, which therefore has to outlive this connection.
    // The key is read from m_line at the click, so it follows a later setLine.
    CartController& cart = container.read(cartProvider);
    // One less at 1 or less takes the line off.
    connect(m_stepper, &ZStepper::chosen, this, [this, &cart](double qty) { cart.setQty(m_line.key(), qty); });
    connect(m_stepper, &ZStepper::valueTapped, this, [this] { editLineQty(this, m_container, m_line); });
}

// Brings a reused tile up to date. The name height is marked stale because a new total can be
// wider or narrower and so change how the name wraps. The stepper is placed here too: a tile that
// keeps its size gets no resize event.
void BillLineTile::setLine(const CartLine& line) {
    if (line == m_line) return;
    m_line = line;
    m_nameWidth = -1;
    m_stepper->setUnit(line.unit);
    m_stepper->setValue(line.qty);
    updateGeometry();
    place();
    update();
}

QString BillLineTile::priceTag() const {
    return ZFormat::unitPrice(m_line.unitPrice, m_line.unit);
}

// Height of the name on at most two lines, beside the total. With a width of 320 and a total 60
// wide, the name gets 320 - 60 - 12 = 248; it is never given less than 40. The cache is keyed by
// width alone, so whatever else alters the result must set m_nameWidth to -1.
double BillLineTile::nameHeight(double width) const {
    // Asked for by every layout pass over the bill, for each line: measured once per width.
    if (width == m_nameWidth) return m_nameHeight;
    const ZTextStyles t = ZTheme::text();
    const double total = t.numeric(15, 700).width(ZFormat::money(m_line.lineTotal()));
    m_nameHeight = t.bodyStrong().heightFor(m_line.name, std::max(40.0, width - total - 12), 2);
    m_nameWidth = width;
    return m_nameHeight;
}

// Padding above and below, the name, the gap and the stepper, rounded up so a fraction of a pixel
// is not cut off: 16 + 20.4 + 4 + 32 = 72.4 gives 73.
int BillLineTile::heightForWidth(int width) const {
    const double stepper = m_stepper->sizeHint().height();
    return int(std::ceil(2 * bill_panel::kLinePad + nameHeight(width) + bill_panel::kLineGap + stepper));
}

QSize BillLineTile::sizeHint() const { return {320, heightForWidth(width() > 0 ? width() : 320)}; }

// Both the painting and the click test use this rectangle, so the clickable area is the one drawn.
// The 19 is the 3 pixel gap and 16 pixel icon box of paintEvent. A long price is held clear of the
// stepper: in a tile 320 wide with a stepper of 110, the tag gets at most 320 - 110 - 8 = 202.
QRectF BillLineTile::priceTagRect() const {
    const ZTextStyle caption = ZTheme::text().caption().withWeight(600);
    const double top = bill_panel::kLinePad + nameHeight(width()) + bill_panel::kLineGap;
    const double h = m_stepper->sizeHint().height();
    const double w = std::min(caption.width(priceTag()) + 19, width() - m_stepper->sizeHint().width() - 8.0);
    return QRectF(m_drag, top, std::max(0.0, w), h);
}

// The stepper is a child widget and does not move with what paintEvent draws, so the drag offset
// is added to its position here.
void BillLineTile::place() {
    const QSize s = m_stepper->sizeHint();
    const double top = bill_panel::kLinePad + nameHeight(width()) + bill_panel::kLineGap;
    m_stepper->setGeometry(int(width() - s.width() + m_drag), int(top), s.width(), s.height());
}

void BillLineTile::resizeEvent(QResizeEvent*) { place(); }

void BillLineTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZColors& c = ZTheme::colors();
    const ZTextStyles t = ZTheme::text();
    // The red layer goes first and the surface is laid over it, moved left by the drag. At a width
    // of 320 and a drag of -100 the surface ends at 220, which leaves a red strip of 100 on the
    // right showing the label.
    if (m_drag < 0) {
        p.fillRect(rect(), c.dangerSoft);
        const QRectF end(width() - 110, 0, 96, height());
        ZIcon("delete").paint(p, QRectF(end.right() - 20, end.top(), 20, end.height()), 20, c.dangerDark);
        t.label().withColor(c.dangerDark).draw(p, end.adjusted(0, 0, -26, 0), QStringLiteral("Remove"),
                                                Qt::AlignRight | Qt::AlignVCenter);
        p.fillRect(QRectF(m_drag, 0, width(), height()), c.surface);
    }
    const double w = width();
    const ZTextStyle money = t.numeric(15, 700);
    const QString total = ZFormat::money(m_line.lineTotal());
    const double totalW = money.width(total);
    const double top = bill_panel::kLinePad;
    // The width given to the name must stay the same expression as in nameHeight, or the text
    // would wrap differently from the height kept for it.
    t.bodyStrong().drawLines(p, QRectF(m_drag, top, std::max(40.0, w - totalW - 12), nameHeight(w)), m_line.name, 2);
    money.draw(p, QRectF(m_drag + w - totalW - 1, top, totalW + 1, t.bodyStrong().lineHeight()), total,
               Qt::AlignRight | Qt::AlignVCenter);
    const QRectF tag = priceTagRect();
    const ZTextStyle caption = t.caption().withWeight(600).withColor(c.brandDeep);
    const double tagW = std::max(0.0, tag.width() - 19);
    caption.draw(p, QRectF(tag.left(), tag.top(), tagW, tag.height()), priceTag());
    ZIcon("edit").paint(p, QRectF(tag.left() + tagW + 3, tag.top(), 16, tag.height()), 13, c.brandDeep);
}

void BillLineTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_pressX = event->position().x();
}

void BillLineTile::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressX || !(event->buttons() & Qt::LeftButton)) return;
    const double dx = event->position().x() - *m_pressX;
    // Up to 8 pixels to the left still counts as a click. Once a drag has begun it stays one, even
    // if the pointer returns to the start, so its release does not open the price prompt.
    if (!m_dragging && dx < -8) m_dragging = true;
    if (!m_dragging) return;
    m_drag = std::min(0.0, dx);  // right to left only
    place();
    update();
}

// The drag state is copied and reset before anything else happens. The tile is then back in place
// if the line stays, and priceTagRect is worked out without an offset.
void BillLineTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const bool wasDrag = m_dragging;
    const double drag = m_drag;
    m_pressX.reset();
    m_dragging = false;
    m_drag = 0;
    place();
    update();
    if (wasDrag) {
        // The drag must pass a third of the width: in a tile 300 wide, 100 pixels springs back and
        // 101 removes the line.
        if (-drag > width() / 3.0) {
            Haptics::lightImpact();
            m_container.read(cartProvider).remove(m_line.key());
        }
        return;
    }
    if (priceTagRect().contains(event->position())) editLinePrice(this, m_container, m_line);
}

// ---- BillLinesList ----

BillLinesList::BillLinesList(ProviderContainer& container, const QMargins& padding, std::function<void()> onAdd,
                             bool footer, QWidget* parent)
    : QWidget(parent), m_container(container), m_scroll(new QScrollArea(this)), m_rowsBox(new QWidget),
      m_rows(new QVBoxLayout), m_empty(new ZEmptyState(ZIcon("shopping_basket"), QStringLiteral("Nothing in the bill yet"),
                                                       QStringLiteral("Click products or scan to add them."),
                                                       ZTone::brand, false, this)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(ZSpace::noMargins);
    outer->addWidget(m_scroll);
    outer->addWidget(m_empty);
    // Without a callback the empty state gets no button.
    if (onAdd) {
        m_empty->setAction(QStringLiteral("Add items"));
        connect(m_empty, &ZEmptyState::actionTriggered, this, [onAdd] { onAdd(); });
    }
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rowsBox->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(m_rowsBox);
    column->setContentsMargins(padding);
    column->setSpacing(ZSpace::none);
    m_rows->setSpacing(ZSpace::none);
    // The rows have a layout of their own, so rebuild can empty it without touching the footer or
    // the stretch below.
    column->addLayout(m_rows);
    if (footer) {
        m_footer = new QWidget(m_rowsBox);
        auto* f = new QVBoxLayout(m_footer);
        f->setContentsMargins(ZSpace::none, ZSpace::m, ZSpace::none, ZSpace::none);
        f->setSpacing(ZSpace::m);
        f->addWidget(new BillTotals(container, true, m_footer));
        m_clear = new ZButton(QStringLiteral("Clear bill"), ZButtonVariant::ghost, ZButtonSize::sm, m_footer);
        m_clear->setIcon(ZIcon("delete"));
        connect(m_clear, &ZControl::clicked, this, [this] { clearBill(this, m_container); });
        f->addWidget(m_clear, 0, Qt::AlignLeft);
        column->addWidget(m_footer);
    }
    // Takes up the spare height, so a short bill stays at the top.
    column->addStretch(1);
    // The scroll area takes ownership of m_rowsBox, which was made without a parent.
    m_scroll->setWidget(m_rowsBox);
    connect(&container.read(cartProvider), &CartController::changed, this, &BillLinesList::rebuild);
    rebuild();
}

// Tiles in screen order, read from the layout; the cast skips the dividers. A tile waiting for
// deletion has already left the layout and is not returned.
QList<BillLineTile*> BillLinesList::tiles() const {
    QList<BillLineTile*> out;
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto* tile = qobject_cast<BillLineTile*>(m_rows->itemAt(i)->widget())) out << tile;
    return out;
}

// Updates in place when the tiles shown are a prefix of the cart's lines, by key: A, B becoming A,
// B, C adds one tile. A, B, C becoming A, C lays the rows out again, reusing the tiles of A and C,
// hiding B and deleting the spare divider. The lookup by key needs each line's key to be
// different.
void BillLinesList::rebuild() {
    const CartState& state = m_container.read(cartProvider).state();
    m_scroll->setVisible(!state.isEmpty());
    m_empty->setVisible(state.isEmpty());
    if (m_footer) m_footer->setVisible(!state.isEmpty());
    // Lines changed in place or added at the end (a scan, a tap, a stepper) leave the rows
    // above as they are laid out.
    const QList<BillLineTile*> shown = tiles();
    bool inPlace = shown.size() <= state.lines.size();
    for (qsizetype i = 0; inPlace && i < shown.size(); ++i) inPlace = shown[i]->line().key() == state.lines[i].key();
    if (inPlace) {
        for (qsizetype i = 0; i < state.lines.size(); ++i) {
            const CartLine& line = state.lines[i];
            if (i < shown.size()) {
                shown[i]->setLine(line);
                continue;
            }
            auto* tile = new BillLineTile(m_container, line, m_rowsBox);
            m_tiles.insert(line.key(), tile);
            // One divider for each tile, in the same order; the full layout below counts on this
            // when it hands them out again.
            m_dividers << new ZDivider(0, 0, m_rowsBox);
            m_rows->addWidget(tile);
            m_rows->addWidget(m_dividers.last());
        }
        return;
    }
    while (QLayoutItem* item = m_rows->takeAt(0)) delete item;  // widgets stay, reused or deleted below
    QHash<QString, QPointer<BillLineTile>> kept;
    int used = 0;
    for (const CartLine& line : state.lines) {
        const QString key = line.key();
        // Null for a new key, and also for a tile that has been deleted meanwhile, since the hash
        // holds guarded pointers; both cases make a new tile.
        BillLineTile* tile = m_tiles.value(key);
        if (tile)
            tile->setLine(line);
        else
            tile = new BillLineTile(m_container, line, m_rowsBox);
        kept.insert(key, tile);
        if (used >= m_dividers.size()) m_dividers << new ZDivider(0, 0, m_rowsBox);
        m_rows->addWidget(tile);
        m_rows->addWidget(m_dividers[used++]);
    }
    // A line taken off by its own stepper goes while that stepper's click is still being
    // handled: its tile is hidden now and deleted once the event is over.
    for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it) {
        if (kept.contains(it.key()) || !it.value()) continue;
        it.value()->hide();
        it.value()->deleteLater();
    }
    while (m_dividers.size() > used) delete m_dividers.takeLast();
    m_tiles = kept;
}

// ---- prompts ----

ZConfirmOptions keepOrDestroy() {
    ZConfirmOptions o;
    o.cancelLabel = QStringLiteral("Keep");
    o.destructive = true;
    return o;
}

// The key is copied because the line may belong to a tile that is gone when the prompt closes. The
// future finishes alike after a new quantity, a cancel or text that is no number, so it does not
// tell whether the bill changed.
QFuture<void> editLineQty(QWidget* context, ProviderContainer& container, const CartLine& line) {
    auto done = startedPromise<void>();
    const QString key = line.key();
    QPointer<ProviderContainer> shop(&container);
    whenDone(context,
             zPromptText(context, QStringLiteral("Quantity of ") + line.name,
                         bill_panel::amountPrompt(ZFormat::input(line.qty))),
             [done, key, shop](const QFuture<std::optional<QString>>& f) {
                 // A future can end without a result, so the count is checked before result() is
                 // called; an empty optional is then passed over too.
                 if (shop && f.resultCount() > 0 && f.result())
                     if (const auto qty = zTypedNumber(*f.result())) shop->read(cartProvider).setQty(key, *qty);
                 settle(done, [] {});
             });
    return done->future();
}

// Two steps in a row: the owner check, then the price prompt if it was passed. The tile can go
// away during either, so the name, key and starting price are copied first, and the page is
// checked again before the second prompt is opened on it.
QFuture<void> editLinePrice(QWidget* context, ProviderContainer& container, const CartLine& line) {
    auto done = startedPromise<void>();
    QPointer<QWidget> page(context);
    QPointer<ProviderContainer> shop(&container);
    const QString key = line.key();
    const QString name = line.name;
    const QString initial = ZFormat::fixed(line.unitPrice, 2);
    whenDone(context, container.read(ownerChecksProvider).ownerOk(context, QStringLiteral("change a price in the bill")),
             [=](const QFuture<bool>& ok) {
                 // Settles the future on refusal as well, so that a caller waiting for it is not
                 // left hanging.
                 if (!page || !shop || ok.resultCount() == 0 || !ok.result()) return settle(done, [] {});
                 whenDone(page, zPromptText(page, QStringLiteral("Price for ") + name, bill_panel::amountPrompt(initial)),
                          [=](const QFuture<std::optional<QString>>& f) {
                              // A price of 0 is accepted; a negative one is ignored and the old
                              // price stays.
                              if (shop && f.resultCount() > 0 && f.result())
                                  if (const auto price = zTypedNumber(*f.result()); price && *price >= 0)
                                      shop->read(cartProvider).setPrice(key, *price);
                              settle(done, [] {});
                          });
             });
    return done->future();
}

// An empty bill finishes at once without a question. The number in the message is taken when the
// dialog opens, while clear() empties whatever the bill holds when it is confirmed.
QFuture<void> clearBill(QWidget* context, ProviderContainer& container) {
    const qsizetype n = container.read(cartProvider).state().count();
    if (n == 0) return readyFuture();
    auto done = startedPromise<void>();
    QPointer<ProviderContainer> shop(&container);
    const QString message =
        QString::number(n) + QStringLiteral(" item") + (n == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" will be taken off.");
    whenDone(context,
             ZFeedback::confirm(context, QStringLiteral("Clear the bill?"), message, QStringLiteral("Clear"),
                                keepOrDestroy()),
             [done, shop](const QFuture<bool>& f) {
                 if (shop && f.resultCount() > 0 && f.result()) shop->read(cartProvider).clear();
                 settle(done, [] {});
             });
    return done->future();
}
