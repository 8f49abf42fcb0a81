#include "data/db/list_indexes.h"

#include "data/db/derived_objects.h"
#include "data/db/executor.h"

namespace {

const QList<DerivedObject>& listIndexes() {
    static const QList<DerivedObject> indexes = {
        {QStringLiteral("idx_supplier_entries_balance"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_supplier_entries_balance "
                        "ON supplier_entries(supplier_id, type, amount)")},
        // The points balances read the points ledger in customer order from this index
        // alone, without visiting its rows.
        {QStringLiteral("idx_loyalty_points"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_loyalty_points "
                        "ON loyalty_entries(customer_id, sale_id, points)")},
        // The ids of the cancelled bills alone, for the points balances to leave out.
        {QStringLiteral("idx_sales_void"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sales_void ON sales(id) WHERE status = 'void'")},
        // The sales history in its order, without the versions an edit replaced: a page
        // deep in a year of bills steps over index entries only, and the totals strip
        // sums from the index without visiting the bills.
        {QStringLiteral("idx_sales_history"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sales_history "
                        "ON sales(created_at, id, status, total, paid_amount) WHERE replaced_by IS NULL")},
        // The open bills (live, current, something left unpaid) by customer and time, and by
        // time, with every column their reads test; and the khata credits without a bill: the
        // debts among which a customer's payments are shared out (KhataDues). Most bills are
        // paid in full, so these stay small.
        {QStringLiteral("idx_sales_owing"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sales_owing ON sales(customer_id, created_at, id, total, "
                        "paid_amount, status, replaced_by) WHERE status != 'void' AND replaced_by IS NULL AND "
                        "total - paid_amount > 0.009")},
        {QStringLiteral("idx_sales_owing_at"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sales_owing_at ON sales(created_at, id, customer_id, total, "
                        "paid_amount, status, replaced_by) WHERE status != 'void' AND replaced_by IS NULL AND "
                        "total - paid_amount > 0.009")},
        // What the live returns of each bill took off the khata.
        {QStringLiteral("idx_returns_khata"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_returns_khata ON returns(sale_id, total, status, refund_method) "
                        "WHERE status != 'void' AND refund_method = 'khata'")},
        {QStringLiteral("idx_credit_unbilled"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_credit_unbilled ON credit_entries(customer_id, created_at, id, "
                        "amount) WHERE type = 'credit' AND sale_id IS NULL")},
        // A supplier's debts among which their payments are shared out (SupplierDues): the open
        // purchases (live, something left unpaid) by supplier and time, with every column the
        // read tests, and the purchase entries on their account without a purchase.
        {QStringLiteral("idx_purchases_owing"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_purchases_owing ON purchases(supplier_id, created_at, id, total, "
                        "paid_amount, status) WHERE status != 'void' AND total - paid_amount > 0.009")},
        {QStringLiteral("idx_supplier_entries_loose"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_supplier_entries_loose ON supplier_entries(supplier_id, created_at, "
                        "id, amount) WHERE type = 'purchase' AND purchase_id IS NULL")},
        // The rows that refer to a bill or a purchase, which the schema sets to null when it
        // goes: without them every deleted bill or purchase reads these tables whole.
        {QStringLiteral("idx_loyalty_sale"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_loyalty_sale ON loyalty_entries(sale_id)")},
        {QStringLiteral("idx_supplier_entries_purchase"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_supplier_entries_purchase ON supplier_entries(purchase_id)")},
        {QStringLiteral("idx_batches_purchase"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_batches_purchase ON stock_batches(purchase_id)")},
        // The active products without a price, in name order: the products list's banner
        // counts them, and the price fill lists them, without reading the catalogue.
        {QStringLiteral("idx_products_no_price"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_products_no_price ON products(name COLLATE NOCASE, id) "
                        "WHERE is_active = 1 AND price <= 0")},
        // The open batches by product, which the expiry reads step through: closed ones
        // pile up over the years.
        {QStringLiteral("idx_batches_open"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_batches_open ON stock_batches(product_id) WHERE status = 'open'")},
    };
    return indexes;
}

}  // namespace

void ListIndexes::ensure(Executor& ex) {
    if (DerivedObjects::allPresent(listIndexes(), DerivedObjects::stored(ex))) return;
    ex.transaction([](Executor& tx) {
        // An index of an earlier build whose place a wider one took.
        tx.execute(QStringLiteral("DROP INDEX IF EXISTS idx_sales_open"));
        for (const DerivedObject& index : listIndexes()) tx.executeScript(index.sql);
    });
}

const QStringList& ListIndexes::names() {
    static const QStringList out = [] {
        QStringList n;
        for (const DerivedObject& index : listIndexes()) n << index.name;
        return n;
    }();
    return out;
}

bool ListIndexes::isDerived(const QString& name) { return names().contains(name); }
