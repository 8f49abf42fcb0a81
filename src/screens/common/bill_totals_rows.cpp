/*
 * Turns a bill's totals into labelled text rows, leaving out the discount, tax and round-off when
 * shownAmount() rejects them, and makes the widget for one such row.
 */
#include "screens/common/bill_totals_rows.h"

#include "theme/z_palette.h"
#include "ui/components/z_small.h"
#include "utils/money.h"
#include "utils/z_format.h"

#include <cmath>

QList<TotalsRow> totalsRows(const SaleTotals& t, bool pricesIncludeTax, const TotalsRowsSpec& spec) {
    using Kind = TotalsRow::Kind;
    QList<TotalsRow> rows;
    if (!spec.items.isEmpty()) rows << TotalsRow{spec.items, ZFormat::money(t.subtotal)};
    if (shownAmount(t.discount)) rows << TotalsRow{QStringLiteral("Discount"), u'-' + ZFormat::money(t.discount), Kind::discount};
    // The two halves of the tax are shown as one figure: 4.50 and 4.50 give a single row of 9.
    const double gst = r2(t.cgst + t.sgst);
    const bool tax = shownAmount(gst);
    if (tax && !pricesIncludeTax) rows << TotalsRow{QStringLiteral("GST"), ZFormat::money(gst)};
    // The round-off can be negative, so its size decides whether the row appears: -0.40 is tested
    // as 0.40 and shown with its sign.
    if (shownAmount(std::fabs(t.roundOff)))
        rows << TotalsRow{QStringLiteral("Round off"), ZFormat::money(t.roundOff, true, true)};
    if (spec.withTotal) rows << TotalsRow{QStringLiteral("Total"), ZFormat::money(t.total), Kind::total};
    if (tax && pricesIncludeTax) rows << TotalsRow{QStringLiteral("GST included"), ZFormat::money(gst), Kind::included};
    return rows;
}

ZDetailRow* totalsRowWidget(const TotalsRow& row) {
    auto* widget = new ZDetailRow(row.label, row.value, row.kind == TotalsRow::Kind::total);
    if (row.kind == TotalsRow::Kind::discount) widget->setValueColor(&ZColors::successDark);
    if (row.kind == TotalsRow::Kind::included) widget->setValueColor(&ZColors::textMuted);
    return widget;
}
