/*
 * Writes one bill and the rows that belong to it through statements that are prepared once, with
 * the struct, and reused by each call of write(). The bill goes in first, because its row id ties
 * the lines and the khata entry to it. For a line with a product the stock update runs before the
 * line's insert, since its outcome decides the line's stock_delta. The caller supplies the number
 * and the time and gets the row id back after the commit.
 */
#pragma once

// A bill written raw on SQLite's C API, the rows SalesRepository::create writes: in one
// transaction the bill row, for each line its stock update, its product's cost when the
// line has none and the line itself, the khata entry of a due, the bill counter and, when
// asked, the sync journal's row of the bill (its JSON made inside the timing).

#include "data/models/sale.h"
#include "raw_sqlite.h"
#include "utils/enum_names.h"

#include <QUuid>
#include <nlohmann/json.hpp>

#include <string>

struct RawBill {
    // Has to stay the first member: members are initialised in the order of declaration, and the
    // statements below are prepared on it. The connection is borrowed and must outlive the struct.
    sqlite3* db;
    // The 17 parameters are numbered by their question marks, not by column: after the 15th come
    // fixed values, so items_count is 16 and uid is 17.
    RawStatement bill{db, "INSERT INTO sales (bill_no, created_at, customer_id, customer_name, subtotal, discount, "
                          "taxable_amount, tax_cgst, tax_sgst, round_off, total, paid_amount, payment_method, "
                          "cash_amount, upi_amount, status, note, gst_applied, prices_include_tax, items_count, "
                          "price_list, staff, exchange_credit, exchange_ref, customer_gstin, table_label, points_earned, "
                          "points_used, edited_at, replaced_by, uid, device_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                          "?, ?, ?, ?, ?, 'completed', NULL, 0, 1, ?, 'retail', NULL, 0, NULL, NULL, NULL, 0, 0, NULL, "
                          "NULL, ?, NULL)"};
    // A product that does not track stock matches no row, which write() notices by the count of
    // changed rows.
    RawStatement stock{db, "UPDATE products SET stock_qty = COALESCE(stock_qty, 0) - ?, updated_at = ? "
                           "WHERE id = ? AND track_stock = 1"};
    RawStatement cost{db, "SELECT cost FROM products WHERE id = ?"};
    RawStatement line{db, "INSERT INTO sale_items (sale_id, product_id, name, unit_price, qty, unit, gst_rate, "
                          "line_total, is_open_item, name_ml, cost, serials, stock_delta) VALUES (?, ?, ?, ?, ?, ?, ?, "
                          "?, 0, NULL, ?, NULL, ?)"};
    RawStatement credit{db, "INSERT INTO credit_entries (customer_id, sale_id, type, amount, note, created_at, uid) "
                            "VALUES (?, ?, 'credit', ?, ?, ?, ?)"};
    RawStatement counter{db, "INSERT OR REPLACE INTO meta (key, value) VALUES ('bill_seq', ?)"};
    RawStatement clock{db, "INSERT OR REPLACE INTO meta (key, value) VALUES ('sync_clock', ?)"};
    RawStatement journal{db, "INSERT INTO sync_ops (clock, type, payload, at) VALUES (?, 'sale.add', ?, ?)"};

    static std::string uid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

    // Writes `draft` as bill number `seq`; returns the bill's row id.
    sqlite3_int64 write(const Sale& draft, sqlite3_int64 seq, const char* at, bool journaled = false) {
        // This and the other texts are bound with SQLITE_STATIC, so SQLite keeps only the pointer.
        // They must stay alive and unchanged until their statement has run.
        const std::string no = "RAW-" + std::to_string(seq);
        const std::string billUid = uid();
        const std::string method = toName(draft.paymentMethod).toStdString();
        const std::string customer = draft.customerName.value_or(QString()).toStdString();
        // Takes the write lock at once instead of at the first insert. The connection must not be
        // in a transaction already, as SQLite does not nest BEGIN.
        rawCheck(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        sqlite3_bind_text(bill.st, 1, no.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(bill.st, 2, at, -1, SQLITE_STATIC);
        // A bill without a customer skips these binds and relies on the parameters being NULL, not
        // left over from the bill before.
        if (draft.customerId) sqlite3_bind_int64(bill.st, 3, *draft.customerId);
        if (draft.customerName) sqlite3_bind_text(bill.st, 4, customer.c_str(), -1, SQLITE_STATIC);
        // The order is that of the columns from subtotal to paid_amount, parameters 5 to 12;
        // moving an entry would put an amount in the wrong column.
        const double money[] = {draft.subtotal, draft.discount, draft.taxableAmount, draft.taxCgst, draft.taxSgst,
                                draft.roundOff,  draft.total,    draft.paidAmount};
        for (int i = 0; i < 8; ++i) sqlite3_bind_double(bill.st, 5 + i, money[i]);
        sqlite3_bind_text(bill.st, 13, method.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_double(bill.st, 14, draft.cashAmount);
        sqlite3_bind_double(bill.st, 15, draft.upiAmount);
        sqlite3_bind_int64(bill.st, 16, draft.items.size());
        sqlite3_bind_text(bill.st, 17, billUid.c_str(), -1, SQLITE_STATIC);
        bill.insert();
        // Must be read before the lines are inserted, since each insert changes it.
        const sqlite3_int64 saleId = sqlite3_last_insert_rowid(db);
        nlohmann::ordered_json lines = nlohmann::ordered_json::array();
        for (const SaleItem& it : draft.items) {
            double delta = 0;
            double lineCost = it.cost.value_or(0);
            const bool hasCost = it.cost.has_value();
            if (it.productId) {
                sqlite3_bind_double(stock.st, 1, it.qty);
                sqlite3_bind_text(stock.st, 2, at, -1, SQLITE_STATIC);
                sqlite3_bind_int64(stock.st, 3, *it.productId);
                stock.run();
                // Counts the rows of the latest change, so it has to be read before the next
                // insert. Selling 2 of a tracked product gives -2; an untracked or unknown product
                // leaves 0.
                if (sqlite3_changes(db) > 0) delta = -it.qty;
                if (!hasCost) {
                    sqlite3_bind_int64(cost.st, 1, *it.productId);
                    // A NULL cost reads as 0, and a missing product leaves the 0 set above, so the
                    // line gets a number either way.
                    if (sqlite3_step(cost.st) == SQLITE_ROW) lineCost = sqlite3_column_double(cost.st, 0);
                    sqlite3_reset(cost.st);
                }
            }
            // These two live for one pass only, which is enough because the line is inserted
            // within it and the next pass binds its own.
            const std::string name = it.name.toStdString();
            const std::string unit = it.unit.toStdString();
            sqlite3_bind_int64(line.st, 1, saleId);
            if (it.productId) sqlite3_bind_int64(line.st, 2, *it.productId);
            sqlite3_bind_text(line.st, 3, name.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_double(line.st, 4, it.unitPrice);
            sqlite3_bind_double(line.st, 5, it.qty);
            sqlite3_bind_text(line.st, 6, unit.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_double(line.st, 7, it.gstRate);
            sqlite3_bind_double(line.st, 8, it.lineTotal);
            sqlite3_bind_double(line.st, 9, lineCost);
            sqlite3_bind_double(line.st, 10, delta);
            line.insert();
            // The journal's line carries the cost and stock change worked out above, the same
            // values as in the row.
            if (journaled)
                lines.push_back({{"product_id", it.productId ? nlohmann::ordered_json(*it.productId) : nullptr},
                                 {"name", name},
                                 {"unit_price", it.unitPrice},
                                 {"qty", it.qty},
                                 {"unit", unit},
                                 {"gst_rate", it.gstRate},
                                 {"line_total", it.lineTotal},
                                 {"cost", lineCost},
                                 {"stock_delta", delta}});
        }
        const double due = draft.total - draft.paidAmount;
        // Half a paisa of room keeps rounding leftovers from becoming a debt: 250 less 200 paid
        // gives an entry of 50, while a remainder of 0.000001 gives none. A due without a customer
        // id gets no entry.
        if (draft.customerId && due > 0.004) {
            const std::string note = "Bill " + no;
            const std::string creditUid = uid();
            sqlite3_bind_int64(credit.st, 1, *draft.customerId);
            sqlite3_bind_int64(credit.st, 2, saleId);
            sqlite3_bind_double(credit.st, 3, due);
            sqlite3_bind_text(credit.st, 4, note.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(credit.st, 5, at, -1, SQLITE_STATIC);
            sqlite3_bind_text(credit.st, 6, creditUid.c_str(), -1, SQLITE_STATIC);
            credit.insert();
        }
        // The number is stored as given, not compared with the one there, so a lower seq would set
        // the counter back.
        const std::string seqText = std::to_string(seq);
        sqlite3_bind_text(counter.st, 1, seqText.c_str(), -1, SQLITE_STATIC);
        counter.insert();
        if (journaled) {
            const nlohmann::ordered_json row{
                {"uid", billUid},
                {"bill_no", no},
                {"created_at", at},
                {"customer_id", draft.customerId ? nlohmann::ordered_json(*draft.customerId) : nullptr},
                {"customer_name", customer},
                {"subtotal", draft.subtotal},
                {"discount", draft.discount},
                {"total", draft.total},
                {"paid_amount", draft.paidAmount},
                {"payment_method", method},
                {"cash_amount", draft.cashAmount},
                {"upi_amount", draft.upiAmount},
                {"items_count", draft.items.size()},
                {"items", lines}};
            const std::string payload = row.dump();
            // The bill's number serves as the sync clock too, in meta and in the journal row
            // alike, so journaled bills need a seq of their own each.
            const std::string clockText = std::to_string(seq);
            sqlite3_bind_text(clock.st, 1, clockText.c_str(), -1, SQLITE_STATIC);
            clock.insert();
            sqlite3_bind_int64(journal.st, 1, seq);
            // The length is passed, which spares SQLite a search for the end of a long text.
            sqlite3_bind_text(journal.st, 2, payload.c_str(), int(payload.size()), SQLITE_STATIC);
            sqlite3_bind_text(journal.st, 3, at, -1, SQLITE_STATIC);
            journal.insert();
        }
        // The rows become visible to other connections together here, and the cost of the commit
        // is part of what a caller times.
        rawCheck(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        return saleId;
    }
};
