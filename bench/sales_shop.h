/*
 * Fills a database through raw prepared statements so that benchmarks can work on a shop with
 * existing products, customers, bills and dues. Constructing a SalesShop does all the work, on the
 * connection its base class provides and inside a bulk-load transaction that must already be open.
 * Products and customers go in first, then each bill with its lines and, if money is owed, its
 * credit entry, because the later rows refer to the earlier ones by number. The statements are
 * finalized before endBulkLoad() commits.
 */
#pragma once

// A shop of 100,000 products, 2,000 customers and 200,000 three-line bills (one in ten
// leaving a due on khata), generated raw into a temporary folder, committed and set to
// the app's durability before anything is measured.

#include "bench_main.h"
#include "bench_shop.h"
#include "raw_sqlite.h"

#include <sqlite3.h>

#include <cstdio>
#include <string>

namespace SalesShopSize {
const int kProducts = zarvel_bench::sized(100000, 1000);
const int kBills = zarvel_bench::sized(200000, 1000);
constexpr int kLinesPerOldBill = 3;
const int kCustomers = zarvel_bench::sized(2000, 50);
// One time for all rows, so sorting by created_at alone doesn't order the bills. As a literal it
// outlives the statements, which is why it can be bound as SQLITE_STATIC, without a copy.
inline const char* const kAt = "2025-01-05T09:05:00.000";
}  // namespace SalesShopSize

struct SalesShop : BenchShop {
    SalesShop() {
        using Raw = RawStatement;
        using SalesShopSize::kAt, SalesShopSize::kBills, SalesShopSize::kCustomers, SalesShopSize::kLinesPerOldBill,
            SalesShopSize::kProducts;
        sqlite3* db = ex->handle();
        {
            Raw product(db,
                        "INSERT INTO products (uid, name, price, cost, unit, stock_qty, track_stock, created_at, "
                        "updated_at) VALUES (lower(hex(randomblob(16))), ?, ?, ?, 'pc', 1000, ?, ?, ?)");
            for (int i = 1; i <= kProducts; ++i) {
                const std::string name = "Product " + std::to_string(i);
                // Copied by SQLite, since `name` is gone after this pass. run() keeps the
                // bindings, which does no harm here because each pass binds all six parameters
                // again.
                sqlite3_bind_text(product.st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_double(product.st, 2, 10.0 + i % 500);
                sqlite3_bind_double(product.st, 3, 7.5 + i % 300);
                sqlite3_bind_int(product.st, 4, i % 5 != 0);  // four in five track stock
                sqlite3_bind_text(product.st, 5, kAt, -1, SQLITE_STATIC);
                sqlite3_bind_text(product.st, 6, kAt, -1, SQLITE_STATIC);
                product.run();
            }
            Raw customer(db, "INSERT INTO customers (uid, name, phone, created_at) "
                             "VALUES (lower(hex(randomblob(16))), ?, ?, ?)");
            for (int i = 1; i <= kCustomers; ++i) {
                const std::string name = "Customer " + std::to_string(i);
                const std::string phone = std::to_string(9000000000LL + i);
                sqlite3_bind_text(customer.st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(customer.st, 2, phone.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(customer.st, 3, kAt, -1, SQLITE_STATIC);
                customer.run();
            }
            Raw bill(db, "INSERT INTO sales (uid, bill_no, created_at, customer_id, subtotal, total, paid_amount, "
                         "items_count) VALUES (lower(hex(randomblob(16))), ?, ?, ?, 150, 150, ?, ?)");
            Raw line(db, "INSERT INTO sale_items (sale_id, product_id, name, unit_price, qty, line_total, cost, "
                         "stock_delta) VALUES (?, ?, 'Product', 50, 1, 50, 20, -1)");
            Raw credit(db, "INSERT INTO credit_entries (uid, customer_id, sale_id, type, amount, note, created_at) "
                           "VALUES (lower(hex(randomblob(16))), ?, ?, 'credit', 50, ?, ?)");
            char number[32];
            for (int i = 1; i <= kBills; ++i) {
                std::snprintf(number, sizeof number, "INV-%04d", i);
                const bool due = i % 10 == 0;
                sqlite3_bind_text(bill.st, 1, number, -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(bill.st, 2, kAt, -1, SQLITE_STATIC);
                // Left unbound, and so NULL, when nothing is due. Bill 10 goes to customer 11; the
                // credit entry below uses the same formula, and the two must stay equal.
                if (due) sqlite3_bind_int(bill.st, 3, 1 + i % kCustomers);
                // A due bill pays 100 of its 150, leaving exactly the 50 written into the credit
                // entry's SQL.
                sqlite3_bind_double(bill.st, 4, due ? 100.0 : 150.0);
                sqlite3_bind_int(bill.st, 5, kLinesPerOldBill);
                bill.run();
                // Without this, the nine bills after a due one would keep its customer.
                sqlite3_clear_bindings(bill.st);
                // Taken before the lines and the credit entry are inserted, as those change the
                // last rowid.
                const sqlite3_int64 saleId = sqlite3_last_insert_rowid(db);
                for (int l = 0; l < kLinesPerOldBill; ++l) {
                    sqlite3_bind_int64(line.st, 1, saleId);
                    // Stays within 1 to kProducts. With 100,000 products, bill 1 gets products 8,
                    // 21 and 34.
                    sqlite3_bind_int(line.st, 2, 1 + (i * 7 + l * 13) % kProducts);
                    line.run();
                }
                if (due) {
                    const std::string note = std::string("Bill ") + number;
                    sqlite3_bind_int(credit.st, 1, 1 + i % kCustomers);
                    sqlite3_bind_int64(credit.st, 2, saleId);
                    sqlite3_bind_text(credit.st, 3, note.c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(credit.st, 4, kAt, -1, SQLITE_STATIC);
                    credit.run();
                }
            }
        }
        // Runs while the load's transaction is still open, so it is committed together with the
        // rows.
        rawCheck(sqlite3_exec(db, "INSERT INTO meta (key, value) VALUES ('bill_seq', '200000')", nullptr, nullptr, nullptr),
                 db);
        // ANALYZE runs in here, after the last insert, so the planner's statistics describe the
        // full tables.
        endBulkLoad(db);
        std::printf("generated %d products and %d bills in %.1f s\n", kProducts, kBills, timer.elapsed() / 1000.0);
    }
};

