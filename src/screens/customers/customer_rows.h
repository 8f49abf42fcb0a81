#pragma once

#include "data/models/parties.h"
#include "theme/z_palette.h"
#include "ui/components/z_table.h"

#include <QDateTime>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

struct ZColors;
class QPainter;

// The words of the customer book.
namespace CustomerTexts {
// "1 customer", "2 customers", "0 customers".
QString count(int n);
// The phone, or "No phone".
QString phone(const Customer& customer);
// A card's second line: the phone (or "No phone") and " · " with the time of the last
// khata entry when there is one.
QString subtitle(const CustomerWithBalance& row, const QDateTime& now);
// The amount by the balance's band: the due, the advance as a positive amount, or "—".
QString amount(double balance);
// "Due" (warning), "Advance" (success) or "Settled" (neutral).
QString pill(double balance);
ZTone pillTone(double balance);
// The danger, success or muted colour of the amount.
QColor amountColor(double balance, const ZColors& c);
// The sentence of the dues among rows about to go: "₹300.00 is still due from 1
// customer", "… from all of them" when every one of several owes; empty when none owes.
QString duesSentence(int rows, int owing, double amount);
}  // namespace CustomerTexts

// The wide table: Customer, Phone, Last bill or payment, Balance and the pill.
namespace CustomerTable {
inline constexpr double rowHeight = 56;
QList<ZColumn> columns();
}  // namespace CustomerTable

// The narrow cards: 64 px each, 8 px apart.
namespace CustomerCard {
inline constexpr double cardHeight = 64;
inline constexpr double rowHeight = cardHeight + 8;
}  // namespace CustomerCard

// Paints the book's rows, as cards on a narrow window and table rows on a wide one, from
// the customer at each row; a row whose page is not read yet stays blank.
class CustomerRowsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using RowAt = std::function<const CustomerWithBalance*(int row)>;
    // Whether a row is picked; none outside selection mode.
    using PickedAt = std::function<std::optional<bool>(int row)>;

    CustomerRowsDelegate(RowAt row, PickedAt picked, std::function<QDateTime()> now, QObject* parent = nullptr);
    void setTable(bool table) { m_table = table; }
    bool isTable() const { return m_table; }
    double rowHeight() const { return m_table ? CustomerTable::rowHeight : CustomerCard::rowHeight; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    void paintCard(QPainter& p, const QRectF& row, const CustomerWithBalance& customer, std::optional<bool> picked,
                   bool hover, const ZColors& c) const;
    void paintTableRow(QPainter& p, const QRectF& row, const CustomerWithBalance& customer, bool last,
                       std::optional<bool> picked, bool hover, const ZColors& c) const;

private:
    RowAt m_row;
    PickedAt m_picked;
    std::function<QDateTime()> m_now;
    QList<ZColumn> m_columns = CustomerTable::columns();  // measured once: they hold the largest amount
    bool m_table = false;
};
