/*
 * Checks the JSON payloads that SyncRows builds from database rows, and its lookups between local
 * ids and uids. The fixture loads kSeed into its own TempShop before a test body runs, so the
 * tests can change rows without affecting one another. A table of goldens drives the main test: an
 * entry's builder runs in a transaction and its dumped text is compared with the expected text.
 * The remaining tests cover missing rows, references that no longer resolve, uncommitted writes,
 * refused table names and single SQL values. Expectations rest on the seed's ids and numbers.
 */
#include "data/db/executor.h"
#include "data/journal/sync_rows.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>
#include <functional>
#include <stdexcept>

namespace {

// Every synchronised table with explicit ids and uids. REAL columns get integer
// literals on purpose: they must still come out as reals (120 -> 120.0).
const char* const kSeed = R"(
INSERT INTO categories (id, name, sort_order, uid) VALUES (1, 'Snacks', 2, 'cat-1');
INSERT INTO products (id, name, price, cost, unit, category_id, barcode, gst_rate, hsn, stock_qty, track_stock,
  is_active, is_favourite, created_at, updated_at, image_path, uid, wholesale_price, special_price,
  wholesale_min_qty, name_ml, scale_code, track_expiry, parent_id, variant, track_serial) VALUES
 (1, 'Tea 250g', 120, 95.5, 'pc', 1, '8901234567890', 5, '0902', 10, 1, 1, 0, '2026-01-02T10:00:00.000',
  '2026-01-03T11:00:00.000', 'tea.jpg', 'prod-1', 110, NULL, 6, 'ചായ', '00123', 0, NULL, NULL, 0),
 (2, 'Tea 250g - Masala', 5, NULL, 'pc', NULL, NULL, 0, NULL, NULL, 0, 1, 1, '2026-01-04T09:00:00.000',
  '2026-01-04T09:00:00.000', NULL, 'prod-2', NULL, NULL, NULL, NULL, NULL, 1, 1, 'Masala', 1);
INSERT INTO customers (id, name, phone, address, notes, created_at, uid, price_list, gstin) VALUES
 (1, 'Anita', '9876543210', 'MG Road', 'pays monthly', '2026-01-01T08:00:00.000', 'cust-1', 'wholesale',
  '29ABCDE1234F1Z5');
INSERT INTO suppliers (id, uid, name, phone, gstin, address, notes, created_at) VALUES
 (1, 'sup-1', 'Metro Traders', '080111222', '29XYZ', NULL, NULL, '2026-01-01T07:00:00.000');
INSERT INTO sales (id, bill_no, created_at, customer_id, customer_name, customer_phone, subtotal, discount,
  taxable_amount, tax_cgst, tax_sgst, round_off, total, paid_amount, payment_method, cash_amount, upi_amount,
  status, note, gst_applied, prices_include_tax, items_count, uid, device_id, price_list, staff,
  exchange_credit, exchange_ref, customer_gstin, table_label, points_earned, points_used, edited_at,
  replaced_by) VALUES
 (1, 'INV-0001', '2026-02-01T12:30:00.000', 1, 'Anita', '9876543210', 250, 10, 228.57, 5.72, 5.71, 0, 240,
  200, 'mixed', 150, 50, 'completed', 'thanks', 1, 1, 2, 'sale-1', 'dev000000001', 'wholesale', 'Ravi',
  20.5, NULL, '29ABCDE1234F1Z5', 'T4', 3, 2, '2026-02-01T13:00:00.000', 'sale-9'),
 (2, 'INV-0002', '2026-02-02T09:00:00.000', NULL, NULL, NULL, 40, 0, 40, 0, 0, 0, 40, 40, 'cash', 40, 0,
  'void', NULL, 0, 1, 1, 'sale-2', NULL, 'retail', NULL, 0, 'RET-0001', '', NULL, 0, 0, NULL, NULL);
INSERT INTO sale_items (id, sale_id, product_id, name, unit_price, qty, unit, gst_rate, line_total,
  is_open_item, stock_delta, name_ml, cost, serials) VALUES
 (2, 1, NULL, 'Open item', 40, 1, 'pc', 0, 40, 1, NULL, NULL, NULL, ''),
 (1, 1, 1, 'Tea 250g', 120, 2, 'pc', 5, 240, 0, -2, 'ചായ', 95.5, 'SN1,SN2'),
 (3, 2, 2, 'Tea 250g - Masala', 5, 8, 'pc', 0, 40, 0, 0, NULL, 0, NULL);
INSERT INTO credit_entries (id, customer_id, sale_id, type, amount, note, created_at, uid) VALUES
 (1, 1, 1, 'payment', 10, 'Paid at counter', '2026-02-01T12:00:00.000', 'ce-1'),
 (2, 1, 1, 'credit', 40, 'Bill INV-0001', '2026-02-01T12:30:00.000', 'ce-2');
INSERT INTO purchases (id, uid, supplier_id, supplier_name, bill_no, bill_date, created_at, subtotal, tax,
  total, paid_amount, payment_method, note, status, items_count, device_id) VALUES
 (1, 'pur-1', 1, 'Metro Traders', 'MT/778', '2026-01-20', '2026-01-20T15:00:00.000', 1000, 50, 1050, 500,
  'upi', 'first lot', 'completed', 2, 'dev000000001');
INSERT INTO purchase_items (id, purchase_id, product_id, name, qty, unit, cost, gst_rate, line_total,
  stock_delta) VALUES
 (1, 1, 1, 'Tea 250g', 10, 'pc', 95.5, 5, 955, 10),
 (2, 1, NULL, 'Carry bags', 1, 'pc', 45, 0, 45, 0);
INSERT INTO supplier_entries (id, uid, supplier_id, purchase_id, type, amount, note, created_at) VALUES
 (1, 'se-1', 1, 1, 'purchase', 1050, 'Bill MT/778', '2026-01-20T15:00:00.000');
INSERT INTO returns (id, uid, return_no, sale_id, bill_no, customer_id, customer_name, created_at, subtotal,
  discount, taxable_amount, tax_cgst, tax_sgst, round_off, total, refund_method, reason, gst_applied,
  prices_include_tax, status, items_count, exchange_sale_id, staff, device_id) VALUES
 (1, 'ret-1', 'RET-0001', 1, 'INV-0001', 1, 'Anita', '2026-02-02T09:00:00.000', 120, 0, 114.29, 2.86, 2.85,
  0, 120, 'exchange', 'damaged', 1, 1, 'completed', 1, 2, 'Ravi', NULL);
INSERT INTO return_items (id, return_id, sale_line, product_id, name, name_ml, unit_price, qty, unit,
  gst_rate, line_total, stock_delta) VALUES
 (1, 1, 0, 1, 'Tea 250g', 'ചായ', 120, 1, 'pc', 5, 120, 1);
INSERT INTO purchase_returns (id, uid, return_no, purchase_id, purchase_bill_no, supplier_id, supplier_name,
  created_at, total, settle, reason, status, items_count, staff, device_id) VALUES
 (1, 'pret-1', 'PR-0001', 1, 'MT/778', 1, 'Metro Traders', '2026-01-25T10:00:00.000', 140.5, 'refund',
  'expired', 'completed', 2, NULL, 'dev000000001');
INSERT INTO purchase_return_items (id, purchase_return_id, purchase_line, product_id, name, qty, unit, cost,
  line_total, stock_delta) VALUES
 (2, 1, 1, NULL, 'Carry bags', 1, 'pc', 45, 45, 0),
 (1, 1, 0, 1, 'Tea 250g', 1, 'pc', 95.5, 95.5, -1);
INSERT INTO stock_batches (id, uid, product_id, batch_no, expiry, qty, received_at, purchase_id, status, note,
  created_at) VALUES
 (1, 'bat-1', 1, 'B-17', '2026-12-31', 10, '2026-01-20T15:00:00.000', 1, 'open', NULL,
  '2026-01-20T15:00:00.000');
INSERT INTO expenses (id, uid, spent_on, category, amount, method, note, staff, status, created_at) VALUES
 (1, 'exp-1', '2026-02-05', 'Rent', 5000, 'upi', 'February', NULL, 'active', '2026-02-05T09:00:00.000');
INSERT INTO loyalty_entries (id, uid, customer_id, sale_id, kind, points, note, created_at) VALUES
 (1, 'loy-1', 1, 1, 'earn', 2.4, NULL, '2026-02-01T12:30:00.000');
)";

using Build = std::function<SyncRows::Payload(Executor&)>;

// One case of the golden test. The entries are aggregates, so the order of these fields is the
// order of the values in kGoldens.
struct Golden {
    const char* name;
    // Gets the transaction's Executor. Builders that read no row take it too and ignore it, so
    // that a single loop can run both kinds.
    Build build;
    // Exact text, so key order, spacing and number form all count: 120 in place of 120.0 fails.
    // Null means there is no literal, and the test then derives the expected text from the full
    // payload of sale 1.
    const char* payload;
};

// Wraps the Json of a builder that works from its arguments alone, giving it the same optional
// result type as the row builders. The result therefore holds a value in each case.
SyncRows::Payload fixed(SyncRows::Json j) { return j; }

// Traces worth knowing when the seed changes: sale 1's lines are inserted as id 2 then 1, yet the
// Tea line (id 1) comes first. A NULL stock_delta is sent as "sd":0.0, while a NULL cost drops the
// "cost" key and a cost of 0 keeps it as 0.0. "sat" and "pat" hold the creation time of the parent
// document: the return made on 2026-02-02 carries 2026-02-01T12:30, the time of sale 1. A sale
// void gets "by" only when a replacing uid is passed.
const Golden kGoldens[] = {
    {"category", [](Executor& ex) { return SyncRows::category(ex, 1); },
     R"({"u":"cat-1","name":"Snacks","order":2})"},
    {"product", [](Executor& ex) { return SyncRows::product(ex, 1); },
     R"({"u":"prod-1","name":"Tea 250g","price":120.0,"cost":95.5,"unit":"pc","cat":"cat-1",)"
     R"("barcode":"8901234567890","gst":5.0,"nogst":0,"hsn":"0902","track":1,"active":1,"fav":0,"img":"tea.jpg",)"
     R"("wp":110.0,"sp":null,"wmin":6.0,"ml":"ചായ","plu":"00123","exp":0,"parent":null,"var":null,"sn":0,)"
     R"("created":"2026-01-02T10:00:00.000","updated":"2026-01-03T11:00:00.000"})"},
    {"variant without category", [](Executor& ex) { return SyncRows::product(ex, 2); },
     R"({"u":"prod-2","name":"Tea 250g - Masala","price":5.0,"cost":null,"unit":"pc","cat":null,)"
     R"("barcode":null,"gst":0.0,"nogst":0,"hsn":null,"track":0,"active":1,"fav":1,"img":null,"wp":null,"sp":null,)"
     R"("wmin":null,"ml":null,"plu":null,"exp":1,"parent":"prod-1","var":"Masala","sn":1,)"
     R"("created":"2026-01-04T09:00:00.000","updated":"2026-01-04T09:00:00.000"})"},
    {"customer", [](Executor& ex) { return SyncRows::customer(ex, 1); },
     R"({"u":"cust-1","name":"Anita","phone":"9876543210","address":"MG Road","notes":"pays monthly",)"
     R"("pl":"wholesale","gstin":"29ABCDE1234F1Z5","created":"2026-01-01T08:00:00.000"})"},
    {"supplier", [](Executor& ex) { return SyncRows::supplier(ex, 1); },
     R"({"u":"sup-1","name":"Metro Traders","phone":"080111222","gstin":"29XYZ","address":null,"notes":null,)"
     R"("created":"2026-01-01T07:00:00.000"})"},
    {"credit", [](Executor& ex) { return SyncRows::credit(ex, 1); },
     R"({"u":"ce-1","cust":"cust-1","sale":"sale-1","type":"payment","amount":10.0,"note":"Paid at counter",)"
     R"("at":"2026-02-01T12:00:00.000"})"},
    {"supplier entry", [](Executor& ex) { return SyncRows::supplierEntry(ex, 1); },
     R"({"u":"se-1","sup":"sup-1","purch":"pur-1","type":"purchase","amount":1050.0,"note":"Bill MT/778",)"
     R"("at":"2026-01-20T15:00:00.000"})"},
    {"batch", [](Executor& ex) { return SyncRows::batch(ex, 1); },
     R"({"u":"bat-1","p":"prod-1","no":"B-17","exp":"2026-12-31","qty":10.0,"in":"2026-01-20T15:00:00.000",)"
     R"("purch":"pur-1","status":"open","note":null,"at":"2026-01-20T15:00:00.000"})"},
    {"loyalty", [](Executor& ex) { return SyncRows::loyalty(ex, 1); },
     R"({"u":"loy-1","c":"cust-1","s":"sale-1","kind":"earn","pts":2.4,"note":null,)"
     R"("at":"2026-02-01T12:30:00.000"})"},
    {"expense", [](Executor& ex) { return SyncRows::expense(ex, 1); },
     R"({"u":"exp-1","on":"2026-02-05","cat":"Rent","amount":5000.0,"how":"upi","note":"February",)"
     R"("staff":null,"status":"active","at":"2026-02-05T09:00:00.000"})"},
    // Every conditional key present ("xr" null with the credit), lines in id order, the
    // bill's own khata "credit" entry (not the earlier payment), no replaced_by.
    {"sale with every conditional key", [](Executor& ex) { return SyncRows::sale(ex, 1); },
     R"({"u":"sale-1","no":"INV-0001","dev":"dev000000001","at":"2026-02-01T12:30:00.000","cust":"cust-1",)"
     R"("cname":"Anita","cphone":"9876543210","subtotal":250.0,"discount":10.0,"taxable":228.57,"cgst":5.72,)"
     R"("sgst":5.71,"round":0.0,"total":240.0,"paid":200.0,"method":"mixed","cash":150.0,"upi":50.0,)"
     R"("status":"completed","note":"thanks","gst":1,"incl":1,"pl":"wholesale","staff":"Ravi","xc":20.5,)"
     R"("xr":null,"cgstin":"29ABCDE1234F1Z5","tbl":"T4","pe":3.0,"pu":2.0,"ed":"2026-02-01T13:00:00.000",)"
     R"("items":[{"p":"prod-1","name":"Tea 250g","price":120.0,"qty":2.0,"unit":"pc","gst":5.0,"total":240.0,)"
     R"("open":0,"sd":-2.0,"ml":"ചായ","cost":95.5,"sn":"SN1,SN2"},)"
     R"({"p":null,"name":"Open item","price":40.0,"qty":1.0,"unit":"pc","gst":0.0,"total":40.0,"open":1,)"
     R"("sd":0.0,"ml":null}],)"
     R"("credit":{"u":"ce-2","amount":40.0,"note":"Bill INV-0001","at":"2026-02-01T12:30:00.000"}})"},
    {"sale without its credit entry", [](Executor& ex) { return SyncRows::sale(ex, 1, false); }, nullptr},
    // No conditional key: exchange credit 0 (its reference left out too), empty GSTIN,
    // no table, no points, never edited; a zero cost is still sent.
    {"sale without conditional keys", [](Executor& ex) { return SyncRows::sale(ex, 2); },
     R"({"u":"sale-2","no":"INV-0002","dev":null,"at":"2026-02-02T09:00:00.000","cust":null,"cname":null,)"
     R"("cphone":null,"subtotal":40.0,"discount":0.0,"taxable":40.0,"cgst":0.0,"sgst":0.0,"round":0.0,)"
     R"("total":40.0,"paid":40.0,"method":"cash","cash":40.0,"upi":0.0,"status":"void","note":null,"gst":0,)"
     R"("incl":1,"pl":"retail","staff":null,)"
     R"("items":[{"p":"prod-2","name":"Tea 250g - Masala","price":5.0,"qty":8.0,"unit":"pc","gst":0.0,)"
     R"("total":40.0,"open":0,"sd":0.0,"ml":null,"cost":0.0}],"credit":null})"},
    {"sale return", [](Executor& ex) { return SyncRows::saleReturn(ex, 1); },
     R"({"u":"ret-1","no":"RET-0001","sale":"sale-1","bill":"INV-0001","cust":"cust-1","cname":"Anita",)"
     R"("at":"2026-02-02T09:00:00.000","subtotal":120.0,"discount":0.0,"taxable":114.29,"cgst":2.86,)"
     R"("sgst":2.85,"round":0.0,"total":120.0,"refund":"exchange","reason":"damaged","gst":1,"incl":1,)"
     R"("status":"completed","xs":"sale-2","staff":"Ravi","dev":null,)"
     R"("items":[{"line":0,"p":"prod-1","name":"Tea 250g","ml":"ചായ","price":120.0,"qty":1.0,"unit":"pc",)"
     R"("gst":5.0,"total":120.0,"sd":1.0}],"sat":"2026-02-01T12:30:00.000"})"},
    {"purchase", [](Executor& ex) { return SyncRows::purchase(ex, 1); },
     R"({"u":"pur-1","sup":"sup-1","sname":"Metro Traders","no":"MT/778","date":"2026-01-20",)"
     R"("at":"2026-01-20T15:00:00.000","total":1050.0,"paid":500.0,"method":"upi","note":"first lot",)"
     R"("status":"completed","dev":"dev000000001",)"
     R"("items":[{"p":"prod-1","name":"Tea 250g","qty":10.0,"unit":"pc","cost":95.5,"gst":5.0,"total":955.0,)"
     R"("sd":10.0},{"p":null,"name":"Carry bags","qty":1.0,"unit":"pc","cost":45.0,"gst":0.0,"total":45.0,)"
     R"("sd":0.0}]})"},
    {"purchase return", [](Executor& ex) { return SyncRows::purchaseReturn(ex, 1); },
     R"({"u":"pret-1","no":"PR-0001","purch":"pur-1","pno":"MT/778","sup":"sup-1","sname":"Metro Traders",)"
     R"("at":"2026-01-25T10:00:00.000","total":140.5,"settle":"refund","reason":"expired",)"
     R"("status":"completed","staff":null,"dev":"dev000000001",)"
     R"("items":[{"line":0,"p":"prod-1","name":"Tea 250g","qty":1.0,"unit":"pc","cost":95.5,"total":95.5,)"
     R"("sd":-1.0},{"line":1,"p":null,"name":"Carry bags","qty":1.0,"unit":"pc","cost":45.0,"total":45.0,)"
     R"("sd":0.0}],"pat":"2026-01-20T15:00:00.000"})"},
    {"delete", [](Executor&) { return fixed(SyncRows::del("cust-1")); }, R"({"u":"cust-1"})"},
    {"stock", [](Executor&) { return fixed(SyncRows::stock("prod-1", -3)); }, R"({"u":"prod-1","d":-3.0})"},
    {"document void",
     [](Executor&) { return fixed(SyncRows::documentVoid("ret-1", QStringLiteral("2026-02-02T09:00:00.000"))); },
     R"({"u":"ret-1","at":"2026-02-02T09:00:00.000"})"},
    {"sale void", [](Executor&) { return fixed(SyncRows::saleVoid("sale-1", {{"prod-1", 2}, {"prod-2", 0.5}})); },
     R"({"u":"sale-1","stock":[{"p":"prod-1","d":2.0},{"p":"prod-2","d":0.5}]})"},
    {"sale void replaced by an edit",
     [](Executor&) { return fixed(SyncRows::saleVoid("sale-1", {}, QStringLiteral("sale-9"))); },
     R"({"u":"sale-1","stock":[],"by":"sale-9"})"},
    {"sale pay", [](Executor&) { return fixed(SyncRows::salePay("sale-1", 40)); },
     R"({"u":"sale-1","amount":40.0})"},
    {"shop reset",
     [](Executor&) { return fixed(SyncRows::shopReset("sales", "2026-03-31T23:59:59.999", "Counter 1")); },
     R"({"scope":"sales","at":"2026-03-31T23:59:59.999","by":"Counter 1"})"},
    {"shop archive", [](Executor&) { return fixed(SyncRows::shopArchive("2025-04-01T00:00:00.000", "")); },
     R"({"at":"2025-04-01T00:00:00.000","by":""})"},
    {"shop archive part",
     [](Executor&) { return fixed(SyncRows::shopArchivePart("2025-04-01T00:00:00.000", "Counter 1", 2, 3, "H4sI")); },
     R"({"at":"2025-04-01T00:00:00.000","by":"Counter 1","part":2,"parts":3,"z":"H4sI"})"},
};

// GoogleTest creates a new fixture object for each test, so a DELETE or UPDATE in one test leaves
// the seed of the next one as it was.
class SyncRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // fromUtf8 is needed because the seed holds Malayalam names, which the goldens expect back
        // unchanged. The script inserts rows before the rows that refer to them by id, for example
        // sales before sale_items, so keep that order when adding to it.
        shop.sync([](Executor& ex) { ex.executeScript(QString::fromUtf8(kSeed)); });
    }
    TempShop shop;
};

// Turns an empty payload into a marker that is not JSON, so a missing row shows up as a plain text
// mismatch and the empty optional is not dereferenced. dump() without arguments writes compact
// JSON and leaves non-ASCII characters unescaped, which is why the goldens can contain the
// Malayalam text directly.
std::string dumped(const SyncRows::Payload& p) { return p ? p->dump() : std::string("<none>"); }

// Runs the goldens in table order against one seeded shop. The builders are expected to leave the
// rows alone, since later entries read the same sales, products and customers.
TEST_F(SyncRowsTest, PayloadsMatchTheirGoldenText) {
    shop.sync([](Executor& ex) {
        for (const Golden& g : kGoldens) {
            // The comparisons share the same source lines for all entries, so without this trace a
            // failure would not tell which golden it belongs to.
            SCOPED_TRACE(g.name);
            // The payload is turned into text inside the transaction and handed out as the
            // transaction's result, so the comparison below works on a plain string after the
            // transaction has ended.
            const std::string got = ex.transaction([&](Executor& tx) { return dumped(g.build(tx)); });
            // The other branch is tied to sale 1. A further entry with a null payload would also
            // be compared with that sale, so give new entries a literal text.
            if (g.payload) {
                // std::string against const char* compares contents, not pointers. EXPECT lets the
                // loop go on, so one run reports all goldens that differ.
                EXPECT_EQ(got, g.payload);
            } else {
                // Without the credit entry the bill is unchanged but for "credit": null.
                auto full = SyncRows::sale(ex, 1);
                // ASSERT returns from the enclosing lambda, which must therefore return void. On
                // failure the goldens after this one are not run.
                ASSERT_TRUE(full);
                (*full)["credit"] = nullptr;
                // "credit" already exists in the full payload as its last key, so setting it to
                // null keeps its place and the two texts can match exactly. This also requires the
                // shortened payload to keep the key with null and not leave it out.
                EXPECT_EQ(got, full->dump());
            }
        }
    });
}

// An id without a row has to give an empty optional, not an object full of nulls, so that a caller
// can tell "no such row" from a row with empty columns.
TEST_F(SyncRowsTest, MissingRowGivesNoPayload) {
    // One builder for each of the 13 tables to which the seed gives a uid. No seeded row has id
    // 99; keep it unused when extending the seed, and add an entry here for a new row builder.
    const std::vector<std::pair<const char*, Build>> builders = {
        {"category", [](Executor& ex) { return SyncRows::category(ex, 99); }},
        {"product", [](Executor& ex) { return SyncRows::product(ex, 99); }},
        {"customer", [](Executor& ex) { return SyncRows::customer(ex, 99); }},
        {"supplier", [](Executor& ex) { return SyncRows::supplier(ex, 99); }},
        {"credit", [](Executor& ex) { return SyncRows::credit(ex, 99); }},
        {"supplierEntry", [](Executor& ex) { return SyncRows::supplierEntry(ex, 99); }},
        {"batch", [](Executor& ex) { return SyncRows::batch(ex, 99); }},
        {"loyalty", [](Executor& ex) { return SyncRows::loyalty(ex, 99); }},
        {"expense", [](Executor& ex) { return SyncRows::expense(ex, 99); }},
        {"sale", [](Executor& ex) { return SyncRows::sale(ex, 99); }},
        {"saleReturn", [](Executor& ex) { return SyncRows::saleReturn(ex, 99); }},
        {"purchase", [](Executor& ex) { return SyncRows::purchase(ex, 99); }},
        {"purchaseReturn", [](Executor& ex) { return SyncRows::purchaseReturn(ex, 99); }},
    };
    shop.sync([&](Executor& ex) {
        // The name is appended to the failure message because all builders share this one check.
        for (const auto& [name, build] : builders) EXPECT_FALSE(build(ex).has_value()) << name;
    });
}

// A reference is sent as the uid of the row it points to. When that row is gone or has no uid, the
// key must stay in the payload with null, and building must not fail.
TEST_F(SyncRowsTest, ReferencesToGoneOrUidlessRowsBecomeNull) {
    shop.sync([](Executor& ex) {
        // parent_id has no foreign key: the variant keeps pointing at a deleted product.
        ex.execute("DELETE FROM products WHERE id = 1");
        // Here the customer row stays and only its uid goes, which is the second way for a
        // reference to stop resolving.
        ex.execute("UPDATE customers SET uid = NULL WHERE id = 1");
        // Sale 2 is the exchange sale of return 1, so this affects "xs" below but not "sale",
        // which points to sale 1.
        ex.execute("UPDATE sales SET uid = NULL WHERE id = 2");

        // at() throws when the key is absent, so a dropped key fails the test and is not mistaken
        // for null. The arrow needs a payload to be present, which holds because product 2 is
        // seeded and not deleted.
        EXPECT_TRUE(SyncRows::product(ex, 2)->at("parent").is_null());
        EXPECT_TRUE(SyncRows::credit(ex, 1)->at("cust").is_null());
        const auto ret = SyncRows::saleReturn(ex, 1);
        EXPECT_TRUE(ret->at("cust").is_null());
        EXPECT_TRUE(ret->at("xs").is_null());
        // Counterpart to the nulls around it: sale 1 kept its uid, so this reference of the same
        // return must still resolve.
        EXPECT_EQ(ret->at("sale"), "sale-1");
        EXPECT_TRUE(ret->at("items")[0]["p"].is_null());
        const auto sale = SyncRows::sale(ex, 1);
        EXPECT_TRUE(sale->at("cust").is_null());
        // Index 0 is the line with the lowest id, which the seed links to product 1. The second
        // line has no product from the start, so checking it would prove nothing about the delete.
        EXPECT_TRUE(sale->at("items")[0]["p"].is_null());
    });
}

// A payload built with the writer's own Executor must reflect changes made earlier in the same
// transaction, before any commit. Reading the last committed state would give 200.0 and
// "completed" here.
TEST_F(SyncRowsTest, PayloadShowsTheWritersUncommittedRows) {
    shop.sync([](Executor& ex) {
        // The exception thrown on purpose leaves transaction() and is caught here, so it does not
        // escape from the sync callback. Only std::runtime_error is caught; another exception type
        // would still come out.
        try {
            ex.transaction([](Executor& tx) {
                tx.execute("UPDATE sales SET paid_amount = 240, status = 'void' WHERE id = 1");
                const auto sale = SyncRows::sale(tx, 1);
                // Compared as text because a JSON number comparison treats 240 and 240.0 as equal,
                // which would hide a lost real type.
                EXPECT_EQ(sale->at("paid").dump(), "240.0");
                EXPECT_EQ(sale->at("status"), "void");
                // Ends the transaction by failure, so the update is undone.
                throw std::runtime_error("roll back");
            });
        } catch (const std::runtime_error&) {
        }
        // Read after the rollback through the outer Executor: paid_amount went from 200 to 240
        // inside the transaction and must be back at 200.
        EXPECT_EQ(SyncRows::sale(ex, 1)->at("paid").dump(), "200.0");
    });
}

// Checks both directions of the lookup, including the inputs for which the answer is an empty
// optional and not an error.
TEST_F(SyncRowsTest, UidOfAndIdOfResolveRowsOfSynchronisedTables) {
    shop.sync([](Executor& ex) {
        // Guards the loop below: an empty or shortened list would otherwise pass unnoticed. A
        // newly synchronised table needs this count raised and a seed row with id 1 and a uid.
        EXPECT_EQ(SyncRows::tables().size(), 13);
        for (const QString& table : SyncRows::tables()) {
            // Every table answers; id 1 exists in each of them.
            const auto uid = SyncRows::uidOf(ex, table, qint64(1));
            // Stops the whole callback when a uid is missing, so the checks after the loop are
            // skipped as well.
            ASSERT_TRUE(uid) << table.toStdString();
            // Round trip: for products, id 1 gives prod-1, and prod-1 must lead back to 1.
            EXPECT_EQ(SyncRows::idOf(ex, table, uid), 1) << table.toStdString();
        }
        // A second id shows that the lookup follows its argument, since the loop above asks for id
        // 1 only.
        EXPECT_EQ(SyncRows::uidOf(ex, "products", qint64(2)), "prod-2");
        // No id, an SQL NULL and an id without a row all end in nullopt, so a nullable reference
        // column can be passed in without checking it first.
        EXPECT_EQ(SyncRows::uidOf(ex, "products", std::nullopt), std::nullopt);
        EXPECT_EQ(SyncRows::uidOf(ex, "products", SqlValue()), std::nullopt);
        EXPECT_EQ(SyncRows::uidOf(ex, "products", qint64(99)), std::nullopt);
        EXPECT_EQ(SyncRows::idOf(ex, "sales", QStringLiteral("sale-2")), 2);
        EXPECT_EQ(SyncRows::idOf(ex, "sales", QStringLiteral("nope")), std::nullopt);
        EXPECT_EQ(SyncRows::idOf(ex, "sales", QString()), std::nullopt);
        EXPECT_EQ(SyncRows::idOf(ex, "sales", std::nullopt), std::nullopt);
        // Has to come after the loop, which needs the uid of this very row. The row still exists,
        // so the result below shows that a NULL uid also reads as nullopt.
        ex.execute("UPDATE categories SET uid = NULL WHERE id = 1");
        EXPECT_EQ(SyncRows::uidOf(ex, "categories", qint64(1)), std::nullopt);
    });
}

// Table names cannot be bound as SQL parameters, so both lookups accept only names from the
// synchronised list and throw std::invalid_argument for others.
TEST_F(SyncRowsTest, UidOfAndIdOfRefuseOtherTables) {
    // sale_items is a real table but its rows travel inside their sale. "Products" shows that case
    // matters, and the entries that begin with a valid name show that the whole string must match,
    // not just its start.
    const QStringList refused = {"sale_items", "meta", "sync_ops", "table_orders", "Products", "",
                                 "products WHERE 1=1 --", "products; DROP TABLE sales"};
    shop.sync([&](Executor& ex) {
        for (const QString& table : refused) {
            SCOPED_TRACE(table.toStdString());
            EXPECT_THROW(SyncRows::uidOf(ex, table, qint64(1)), std::invalid_argument);
            // With no id there is nothing to look up, yet the call must still throw. The table
            // name therefore has to be checked before the early return for a missing value; the
            // same goes for the NULL value and the null QString below.
            EXPECT_THROW(SyncRows::uidOf(ex, table, std::nullopt), std::invalid_argument);
            EXPECT_THROW(SyncRows::uidOf(ex, table, SqlValue()), std::invalid_argument);
            EXPECT_THROW(SyncRows::idOf(ex, table, QStringLiteral("prod-1")), std::invalid_argument);
            EXPECT_THROW(SyncRows::idOf(ex, table, QString()), std::invalid_argument);
        }
        // Both seeded sales are still there, so none of the refused strings ran as SQL.
        EXPECT_EQ(ex.scalar("SELECT COUNT(*) FROM sales").toInt(), 2);
    });
}

// Needs no shop, because value() converts a single SqlValue without a database. An integer 5 stays
// 5 and a real 5 becomes 5.0, which is why flags in the goldens read 1 while amounts read 120.0.
// Text stays quoted even when it looks like a number, so a barcode keeps its leading zeros.
TEST(SyncRowsValue, KeepsStorageTypes) {
    EXPECT_EQ(SyncRows::value(SqlValue(qint64(5))).dump(), "5");
    EXPECT_EQ(SyncRows::value(SqlValue(5.0)).dump(), "5.0");
    EXPECT_EQ(SyncRows::value(SqlValue(QStringLiteral("5"))).dump(), "\"5\"");
    EXPECT_EQ(SyncRows::value(SqlValue()).dump(), "null");
    // Bytes come out as a JSON string of the same characters, not as an array of numbers.
    EXPECT_EQ(SyncRows::value(SqlValue(QByteArray("ab"))).dump(), "\"ab\"");
}

}  // namespace
