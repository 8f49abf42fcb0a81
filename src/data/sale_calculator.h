#pragma once

#include "data/models/catalogue.h"
#include "data/models/sale.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

// A stored cart line that cannot be read: a number key holding something else, or
// "sn" not a list.
class CartLineFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The changes CartLine::copyWith can make; fields left empty keep their value.
struct CartLineEdit {
    std::optional<double> unitPrice = std::nullopt;
    std::optional<double> qty = std::nullopt;
    std::optional<bool> manualPrice = std::nullopt;
    std::optional<double> fixedTotal = std::nullopt;
    std::optional<QStringList> serials = std::nullopt;
    // Keeps the fixed amount even when the quantity or price changes.
    bool keepFixed = false;
};

// One line of the bill being made; also the stored form of a table's open order.
struct CartLine {
    std::optional<qint64> productId;  // none for an open item
    QString name;
    double unitPrice = 0;
    double qty = 1;
    QString unit = QStringLiteral("pc");
    double gstRate = 0;  // per cent
    bool isOpenItem = false;
    bool trackStock = false;
    std::optional<double> stockQty;  // the product's stock when the line was made
    std::optional<QString> nameMl;
    std::optional<Product> product;    // the product the line was made from; none after JSON
    bool manualPrice = false;          // set by hand: repricing leaves the line alone
    std::optional<double> fixedTotal;  // an amount fixed from outside: the line total
    std::optional<QString> label;      // the weighing-scale label the line came from
    QStringList serials;

    // The fixed total when there is one, else the price times the quantity (2 decimals).
    double lineTotal() const;
    // Identity under which the cart merges lines and a table order tracks what went to
    // the kitchen: "s:<label>", "p<product id>" or "o:<name lower-cased>:<price>".
    QString key() const;

    // A line for a product: priced by the list (the base price without one), the
    // product's own GST rate (0 included) or, when it has none, the shop's default rate.
    static CartLine fromProduct(const Product& product, std::optional<PriceList> list = std::nullopt,
                                double qty = 1, double defaultGstRate = 0);
    // The line priced for a list; unchanged without a product, with a hand-set price or a
    // fixed total, or when the price stays the same.
    CartLine repriced(PriceList list) const;
    // A new quantity or price voids a fixed total (unless keepFixed); a quantity below
    // the number of serials keeps the first whole-quantity serials.
    CartLine copyWith(const CartLineEdit& edit) const;
    // The bill line to store; id, sale id and cost are filled when the bill is saved.
    SaleItem toSaleItem() const;

    nlohmann::ordered_json toJson() const;
    // Strict on the number keys and "sn"; throws CartLineFormatError.
    static CartLine fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const CartLine&, const CartLine&) = default;
};

// The three shop switches the bill arithmetic reads.
struct BillTaxRules {
    bool gstEnabled = false;
    bool pricesIncludeTax = true;
    bool roundOffTotals = true;
};

// What a bill leaves on its customer's khata, and the customer's balance with it. The
// payment page's sentence, the confirm sheet and the stored credit entry all read it.
struct KhataFigures {
    double due = 0;       // the bill's credit entry: total less paid to paise; 0 unless owed (above 0.009)
    double before = 0;    // the customer's balance without this bill
    double after = 0;     // the balance once the bill is saved
    double replaced = 0;  // an edit's earlier credit entry, which the edit takes off the balance now

    bool owed() const { return due > 0; }
};

class SaleCalculator {
public:
    // A bill of `total` of which `paid` was paid towards it. `balance` is the customer's
    // khata balance now; `replacedCredit` the credit entry of the saved bill an edit
    // replaces while keeping its customer (the edit takes that entry off).
    static KhataFigures khata(double total, double paid, double balance = 0, double replacedCredit = 0);
    // What of `credit` taken off a customer's khata goes beyond what they owed before it
    // (`balance`; an advance already held owes nothing) and so becomes an advance: 0 unless
    // that is owed money, else rounded to paise.
    static double advanceFrom(double credit, double balance);

    // Totals of a bill: the discount (held in 0..subtotal) is spread pro rata over the
    // lines, GST inclusive or exclusive, CGST half and SGST the rest, optional whole-rupee
    // round-off. Every result is finite, whatever the inputs.
    static SaleTotals compute(const QList<CartLine>& lines, const BillTaxRules& rules, double discount);

    // Same, from any settings record carrying the three switches (the shop settings).
    template <class Settings>
        requires requires(const Settings& s) {
            bool(s.gstEnabled);
            bool(s.pricesIncludeTax);
            bool(s.roundOffTotals);
        }
    static SaleTotals compute(const QList<CartLine>& lines, const Settings& s, double discount) {
        return compute(lines, BillTaxRules{s.gstEnabled, s.pricesIncludeTax, s.roundOffTotals}, discount);
    }
};
