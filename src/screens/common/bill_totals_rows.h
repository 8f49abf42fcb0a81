#pragma once

#include "data/models/sale.h"

#include <QList>
#include <QString>

class ZDetailRow;

// One figure of a bill being made, as a page lists it under its lines.
struct TotalsRow {
    enum class Kind {
        term,      // a term of the sum that gives the total
        discount,  // a term taken off
        total,
        included,  // GST the prices already hold: told after the total, not a term
    };
    QString label;
    QString value;
    Kind kind = Kind::term;

    friend bool operator==(const TotalsRow&, const TotalsRow&) = default;
};

// How a page names and shows a bill's figures.
struct TotalsRowsSpec {
    QString items = QStringLiteral("Subtotal");  // the label of the lines' sum; empty: no such row
    bool withTotal = true;
};

// The figures of a bill in the order they add up: the lines' sum, the discount, GST added
// on top of the prices, the round-off and the total; where the prices include the GST,
// "GST included" follows the total instead of standing among the terms.
QList<TotalsRow> totalsRows(const SaleTotals& totals, bool pricesIncludeTax, const TotalsRowsSpec& spec = {});

// The row of a figure: the total strong, a discount in the success colour, GST included
// muted.
ZDetailRow* totalsRowWidget(const TotalsRow& row);
