// What a syncing shop keeps and sends of its archives stays small: two years of 100,000
// bills each, every bill with its points entry, archived one year after the other.

#include "data/db/app_database.h"
#include "data/repositories/archive_repository.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"
#include "sync/sync_snapshot.h"
#include "utils/formats/gzip.h"
#include "utils/iso_time.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace archive_size_tests {

// The sizes the README states.
constexpr qint64 kMaxOperation = 1024 * 1024;
// Spread over the 400,100 archived uids, this allows about 52 bytes each, with the points table
// included.
constexpr qint64 kMaxStore = 20 * 1024 * 1024;
// Holds for the whole snapshot after gzip, about 36 bytes for each archived uid.
constexpr qint64 kMaxSnapshot = 14 * 1024 * 1024;

// 100,000 finished bills in the financial year starting in `year`, a bill every 5 minutes,
// each with a customer of 100 and an entry of the points it earned.
void seedYear(Executor& ex, int year) {
    // The last bill, i = 99999, comes 499,995 minutes or some 347 days after 1 April, so all of
    // them stay inside their financial year; 365 days would hold 105,120. The customer is picked
    // by adding 0 to 99 to the lowest id, which needs 100 customers with ids in a row and gives
    // each 1,000 bills a year. Random uids offer gzip no pattern that would make the measured
    // sizes look better than real ones.
    ex.execute(QStringLiteral(
                   "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) "
                   "INSERT INTO sales (uid, bill_no, created_at, customer_id, subtotal, total, paid_amount, items_count) "
                   "SELECT lower(hex(randomblob(16))), 'INV-' || ?1 || '-' || i, "
                   "strftime('%Y-%m-%dT%H:%M:%S.000', ?1 || '-04-01', '+' || (i * 5) || ' minutes'), "
                   "(SELECT MIN(id) FROM customers) + i % 100, 100, 100, 100, 1 FROM n"),
               {year});
    // Copies from the bills just inserted, so it must run second. The bounds compare as text:
    // "2024-04-01" sorts before "2024-04-01T00:00:00.000", so the first bill of a year belongs to
    // that year and not to the one before.
    ex.execute(QStringLiteral("INSERT INTO loyalty_entries (uid, customer_id, sale_id, kind, points, created_at) "
                              "SELECT lower(hex(randomblob(16))), customer_id, id, 'earn', 1, created_at FROM sales "
                              "WHERE created_at >= ? AND created_at < ?"),
               {QStringLiteral("%1-04-01").arg(year), QStringLiteral("%1-04-01").arg(year + 1)});
}

TEST(ArchiveSize, TwoArchivedYearsOfBillsStaySmall) {
    TempShop shop;
    // The names take the tuple's values by position: biggest, n, stored, archived, gz. All five
    // are qint64, so a changed order on one side would still compile and check the wrong limits.
    const auto [operation, parts, store, uids, snapshot] = shop.sync([](Executor& ex) {
        startSync(ex);
        ex.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99) "
                                  "INSERT INTO customers (uid, name, phone, created_at) "
                                  "SELECT lower(hex(randomblob(16))), 'Customer ' || i, '98470' || (10000 + i), "
                                  "'2023-01-01T00:00:00.000' FROM n"));
        seedYear(ex, 2023);
        seedYear(ex, 2024);
        // Clears what has been queued up to here, so that the largest payload and the number of
        // parts below come from the two archive runs alone.
        ex.execute(QStringLiteral("DELETE FROM sync_ops"));
        ShopArchive::run(ex, *parseIso(QStringLiteral("2024-04-01T00:00:00.000")));
        ShopArchive::run(ex, *parseIso(QStringLiteral("2025-04-01T00:00:00.000")));
        EXPECT_EQ(ex.scalar(QStringLiteral("SELECT COUNT(*) FROM sales")).toInt(), 0);
        // length() of a text counts characters, that of a blob counts bytes; the cast makes it
        // bytes.
        const qint64 biggest =
            ex.scalar(QStringLiteral("SELECT MAX(length(CAST(payload AS BLOB))) FROM sync_ops")).toInt();
        const qint64 n = ex.scalar(QStringLiteral("SELECT COUNT(*) FROM sync_ops WHERE type = 'shop.archive.part'")).toInt();
        // dbstat lists the pages of each table, so the sum counts whole pages with their unused
        // space, not just the data.
        const qint64 stored =
            ex.scalar(QStringLiteral("SELECT SUM(pgsize) FROM dbstat WHERE name IN ('sync_archived', 'sync_archived_points')"))
                .toInt();
        // One points entry for each bill: 2 × 100,000.
        EXPECT_EQ(ex.scalar(QStringLiteral("SELECT COUNT(*) FROM sync_archived_points")).toInt(), 200000);
        const qint64 archived = ex.scalar(QStringLiteral("SELECT COUNT(*) FROM sync_archived")).toInt();
        const nlohmann::ordered_json head =
            SyncSnapshot::exportSnapshot(ex, QStringLiteral("aaaaaaaaaaaa"), nlohmann::ordered_json::object(),
                                         QStringLiteral("2025-05-01T00:00:00.000"));
        std::printf("snapshot's archived uids %zu bytes, archived points %zu bytes\n",
                    head["archived"].get_ref<const std::string&>().size(),
                    head["archivedPoints"].get_ref<const std::string&>().size());
        const std::string doc = head.dump();
        const qint64 gz = Gzip::compress(QByteArrayView(doc.data(), qsizetype(doc.size()))).size();
        return std::tuple(biggest, n, stored, archived, gz);
    });
    std::printf("largest operation %lld bytes of %lld parts; archived uids %lld in %lld bytes; snapshot %lld bytes\n",
                operation, parts, uids, store, snapshot);
    // 200,000 + 200,000 + 100, one brought-forward entry for each customer.
    EXPECT_EQ(uids, 400100);  // the bills, their points entries and the first year's brought-forward entries
    // There were two runs, so more than two parts means that at least one run was split.
    EXPECT_GT(parts, 2);
    EXPECT_LT(operation, kMaxOperation);
    EXPECT_LT(store, kMaxStore);
    EXPECT_LT(snapshot, kMaxSnapshot);
}

}  // namespace archive_size_tests
