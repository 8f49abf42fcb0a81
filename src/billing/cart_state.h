#pragma once

#include "data/models/parties.h"
#include "data/models/sale.h"
#include "data/sale_calculator.h"

#include <QList>
#include <QString>
#include <optional>

// The fields CartState::copyWith replaces; the others keep their values.
// Give them by name: state.copyWith({.discount = 50, .clearDiscountPct = true}).
struct CartChange {
    std::optional<QList<CartLine>> lines = std::nullopt;
    std::optional<double> discount = std::nullopt;
    std::optional<double> discountPct = std::nullopt;
    bool clearDiscountPct = false;
    std::optional<double> pointsUsed = std::nullopt;
    std::optional<double> pointsValue = std::nullopt;
    // A customer given (or cleared) puts the points used back to 0, whatever points the
    // same change carries.
    std::optional<Customer> customer = std::nullopt;
    bool clearCustomer = false;
    std::optional<QString> note = std::nullopt;
    std::optional<PriceList> priceList = std::nullopt;
};

// The bill being made: a value, replaced whole on every change. The mode fields
// (exchange, table, edited bill) are set only by building a new state; copyWith carries
// them over unchanged.
struct CartState {
    QList<CartLine> lines;  // in the order each line was first added; keys are unique
    double discount = 0;    // rupees
    std::optional<double> discountPct;  // when set it takes the place of `discount`
    double pointsUsed = 0;
    double pointsValue = 0;  // rupees taken off for those points
    std::optional<Customer> customer;
    QString note;
    PriceList priceList = PriceList::retail;
    std::optional<SaleReturn> exchange;    // the return this bill settles
    std::optional<QString> tableKey;       // "t4", "p2": the open order it belongs to
    std::optional<QString> tableLabel;     // written on the saved bill
    std::optional<Sale> editing;           // the saved bill this one replaces

    qsizetype count() const { return lines.size(); }
    bool isEmpty() const { return lines.isEmpty(); }
    // `discount`, or the percentage of the lines' sum rounded to paise.
    double discountAmount() const;
    // What the bill arithmetic takes off (it clamps it to the subtotal).
    double allDiscount() const { return discountAmount() + pointsValue; }

    CartState copyWith(const CartChange& change) const;

    // Position of the first line with that key; -1 when none.
    qsizetype indexOf(const QString& key) const;

    friend bool operator==(const CartState&, const CartState&) = default;
};
