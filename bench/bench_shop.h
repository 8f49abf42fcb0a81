#pragma once

#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "raw_sqlite.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>

// A new shop database in `dir`, created by the app's own code at the current schema, with
// a bulk load begun on its connection (see beginBulkLoad).
inline std::unique_ptr<Executor> openForBulkLoad(const QTemporaryDir& dir) {
    auto ex = AppDatabase::openFile(QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)));
    beginBulkLoad(ex->handle());
    return ex;
}

// Closes the generator's connection and opens the shop again as the app opens it. A
// connection that made the shop writes each bill dearer than one opened afresh (about
// 0.1-0.2 ms a 10-line bill, whichever code writes it), and a raw side's copy is opened
// afresh: both sides then start alike.
inline void reopenAsApp(std::unique_ptr<Executor>& ex, const QTemporaryDir& dir) {
    ex.reset();
    ex = AppDatabase::openFile(QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)));
}

// A shop generated for a benchmark: its file in a temporary folder, opened for a bulk
// load. The benchmark's own shop fills it raw, then commits and sets the app's settings
// back before measuring.
struct BenchShop {
    QTemporaryDir dir;
    QElapsedTimer timer;  // running since the file was opened
    std::unique_ptr<Executor> ex;

    BenchShop() {
        timer.start();
        ex = openForBulkLoad(dir);
    }
};

// The barcode of generated product i.
inline std::string benchShopBarcode(int i) { return std::to_string(8902000000000LL + i * 3LL); }

// Fills a new shop in `dir` raw: `products` products (barcodes benchShopBarcode(i)) and
// `billsPerDay` one-line cash bills a day for `days` days from 3 January 2025, committed
// and set back to the shop's own settings.
inline void fillShop(const QTemporaryDir& dir, int products, int days, int billsPerDay) {
    auto ex = openForBulkLoad(dir);
    sqlite3* db = ex->handle();
    {
        RawStatement product(db, "INSERT INTO products (uid, name, price, unit, barcode, gst_rate, stock_qty, "
                                 "track_stock, is_favourite, created_at, updated_at) VALUES "
                                 "(lower(hex(randomblob(16))), ?, ?, 'pc', ?, 5, ?, 1, ?, "
                                 "'2025-01-01T08:00:00.000', '2025-01-01T08:00:00.000')");
        const char* brands[] = {"Tata", "Amul", "Parle", "Dabur", "Nestle", "Britannia", "Haldiram", "MTR"};
        const char* items[] = {"Salt", "Tea", "Atta", "Rice", "Biscuits", "Ghee", "Noodles", "Masala", "Soap"};
        for (int i = 1; i <= products; ++i) {
            product.text(1, std::string(brands[i % 8]) + " " + items[i / 8 % 9] + " " + std::to_string(i));
            sqlite3_bind_double(product.st, 2, 10.0 + i % 400);
            product.text(3, benchShopBarcode(i));
            sqlite3_bind_double(product.st, 4, double(i % 40));
            sqlite3_bind_int(product.st, 5, i % 50 == 0);
            product.run();
            product.clear();
        }
        RawStatement bill(db, "INSERT INTO sales (bill_no, created_at, subtotal, total, paid_amount, "
                              "payment_method, cash_amount, status, items_count) "
                              "VALUES (?, ?, 120, 120, 120, 'cash', 120, 'completed', 1)");
        RawStatement line(db, "INSERT INTO sale_items (sale_id, product_id, name, unit_price, qty, line_total, "
                              "stock_delta) VALUES (?, ?, ?, 120, 1, 120, -1)");
        long n = 0;
        for (int day = 0; day < days; ++day) {
            const QDate date = QDate(2025, 1, 3).addDays(day);
            for (int i = 0; i < billsPerDay; ++i) {
                ++n;
                const int s = 8 * 3600 + i * 22;
                char at[64], number[32];
                std::snprintf(at, sizeof at, "%sT%02d:%02d:%02d.000", qPrintable(date.toString(Qt::ISODate)),
                              s / 3600, s / 60 % 60, s % 60);
                std::snprintf(number, sizeof number, "INV-%04ld", n);
                bill.text(1, number);
                bill.text(2, at);
                bill.run();
                bill.clear();
                sqlite3_bind_int64(line.st, 1, sqlite3_last_insert_rowid(db));
                sqlite3_bind_int64(line.st, 2, 1 + n * 13 % products);
                line.text(3, "Item " + std::to_string(n % 1000));
                line.run();
                line.clear();
            }
        }
        RawStatement meta(db, "INSERT OR REPLACE INTO meta (key, value) VALUES ('bill_seq', ?)");
        meta.text(1, std::to_string(n));
        meta.run();
    }
    endBulkLoadAsShop(db);  // no statistics, as in a shop's own file
}
