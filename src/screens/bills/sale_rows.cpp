/*
 * Draws saved bills and returns as rows, a bill either as a six-column table row or as a narrow
 * card. The painters are plain functions with two callers: the delegate, which looks each bill up
 * by row number for a list view, and the row widget, which keeps its own copy of the bill. Both
 * kinds of row take their status from the same pill rule, and the card's icon follows the same
 * order. The amountBox() functions repeat the painters' geometry, so a change of inset, column
 * order or trailing width has to reach both. Returns don't use these painters: they fill in a
 * ready-made list row.
 */
#include "screens/bills/sale_rows.h"

#include "screens/bills/bill_figures.h"
#include "screens/common/record_rows.h"
#include "theme/z_theme.h"
#include "theme/z_tokens.h"
#include "ui/components/z_chip.h"
#include "utils/z_format.h"
#include "widgets/selection.h"
#include "widgets/paged.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// Room for a customer's name of about ten letters before the table gives way to cards.
constexpr double kCustomerFloor = 96;

// The one style for a row's total, used both to measure it (the Amount column's floor, the card's
// trailing width) and to draw it. A font changed in only one of those places would cut amounts
// off.
ZTextStyle amountStyle(const ZColors& c) { return ZTextStyles(c).numeric(15, 700, c.text); }

// Sizing and painting go through this same look, so that the room kept for a pill is the room it
// takes.
ZPill::Look pillLook(const BillPill& pill) { return {pill.text, pill.tone, {}, false, true}; }

// The amount of a row: muted and struck through when cancelled.
void paintBillAmount(QPainter& p, const QRectF& box, double amount, bool cancelled, const ZColors& c,
                     Qt::Alignment align) {
    // Only colour and strike-out differ from amountStyle(), so widths measured with the plain
    // style are used for cancelled bills too.
    ZTextStyle style = amountStyle(c).withColor(cancelled ? c.textMuted : c.text);
    style.font.setStrikeOut(cancelled);
    style.draw(p, box, ZFormat::money(amount), align);
}

// The rounded plain card behind a narrow row, tinted while selected or under the mouse.
void paintRowCard(QPainter& p, const QRectF& card, bool selected, bool hover, const ZColors& c) {
    p.setPen(QPen(selected ? c.brand : c.border, 1));
    p.setBrush(selected ? c.brandSoft : c.surface);
    // The half-pixel inset puts the one-pixel border on pixel centres and keeps it inside the
    // card.
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    // The hover tint is laid over the finished card without a pen. A selected card skips it, as it
    // has its own fill already.
    if (hover && !selected) {
        p.setPen(Qt::NoPen);
        QColor ink = c.brand;
        ink.setAlphaF(ZTokens::highlightOpacity);
        p.setBrush(ink);
        p.drawRoundedRect(card, 14, 14);
    }
}

}  // namespace

// The order of the tests is the rule: cancelled wins over a due, and a due wins over the payment
// method. A cancelled bill with 300 still open reads "Cancelled", never "Due". The tableTones flag
// changes just the last case, where the method is success in the table and brand on a card.
BillPill BillPill::of(const Sale& sale, bool tableTones) {
    if (sale.isVoid()) return {QStringLiteral("Cancelled"), ZTone::neutral};
    if (const double due = sale.remainingDue(); owedAmount(due))
        return {QStringLiteral("Due ") + ZFormat::moneyShort(due), ZTone::warning};
    return {BillTexts::methodLabel(sale.paymentMethod), tableTones ? ZTone::success : ZTone::brand};
}

// ---- SaleTable ----

double SaleTable::billWidth() {
    // A 12-character bill number whole, with the selection mark before it.
    const ZTextStyle strong = ZCellText::styleOf(ZCellStyle::strong, ZTheme::colors());
    // Adds up what paint() puts in the cell: the number with its spare pixel, the mark, the gap of
    // 8 after it, and the padding on both sides. With a text of 90.2, a mark of 20 and a padding
    // of 8, that is 135.2, rounded up to 136.
    return std::ceil(strong.width(QStringLiteral("INV-00000000")) + 1 + SelectMark::size + 8 + 2 * ZTableLayout::cellPadding);
}

// With no bills given, the floors come from the widest texts that could turn up, so they hold for
// rows not read yet. With bills given, just those bills are measured and the columns can be
// tighter. Widths are taken in the current theme's styles.
QList<ZColumn> SaleTable::columns(const QList<Sale>& bills) {
    const ZColors& c = ZTheme::colors();
    const ZTextStyle muted = ZCellText::styleOf(ZCellStyle::muted, c);
    const ZTextStyle amount = amountStyle(c);
    // Only the width is read from this look, so the tone is a filler.
    const auto pillWidth = [](const QString& text) { return ZPill::sizeOf(pillLook({text, ZTone::warning})).width(); };
    double bill = billWidth(), date = 0, pill = 0, money = 0;
    if (bills.isEmpty()) {
        // Any day of any month, at a two-digit hour; any pill; the largest amount.
        for (int month = 1; month <= 12; ++month)
            for (const int hour : {10, 22})
                date = std::max(date, ZTableLayout::widestShape(ZFormat::dateTimeShort(QDateTime(QDate(2025, month, 10), QTime(hour, 10))),
                                                                [&](const QString& t) { return muted.width(t); }));
        pill = std::max(ZTableLayout::widestShape(QStringLiteral("Due ") + ZFormat::moneyShort(ZTableLayout::largestAmount), pillWidth),
                        pillWidth(QStringLiteral("Cancelled")));
        money = ZTableLayout::widestShape(ZFormat::money(ZTableLayout::largestAmount), [&](const QString& t) { return amount.width(t); });
    } else {
        // Without selection marks: these rows are not picked.
        const ZTextStyle strong = ZCellText::styleOf(ZCellStyle::strong, c);
        // Must start again from zero: the value from billWidth() includes the mark's room, and the
        // maximum taken below could never fall under it.
        bill = 0;
        for (const Sale& sale : bills) bill = std::max(bill, ZTableLayout::floorFor(strong, {sale.billNo}));
        for (const Sale& sale : bills) {
            date = std::max(date, muted.width(ZFormat::dateTimeShort(sale.createdAt)));
            pill = std::max(pill, pillWidth(BillPill::of(sale, true).text));
            money = std::max(money, amount.width(ZFormat::money(sale.total)));
        }
    }
    // The one column marked optional. When the layout gives it no width, paint() leaves its number
    // out.
    ZColumn items{QStringLiteral("Items"), 0, 72.0, true};
    items.optional = true;
    // paint() and amountBox() find their cells by position, 0 for Bill to 5 for Amount. Moving or
    // adding a column here means changing those indexes as well.
    return {{QStringLiteral("Bill"), 2, std::nullopt, false, bill},
            {QStringLiteral("Date"), 3, std::nullopt, false, ZTableLayout::floorFor({date})},
            {QStringLiteral("Customer"), 3, std::nullopt, false, kCustomerFloor},
            items,
            {QStringLiteral("Paid by"), 2, std::nullopt, false, ZTableLayout::floorFor({pill})},
            {QStringLiteral("Amount"), 2, std::nullopt, true, ZTableLayout::floorFor({money})}};
}

// Needs the same columns as the header above the rows, or the two won't line up. The painter's
// state is saved first and restored at the end, so nothing set here reaches the next row.
void SaleTable::paint(QPainter& p, const QRectF& row, const QList<ZColumn>& columns, const Sale& sale, bool last,
                      std::optional<bool> selected, bool hover, const ZColors& c) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    zPaintTableRowFrame(p, row, selected.value_or(false), last, c);
    if (hover && !selected.value_or(false)) {
        QColor ink = c.brand;
        ink.setAlphaF(ZTokens::highlightOpacity);
        // The tint stays one pixel inside the left, right and bottom edges, so that it doesn't
        // cover the frame painted there.
        p.fillRect(row.adjusted(1, 0, -1, -1), ink);
    }
    const QRectF inner = row.adjusted(ZTableLayout::sidePadding, 0, -ZTableLayout::sidePadding, 0);
    const QList<QRectF> cells = ZTableLayout::cells(columns, inner);

    // Bill: the mark, the number, "Edited".
    QRectF bill = ZTableLayout::content(cells[0]);
    // Tests whether a value is present, not whether it is true: a present false means selection
    // mode with this row not picked, and still draws an empty mark.
    if (selected) {
        const QRectF mark(bill.left(), bill.center().y() - SelectMark::size / 2, SelectMark::size, SelectMark::size);
        SelectMark::paint(p, mark, *selected ? 1 : 0, c);
        bill.setLeft(mark.right() + 8);
    }
    const ZTextStyle strong = ZCellText::styleOf(ZCellStyle::strong, c);
    ZPill::Look edited{QStringLiteral("Edited"), ZTone::neutral, {}, false, true};
    const double editedWidth = sale.editedAt ? ZPill::sizeOf(edited).width() + 6 : 0;
    // The number gets its natural width but gives way to the "Edited" pill. In a cell of 150 with
    // a number of 95 and a pill of 50, editedWidth is 56 and the number gets min(96, 94) = 94; the
    // pill then runs from 100 to 150 and fits. In a cell of 40 the number's width is held at 0
    // instead of going negative.
    const double noWidth = std::min(strong.width(sale.billNo) + 1, std::max(0.0, bill.width() - editedWidth));
    strong.draw(p, QRectF(bill.left(), bill.top(), noWidth, bill.height()), sale.billNo);
    if (sale.editedAt) {
        const QSizeF size = ZPill::sizeOf(edited);
        // A pill that doesn't fit is left out, not cut. The half pixel forgives rounding.
        if (bill.left() + noWidth + 6 + size.width() <= bill.right() + 0.5)
            ZPill::paint(p, QPointF(bill.left() + noWidth + 6, bill.center().y() - size.height() / 2), edited, c);
    }

    ZCellText::paint(p, ZTableLayout::content(cells[1]),
                     ZFormat::dateTimeShort(sale.createdAt),
                     ZCellText::styleOf(ZCellStyle::muted, c), false);
    // Trimmed first, so that a name made of spaces counts as no name and gets the muted dash.
    const QString customer = sale.customerName.value_or(QString()).trimmed();
    ZCellText::paint(p, ZTableLayout::content(cells[2]), customer.isEmpty() ? QStringLiteral("—") : customer,
                     ZCellText::styleOf(customer.isEmpty() ? ZCellStyle::muted : ZCellStyle::plain, c), false);
    if (cells[3].width() > 0)
        ZCellText::paint(p, ZTableLayout::content(cells[3]), QString::number(sale.itemsCount),
                         ZCellText::styleOf(ZCellStyle::plain, c), true);

    const ZPill::Look look = pillLook(BillPill::of(sale, true));
    const QRectF paidBy = ZTableLayout::content(cells[4]);
    const QSizeF size = ZPill::sizeOf(look);
    // The clip cuts a pill that is too wide at its cell's edge. It needs its own save and restore,
    // or the amount painted next would be clipped away with it.
    p.save();
    p.setClipRect(paidBy);
    ZPill::paint(p, QPointF(paidBy.left(), paidBy.center().y() - size.height() / 2), look, c);
    p.restore();
    paintBillAmount(p, ZTableLayout::content(cells[5]), sale.total, sale.isVoid(), c, Qt::AlignRight | Qt::AlignVCenter);
    p.restore();
}

// Repeats the inset and the column index of paint(). With fewer than six cells, value(5) gives an
// empty cell instead of reading past the end.
QRectF SaleTable::amountBox(const QRectF& row, const QList<ZColumn>& columns) {
    const QRectF inner = row.adjusted(ZTableLayout::sidePadding, 0, -ZTableLayout::sidePadding, 0);
    return ZTableLayout::content(ZTableLayout::cells(columns, inner).value(5));
}

// ---- SaleRow ----

QString SaleRow::title(const Sale& sale) {
    const QString name = sale.customerName.value_or(QString()).trimmed();
    return name.isEmpty() ? sale.billNo : name;
}

QString SaleRow::subtitle(const Sale& sale, const QDateTime& now) {
    QString out;
    // The number leads here only when title() shows the customer's name. Without a name the title
    // is the number already, and it would appear twice.
    if (!sale.customerName.value_or(QString()).trimmed().isEmpty()) out = sale.billNo + QStringLiteral(" · ");
    out += ZFormat::timeAgo(sale.createdAt, now) + QStringLiteral(" · ") + BillTexts::itemCount(sale.itemsCount);
    if (sale.editedAt) out += QStringLiteral(" · edited");
    return out;
}

// Tests in the same order as BillPill::of(), so that the tile and the pill of a row tell the same
// story.
std::pair<ZIcon, ZTone> SaleRow::icon(const Sale& sale) {
    if (sale.isVoid()) return {ZIcon("block"), ZTone::neutral};
    if (owedAmount(sale.remainingDue())) return {ZIcon("account_balance_wallet"), ZTone::warning};
    return {ZIcon("receipt_long"), ZTone::brand};
}

namespace {

// Where a narrow row's parts go: the card, the mark (when selecting), the icon tile, the
// texts, and the amount over its pill at the end.
struct SaleRowBoxes {
    QRectF card;
    // Stays an empty rectangle outside selection mode.
    QRectF mark;
    QRectF icon;
    QRectF text;
    QRectF amount;
    // Just the top left corner; the size comes from ZPill::sizeOf().
    QPointF pill;
};

// Takes the mark and the icon off the left of `inner` and the amount and pill off its right; the
// texts get what remains. Both paint() and amountBox() lay out through here, and they must pass
// the same pill look, since its width moves the trailing block.
SaleRowBoxes saleRowBoxes(const QRectF& row, const Sale& sale, bool selecting, const ZPill::Look& pill, const ZColors& c) {
    SaleRowBoxes b;
    b.card = row.adjusted(0, 4, 0, -4);
    QRectF inner = b.card.adjusted(14, 0, -14, 0);
    const double mid = inner.center().y();
    if (selecting) {
        b.mark = QRectF(inner.left(), mid - SelectMark::size / 2, SelectMark::size, SelectMark::size);
        inner.setLeft(b.mark.right() + 12);
    }
    b.icon = QRectF(inner.left(), mid - SaleRow::iconSize / 2, SaleRow::iconSize, SaleRow::iconSize);
    inner.setLeft(inner.left() + SaleRow::iconSize + 12);
    const QSizeF pillSize = ZPill::sizeOf(pill);
    const double trailWidth = std::max(pillSize.width(), amountStyle(c).width(ZFormat::money(sale.total))) + 4;
    const QRectF trail(inner.right() - trailWidth, inner.top(), trailWidth, inner.height());
    // For a row 320 wide outside selection mode, the inner part runs from 14 to 306 and the texts
    // start at 62. With a pill of 64 and an amount of 80 the trailing block is 84 wide and starts
    // at 222, which leaves 222 - 12 - 62 = 148 for the texts. On a very narrow row the width stops
    // at 0.
    b.text = QRectF(inner.left(), inner.top(), std::max(0.0, trail.left() - 12 - inner.left()), inner.height());
    // The amount and the pill sit on either side of the middle. In a row 72 high the middle is 36,
    // so the amount spans 12 to 34 and the pill starts at 38.
    b.amount = QRectF(trail.left(), mid - 24, trail.width(), 22);
    b.pill = QPointF(trail.right() - pillSize.width(), mid + 2);
    return b;
}

}  // namespace

void SaleRow::paint(QPainter& p, const QRectF& row, const Sale& sale, std::optional<bool> selected, bool hover,
                    const QDateTime& now, const ZColors& c) {
    const ZTextStyles t(c);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const ZPill::Look look = pillLook(BillPill::of(sale, false));
    const SaleRowBoxes b = saleRowBoxes(row, sale, selected.has_value(), look, c);
    paintRowCard(p, b.card, selected.value_or(false), hover, c);
    if (selected) SelectMark::paint(p, b.mark, *selected ? 1 : 0, c);
    const auto [glyph, tone] = icon(sale);
    ZIconTile::paint(p, b.icon, glyph, tone, false, 0, c);
    const double mid = b.card.center().y();
    t.bodyStrong().draw(p, QRectF(b.text.left(), mid - 22, b.text.width(), 22), title(sale));
    t.caption().draw(p, QRectF(b.text.left(), mid + 1, b.text.width(), 20), subtitle(sale, now));
    paintBillAmount(p, b.amount, sale.total, sale.isVoid(), c, Qt::AlignRight | Qt::AlignVCenter);
    ZPill::paint(p, b.pill, look, c);
    p.restore();
}

QRectF SaleRow::amountBox(const QRectF& row, const Sale& sale, bool selecting) {
    const ZColors& c = ZTheme::colors();
    return saleRowBoxes(row, sale, selecting, pillLook(BillPill::of(sale, false)), c).amount;
}

// ---- SaleRowsDelegate ----

SaleRowsDelegate::SaleRowsDelegate(BillAt bill, PickedAt picked, std::function<QDateTime()> now, QObject* parent)
    : QStyledItemDelegate(parent), m_bill(std::move(bill)), m_picked(std::move(picked)), m_now(std::move(now)) {}

// The height depends on the mode alone, so a view has to lay its items out again after setTable().
QSize SaleRowsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), int(rowHeight()));
}

void SaleRowsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Sale* sale = m_bill(index.row());
    if (!sale) return;  // blank until its page is read
    const ZColors& c = ZTheme::colors();
    const bool hover = option.state & QStyle::State_MouseOver;
    const std::optional<bool> picked = m_picked(index.row());
    if (m_table) {
        // Judged by the model's full row count, so the closing edge falls at the end of the list
        // and not at the end of a page.
        const bool last = index.row() == index.model()->rowCount() - 1;
        SaleTable::paint(*painter, option.rect, m_columns, *sale, last, picked, hover, c);
    } else {
        SaleRow::paint(*painter, option.rect, *sale, picked, hover, m_now(), c);
    }
    // Painted last, so that the focus mark lies over the row's own fill.
    if (option.state & QStyle::State_HasFocus) paintRowFocus(*painter, option.rect, m_table, c);
}

QRectF SaleRowsDelegate::amountBox(const QRectF& rect, int row) const {
    const Sale* sale = m_bill(row);
    if (!sale) return {};
    return m_table ? SaleTable::amountBox(rect, m_columns) : SaleRow::amountBox(rect, *sale, m_picked(row).has_value());
}

// ---- SaleRowView ----

SaleRowView::SaleRowView(const Sale& sale, std::function<void()> onTap, std::function<QDateTime()> now, QWidget* parent)
    : ZControl(parent), m_sale(sale), m_now(std::move(now)) {
    setObjectName(QStringLiteral("saleRow_") + sale.billNo);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The row itself is the connection's context, so onTap is not called once the row is gone.
    connect(this, &ZControl::clicked, this, std::move(onTap));
}

void SaleRowView::setTable(bool table, bool last, const QList<ZColumn>& columns) {
    m_table = table;
    m_last = last;
    m_columns = columns;
    // The height goes between 72 and 52 with the mode, so the layout has to be told; a repaint
    // alone would keep the old size.
    updateGeometry();
    refreshEffect();
    update();
}

void SaleRowView::setOnLongPress(std::function<void()> onLongPress) {
    m_onLongPress = std::move(onLongPress);
    // An empty function turns the long press off. The same callback also answers the right click
    // and the menu key, which test it themselves.
    setLongPressEnabled(bool(m_onLongPress));
}

void SaleRowView::setSelected(std::optional<bool> selected) {
    m_selected = selected;
    // A repaint is enough: the mark moves the parts inside the row but not its size.
    update();
}

QRectF SaleRowView::amountBox() const {
    return m_table ? SaleTable::amountBox(rect(), m_columns) : SaleRow::amountBox(rect(), m_sale, m_selected.has_value());
}

QSize SaleRowView::sizeHint() const { return QSize(320, int(m_table ? SaleTable::rowHeight : SaleRow::rowHeight)); }

QSize SaleRowView::minimumSizeHint() const { return QSize(200, sizeHint().height()); }

QString SaleRowView::accessibleText() const {
    return SaleRow::title(m_sale) + QStringLiteral(", ") + ZFormat::money(m_sale.total) + QStringLiteral(", ") +
           BillPill::of(m_sale, m_table).text;
}

// The card is drawn 4 pixels short of the widget at top and bottom, and the ring follows the card.
// Keep this in step with saleRowBoxes().
QRectF SaleRowView::ringRect() const { return m_table ? QRectF(rect()) : QRectF(rect()).adjusted(0, 4, 0, -4); }

void SaleRowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ZColors& c = ZTheme::colors();
    const bool hover = isHovered() || isPressed();
    // Only the card needs the time, for its "time ago" text. If no clock function was given, the
    // system time is used.
    if (m_table)
        SaleTable::paint(p, rect(), m_columns, m_sale, m_last, m_selected, hover, c);
    else
        SaleRow::paint(p, rect(), m_sale, m_selected, hover, m_now ? m_now() : QDateTime::currentDateTime(), c);
}

void SaleRowView::contextMenuEvent(QContextMenuEvent* event) {
    // Without a callback, or while the row is inactive, the event takes the base class's course.
    if (!m_onLongPress || !isActive()) return ZControl::contextMenuEvent(event);
    event->accept();
    m_onLongPress();
}

void SaleRowView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Menu && m_onLongPress && isActive()) {
        event->accept();
        m_onLongPress();
        return;
    }
    ZControl::keyPressEvent(event);
}

void SaleRowView::longPress() {
    if (m_onLongPress) m_onLongPress();
}

// ---- ReturnRow ----

QString ReturnRow::titleOf(const SaleReturn& ret) {
    const QString name = ret.customerName.value_or(QString()).trimmed();
    // Unlike a bill's title, the return's number is always shown, with the name after it when
    // there is one.
    return name.isEmpty() ? ret.returnNo : ret.returnNo + QStringLiteral(" · ") + name;
}

QString ReturnRow::subtitleOf(const SaleReturn& ret) {
    const QString bill = ret.billNo.value_or(QString()).trimmed();
    return ZFormat::dateTimeShort(ret.createdAt) + QStringLiteral(" · ") +
           (bill.isEmpty() ? QStringLiteral("no bill") : QStringLiteral("bill ") + bill);
}

BillPill ReturnRow::pillOf(const SaleReturn& ret) {
    if (ret.status == QLatin1String("void")) return {QStringLiteral("Cancelled"), ZTone::neutral};
    // A refund onto the khata gets the warning tone, other refunds the brand tone.
    return {BillTexts::refundLabel(ret.refundMethod), ret.refundMethod == RefundMethod::khata ? ZTone::warning : ZTone::brand};
}

ReturnRow::ReturnRow(const SaleReturn& ret, std::function<void()> onTap, QWidget* parent)
    : ZListRow(titleOf(ret), subtitleOf(ret), parent) {
    const bool cancelled = ret.status == QLatin1String("void");
    const bool exchange = ret.exchangeSaleId.has_value();
    // Cancelled is tested first, so a cancelled exchange shows the block and not the exchange
    // icon.
    setIcon(cancelled ? ZIcon("block") : exchange ? ZIcon("currency_exchange") : ZIcon("undo"),
            cancelled ? ZTone::neutral : ZTone::accent);
    RecordRowLook trail;
    trail.amount = ret.total;
    trail.struck = cancelled;
    const BillPill pill = pillOf(ret);
    trail.pill = RowPill{pill.text, pill.tone};
    setTrailing(RecordRow::trail(trail));
    setTappable(true);
    connect(this, &ZControl::clicked, this, std::move(onTap));
}
