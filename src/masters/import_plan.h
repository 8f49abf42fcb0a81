#pragma once

#include "masters/master_kind.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// A header text reduced for comparison: lower case, only a-z and 0-9 kept
// ("Mobile No." gives "mobileno", "GST %" gives "gst").
QString normHeader(QStringView text);

// One field's column: the zero-based index of the sheet column that holds it, or none.
struct FieldColumn {
    QString key;
    std::optional<int> column;

    bool operator==(const FieldColumn&) const = default;
};
// Every field of a kind, in field order.
using ImportColumns = QList<FieldColumn>;

// How the rows of one sheet map to the fields of one kind: which row is the header and
// which column feeds each field. Only the columns change after the guess (the user's
// corrections on the import screen).
class ImportPlan {
public:
    // Rows above the header that are searched for it.
    static constexpr int kHeaderSearch = 10;

    MasterKind kind = MasterKind::products;
    QList<QStringList> rows;  // all rows of the sheet, as read
    int headerRow = 0;
    ImportColumns columns;

    // The header is the row among the first ten with the most cells named like an alias
    // (the earliest on a tie, the first row when none matches); its columns are matched.
    static ImportPlan guess(MasterKind kind, const QList<QStringList>& rows);

    // Exact names first, then names containing an alias of 5 characters or more; fields
    // in list order, each taking its first alias that finds an unused column (the
    // leftmost). A column serves one field at most; an empty name none.
    static ImportColumns match(const QList<MasterField>& fields, const QStringList& header);

    const QList<MasterField>& fields() const { return MasterField::of(kind); }
    // The rows below the header.
    QList<QStringList> data() const;
    // The column chosen for a key, or none.
    std::optional<int> column(QStringView key) const;
    // Gives the key the column (none: takes its column away); a field that had that column
    // loses it, so a column still serves one field at most.
    void setColumn(QStringView key, std::optional<int> column);
    // The trimmed text of the row's cell for the key; empty when the key has no column or
    // the row is shorter.
    QString cell(const QStringList& row, QStringView key) const;
    // Every required field has a column.
    bool ready() const;
};
