#pragma once

#include "data/models/sale.h"

#include <QList>
#include <QMap>
#include <QString>

// The figures the sales history, the dashboard and the reports read. Money sums are
// rounded to paise; every figure is 0 (text "") where the rows hold nothing.

// The history filter's totals strip: every bill listed (`rows`, cancelled ones too), and
// over the bills that are not cancelled their count, sum and what they still owe after
// their khata returns and their customers' payments (`credit`, the sum of
// Sale::remainingDue).
struct HistoryTotals {
    int bills = 0;
    double credit = 0;
    int rows = 0;
    double total = 0;
    friend bool operator==(const HistoryTotals&, const HistoryTotals&) = default;
};

// The live returns of a period by refund method.
struct ReturnTotals {
    int count = 0;
    double total = 0;
    double tax = 0;  // CGST + SGST
    QMap<RefundMethod, double> byMethod;

    double of(RefundMethod m) const { return byMethod.value(m, 0.0); }
    // Refunds paid out in money: cash and UPI.
    double paidOut() const { return of(RefundMethod::cash) + of(RefundMethod::upi); }
    friend bool operator==(const ReturnTotals&, const ReturnTotals&) = default;
};

struct MethodTotal {
    PaymentMethod method = PaymentMethod::cash;
    int bills = 0;
    double amount = 0;
    friend bool operator==(const MethodTotal&, const MethodTotal&) = default;
};

// A line name as billed (not the product) with its quantity and amount.
struct ProductTotal {
    QString name;
    double qty = 0;
    double amount = 0;
    friend bool operator==(const ProductTotal&, const ProductTotal&) = default;
};

// Bills of one day ("2025-01-05"), one hour ("09") or one staff member.
struct DayTotal {
    QString label;
    int bills = 0;
    double amount = 0;
    friend bool operator==(const DayTotal&, const DayTotal&) = default;
};

// The sales of a period: the bills that are not cancelled (edited-away versions are
// cancelled too), and the period's returns.
struct PeriodSummary {
    int bills = 0;
    double revenue = 0;
    double collected = 0;  // paid less exchange credit: money taken for the bills
    double credit = 0;     // left unpaid when made, less what was collected on the bills
    double due = 0;        // what the bills still owe now: the sum of their Sale::remainingDue
    double tax = 0;
    double discount = 0;
    int items = 0;  // bill lines
    QList<MethodTotal> byMethod;
    QList<ProductTotal> topItems;  // at most 10, largest amount first
    QList<DayTotal> byDay;
    QList<DayTotal> byHour;
    QList<DayTotal> byStaff;
    ReturnTotals returns;
    // The cash the counter took: the bills' cash less the refunds paid in cash, by the rule
    // of SalesRepository::cashByDay; below 0 when more cash went out than came in.
    double cash = 0;

    // The money that stayed in the till after cash and UPI refunds.
    double netCollected() const { return collected - returns.paidOut(); }
    friend bool operator==(const PeriodSummary&, const PeriodSummary&) = default;
};
