/*
 * Finds the header row of a sheet and ties its columns to a kind's fields. guess() scores the
 * first rows by their cells that equal an alias, then hands the winning row to match(). The
 * resulting columns are what cell(), ready() and setColumn() work on, and data() starts just below
 * the header row.
 */
#include "masters/import_plan.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace import_plan_detail {

// Aliases shorter than this are matched only exactly: "item" must not claim "Item Code".
constexpr qsizetype kContainsFrom = 5;

}  // namespace import_plan_detail

QString normHeader(QStringView text) {
    const QString lower = text.toString().toLower();
    QString out;
    out.reserve(lower.size());
    for (const QChar c : lower)
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) out.append(c);
    return out;
}

ImportPlan ImportPlan::guess(MasterKind kind, const QList<QStringList>& rows) {
    QSet<QString> aliases;
    // Aliases are compared as they stand with reduced header texts, so one with a capital, space
    // or sign in it would match nothing.
    for (const MasterField& f : MasterField::of(kind))
        for (const QString& a : f.aliases) aliases.insert(a);

    int header = 0;
    int best = 0;
    const int searched = int(std::min<qsizetype>(rows.size(), kHeaderSearch));
    for (int r = 0; r < searched; ++r) {
        const int hits = int(std::count_if(rows[r].cbegin(), rows[r].cend(),
                                           [&](const QString& cell) { return aliases.contains(normHeader(cell)); }));
        if (hits > best) {
            best = hits;
            header = r;
        }
    }
    ImportPlan plan;
    plan.kind = kind;
    plan.rows = rows;
    plan.headerRow = header;
    plan.columns = match(MasterField::of(kind), rows.isEmpty() ? QStringList() : rows[header]);
    return plan;
}

ImportColumns ImportPlan::match(const QList<MasterField>& fields, const QStringList& header) {
    QStringList names;
    names.reserve(header.size());
    for (const QString& h : header) names.append(normHeader(h));

    ImportColumns columns;
    columns.reserve(fields.size());
    // Entry i belongs to field i, which lets the loops below use one index for both lists.
    for (const MasterField& f : fields) columns.append({f.key, std::nullopt});
    std::vector<bool> used(size_t(names.size()), false);

    // The exact pass covers all the fields before the containing pass begins, so a loose match of
    // an early field cannot take a column that a later field names exactly. With the alias
    // "price", "Price" is found in the first pass and "Price (Rs)", reduced to "pricers", in the
    // second.
    for (const bool containing : {false, true}) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (columns[i].column) continue;
            for (const QString& alias : fields[i].aliases) {
                if (containing && alias.size() < import_plan_detail::kContainsFrom) continue;
                qsizetype found = -1;
                for (qsizetype c = 0; c < names.size() && found < 0; ++c) {
                    // A header with no a-z or 0-9, such as one wholly in Malayalam, reduces to an
                    // empty name and is left for the user to assign.
                    if (used[size_t(c)] || names[c].isEmpty()) continue;
                    if (containing ? names[c].contains(alias) : names[c] == alias) found = c;
                }
                if (found >= 0) {
                    columns[i].column = int(found);
                    used[size_t(found)] = true;
                    break;
                }
            }
        }
    }
    return columns;
}

QList<QStringList> ImportPlan::data() const {
    return headerRow + 1 < rows.size() ? rows.mid(headerRow + 1) : QList<QStringList>();
}

std::optional<int> ImportPlan::column(QStringView key) const {
    for (const FieldColumn& c : columns)
        if (c.key == key) return c.column;
    return std::nullopt;
}

void ImportPlan::setColumn(QStringView key, std::optional<int> column) {
    for (FieldColumn& c : columns) {
        // The key is tested first, so giving a field the column it already has keeps it. Without a
        // column, the other fields are left alone.
        if (c.key == key)
            c.column = column;
        else if (column && c.column == column)
            c.column.reset();
    }
}

QString ImportPlan::cell(const QStringList& row, QStringView key) const {
    const std::optional<int> c = column(key);
    // The upper bound matters because rows may be shorter than the header.
    return c && *c >= 0 && *c < row.size() ? row[*c].trimmed() : QString();
}

bool ImportPlan::ready() const {
    const QList<MasterField>& list = fields();
    return std::all_of(list.cbegin(), list.cend(), [&](const MasterField& f) { return !f.required || column(f.key); });
}
