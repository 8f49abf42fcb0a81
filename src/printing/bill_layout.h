#pragma once

#include "data/models/settings/bill_design.h"
#include "printing/bill_elements.h"

#include <QList>

struct ReceiptData;

// Lays one bill out under the shop's design for a line of cols characters: what every
// renderer draws, in print order. Pure: the same inputs always give the same list. It
// never ends in a rule or gap and never holds two rules in a row.
class BillLayout {
public:
    BillLayout() = delete;

    static QList<BillEl> build(const ReceiptData& data, const BillDesign& design, int cols);

    // The characters a line holds at a size: a third more for small, half for huge.
    static int colsFor(int cols, PartSize size);

private:
    class Writer;
    static void items(Writer& out, const ReceiptData& data, const BillDesign& design, const PartStyle& style, int cols);
    static void tax(Writer& out, const ReceiptData& data, const PartStyle& style);
    static void payment(Writer& out, const ReceiptData& data, const PartStyle& style);
};
