// What a syncing shop keeps and sends of its archives stays small: two years of bills,
// every bill with its points entry, archived one year after the other.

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

// The sizes the README states for two years of 100,000 bills each (400,100 archived uids).
// What grows with the bills is checked per archived uid, on a fifth of that shop: the
// uids are random, so each costs the same however many there are. No operation passes
// the limit at any size, as an archive is sent in parts of a fixed number of uids.
constexpr qint64 kMaxOperation = 1024 * 1024;
constexpr double kStatedUids = 400100;
constexpr double kMaxStorePerUid = 20 * 1024 * 1024 / kStatedUids;
constexpr double kMaxSnapshotPerUid = 14 * 1024 * 1024 / kStatedUids;
constexpr int kBillsAYear = 20000;
constexpr int kCustomers = 100;

// kBillsAYear finished bills in the financial year starting in `year`, a bill every 25
// minutes, each with one of the customers and an entry of the points it earned.
void seedYear(Executor& ex, int year) {
    ex.execute(QStringLiteral(
                   "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?2 - 1) "
                   "INSERT INTO sales (uid, bill_no, created_at, customer_id, subtotal, total, paid_amount, items_count) "
                   "SELECT lower(hex(randomblob(16))), 'INV-' || ?1 || '-' || i, "
                   "strftime('%Y-%m-%dT%H:%M:%S.000', ?1 || '-04-01', '+' || (i * 25) || ' minutes'), "
                   "(SELECT MIN(id) FROM customers) + i % ?3, 100, 100, 100, 1 FROM n"),
               {year, kBillsAYear, kCustomers});
    ex.execute(QStringLiteral("INSERT INTO loyalty_entries (uid, customer_id, sale_id, kind, points, created_at) "
                              "SELECT lower(hex(randomblob(16))), customer_id, id, 'earn', 1, created_at FROM sales "
                              "WHERE created_at >= ? AND created_at < ?"),
               {QStringLiteral("%1-04-01").arg(year), QStringLiteral("%1-04-01").arg(year + 1)});
}

TEST(ArchiveSize, TwoArchivedYearsOfBillsStaySmall) {
    TempShop shop;
    const auto [operation, parts, store, uids, snapshot] = shop.sync([](Executor& ex) {
        startSync(ex);
        ex.transaction([](Executor& tx) {
            tx.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ? - 1) "
                                      "INSERT INTO customers (uid, name, phone, created_at) "
                                      "SELECT lower(hex(randomblob(16))), 'Customer ' || i, '98470' || (10000 + i), "
                                      "'2023-01-01T00:00:00.000' FROM n"),
                       {kCustomers});
            seedYear(tx, 2023);
            seedYear(tx, 2024);
            tx.execute(QStringLiteral("DELETE FROM sync_ops"));
        });
        ShopArchive::run(ex, *parseIso(QStringLiteral("2024-04-01T00:00:00.000")));
        ShopArchive::run(ex, *parseIso(QStringLiteral("2025-04-01T00:00:00.000")));
        EXPECT_EQ(ex.scalar(QStringLiteral("SELECT COUNT(*) FROM sales")).toInt(), 0);
        const qint64 biggest =
            ex.scalar(QStringLiteral("SELECT MAX(length(CAST(payload AS BLOB))) FROM sync_ops")).toInt();
        const qint64 n = ex.scalar(QStringLiteral("SELECT COUNT(*) FROM sync_ops WHERE type = 'shop.archive.part'")).toInt();
        const qint64 stored =
            ex.scalar(QStringLiteral("SELECT SUM(pgsize) FROM dbstat WHERE name IN ('sync_archived', 'sync_archived_points')"))
                .toInt();
        EXPECT_EQ(ex.scalar(QStringLiteral("SELECT COUNT(*) FROM sync_archived_points")).toInt(), 2 * kBillsAYear);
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
    // The bills, their points entries and the first year's brought-forward entries.
    ASSERT_EQ(uids, 4 * kBillsAYear + kCustomers);
    std::printf("per archived uid: %.1f bytes stored, %.1f bytes in the snapshot\n", double(store) / double(uids),
                double(snapshot) / double(uids));
    EXPECT_GT(parts, 2);
    EXPECT_LT(operation, kMaxOperation);
    EXPECT_LT(double(store) / double(uids), kMaxStorePerUid);
    EXPECT_LT(double(snapshot) / double(uids), kMaxSnapshotPerUid);
}

}  // namespace archive_size_tests
