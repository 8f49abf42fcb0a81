#include "data/db/app_database.h"
#include "support/temp_shop.h"
#include "sync/sync_engine.h"
#include "sync/sync_snapshot.h"
#include "utils/formats/gzip.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using Json = nlohmann::ordered_json;

namespace sync_snapshot_export_test {

const QString kDevice = QStringLiteral("a1a1a1a1a1a1");
const QString kAt = QStringLiteral("2025-03-01T10:00:00.000");

// Every kind of value a shop file holds: reals that print as whole numbers, shortest
// forms and exponents, infinity, the largest integers, texts needing escapes, UTF-8,
// invalid UTF-8 and a blob; the sync state of a device that has synced; enough rows and
// one text long enough to pass the compressor's buffer several times.
void fillOddValues(Executor& ex) {
    ex.executeScript(QStringLiteral(
        "INSERT INTO meta (key, value) VALUES ('sync_cursors', '{\"b2b2b2b2b2b2\":17,\"c3c3c3c3c3c3\":4}'), "
        "('sync_clock', '412'), ('sync_pending', '[{\"d\":\"b2b2b2b2b2b2\",\"s\":18,\"c\":400,\"t\":\"stock\","
        "\"p\":{\"u\":\"x\",\"d\":5.0}}]'), ('sync_later', '[]'), ('sync_shop_ver', '{\"c\":300,\"d\":\"b2b2b2b2b2b2\"}'), "
        "('sync_reset_sales', '{\"at\":\"2025-01-01T00:00:00.000\",\"clock\":12}');"
        "INSERT INTO categories (id, uid, name, sort_order, ver, ver_dev) VALUES (7, 'c7', 'Drinks \"cold\" \\ hot', 2, "
        "9223372036854775807, 'a1a1a1a1a1a1');"
        "INSERT INTO products (id, uid, name, name_ml, price, cost, unit, barcode, hsn, stock_qty, track_stock, "
        "created_at, updated_at) VALUES "
        "(1, 'p1', 'Tea', 'ചായ', 5.0, 0.1, 'pc', NULL, NULL, -3, 1, 't', 't'),"
        "(2, 'p2', 'Tab\there', 'line\nbreak', 100000, 1e20, 'kg', x'00ff41', CAST(x'41ff42' AS TEXT), 1e-7, "
        "-9223372036854775808, 't', 't'),"
        "(3, 'p3', 'Emoji 🍵', '', 123456789.125, 9e999, 'g', '8901234567890', char(127), -0.0, 0, 't', 't'),"
        "(4, 'p4', '', NULL, 1e300, 2.5e-300, 'pc', '', 'ctrl' || char(1) || char(31), 1e15, 0, 't', 't');"
        "WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < 3009) "
        "INSERT INTO products (id, uid, name, price, cost, stock_qty, created_at, updated_at) "
        "SELECT i, 'u' || i, 'Product number ' || i, i / 4.0, i * 3, i % 7, '2025-01-02T08:00:00.000', "
        "'2025-01-02T08:00:00.000' FROM n;"
        "INSERT INTO customers (id, uid, name, phone, notes, created_at) VALUES (5, 'u5', 'Ravi', '+91 98470 12345', "
        "replace(hex(zeroblob(75000)), '0', 'x'), '2025-01-02T08:00:00.000');"
        "INSERT INTO sales (id, uid, bill_no, created_at, customer_id, subtotal, total, paid_amount, items_count) "
        "VALUES (20, 's20', 'B0007', '2025-01-04T10:00:00.000', 5, 25, 25, 20.5, 1);"
        "INSERT INTO sale_items (id, sale_id, product_id, name, unit_price, qty, line_total) VALUES (60, 20, 1, 'Tea', "
        "12.5, 2, 25);"));
}

// The compressed export's text against the text of the document that exportSnapshot
// builds, for shops from empty to one holding every kind of value.
TEST(SyncSnapshotExport, TextEqualsTheDocumentsDump) {
    const Json shopMap = Json::parse(R"({"name":"Chaya Kada ☕","gst":true,"round":5.0,"limit":0.1})");
    const struct {
        const char* name;
        std::function<void(Executor&)> fill;
        Json shop;
    } cases[] = {
        {"a new shop", [](Executor&) {}, Json::object()},
        {"odd values", fillOddValues, shopMap},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempShop shop;
        shop.sync(c.fill);
        const auto [doc, gz] = shop.sync([&](Executor& ex) {
            return std::pair{SyncSnapshot::exportSnapshot(ex, kDevice, c.shop, kAt),
                             SyncSnapshot::exportGzip(ex, kDevice, c.shop, kAt)};
        });
        ASSERT_TRUE(Gzip::looksGzipped(gz));
        const QByteArray text = Gzip::inflate(gz, qint64(1) << 30);
        const std::string expected = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
        ASSERT_EQ(text.size(), qsizetype(expected.size()));
        EXPECT_TRUE(text.toStdString() == expected);
        // What a joining device decodes is the same document.
        EXPECT_TRUE(SyncEngine::decode(gz, SyncEngine::maxSnapshotBytes) == Json::parse(expected));
    }
}

}  // namespace sync_snapshot_export_test
