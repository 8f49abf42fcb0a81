/*
 * Turns a customer and their balance into words and colours, and paints them as a card or a table
 * row. The text functions sort the balance through the same band function, so amount, pill and
 * colour agree in both layouts. For each row, paint() asks the row callback for the customer and
 * the picked callback for the selection state, then hands both to the painter that the table flag
 * selects. The clock callback is read while painting, so "time ago" texts are as fresh as the last
 * repaint.
 */
#include "screens/customers/customer_rows.h"

#include "theme/z_theme.h"
#include "theme/z_tokens.h"
#include "ui/components/z_avatar.h"
#include "ui/components/z_chip.h"
#include "utils/money.h"
#include "utils/z_format.h"
#include "widgets/selection.h"
#include "widgets/paged.h"

#include <QPainter>

// ---- CustomerTexts ----

QString CustomerTexts::count(int n) {
    return ZFormat::count(n, QStringLiteral("customer"));
}

// A phone of spaces only counts as none; any other is returned as stored, without trimming.
QString CustomerTexts::phone(const Customer& customer) {
    return customer.phone.trimmed().isEmpty() ? QStringLiteral("No phone") : customer.phone;
}

QString CustomerTexts::subtitle(const CustomerWithBalance& row, const QDateTime& now) {
    QString out = phone(row.customer);
    if (row.lastActivity) out += QStringLiteral(" · ") + ZFormat::timeAgo(row.lastActivity, now);
    return out;
}

// An advance is a negative balance, so its sign is flipped: -250 shows as the money text of 250.
// The settled case leaves the switch for the dash below.
QString CustomerTexts::amount(double balance) {
    switch (balanceBand(balance)) {
    case BalanceBand::owed: return ZFormat::money(balance);
    case BalanceBand::ahead: return ZFormat::money(-balance);
    case BalanceBand::settled: break;
    }
    return QStringLiteral("—");
}

QString CustomerTexts::pill(double balance) {
    switch (balanceBand(balance)) {
    case BalanceBand::owed: return QStringLiteral("Due");
    case BalanceBand::ahead: return QStringLiteral("Advance");
    case BalanceBand::settled: break;
    }
    return QStringLiteral("Settled");
}

ZTone CustomerTexts::pillTone(double balance) {
    switch (balanceBand(balance)) {
    case BalanceBand::owed: return ZTone::warning;
    case BalanceBand::ahead: return ZTone::success;
    case BalanceBand::settled: break;
    }
    return ZTone::neutral;
}

QColor CustomerTexts::amountColor(double balance, const ZColors& c) {
    switch (balanceBand(balance)) {
    case BalanceBand::owed: return c.danger;
    case BalanceBand::ahead: return c.success;
    case BalanceBand::settled: break;
    }
    return c.textMuted;
}

// "All of them" needs more than one row: 3 owing of 3 gives "all of them", 2 of 3 gives "2
// customers", and 1 of 1 gives "1 customer".
QString CustomerTexts::duesSentence(int rows, int owing, double amount) {
    if (owing <= 0) return {};
    return ZFormat::money(amount) + QStringLiteral(" is still due from ") +
           (owing == rows && rows > 1 ? QStringLiteral("all of them") : count(owing));
}

// ---- CustomerTable ----

QList<ZColumn> CustomerTable::columns() {
    // A balance holds whole up to the largest amount.
    const ZTextStyle strong = ZCellText::styleOf(ZCellStyle::strong, ZTheme::colors());
    // Measured in the strong style because paintTableRow draws the balance in it; another style
    // there would make this floor width wrong.
    const double balance = ZTableLayout::widestShape(CustomerTexts::amount(ZTableLayout::largestAmount),
                                                     [&](const QString& t) { return strong.width(t); });
    // The order is fixed by paintTableRow, which reads the cells by position: 0 name, 1 phone, 2
    // last activity, 3 balance, 4 pill. The pill's column has no title.
    return {{QStringLiteral("Customer"), 4, std::nullopt, false},
            {QStringLiteral("Phone"), 2, std::nullopt, false},
            {QStringLiteral("Last bill or payment"), 2, std::nullopt, false},
            {QStringLiteral("Balance"), 2, std::nullopt, true, ZTableLayout::floorFor({balance})},
            {QString(), 1, 110.0, true}};
}

// ---- CustomerRowsDelegate ----

namespace {

// Both layouts take the pill from here, so its text and tone are the same in each.
ZPill::Look pillLook(double balance) {
    return {CustomerTexts::pill(balance), CustomerTexts::pillTone(balance), {}, false, true};
}

void paintHover(QPainter& p, const QRectF& box, double radius, const ZColors& c) {
    QColor ink = c.brand;
    ink.setAlphaF(ZTokens::highlightOpacity);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(box, radius, radius);
}

}  // namespace

CustomerRowsDelegate::CustomerRowsDelegate(RowAt row, PickedAt picked, std::function<QDateTime()> now, QObject* parent)
    : QStyledItemDelegate(parent), m_row(std::move(row)), m_picked(std::move(picked)), m_now(std::move(now)) {}

// The height follows the table flag: 72 for a card with its gap, 56 for a table row.
QSize CustomerRowsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), int(rowHeight()));
}

// Lays the card out from both ends: the avatar takes the left, then the selection mark and the
// amount with its pill take the right. Each step narrows the inner box, so the name and subtitle
// get what remains and the order of the steps matters.
void CustomerRowsDelegate::paintCard(QPainter& p, const QRectF& row, const CustomerWithBalance& customer,
                                     std::optional<bool> picked, bool hover, const ZColors& c) const {
    const ZTextStyles t(c);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Half of the 8 px gap goes above and half below: a 72 px row leaves a 64 px card.
    const QRectF card = row.adjusted(0, 4, 0, -4);
    const bool selected = picked.value_or(false);
    p.setPen(QPen(selected ? c.brand : c.border, 1));
    p.setBrush(selected ? c.accentSoft : c.surface);
    // The half-pixel inset centres the 1 px border on whole pixels, which keeps it sharp and
    // inside the card.
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    if (hover && !selected) paintHover(p, card, 14, c);
    QRectF inner = card.adjusted(12, 0, -14, 0);
    const double mid = inner.center().y();
    const QRectF avatar(inner.left(), mid - 20, 40, 40);
    ZAvatar::paintFace(p, avatar, customer.customer.name, {}, false, c);
    inner.setLeft(avatar.right() + 12);
    // Three states: no value draws no mark and leaves its room to the text, false draws an empty
    // mark, true a full one.
    if (picked) {
        const QRectF mark(inner.right() - SelectMark::size, mid - SelectMark::size / 2, SelectMark::size, SelectMark::size);
        SelectMark::paint(p, mark, *picked ? 1 : 0, c);
        inner.setRight(mark.left() - 10);
    }
    // The amount over its pill, right-aligned.
    const QString amount = CustomerTexts::amount(customer.balance);
    const ZTextStyle amountStyle = t.numeric(15, 700, CustomerTexts::amountColor(customer.balance, c));
    const ZPill::Look pill = pillLook(customer.balance);
    const QSizeF pillSize = ZPill::sizeOf(pill);
    // The wider of amount and pill sets the column, rounded up with 2 px spare: widths of 61.3 and
    // 48 give 62 + 2 = 64. The name then ends 12 px before it.
    const double trail = std::ceil(std::max(amountStyle.width(amount), pillSize.width())) + 2;
    amountStyle.draw(p, QRectF(inner.right() - trail, mid - 24, trail, 22), amount, Qt::AlignRight | Qt::AlignVCenter);
    ZPill::paint(p, QPointF(inner.right() - pillSize.width(), mid + 2), pill, c);
    inner.setRight(inner.right() - trail - 12);
    // On a very narrow card the trailing parts can use up the whole width; the clamp keeps the
    // text boxes from going negative.
    const double w = std::max(0.0, inner.width());
    t.bodyStrong().draw(p, QRectF(inner.left(), mid - 22, w, 22), customer.customer.name);
    t.caption().withColor(c.textMuted).draw(p, QRectF(inner.left(), mid + 1, w, 20),
                                             CustomerTexts::subtitle(customer, m_now()));
    p.restore();
}

// Paints the frame first, then the hover tint, then the cells, so that the tint lies under the
// text. A selected row gets no tint, as on the cards.
void CustomerRowsDelegate::paintTableRow(QPainter& p, const QRectF& row, const CustomerWithBalance& customer, bool last,
                                         std::optional<bool> picked, bool hover, const ZColors& c) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const bool selected = picked.value_or(false);
    zPaintTableRowFrame(p, row, selected, last, c);
    if (hover && !selected) {
        QColor ink = c.brand;
        ink.setAlphaF(ZTokens::highlightOpacity);
        // The tint stops 1 px short at the sides and bottom, leaving the frame's outer pixels
        // uncovered.
        p.fillRect(row.adjusted(1, 0, -1, -1), ink);
    }
    QRectF inner = row.adjusted(ZTableLayout::sidePadding, 0, -ZTableLayout::sidePadding, 0);
    // In selection mode the mark comes first and the cells are laid out in the width left over, so
    // every column moves; on a card the mark sits at the right instead.
    if (picked) {
        const double mid = inner.center().y();
        SelectMark::paint(p, QRectF(inner.left(), mid - SelectMark::size / 2, SelectMark::size, SelectMark::size),
                          *picked ? 1 : 0, c);
        inner.setLeft(inner.left() + SelectMark::size + 10);
    }
    const QList<QRectF> cells = ZTableLayout::cells(m_columns, inner);
    const ZTextStyle plain = ZCellText::styleOf(ZCellStyle::plain, c);
    const ZTextStyle muted = ZCellText::styleOf(ZCellStyle::muted, c);
    const ZTextStyle strong = ZCellText::styleOf(ZCellStyle::strong, c);

    const QRectF name = ZTableLayout::content(cells[0]);
    const QRectF avatar(name.left(), name.center().y() - 16, 32, 32);
    ZAvatar::paintFace(p, avatar, customer.customer.name, {}, false, c);
    ZCellText::paint(p, QRectF(avatar.right() + 10, name.top(), std::max(0.0, name.right() - avatar.right() - 10), name.height()),
                     customer.customer.name, strong, false);
    // The table shows a muted dash where a card says "No phone", so the blank test is made here
    // instead of taking CustomerTexts::phone.
    const bool noPhone = customer.customer.phone.trimmed().isEmpty();
    ZCellText::paint(p, ZTableLayout::content(cells[1]), noPhone ? QStringLiteral("—") : customer.customer.phone,
                     noPhone ? muted : plain, false);
    ZCellText::paint(p, ZTableLayout::content(cells[2]),
                     customer.lastActivity ? ZFormat::timeAgo(customer.lastActivity, m_now()) : QStringLiteral("—"),
                     customer.lastActivity ? plain : muted, false);
    ZCellText::paint(p, ZTableLayout::content(cells[3]), CustomerTexts::amount(customer.balance),
                     ZCellText::styleOf(ZCellStyle::strong, c, CustomerTexts::amountColor(customer.balance, c)), true);
    const QRectF end = ZTableLayout::content(cells[4]);
    const ZPill::Look pill = pillLook(customer.balance);
    const QSizeF size = ZPill::sizeOf(pill);
    // The pill is placed by its top left corner, so its own size is subtracted to align it right
    // and centre it in the row.
    ZPill::paint(p, QPointF(end.right() - size.width(), end.center().y() - size.height() / 2), pill, c);
    p.restore();
}

void CustomerRowsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const CustomerWithBalance* customer = m_row(index.row());
    // No customer means the row is not read yet: nothing is painted, not even the focus mark, and
    // the picked callback is not asked.
    if (!customer) return;
    const ZColors& c = ZTheme::colors();
    const bool hover = option.state & QStyle::State_MouseOver;
    const std::optional<bool> picked = m_picked(index.row());
    if (m_table)
        paintTableRow(*painter, option.rect, *customer, index.row() == index.model()->rowCount() - 1, picked, hover, c);
    else
        paintCard(*painter, option.rect, *customer, picked, hover, c);
    // Drawn after the row so that the row's background does not cover it; the table flag is passed
    // on because the two layouts have different outlines.
    if (option.state & QStyle::State_HasFocus) paintRowFocus(*painter, option.rect, m_table, c);
}
