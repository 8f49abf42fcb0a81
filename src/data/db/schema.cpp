#include "data/db/schema.h"

#include "data/db/derived_objects.h"
#include "data/db/executor.h"
#include "data/db/sync_mark_rows.h"
#include "data/db/uid_key.h"
#include "utils/json_read.h"

#include <algorithm>
#include <array>

namespace {

// DDL runs as a script: it takes no arguments and must not fill the statement cache.
void sql(Executor& ex, const QString& statement) { ex.executeScript(statement); }

void addColumn(Executor& ex, const QString& table, const QString& definition) {
    sql(ex, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(table, definition));
}

// A unique index on the row uid and a trigger that fills it when an insert leaves it NULL.
void uidSetUp(Executor& ex, const QString& table) {
    sql(ex, QStringLiteral("CREATE UNIQUE INDEX idx_%1_uid ON %1(uid)").arg(table));
    sql(ex, QStringLiteral("CREATE TRIGGER trg_%1_uid AFTER INSERT ON %1 FOR EACH ROW WHEN NEW.uid IS NULL "
                           "BEGIN UPDATE %1 SET uid = lower(hex(randomblob(16))) WHERE id = NEW.id; END")
                .arg(table));
}

void step2(Executor& ex) { addColumn(ex, "products", "image_path TEXT"); }

void step3(Executor& ex) {
    for (const char* table : {"categories", "products", "customers", "sales", "credit_entries"}) {
        const QString t = QString::fromLatin1(table);
        addColumn(ex, t, "uid TEXT");
        // randomblob is evaluated per row, so every existing row gets its own uid.
        sql(ex, QStringLiteral("UPDATE %1 SET uid = lower(hex(randomblob(16))) WHERE uid IS NULL").arg(t));
        uidSetUp(ex, t);
    }
    for (const char* table : {"categories", "products", "customers"}) {
        addColumn(ex, table, "ver INTEGER NOT NULL DEFAULT 0");
        addColumn(ex, table, "ver_dev TEXT NOT NULL DEFAULT ''");
    }
    addColumn(ex, "sales", "device_id TEXT");
    addColumn(ex, "sale_items", "stock_delta REAL");
    sql(ex, R"(CREATE TABLE sync_ops (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  clock INTEGER NOT NULL,
  type TEXT NOT NULL,
  payload TEXT NOT NULL,
  at TEXT NOT NULL
))");
}

void step4(Executor& ex) {
    addColumn(ex, "products", "wholesale_price REAL");
    addColumn(ex, "products", "special_price REAL");
    addColumn(ex, "products", "wholesale_min_qty REAL");
    addColumn(ex, "customers", "price_list TEXT NOT NULL DEFAULT 'retail'");
    addColumn(ex, "sales", "price_list TEXT NOT NULL DEFAULT 'retail'");
    addColumn(ex, "products", "name_ml TEXT");
    addColumn(ex, "sale_items", "name_ml TEXT");
    addColumn(ex, "sales", "staff TEXT");
    sql(ex, R"(CREATE TABLE suppliers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uid TEXT,
  name TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  gstin TEXT,
  address TEXT,
  notes TEXT,
  created_at TEXT NOT NULL,
  ver INTEGER NOT NULL DEFAULT 0,
  ver_dev TEXT NOT NULL DEFAULT ''
))");
    sql(ex, R"(CREATE TABLE purchases (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uid TEXT,
  supplier_id INTEGER REFERENCES suppliers(id) ON DELETE SET NULL,
  supplier_name TEXT,
  bill_no TEXT NOT NULL DEFAULT '',
  bill_date TEXT NOT NULL,
  created_at TEXT NOT NULL,
  subtotal REAL NOT NULL DEFAULT 0,
  tax REAL NOT NULL DEFAULT 0,
  total REAL NOT NULL DEFAULT 0,
  paid_amount REAL NOT NULL DEFAULT 0,
  payment_method TEXT NOT NULL DEFAULT 'cash',
  note TEXT,
  status TEXT NOT NULL DEFAULT 'completed',
  items_count INTEGER NOT NULL DEFAULT 0,
  device_id TEXT
))");
    sql(ex, "CREATE INDEX idx_purchases_date ON purchases(bill_date)");
    sql(ex, "CREATE INDEX idx_purchases_supplier ON purchases(supplier_id)");
    sql(ex, R"(CREATE TABLE purchase_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  purchase_id INTEGER NOT NULL REFERENCES purchases(id) ON DELETE CASCADE,
  product_id INTEGER REFERENCES products(id) ON DELETE SET NULL,
  name TEXT NOT NULL,
  qty REAL NOT NULL DEFAULT 1,
  unit TEXT NOT NULL DEFAULT 'pc',
  cost REAL NOT NULL DEFAULT 0,
  gst_rate REAL NOT NULL DEFAULT 0,
  line_total REAL NOT NULL DEFAULT 0,
  stock_delta REAL NOT NULL DEFAULT 0
))");
    sql(ex, "CREATE INDEX idx_purchase_items_purchase ON purchase_items(purchase_id)");
    sql(ex, R"(CREATE TABLE supplier_entries (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uid TEXT,
  supplier_id INTEGER NOT NULL REFERENCES suppliers(id) ON DELETE CASCADE,
  purchase_id INTEGER REFERENCES purchases(id) ON DELETE SET NULL,
  type TEXT NOT NULL,
  amount REAL NOT NULL DEFAULT 0,
  note TEXT,
  created_at TEXT NOT NULL
))");
    sql(ex, "CREATE INDEX idx_supplier_entries ON supplier_entries(supplier_id, created_at)");
    for (const char* table : {"suppliers", "purchases", "supplier_entries"}) uidSetUp(ex, table);
}

void step5(Executor& ex) {
    addColumn(ex, "sales", "exchange_credit REAL NOT NULL DEFAULT 0");
    addColumn(ex, "sales", "exchange_ref TEXT");
    sql(ex, R"(CREATE TABLE returns (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uid TEXT,
  return_no TEXT NOT NULL,
  sale_id INTEGER REFERENCES sales(id) ON DELETE SET NULL,
  bill_no TEXT,
  customer_id INTEGER REFERENCES customers(id) ON DELETE SET NULL,
  customer_name TEXT,
  created_at TEXT NOT NULL,
  subtotal REAL NOT NULL DEFAULT 0,
  discount REAL NOT NULL DEFAULT 0,
  taxable_amount REAL NOT NULL DEFAULT 0,
  tax_cgst REAL NOT NULL DEFAULT 0,
  tax_sgst REAL NOT NULL DEFAULT 0,
  round_off REAL NOT NULL DEFAULT 0,
  total REAL NOT NULL DEFAULT 0,
  refund_method TEXT NOT NULL DEFAULT 'cash',
  reason TEXT,
  gst_applied INTEGER NOT NULL DEFAULT 0,
  prices_include_tax INTEGER NOT NULL DEFAULT 1,
  status TEXT NOT NULL DEFAULT 'completed',
  items_count INTEGER NOT NULL DEFAULT 0,
  exchange_sale_id INTEGER REFERENCES sales(id) ON DELETE SET NULL,
  staff TEXT,
  device_id TEXT
))");
    sql(ex, "CREATE INDEX idx_returns_created ON returns(created_at)");
    sql(ex, "CREATE INDEX idx_returns_sale ON returns(sale_id)");
    sql(ex, R"(CREATE TABLE return_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  return_id INTEGER NOT NULL REFERENCES returns(id) ON DELETE CASCADE,
  sale_line INTEGER,
  product_id INTEGER REFERENCES products(id) ON DELETE SET NULL,
  name TEXT NOT NULL,
  name_ml TEXT,
  unit_price REAL NOT NULL DEFAULT 0,
  qty REAL NOT NULL DEFAULT 1,
  unit TEXT NOT NULL DEFAULT 'pc',
  gst_rate REAL NOT NULL DEFAULT 0,
  line_total REAL NOT NULL DEFAULT 0,
  stock_delta REAL NOT NULL DEFAULT 0
))");
    sql(ex, "CREATE INDEX idx_return_items_return ON return_items(return_id)");
    sql(ex, R"(CREATE TABLE purchase_returns (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uid TEXT,
  return_no TEXT NOT NULL,
  purchase_id INTEGER REFERENCES purchases(id) ON DELETE SET NULL,
  purchase_bill_no TEXT,
  supplier_id INTEGER REFERENCES suppliers(id) ON DELETE SET NULL,
  supplier_name TEXT,
  created_at TEXT NOT NULL,
  total REAL NOT NULL DEFAULT 0,
  settle TEXT NOT NULL DEFAULT 'account',
  reason TEXT,
  status TEXT NOT NULL DEFAULT 'completed',
  items_count INTEGER NOT NULL DEFAULT 0,
  staff TEXT,
  device_id TEXT
))");
    sql(ex, "CREATE INDEX idx_purchase_returns_purchase ON purchase_returns(purchase_id)");
    sql(ex, R"(CREATE TABLE purchase_return_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  purchase_return_id INTEGER NOT NULL REFERENCES purchase_returns(id) ON DELETE CASCADE,
  purchase_line INTEGER,
  product_id INTEGER REFERENCES products(id) ON DELETE SET NULL,
  name TEXT NOT NULL,
  qty REAL NOT NULL DEFAULT 1,
  unit TEXT NOT NULL DEFAULT 'pc',
  cost REAL NOT NULL DEFAULT 0,
  line_total REAL NOT NULL DEFAULT 0,
  stock_delta REAL NOT NULL DEFAULT 0
))");
    sql(ex, "CREATE INDEX idx_purchase_return_items ON purchase_return_items(purchase_return_id)");
    for (const char* table : {"returns", "purchase_returns"}) uidSetUp(ex, table);
}

void step6(Executor& ex) {
    addColumn(ex, "products", "scale_code TEXT");
    addColumn(ex, "products", "track_expiry INTEGER NOT NULL DEFAULT 0");
    sql(ex, R"(CREATE TABLE stock_batches (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uid TEXT,
  product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  batch_no TEXT,
  expiry TEXT,
  qty REAL NOT NULL DEFAULT 0,
  received_at TEXT NOT NULL,
  purchase_id INTEGER REFERENCES purchases(id) ON DELETE SET NULL,
  status TEXT NOT NULL DEFAULT 'open',
  note TEXT,
  created_at TEXT NOT NULL,
  ver INTEGER NOT NULL DEFAULT 0,
  ver_dev TEXT NOT NULL DEFAULT ''
))");
    sql(ex, "CREATE INDEX idx_batches_product ON stock_batches(product_id)");
    sql(ex, "CREATE INDEX idx_batches_expiry ON stock_batches(expiry)");
    uidSetUp(ex, "stock_batches");
    addColumn(ex, "customers", "gstin TEXT");
    addColumn(ex, "sales", "customer_gstin TEXT");
    addColumn(ex, "sales", "table_label TEXT");
    sql(ex, R"(CREATE TABLE table_orders (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  table_key TEXT NOT NULL,
  label TEXT NOT NULL,
  lines TEXT NOT NULL DEFAULT '[]',
  note TEXT,
  kot_count INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))");
    sql(ex, "CREATE UNIQUE INDEX idx_table_orders_key ON table_orders(table_key)");
}

void step7(Executor& ex) {
    sql(ex, R"(CREATE TABLE wa_outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  msg_key TEXT NOT NULL,
  kind TEXT NOT NULL,
  to_phone TEXT NOT NULL,
  name TEXT,
  payload TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'waiting',
  tries INTEGER NOT NULL DEFAULT 0,
  error TEXT,
  created_at TEXT NOT NULL,
  sent_at TEXT
))");
    sql(ex, "CREATE UNIQUE INDEX idx_wa_outbox_key ON wa_outbox(msg_key)");
    sql(ex, "CREATE INDEX idx_wa_outbox_status ON wa_outbox(status, id)");
}

void step8(Executor& ex) {
    sql(ex, R"(CREATE TABLE expenses (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uid TEXT,
  spent_on TEXT NOT NULL,
  category TEXT NOT NULL,
  amount REAL NOT NULL DEFAULT 0,
  method TEXT NOT NULL DEFAULT 'cash',
  note TEXT,
  staff TEXT,
  status TEXT NOT NULL DEFAULT 'active',
  created_at TEXT NOT NULL,
  ver INTEGER NOT NULL DEFAULT 0,
  ver_dev TEXT NOT NULL DEFAULT ''
))");
    sql(ex, "CREATE INDEX idx_expenses_on ON expenses(spent_on)");
    uidSetUp(ex, "expenses");
    sql(ex, R"(CREATE TABLE loyalty_entries (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uid TEXT,
  customer_id INTEGER NOT NULL REFERENCES customers(id) ON DELETE CASCADE,
  sale_id INTEGER REFERENCES sales(id) ON DELETE SET NULL,
  kind TEXT NOT NULL,
  points REAL NOT NULL DEFAULT 0,
  note TEXT,
  created_at TEXT NOT NULL,
  ver INTEGER NOT NULL DEFAULT 0,
  ver_dev TEXT NOT NULL DEFAULT ''
))");
    sql(ex, "CREATE INDEX idx_loyalty_customer ON loyalty_entries(customer_id)");
    uidSetUp(ex, "loyalty_entries");
    addColumn(ex, "products", "parent_id INTEGER");
    addColumn(ex, "products", "variant TEXT");
    addColumn(ex, "products", "track_serial INTEGER NOT NULL DEFAULT 0");
    sql(ex, "CREATE INDEX idx_products_parent ON products(parent_id)");
    addColumn(ex, "sale_items", "cost REAL");
    addColumn(ex, "sale_items", "serials TEXT");
    addColumn(ex, "sales", "points_earned REAL NOT NULL DEFAULT 0");
    addColumn(ex, "sales", "points_used REAL NOT NULL DEFAULT 0");
}

void step9(Executor& ex) {
    addColumn(ex, "sales", "edited_at TEXT");
    addColumn(ex, "sales", "replaced_by TEXT");
}

// Indexes for the large list queries; an older file may already have some of them.
void step10(Executor& ex) {
    sql(ex, "CREATE INDEX IF NOT EXISTS idx_products_list "
            "ON products(is_active, parent_id, is_favourite DESC, name COLLATE NOCASE)");
    sql(ex, "CREATE INDEX IF NOT EXISTS idx_products_category "
            "ON products(category_id, is_active, parent_id, is_favourite DESC, name COLLATE NOCASE)");
    sql(ex, "CREATE INDEX IF NOT EXISTS idx_customers_name ON customers(name COLLATE NOCASE)");
    sql(ex, "CREATE INDEX IF NOT EXISTS idx_credit_sale ON credit_entries(sale_id)");
    sql(ex, "CREATE INDEX IF NOT EXISTS idx_return_items_product ON return_items(product_id)");
    sql(ex, "CREATE INDEX IF NOT EXISTS idx_purchase_items_product ON purchase_items(product_id)");
    sql(ex, "CREATE INDEX IF NOT EXISTS idx_sales_customer_created ON sales(customer_id, created_at)");
}

// A weighing-scale label finds its product by item code. Only the few products that
// carry one are in the index, so writes of the others never touch it.
void step11(Executor& ex) {
    sql(ex, "CREATE INDEX IF NOT EXISTS idx_products_scale_code ON products(scale_code) WHERE scale_code IS NOT NULL");
}

// A category, customer or supplier deleted while sync is on stays as a tombstone, with
// what names it, so that a newer change from another device brings it back whole.
void step12(Executor& ex) {
    for (const char* table : {"categories", "customers", "suppliers"})
        addColumn(ex, QString::fromLatin1(table), QStringLiteral("deleted INTEGER NOT NULL DEFAULT 0"));
    // The customer list's index covers the new column; it is made again with the other
    // derived objects.
    sql(ex, "DROP INDEX IF EXISTS idx_customers_list");
}

// The uids an archive took off, remembered while sync is on, in a table of their own: a
// uid is a 16-byte key (UidKey) in a table without row ids, where it was a meta key
// "sync_arch_<uid>" each.
// Beside them, the points an archive carried forward for each bill not cancelled then: the
// customer's row id, the points and the cut-off's digits (SyncMarks::archivedPoints).
void step13(Executor& ex) {
    sql(ex, "CREATE TABLE sync_archived (uid PRIMARY KEY) WITHOUT ROWID");
    sql(ex, "CREATE TABLE sync_archived_points (bill PRIMARY KEY, customer INTEGER NOT NULL, points NOT NULL, "
            "cutoff INTEGER NOT NULL) WITHOUT ROWID");
    const QString prefix = QStringLiteral("sync_arch_");
    for (const Row& r : ex.query(QStringLiteral("SELECT key FROM meta WHERE key > ? AND key < ?"),
                                 {prefix, prefix + QChar(0x7f)}))
        ex.execute(QStringLiteral("INSERT OR IGNORE INTO sync_archived (uid) VALUES (?)"),
                   {UidKey::of(r["key"].toText().mid(prefix.size()))});
    ex.execute(QStringLiteral("DELETE FROM meta WHERE key > ? AND key < ?"), {prefix, prefix + QChar(0x7f)});
}

// The replay's other marks, remembered while sync is on, in tables of their own keyed by
// 16-byte uids (SyncMarkRows), where each was a meta key: a deletion's stamp by table
// ("sync_gone_<table>_<uid>"), a document's cancellation ("sync_fate_<uid>") and an edited
// bill's kept stock moves ("sync_moves_<uid>"), one row a move.
void step14(Executor& ex) {
    sql(ex, "CREATE TABLE sync_gone (uid NOT NULL, tbl TEXT NOT NULL, clock INTEGER NOT NULL, device TEXT NOT NULL, "
            "reset INTEGER NOT NULL, PRIMARY KEY (uid, tbl)) WITHOUT ROWID");
    sql(ex, "CREATE TABLE sync_cancellations (uid PRIMARY KEY, clock INTEGER NOT NULL, device TEXT NOT NULL, "
            "replaced_by, dead INTEGER NOT NULL) WITHOUT ROWID");
    sql(ex, "CREATE TABLE sync_kept_moves (bill NOT NULL, seq INTEGER NOT NULL, product NOT NULL, delta NOT NULL, "
            "PRIMARY KEY (bill, seq)) WITHOUT ROWID");
    SyncMarkRows::MetaKeys marks(ex);
    for (const QString& prefix : SyncMarkRows::MetaKeys::prefixes()) {
        const SqlArgs range{prefix, prefix + QChar(0x7f)};
        for (const Row& r : ex.query(QStringLiteral("SELECT key, value FROM meta WHERE key > ? AND key < ? ORDER BY key"), range))
            marks.take(r["key"].toText(), JsonRead::decode(r["value"].toText()));
        ex.execute(QStringLiteral("DELETE FROM meta WHERE key > ? AND key < ?"), range);
    }
}

// A product that carries no GST, where a rate of 0 has always meant the shop's default rate.
void step15(Executor& ex) { addColumn(ex, "products", "no_gst INTEGER NOT NULL DEFAULT 0"); }

// steps[i] brings a file from version i + 1 to version i + 2.
constexpr std::array<void (*)(Executor&), Schema::version - 1> kSteps = {
    step2, step3, step4, step5, step6, step7, step8, step9, step10, step11, step12, step13, step14, step15};

}  // namespace

void Schema::createAll(Executor& ex) {
    sql(ex, "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)");
    sql(ex, R"(CREATE TABLE categories (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0
))");
    sql(ex, R"(CREATE TABLE products (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  price REAL NOT NULL DEFAULT 0,
  cost REAL,
  unit TEXT NOT NULL DEFAULT 'pc',
  category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,
  barcode TEXT,
  gst_rate REAL NOT NULL DEFAULT 0,
  hsn TEXT,
  stock_qty REAL,
  track_stock INTEGER NOT NULL DEFAULT 0,
  is_active INTEGER NOT NULL DEFAULT 1,
  is_favourite INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))");
    sql(ex, "CREATE INDEX idx_products_name ON products(name)");
    sql(ex, "CREATE INDEX idx_products_barcode ON products(barcode)");
    sql(ex, R"(CREATE TABLE customers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  address TEXT,
  notes TEXT,
  created_at TEXT NOT NULL
))");
    sql(ex, "CREATE INDEX idx_customers_phone ON customers(phone)");
    sql(ex, R"(CREATE TABLE sales (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  bill_no TEXT NOT NULL,
  created_at TEXT NOT NULL,
  customer_id INTEGER REFERENCES customers(id) ON DELETE SET NULL,
  customer_name TEXT,
  customer_phone TEXT,
  subtotal REAL NOT NULL DEFAULT 0,
  discount REAL NOT NULL DEFAULT 0,
  taxable_amount REAL NOT NULL DEFAULT 0,
  tax_cgst REAL NOT NULL DEFAULT 0,
  tax_sgst REAL NOT NULL DEFAULT 0,
  round_off REAL NOT NULL DEFAULT 0,
  total REAL NOT NULL DEFAULT 0,
  paid_amount REAL NOT NULL DEFAULT 0,
  payment_method TEXT NOT NULL DEFAULT 'cash',
  cash_amount REAL NOT NULL DEFAULT 0,
  upi_amount REAL NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'completed',
  note TEXT,
  gst_applied INTEGER NOT NULL DEFAULT 0,
  prices_include_tax INTEGER NOT NULL DEFAULT 1,
  items_count INTEGER NOT NULL DEFAULT 0
))");
    sql(ex, "CREATE INDEX idx_sales_created ON sales(created_at)");
    sql(ex, "CREATE INDEX idx_sales_customer ON sales(customer_id)");
    sql(ex, "CREATE INDEX idx_sales_bill ON sales(bill_no)");
    sql(ex, R"(CREATE TABLE sale_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sale_id INTEGER NOT NULL REFERENCES sales(id) ON DELETE CASCADE,
  product_id INTEGER REFERENCES products(id) ON DELETE SET NULL,
  name TEXT NOT NULL,
  unit_price REAL NOT NULL DEFAULT 0,
  qty REAL NOT NULL DEFAULT 1,
  unit TEXT NOT NULL DEFAULT 'pc',
  gst_rate REAL NOT NULL DEFAULT 0,
  line_total REAL NOT NULL DEFAULT 0,
  is_open_item INTEGER NOT NULL DEFAULT 0
))");
    sql(ex, "CREATE INDEX idx_sale_items_sale ON sale_items(sale_id)");
    sql(ex, "CREATE INDEX idx_sale_items_product ON sale_items(product_id)");
    sql(ex, R"(CREATE TABLE credit_entries (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  customer_id INTEGER NOT NULL REFERENCES customers(id) ON DELETE CASCADE,
  sale_id INTEGER REFERENCES sales(id) ON DELETE SET NULL,
  type TEXT NOT NULL,
  amount REAL NOT NULL DEFAULT 0,
  note TEXT,
  created_at TEXT NOT NULL
))");
    sql(ex, "CREATE INDEX idx_credit_customer ON credit_entries(customer_id, created_at)");
}

namespace {

// Customers' khata rows summed from their entries (all of them, or those `where` picks)
// in the order of idx_credit_customer, time and then id: the order in which a query over
// the entries per customer sums them, so the sums are the same to the last bit.
QString khataSums(const QString& where) {
    return QStringLiteral("INSERT INTO customer_khata (customer_id, balance, last_activity) "
                          "SELECT customer_id, COALESCE(SUM(CASE WHEN type = 'credit' THEN amount ELSE -amount END), "
                          "0), MAX(created_at) FROM credit_entries INDEXED BY idx_credit_customer %1 "
                          "GROUP BY customer_id")
        .arg(where);
}

QString refillKhataOf(const char* customer) {
    const QString id = QLatin1String(customer);
    return QStringLiteral("DELETE FROM customer_khata WHERE customer_id = %1; %2;")
        .arg(id, khataSums(QStringLiteral("WHERE customer_id = ") + id));
}

// True when the new entry is not the last of its customer in that order.
const QString kEntryHasLater = QStringLiteral(
    "EXISTS (SELECT 1 FROM credit_entries WHERE customer_id = NEW.customer_id AND created_at >= NEW.created_at "
    "AND id <> NEW.id AND (created_at > NEW.created_at OR id > NEW.id))");

// One supplier-ledger entry's effect on what the shop owes (`row` is NEW or OLD).
QString supplierSigned(const char* row) {
    return QStringLiteral("(CASE WHEN %1.type = 'purchase' THEN %1.amount ELSE -%1.amount END)").arg(QLatin1String(row));
}

// Suppliers' balances summed from their entries.
const QString kSupplierSums = QStringLiteral(
    "INSERT INTO supplier_balances (supplier_id, balance) SELECT supplier_id, TOTAL(CASE WHEN type = 'purchase' THEN "
    "amount ELSE -amount END) FROM supplier_entries GROUP BY supplier_id");

// Adds an entry's effect to its supplier's balance (NEW) or takes it off (OLD); a supplier
// left without entries has no row.
QString supplierBalanceAdd() {
    return QStringLiteral("INSERT INTO supplier_balances (supplier_id, balance) VALUES (NEW.supplier_id, 0.0 + %1) "
                          "ON CONFLICT (supplier_id) DO UPDATE SET balance = balance + %1;")
        .arg(supplierSigned("NEW"));
}
QString supplierBalanceTake() {
    return QStringLiteral("UPDATE supplier_balances SET balance = balance - %1 WHERE supplier_id = OLD.supplier_id; "
                          "DELETE FROM supplier_balances WHERE supplier_id = OLD.supplier_id AND NOT EXISTS (SELECT 1 "
                          "FROM supplier_entries WHERE supplier_id = OLD.supplier_id);")
        .arg(supplierSigned("OLD"));
}

const QList<DerivedObject>& derivedObjects() {
    static const QList<DerivedObject> objects = {
        {"customer_khata",
         QStringLiteral("CREATE TABLE IF NOT EXISTS customer_khata (customer_id INTEGER PRIMARY KEY, "
                        "balance NOT NULL, last_activity)")},
        {"idx_customer_khata_balance",
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_customer_khata_balance ON customer_khata(balance)")},
        // The customer list by name and its search, read from the index alone: every column
        // the list shows, in its order, so no row is looked up in the table.
        {"idx_customers_list",
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_customers_list ON customers(name COLLATE NOCASE, id, phone, "
                        "address, notes, price_list, gstin, created_at, deleted)")},
        // Payments of a period.
        {"idx_credit_type_created",
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_credit_type_created ON credit_entries(type, created_at, amount)")},
        // An entry that comes last in its customer's order (the usual case: it is new)
        // adds to the balance; any other change sums the customer's entries again.
        {"trg_khata_append",
         QStringLiteral(
             "CREATE TRIGGER IF NOT EXISTS trg_khata_append AFTER INSERT ON credit_entries WHEN NOT %1 "
             "BEGIN INSERT INTO customer_khata (customer_id, balance, last_activity) VALUES (NEW.customer_id, "
             "0.0 + (CASE WHEN NEW.type = 'credit' THEN NEW.amount ELSE -NEW.amount END), NEW.created_at) "
             "ON CONFLICT (customer_id) DO UPDATE SET "
             "balance = balance + (CASE WHEN NEW.type = 'credit' THEN NEW.amount ELSE -NEW.amount END), "
             "last_activity = NEW.created_at; END")
             .arg(kEntryHasLater)},
        {"trg_khata_insert",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_khata_insert AFTER INSERT ON credit_entries WHEN %1 "
                        "BEGIN %2 END")
             .arg(kEntryHasLater, refillKhataOf("NEW.customer_id"))},
        // While a customer's deletion cascades, the customer is already gone: its row goes
        // with it below instead of being summed again for each entry.
        {"trg_khata_delete",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_khata_delete AFTER DELETE ON credit_entries "
                        "WHEN EXISTS (SELECT 1 FROM customers WHERE id = OLD.customer_id) BEGIN %1 END")
             .arg(refillKhataOf("OLD.customer_id"))},
        {"trg_khata_update",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_khata_update "
                        "AFTER UPDATE OF customer_id, type, amount, created_at ON credit_entries BEGIN %1 %2 END")
             .arg(refillKhataOf("OLD.customer_id"), refillKhataOf("NEW.customer_id"))},
        {"trg_khata_customer_delete",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_khata_customer_delete AFTER DELETE ON customers "
                        "BEGIN DELETE FROM customer_khata WHERE customer_id = OLD.id; END")},
        // Each supplier's balance, which the allocation of their payments to their purchases
        // reads for a whole list of purchases at once (SupplierDues): each entry written adds
        // its effect and each one deleted takes it off, whatever its time.
        {"supplier_balances",
         QStringLiteral("CREATE TABLE IF NOT EXISTS supplier_balances (supplier_id INTEGER PRIMARY KEY, balance NOT NULL)")},
        {"trg_supplier_balance_insert",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_supplier_balance_insert AFTER INSERT ON supplier_entries "
                        "BEGIN %1 END")
             .arg(supplierBalanceAdd())},
        {"trg_supplier_balance_delete",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_supplier_balance_delete AFTER DELETE ON supplier_entries "
                        "BEGIN %1 END")
             .arg(supplierBalanceTake())},
        {"trg_supplier_balance_update",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_supplier_balance_update "
                        "AFTER UPDATE OF supplier_id, type, amount ON supplier_entries BEGIN %1 %2 END")
             .arg(supplierBalanceTake(), supplierBalanceAdd())},
        {"trg_supplier_balance_supplier_delete",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_supplier_balance_supplier_delete AFTER DELETE ON suppliers "
                        "BEGIN DELETE FROM supplier_balances WHERE supplier_id = OLD.id; END")},
    };
    return objects;
}

}  // namespace

void Schema::ensureDerived(Executor& ex) {
    if (DerivedObjects::allPresent(derivedObjects(), DerivedObjects::stored(ex))) return;
    ex.transaction(
        [&](Executor& tx) {
            // Another process may have made them meanwhile.
            const QHash<QString, QString> found = DerivedObjects::stored(tx);
            bool refill = false, refillSuppliers = false;
            for (const DerivedObject& object : derivedObjects()) {
                if (found.contains(object.name)) continue;
                const QString& name = object.name;
                refill = refill || name == QLatin1String("customer_khata") || name.startsWith(QLatin1String("trg_khata"));
                refillSuppliers = refillSuppliers || name.startsWith(QLatin1String("supplier_balance")) ||
                                  name.startsWith(QLatin1String("trg_supplier_balance"));
                sql(tx, object.sql);
            }
            if (refill) sql(tx, QStringLiteral("DELETE FROM customer_khata; ") + khataSums(QString()));
            if (refillSuppliers) sql(tx, QStringLiteral("DELETE FROM supplier_balances; ") + kSupplierSums);
        },
        Executor::TxMode::exclusive);
}

void Schema::migrate(Executor& ex, int from, int to) {
    for (int step = std::max(from + 1, 2); step <= std::min(to, version); ++step) kSteps[size_t(step - 2)](ex);
}
