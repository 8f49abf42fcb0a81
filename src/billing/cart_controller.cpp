/*
 * Keeps the bill being made as one state value: a change copies the state, edits the copy and
 * hands it to publish, which stores it and tells listeners. Lines are found by their key, and
 * adding something whose key is present raises that line's quantity. Totals are worked out on
 * demand from the lines, the tax rules and the discount. startEdit loads a stored bill into the
 * cart. checkout turns the cart into a draft sale, saves it in a database job, then reports it,
 * clears the cart and passes a new bill to the sender, with a charging flag blocking a second
 * checkout meanwhile.
 */
#include "billing/cart_controller.h"

#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/loyalty_repository.h"
#include "data/repositories/product_repository.h"
#include "data/models/record_refused.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "scale/scale_barcode.h"
#include "settings/settings_controller.h"
#include "staff/staff_access.h"
#include "tables/table_repository.h"
#include "utils/futures.h"
#include "utils/money.h"
#include "utils/user_error.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <memory>

namespace cart_detail {

// Negative, and not-a-number, amounts count as 0.
double atLeastZero(double v) { return std::isfinite(v) && v > 0 ? v : 0.0; }

}  // namespace cart_detail

CartController::CartController(AppDatabase& db, SettingsController& settings, Clock clock, StaffConditionsNow staff,
                               QObject* parent)
    : QObject(parent), m_db(db), m_settings(settings), m_clock(std::move(clock)), m_staff(std::move(staff)) {}

const AppSettings& CartController::settings() const { return m_settings.state(); }

// The state is replaced before the signal, so listeners that read the cart see the new one.
// References handed out by the setters point at this same member and show later changes too.
void CartController::publish(CartState next) {
    m_state = std::move(next);
    emit changed();
}

CartState CartController::withLines(QList<CartLine> lines) const { return m_state.copyWith({.lines = std::move(lines)}); }

// Adds a line, or folds it into the one with the same key. The existing line is the base of the
// copy, so its name, serials and other details win over those of the new line.
void CartController::merge(const CartLine& line) {
    QList<CartLine> lines = m_state.lines;
    const qsizetype i = m_state.indexOf(line.key());
    if (i < 0) {
        lines.append(line);
    } else {
        const CartLine& old = lines[i];
        // Amounts are added only when both lines have a fixed total: 0.5 for 40 and 0.25 for 20
        // make 0.75 for 60. In the other cases just the quantity is added and follow adjusts the
        // line.
        if (!old.fixedTotal || !line.fixedTotal)
            lines[i] = follow(old.copyWith({.qty = q3(old.qty + line.qty)}));
        else  // two price-embedded labels: the amounts add up, the price stays
            lines[i] = old.copyWith({.qty = q3(old.qty + line.qty), .fixedTotal = r2(*old.fixedTotal + *line.fixedTotal)});
    }
    publish(withLines(std::move(lines)));
}

void CartController::addProduct(const Product& product, double qty) {
    merge(CartLine::fromProduct(product, m_state.priceList, qty, settings().defaultGstRate));
}

// Puts a scanned scale label on the bill. A price label gives the amount, and the quantity is
// worked back from it; any other kind gives the quantity itself.
CartLine CartController::addScaleLabel(const Product& product, const ScaleLabel& label) {
    CartLine line = CartLine::fromProduct(product, m_state.priceList, 1, settings().defaultGstRate);
    const double price = line.unitPrice;
    line.label = label.code;
    const double v = label.value;
    if (label.kind == ScaleValue::price) {
        // A label of 60 at a unit price of 40 gives 1.5. Without a product price there is nothing
        // to divide by, so the line becomes 1 at the label's amount.
        double qty = price > 0 ? q3(v / price) : 1.0;
        // Written as a negation so that it also catches a quantity that is not a number.
        if (!(qty > 0)) qty = 0.001;  // a label always puts something on the bill
        line.qty = qty;
        line.unitPrice = price > 0 ? price : v;
        line.manualPrice = true;
        // Holds the line at the label's amount, since the rounded quantity times the price may
        // miss it slightly.
        line.fixedTotal = v;
    } else {
        // Products sold in "g" take the value times 1000, so 0.25 becomes 250; other units take it
        // as it stands.
        line.qty = product.unit == QLatin1String("g") ? q3(v * 1000) : v;
        line.unitPrice = price;
    }
    merge(line);
    // Read back after the merge, so it shows the line's running quantity and not just this label's
    // share.
    return m_state.lines.at(m_state.indexOf(line.key()));
}

// Adds one unit with its serial number. Gives false and changes nothing when the product's line
// already has that serial in any letter case, so "ab12" is refused after "AB12". A blank serial
// still adds a unit, so a line can have fewer serials than its quantity.
bool CartController::addSerial(const Product& product, const QString& serial) {
    const QString s = serial.trimmed();
    CartLine line = CartLine::fromProduct(product, m_state.priceList, 1, settings().defaultGstRate);
    QList<CartLine> lines = m_state.lines;
    const qsizetype i = m_state.indexOf(line.key());
    if (i < 0) {
        if (!s.isEmpty()) line.serials = {s};
        lines.append(line);
    } else {
        const CartLine& old = lines[i];
        if (!s.isEmpty() && old.serials.contains(s, Qt::CaseInsensitive)) return false;
        QStringList serials = old.serials;
        if (!s.isEmpty()) serials.append(s);
        lines[i] = follow(old.copyWith({.qty = old.qty + 1, .serials = serials}));
    }
    publish(withLines(std::move(lines)));
    return true;
}

// Adds something that is not in the product list. A blank name becomes "Item", and a missing GST
// rate takes the shop's default. It goes through merge, so an open item with the same key adds to
// the line already there.
void CartController::addOpenItem(const QString& name, double unitPrice, double qty, std::optional<double> gstRate,
                                 const QString& unit) {
    CartLine line;
    line.name = name.trimmed().isEmpty() ? QStringLiteral("Item") : name.trimmed();
    line.unitPrice = unitPrice;
    line.qty = qty;
    line.unit = unit;
    line.gstRate = gstRate.value_or(settings().defaultGstRate);
    line.isOpenItem = true;
    merge(line);
}

void CartController::setQty(const QString& key, double qty) {
    // Must come before the comparison below: not-a-number is never <= 0 and would otherwise end up
    // as the quantity.
    if (std::isnan(qty) || std::isinf(qty)) return;
    if (qty <= 0) {
        remove(key);
        return;
    }
    QList<CartLine> lines = m_state.lines;
    for (CartLine& line : lines)
        if (line.key() == key) line = follow(line.copyWith({.qty = qty}));
    publish(withLines(std::move(lines)));
}

void CartController::increment(const QString& key) {
    const qsizetype i = m_state.indexOf(key);
    if (i >= 0) setQty(key, m_state.lines[i].qty + 1);
}

// Goes through setQty, so a line at 1 or less disappears: 0.5 would become -0.5, which removes it.
void CartController::decrement(const QString& key) {
    const qsizetype i = m_state.indexOf(key);
    if (i >= 0) setQty(key, m_state.lines[i].qty - 1);
}

const CartState& CartController::remove(const QString& key) {
    QList<CartLine> lines = m_state.lines;
    lines.removeIf([&key](const CartLine& line) { return line.key() == key; });
    publish(withLines(std::move(lines)));
    return m_state;
}

// Unlike setQty this does not pass the line through follow, so the price given is the one that
// stays. A price that is not finite is ignored.
void CartController::setPrice(const QString& key, double unitPrice) {
    if (!std::isfinite(unitPrice)) return;
    QList<CartLine> lines = m_state.lines;
    for (CartLine& line : lines)
        if (line.key() == key) line = line.copyWith({.unitPrice = unitPrice, .manualPrice = true});
    publish(withLines(std::move(lines)));
}

// The lines and the list go out in one state, so listeners never see the new list with old prices.
// Picking the present list again does nothing and emits nothing.
void CartController::setPriceList(PriceList list) {
    if (list == m_state.priceList) return;
    QList<CartLine> lines = m_state.lines;
    for (CartLine& line : lines) line = line.repriced(list);
    publish(m_state.copyWith({.lines = std::move(lines), .priceList = list}));
}

// Changes the customer and, where needed, the price list; gives true when the list changed. A
// customer with a list other than retail brings that list along.
bool CartController::setCustomer(const std::optional<Customer>& customer) {
    const std::optional<Customer>& previous = m_state.customer;
    const PriceList present = m_state.priceList;
    // Tells whether the present list matches the one the previous customer brought. If so, it
    // falls back to retail when a retail customer or nobody follows; a different list, picked by
    // hand, stays.
    const bool listFromPrevious = previous && previous->priceList != PriceList::retail && previous->priceList == present;
    PriceList target = present;
    if (customer && customer->priceList != PriceList::retail)
        target = customer->priceList;
    else if (listFromPrevious)
        target = PriceList::retail;

    // A field left out of copyWith keeps its value, so taking the customer away needs a flag of
    // its own.
    CartState next = customer ? m_state.copyWith({.customer = *customer}) : m_state.copyWith({.clearCustomer = true});
    if (target != present) {
        next.priceList = target;
        for (CartLine& line : next.lines) line = line.repriced(target);
    }
    publish(std::move(next));  // one new state for the customer and its prices
    return target != present;
}

// A bill has either an amount or a percentage off. Setting the amount drops the percentage, and
// setDiscountPercent sets the amount to 0.
const CartState& CartController::setDiscount(double amount) {
    publish(m_state.copyWith({.discount = cart_detail::atLeastZero(amount), .clearDiscountPct = true}));
    return m_state;
}

const CartState& CartController::setDiscountPercent(double percent) {
    // Not-a-number is tested first because clamp would let it through. 120 becomes 100 and -5
    // becomes 0.
    const double pct = std::isnan(percent) ? 0.0 : std::clamp(percent, 0.0, 100.0);
    publish(m_state.copyWith({.discount = 0, .discountPct = pct}));
    return m_state;
}

// Stores the points and their worth in money as two separate figures. Neither is worked out from
// the other or checked against the customer's balance here; the caller has to pass a matching
// pair.
const CartState& CartController::usePoints(double points, double value) {
    publish(m_state.copyWith(
        {.pointsUsed = cart_detail::atLeastZero(points), .pointsValue = cart_detail::atLeastZero(value)}));
    return m_state;
}

const CartState& CartController::setNote(const QString& note) {
    publish(m_state.copyWith({.note = note}));
    return m_state;
}

// Starts from a blank state, so the customer, discount, note, exchange or edit of the former cart
// is dropped. The table key is kept for checkout, which removes that table's order once the bill
// is stored.
void CartController::openTable(const QString& tableKey, const QString& tableLabel, const QList<CartLine>& lines) {
    CartState next;
    next.lines = lines;
    next.tableKey = tableKey;
    next.tableLabel = tableLabel;
    publish(std::move(next));
}

// Starts a blank cart that carries the return; checkout later saves the return and the new bill
// together. The lines begin empty, so the customer's price list can be set directly without
// repricing.
void CartController::startExchange(const SaleReturn& ret, const std::optional<Customer>& customer) {
    CartState next;
    next.exchange = ret;
    next.customer = customer;
    if (customer && customer->priceList != PriceList::retail) next.priceList = customer->priceList;
    publish(std::move(next));
}

const CartState& CartController::clear() {
    publish(CartState{});
    return m_state;
}

// The rules that totals and draftSale share, so the figures shown and the bill saved agree.
// Rounding of totals follows today's setting even for an edit.
BillTaxRules CartController::taxRules() const {
    const AppSettings& s = settings();
    // An edit keeps the document its bill is (a tax invoice or a retail bill), whatever
    // the shop's GST switches say today.
    if (m_state.editing) return BillTaxRules{m_state.editing->gstApplied, m_state.editing->pricesIncludeTax, s.roundOffTotals};
    return BillTaxRules{s.gstEnabled, s.pricesIncludeTax, s.roundOffTotals};
}

// Nothing is cached, so a change of settings shows in the next call without a new cart state.
SaleTotals CartController::totals() const {
    return SaleCalculator::compute(m_state.lines, taxRules(), m_state.allDiscount());
}

namespace cart_detail {

// Carries what the database job read back to the controller, which builds the cart from these
// copies.
struct EditReads {
    QHash<qint64, Product> products;
    std::optional<Customer> customer;
};

}  // namespace cart_detail

// Loads a stored bill into the cart for changing. The present cart stays in place until the
// products and the customer have been read, and is then replaced in one step.
QFuture<void> CartController::startEdit(const Sale& bill) {
    QList<qint64> ids;
    for (const SaleItem& item : bill.items)
        if (item.productId && !ids.contains(*item.productId)) ids.append(*item.productId);
    const std::optional<qint64> customerId = bill.customerId;
    QFuture<cart_detail::EditReads> reads = m_db.run([ids, customerId](Executor& ex) {
        cart_detail::EditReads out;
        // A product that is no longer found is just missing from the map; its line is still built
        // from the bill's own data, without a product or stock.
        for (const Product& p : ProductRepository::byIds(ex, ids))
            if (p.id) out.products.insert(*p.id, p);
        if (customerId) out.customer = CustomerRepository::byId(ex, *customerId);
        return out;
    });
    return thenOn(this, reads, [this, bill](const cart_detail::EditReads& read) {
        CartState next;
        for (qsizetype i = 0; i < bill.items.size(); ++i) {
            const SaleItem& item = bill.items[i];
            const std::optional<Product> product =
                item.productId && read.products.contains(*item.productId)
                    ? std::optional<Product>(read.products.value(*item.productId))
                    : std::nullopt;
            CartLine line;
            line.productId = item.productId;
            line.name = item.name;
            line.unitPrice = item.unitPrice;
            line.qty = item.qty;
            line.unit = item.unit;
            line.gstRate = item.gstRate;
            line.isOpenItem = item.isOpenItem;
            line.nameMl = item.nameMl;
            line.serials = item.serials;
            line.trackStock = product && product->trackStock;
            // The stored bill has already taken its quantity out of stock, so it is added back: 7
            // in stock and 3 on the bill leave 10 to sell from.
            if (product && product->stockQty) line.stockQty = *product->stockQty + item.qty;
            line.product = product;
            // The line carries the price the bill was made at, which may differ from the product's
            // price today, so it gets the same mark as a typed price.
            line.manualPrice = true;
            // Built from the item's position, so it is unique within the bill and can give a line
            // a key of its own.
            const QString own = QStringLiteral("edit-") + QString::number(i);
            // A total typed on the line, not price times quantity, stays fixed.
            if (owedAmount(std::fabs(item.lineTotal - r2(item.unitPrice * item.qty)))) {
                // For example, 3 at 10 make 30, so a stored total of 28 is held as it is.
                line.fixedTotal = item.lineTotal;
                line.label = own;
            }
            if (next.indexOf(line.key()) >= 0) {  // the same product twice stays two lines
                line.fixedTotal = item.lineTotal;
                line.label = own;
            }
            next.lines.append(line);
        }
        const double pointValue = settings().loyalty.pointValue;
        // The stored discount includes what the points were worth, so the two are split again at
        // today's point value. With 40 points at 0.5 and a discount of 50, 20 goes to the points
        // and 30 stays as discount. The worth is capped at the discount, and the inner max keeps
        // the upper bound of clamp from falling below 0.
        const double value =
            bill.pointsUsed > 0 ? std::clamp(r2(pointValue * bill.pointsUsed), 0.0, std::max(0.0, bill.discount))
                                : 0.0;
        // The rest comes back as an amount, even if the discount was first entered as a
        // percentage.
        next.discount = std::max(0.0, r2(bill.discount - value));
        next.pointsValue = value;
        next.pointsUsed = value > 0 ? bill.pointsUsed : 0.0;
        next.customer = read.customer;
        next.note = bill.note.value_or(QString());
        next.priceList = bill.priceList;
        next.tableLabel = bill.tableLabel;
        // From here on taxRules uses the bill's own tax switches, and checkout replaces the bill
        // instead of creating one.
        next.editing = bill;
        publish(std::move(next));
    });
}

// Builds the sale to be saved from the cart as it is now, without changing the cart. The bill
// number is left empty.
Sale CartController::draftSale(PaymentMethod method, double cashReceived, double paid, double upiAmount) const {
    const AppSettings& s = settings();
    const SaleTotals t = totals();
    const std::optional<Customer>& customer = m_state.customer;
    Sale sale;
    sale.billNo = QString();
    sale.createdAt = m_clock();
    if (customer) {
        sale.customerId = customer->id;
        sale.customerName = customer->name;
        sale.customerPhone = customer->phone;
    }
    sale.setTotals(t);
    // Keeps the paid amount between 0 and the total: 500 paid on a bill of 320 is stored as 320.
    // The inner max is needed when the total is negative, as clamp requires its bounds in order.
    // The cash received is stored as given.
    sale.paidAmount = std::isnan(paid) ? 0.0 : std::clamp(paid, 0.0, std::max(0.0, t.total));
    sale.paymentMethod = method;
    sale.cashAmount = cashReceived;
    sale.upiAmount = upiAmount;
    const QString note = m_state.note.trimmed();
    if (!note.isEmpty()) sale.note = note;
    const BillTaxRules rules = taxRules();
    sale.gstApplied = rules.gstEnabled;
    sale.pricesIncludeTax = rules.pricesIncludeTax;
    sale.itemsCount = m_state.lines.size();
    for (const CartLine& line : m_state.lines) sale.items.append(line.toSaleItem());
    sale.priceList = m_state.priceList;
    sale.staff = m_staff().billedBy;
    // The customer's GSTIN goes on the bill only when the bill applies GST, trimmed and in
    // capitals.
    if (customer && rules.gstEnabled && customer->hasGstin()) sale.customerGstin = customer->gstin->trimmed().toUpper();
    sale.tableLabel = m_state.tableLabel;
    if (customer && customer->id) {
        // Points are earned on full hundreds only: a total of 250 at 2 points per 100 gives 4. A
        // total of 0 or less earns none, and a customer without an id neither earns nor spends
        // points on the sale.
        sale.pointsEarned = t.total > 0 ? r2(std::floor(t.total / 100.0) * s.loyalty.earnPer100) : 0.0;
        sale.pointsUsed = m_state.pointsUsed;
    }
    sale.status = QStringLiteral("completed");
    return sale;
}

// Emits only on a real change, so listeners can switch the screen on it without checking for
// repeats.
void CartController::setCharging(bool on) {
    if (m_charging == on) return;
    m_charging = on;
    emit chargingChanged(on);
}

// Saves the cart as a bill. The promise to callers is that the future fails only when the bill was
// not stored; whatever goes wrong after that is listed in the result's warnings. A call made while
// another save runs, or with an empty cart, is refused at once and leaves the cart alone.
QFuture<CheckoutResult> CartController::checkout(PaymentMethod method, double cashReceived, double paid,
                                                 double upiAmount) {
    if (m_charging)
        return failedFuture<CheckoutResult>(
            std::make_exception_ptr(RecordRefused(QStringLiteral("This bill is already being saved."))));
    if (m_state.isEmpty())
        return failedFuture<CheckoutResult>(
            std::make_exception_ptr(RecordRefused(QStringLiteral("Add an item to the bill first."))));

    // Everything the save needs, read now: the cart may change while it runs.
    const AppSettings s = settings();
    const Sale draft = draftSale(method, cashReceived, paid, upiAmount);
    // An edited bill can lack an id, so whether this is an edit is kept apart from the id; the job
    // then refuses the save instead of creating a second bill.
    const std::optional<qint64> editedId = m_state.editing ? m_state.editing->id : std::nullopt;
    const bool isEdit = m_state.editing.has_value();
    std::optional<SaleReturn> exchange = m_state.exchange;
    // The return is put under the same staff member as the bill it is exchanged for.
    if (exchange) exchange->staff = draft.staff;
    const std::optional<QString> tableKey = m_state.tableKey;

    // Set before the job is queued, so a second press is refused from this point on.
    setCharging(true);
    QFuture<CheckoutResult> saved =
        m_db.run([draft, s, isEdit, editedId, exchange, tableKey](Executor& ex) {
            CheckoutResult out;
            // An exception in this block means there is no bill: it leaves the job and makes the
            // future fail. An edit is checked first, then a plain sale, and what is left is an
            // exchange.
            out.sale = inWords(Undone::saving(QStringLiteral("the bill")), [&] {
                if (isEdit) {
                    if (!editedId) throw RecordRefused(QStringLiteral("This bill is no longer here."));
                    return SalesRepository::replace(ex, *editedId, draft, s.invoicePrefix);
                }
                if (!exchange) return SalesRepository::create(ex, draft, s.invoicePrefix);
                // The call gives a pair; its second part is the new bill, which becomes the result
                // like any other sale.
                return ReturnRepository::createExchange(ex, *exchange, draft, s).second;
            });
            // The bill is stored: from here on a failure is a warning, never a failed save.
            const Sale& bill = out.sale;
            // Uses the stored sale and not the draft, because the entry needs the id the bill was
            // saved under.
            if (bill.customerId && bill.id && (bill.pointsEarned > 0 || bill.pointsUsed > 0)) {
                try {
                    LoyaltyRepository::recordSale(
                        ex, {*bill.customerId, *bill.id, bill.pointsEarned, bill.pointsUsed, bill.createdAt});
                } catch (...) {
                    out.warnings.append(describeAfter(QStringLiteral("Bill saved, but its loyalty points were not recorded: "),
                                                      std::current_exception(), {}));
                }
            }
            // The table's order goes only after the bill is stored, so a failed save leaves the
            // order in place.
            if (tableKey) {
                try {
                    TableRepository::remove(ex, *tableKey);
                } catch (...) {
                    out.warnings.append(describeAfter(QStringLiteral("Bill saved, but the table's order was not cleared: "),
                                                      std::current_exception(), {}));
                }
            }
            return out;
        });

    // Takes the future and not its value, so that a failed save arrives here as an exception and
    // the charging flag can be released.
    return thenOn(this, saved, [this, isEdit](QFuture<CheckoutResult> f) {
        CheckoutResult result;
        try {
            f.waitForFinished();
            result = f.result();
        } catch (...) {
            setCharging(false);  // the cart stays as it was
            throw;
        }
        // The bill is stored: a listener's failure is a warning, never a failed save.
        try {
            // Sent before the cart is cleared, so a listener can still read the cart the bill was
            // made from.
            emit billStored(result.sale);
        } catch (...) {
            result.warnings.append(describeAfter(QStringLiteral("Bill saved, but not all that follows it was done: "),
                                                 std::current_exception(), {}));
        }
        // The cart is emptied before charging ends; the other way round, a listener reacting to
        // chargingChanged could check out the same lines again.
        clear();
        setCharging(false);
        // Only new bills, exchanges included, are passed on; saving an edit sends nothing. The
        // sender is optional.
        if (!isEdit && m_billSender) {
            try {
                m_billSender(result.sale);
            } catch (...) {
                result.warnings.append(describeAfter(QStringLiteral("Bill saved, but the WhatsApp bill was not queued: "),
                                                     std::current_exception(), {}));
            }
        }
        return result;
    });
}
