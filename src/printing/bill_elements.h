#pragma once

#include "data/models/settings/bill_design.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <variant>

// The one intermediate form of a designed bill. The bill layout decides what a bill
// shows; the text, picture and screen renderers only draw these elements.

// A paragraph; renderers wrap it to the line width.
struct TextEl {
    QString text;
    PartAlign align = PartAlign::left;
    PartSize size = PartSize::normal;
    bool bold = false;
    friend bool operator==(const TextEl&, const TextEl&) = default;
};

// One column of a row: its share of the line is flex over the sum of the row's flexes.
struct Cell {
    QString text;
    int flex = 1;
    PartAlign align = PartAlign::left;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// One row of columns side by side.
struct ColsEl {
    QList<Cell> cells;
    PartSize size = PartSize::normal;
    bool bold = false;
    friend bool operator==(const ColsEl&, const ColsEl&) = default;
};

// A line across the paper.
struct RuleEl {
    RuleStyle style = RuleStyle::dashed;
    friend bool operator==(const RuleEl&, const RuleEl&) = default;
};

// A blank line; the layout only ever makes one of a single line.
struct GapEl {
    int lines = 1;
    friend bool operator==(const GapEl&, const GapEl&) = default;
};

// A QR code of the text.
struct QrEl {
    QString data;
    PartSize size = PartSize::normal;
    PartAlign align = PartAlign::center;
    friend bool operator==(const QrEl&, const QrEl&) = default;
};

// An encoded picture, width in per cent of the paper width.
struct ImageEl {
    QByteArray bytes;
    int width = 50;
    PartAlign align = PartAlign::center;
    friend bool operator==(const ImageEl&, const ImageEl&) = default;
};

using BillEl = std::variant<TextEl, ColsEl, RuleEl, GapEl, QrEl, ImageEl>;

// One line naming the element's kind and everything it carries, for test expectations
// and failure messages:
//   text center large bold "Sree Stores"
//   cols normal bold ["Item" 6 left | "Qty" 2 right | "Amount" 4 right]
//   rule dashed          gap 1
//   qr normal center "upi://pay?..."
//   image center 50% 1234 bytes
// A line break inside a text is written as \n.
QString describe(const BillEl& el);
