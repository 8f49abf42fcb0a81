// Every provider that reads the shop's tables, watched at once over a real shop file, each
// with a count of the values that landed: a write by a repository, a sync pull from a
// second device and a restore each reload exactly the providers over the tables they
// wrote. What a provider reads is taken from SQLite while it loads, independently of what
// it declares; what a write changed, from the tables' contents before and after it.
#include "backup/backup_document.h"
#include "backup/backup_repository.h"
#include "billing/billing_providers.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/product_images.h"
#include "data/repositories/batch_repository.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/loyalty_repository.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/purchase_seed.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_seed.h"
#include "data/repositories/shop_seed.h"
#include "expenses/expense_repository.h"
#include "gst/gst_providers.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/loyalty_providers.h"
#include "providers/provider_refresh.h"
#include "providers/provider_seed.h"
#include "scale/scale_providers.h"
#include "support/await.h"
#include "support/cloud_support.h"
#include "support/temp_shop.h"
#include "tables/table_repository.h"
#include "whatsapp/wa_outbox.h"
#include "whatsapp/wa_providers.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

using Json = nlohmann::ordered_json;
using SalesSeed::at;

namespace provider_refresh_test {

// The shop's clock in these tests. It is later on the same day than the bills dated 10:00, 15:00,
// 16:00 and 17:00, so none of them lies in the future.
const QDateTime kNow = at("2025-03-02T18:00:00.000");

// Makes one row for each field of Keys, parents first: the bill needs the product and the
// customer, the purchase needs the supplier, and the two returns need the bill and the purchase.
// The ids are good only for the shop this ran in.
Keys seed(Executor& ex) {
    Keys k;
    k.product = ProviderSeed::product(ex, "Tea 1kg", 49.5, 20.0);
    k.customer = ShopSeed::customer(ex, "Asha", "98470 11111");
    const Sale bill = SalesSeed::saveBill(
        ex, [&] {
            Sale d = SalesSeed::billDraft({SalesSeed::billLine(k.product, "Tea 1kg", 49.5, 2)}, k.customer, 50);
            d.createdAt = at("2025-03-02T10:00:00.000");
            return d;
        }());
    k.bill = *bill.id;
    k.supplier = PurchaseSeed::supplier(ex, "Malabar Traders");
    k.purchase = *PurchaseSeed::save(ex, PurchaseSeed::bill({PurchaseSeed::buyLine(k.product, "Tea 1kg", 10, 40)},
                                                            k.supplier, 100))
                      .id;
    k.saleReturn = *ReturnRepository::create(ex, SalesSeed::returnDraft(k.bill, {SalesSeed::backLine(0, 1)}),
                                             SalesSeed::plainSettings())
                        .id;
    k.purchaseReturn = *ReturnRepository::createPurchaseReturn(
                            ex, PurchaseSeed::returnOf(k.purchase, {PurchaseSeed::backLine(0, 1)}))
                            .id;
    return k;
}

// Every provider over the shop's tables.
std::vector<Watch> everyTableProvider(const Keys& k) {
    std::vector<Watch> w;
    addCatalogueWatches(w, k);
    addCustomerAndSaleWatches(w, k);
    addPurchaseAndOtherWatches(w, k);
    return w;
}

// A table's name with an FTS5 index's own tables ("sales_search_data") under the index's.
QString tableOf(const QString& name, const QSet<QString>& indexes) {
    // The underscore has to follow the whole index name, so with an index "sales_search" the plain
    // table "sales" and the index itself fall through and come back unchanged.
    for (const QString& index : indexes)
        if (name.startsWith(index + QLatin1Char('_'))) return index;
    return name;
}

// Finds the indexes from the schema's own text instead of a fixed list, so a new virtual table is
// picked up without a change here.
QSet<QString> ftsIndexes(Executor& ex) {
    QSet<QString> out;
    for (const Row& r : ex.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                                "sql LIKE 'CREATE VIRTUAL TABLE%'")))
        out.insert(r["name"].toText());
    return out;
}

// Each table's rows, hashed.
std::map<QString, QByteArray> contents(Executor& ex) {
    // SQLite's internal tables are left out. The underscore in that pattern is escaped because
    // LIKE would otherwise take it for any single character.
    std::map<QString, QByteArray> out;
    // An index's rows are read through its own tables.
    for (const Row& t : ex.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                                "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND "
                                                "sql NOT LIKE 'CREATE VIRTUAL TABLE%'"))) {
        const QString name = t["name"].toText();
        QCryptographicHash hash(QCryptographicHash::Sha1);
        // A separator byte follows each value, so the neighbours "ab", "c" and "a", "bc" give
        // different hashes. Rows are hashed in the order SQLite returns them.
        for (const Row& r : ex.query(QStringLiteral("SELECT * FROM \"%1\"").arg(name)))
            for (const auto& [column, value] : r) hash.addData(value.toText().toUtf8() + '\x1f');
        // An empty table gets an entry too, the hash of no bytes, so two snapshots of it compare
        // equal and its first row shows as a change.
        out[name] = hash.result();
    }
    return out;
}

// Sorted because a QSet has no fixed order; the same set then reads the same in every failure
// message.
std::string listed(const QSet<QString>& tables) {
    QStringList names(tables.begin(), tables.end());
    names.sort();
    return names.join(QLatin1String(", ")).toStdString();
}

QSet<QString> namesIn(const Reads& reads) {
    QSet<QString> out;
    for (const char* t : reads) out.insert(QString::fromLatin1(t));
    return out;
}

// The shop's container with every table provider watched.
class Watching {
public:
    template <class F>
    auto run(F&& fn) {
        // Waits for the job to finish, so what it did to the executor, such as setting the read
        // log, is in place before the caller's next step queues a read.
        return awaitFuture(m_c.database().run(std::forward<F>(fn)));
    }
    // Builds the whole list before starting any watch, and the list must keep its size from then
    // on: each callback holds a reference to its own element, which a reallocation would leave
    // dangling.
    Watching(ProviderContainer& c, const Keys& keys) : m_c(c), m_watches(everyTableProvider(keys)) {
        // Set before the first watch starts, so that no first load can see the real date.
        m_c.setClock([] { return kNow; });
        m_indexes = run([](Executor& ex) { return ftsIndexes(ex); });
        // One at a time, each with what its read touches logged.
        for (Watch& w : m_watches) {
            // The executor has one log at a time, so two watches loading together would have their
            // tables mixed. The executor gets a bare pointer, and this shared one keeps the set
            // alive until the log is switched off.
            auto log = std::make_shared<QSet<QString>>();
            run([log](Executor& ex) { ex.setReadLog(log.get()); });
            w.sub = w.start(m_c, &m_screen, w);
            // An error ends the wait as well as a value does; the tests look at the failed flag
            // afterwards.
            EXPECT_TRUE(spinUntil([&] { return !w.loading; })) << w.label.toStdString();
            // Switched off before the set is read here and before it goes out of scope at the end
            // of the turn.
            run([](Executor& ex) { ex.setReadLog(nullptr); });
            for (const QString& t : *log)  // json_each and json_tree are functions, not tables
                if (t != QLatin1String("json_each") && t != QLatin1String("json_tree"))
                    w.readTables.insert(tableOf(t, m_indexes));
        }
        // Something watched that reads no table.
        m_cart = c.watch(&m_screen, cartTotalsProvider, [this](const AsyncValue<SaleTotals>& v) {
            m_cartLoads += !v.isLoading();
        });
    }

    // Callers may look at the watches but must not add or remove any, since the running callbacks
    // point into this vector.
    std::vector<Watch>& watches() { return m_watches; }
    int cartLoads() const { return m_cartLoads; }

    std::map<QString, QByteArray> contents() {
        return run([](Executor& ex) { return provider_refresh_test::contents(ex); });
    }
    // The tables whose rows differ, an index's own tables under the index.
    QSet<QString> changed(const std::map<QString, QByteArray>& before, const std::map<QString, QByteArray>& after) {
        // Goes through the later snapshot, counting a table that is new or whose hash differs. If
        // "sales_search_data" and "sales_search_idx" both differ, the result holds the single name
        // "sales_search".
        QSet<QString> out;
        for (const auto& [name, hash] : after) {
            auto it = before.find(name);
            if (it == before.end() || it->second != hash) out.insert(tableOf(name, m_indexes));
        }
        return out;
    }

    // Clears only the counters. The tables seen in the first load stay, as expectReloaded compares
    // later writes with them, and so does the outcome of the last load.
    void resetLoads() {
        for (Watch& w : m_watches) w.loads = 0;
        m_cartLoads = 0;
    }
    // Until the writes delivered so far have been read again by every watcher.
    void settle() {
        // Has to come before the wait: until the write is delivered the watches still show their
        // old values as loaded, and the check below could pass at once.
        deliverWrites(m_c);
        EXPECT_TRUE(spinUntil([&] {
            return std::none_of(m_watches.begin(), m_watches.end(), [](const Watch& w) { return w.loading; });
        }));
    }

    // After a write that changed these tables: every provider that read one of them has a
    // fresh value; none over other tables was read again.
    void expectReloaded(const QSet<QString>& changed, bool strict = true) {
        // With no changed table the checks below would prove nothing about reloading. A failure
        // here leaves this method only, not the test that called it.
        ASSERT_FALSE(changed.isEmpty());
        for (const Watch& w : m_watches) {
            SCOPED_TRACE(w.label.toStdString());
            EXPECT_FALSE(w.failed);
            // Judged by what the first load really touched, so a table missing from a provider's
            // declaration shows up here as a stale value. More than one reload is accepted.
            if (w.readTables.intersects(changed)) {
                EXPECT_GE(w.loads, 1) << "stale after a write to " << listed(changed);
            }
            // Judged by the declared tables instead, since a declaration may be wider than one
            // load. A provider that declares sales and customers but read only sales may reload or
            // not after a change to customers alone; neither check objects.
            if (strict && !namesIn(*w.reads).intersects(changed)) {
                EXPECT_EQ(w.loads, 0) << "read again";
            }
        }
        EXPECT_EQ(m_cartLoads, 0);
    }

private:
    // Only a reference is kept, so the shop must outlive this object; the tests declare the shop
    // first.
    ProviderContainer& m_c;
    QObject m_screen;
    // Declared after the receiver, so the subscriptions inside are destroyed before it.
    std::vector<Watch> m_watches;
    QSet<QString> m_indexes;
    ProviderSubscription m_cart;
    int m_cartLoads = 0;
};

// A write by a repository, with the tables it is meant to reach.
struct Write {
    const char* what;
    std::function<void(Executor&, const Keys&)> run;
};

// The test runs these in order on one shop, so each write lands on top of those before it and must
// still be valid there. Each needs to change at least one row, or expectReloaded fails.
const Write kWrites[] = {
    {"a product", [](Executor& ex, const Keys&) { ProviderSeed::product(ex, "Zeera", 30); }},
    {"a category", [](Executor& ex, const Keys&) { ProductRepository::saveCategory(ex, Category{.id = std::nullopt, .name = "Spices"}); }},
    {"a customer", [](Executor& ex, const Keys&) { ShopSeed::customer(ex, "Ravi"); }},
    {"a khata payment", [](Executor& ex, const Keys& k) { CustomerRepository::addPayment(ex, k.customer, std::nullopt, 20); }},
    {"a bill", [](Executor& ex, const Keys& k) { ProviderSeed::sell(ex, at("2025-03-02T15:00:00.000"), k.product, 1); }},
    {"a supplier", [](Executor& ex, const Keys&) { PurchaseSeed::supplier(ex, "Kerala Mills"); }},
    {"a purchase", [](Executor& ex, const Keys& k) {
         // The line carries no product id, unlike the seeded purchase, which names the product.
         PurchaseSeed::save(ex, PurchaseSeed::bill({PurchaseSeed::buyLine(std::nullopt, "Sugar", 5, 40)}, k.supplier, 0));
     }},
    {"a sale return", [](Executor& ex, const Keys& k) {
         // This return belongs to no bill and brings its own line, where the seeded one goes back
         // against a bill.
         ReturnRepository::create(ex, SalesSeed::returnDraft(std::nullopt, {SalesSeed::looseLine(k.product, "Tea 1kg", 49.5, 1)}),
                                  SalesSeed::plainSettings());
     }},
    {"a purchase return", [](Executor& ex, const Keys& k) {
         // A second return against the purchase that seed() already returned from.
         ReturnRepository::createPurchaseReturn(ex, PurchaseSeed::returnOf(k.purchase, {PurchaseSeed::backLine(0, 1)}));
     }},
    {"a batch", [](Executor& ex, const Keys& k) {
         StockBatch b;
         b.productId = k.product;
         b.qty = 4;
         // Just under three months after kNow, so the batch is still in date.
         b.expiry = QDate(2025, 6, 1);
         BatchRepository::insertIn(ex, b);
     }},
    {"loyalty points", [](Executor& ex, const Keys& k) { LoyaltyRepository::add(ex, k.customer, "adjust", 10); }},
    {"a table order", [](Executor& ex, const Keys&) {
         TableOrder order;
         order.tableKey = QStringLiteral("t3");
         order.label = QStringLiteral("Table 3");
         CartLine tea;
         tea.name = QStringLiteral("Tea");
         order.lines = {tea};
         TableRepository::save(ex, order, kNow);
     }},
    {"a WhatsApp message", [](Executor& ex, const Keys&) {
         WaMessage m;
         m.key = QStringLiteral("bill-1");
         m.toPhone = QStringLiteral("9847011111");
         WaOutbox::add(ex, m);
     }},
    {"an expense", [](Executor& ex, const Keys&) {
         Expense e;
         e.amount = 120;
         ExpenseRepository::save(ex, e);
     }},
};

}  // namespace provider_refresh_test

using namespace provider_refresh_test;

TEST(ProviderRefresh, EveryProviderDeclaresEveryTableItReads) {
    TempShop shop;
    // Seeded before the watches start, so the first loads, whose tables are logged, find rows to
    // read.
    const Keys keys = shop.sync(seed);
    Watching watching(shop.container(), keys);
    // Virtual tables are included here, unlike in contents(), so a provider may declare a search
    // index by its own name.
    const QSet<QString> tables = shop.sync([](Executor& ex) {
        QSet<QString> out;
        for (const Row& r : ex.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
            out.insert(r["name"].toText());
        return out;
    });
    for (const Watch& w : watching.watches()) {
        SCOPED_TRACE(w.label.toStdString());
        EXPECT_FALSE(w.failed);
        // An empty set would pass the containment check below without showing anything.
        EXPECT_FALSE(w.readTables.isEmpty());
        EXPECT_TRUE(namesIn(*w.reads).contains(w.readTables)) << "reads " << listed(w.readTables) << "; declares " << listed(namesIn(*w.reads));
        // Catches a misspelt name, which no write could ever match.
        for (const QString& t : namesIn(*w.reads)) EXPECT_TRUE(tables.contains(t)) << t.toStdString() << " is no table";
    }
}

TEST(ProviderRefresh, AWriteByARepositoryRefreshesExactlyTheProvidersOverItsTables) {
    TempShop shop;
    const Keys keys = shop.sync(seed);
    Watching watching(shop.container(), keys);
    for (const Write& write : kWrites) {
        SCOPED_TRACE(write.what);
        // Counters are cleared and the snapshot taken before the write, so the loads and the
        // differences seen afterwards belong to this write alone.
        watching.resetLoads();
        const auto before = watching.contents();
        watching.run([&](Executor& ex) { write.run(ex, keys); });
        watching.settle();
        watching.expectReloaded(watching.changed(before, watching.contents()));
    }
}

TEST(ProviderRefresh, ASyncPullFromASecondDeviceRefreshesTheProvidersOverWhatItWrote) {
    CloudPair pair(QStringLiteral("a1a1a1a1a1a1"), QStringLiteral("b2b2b2b2b2b2"));
    for (CloudDevice* d : {&pair.a, &pair.b}) d->replayForReal();
    // B's rows go up and A takes them in before anything is watched, so the later pull brings B
    // only what A writes from here on.
    const Keys onB = pair.b.shop.sync(seed);
    pair.b.sync();
    pair.a.sync();
    Watching watching(pair.b.shop.container(), onB);

    // A's writes, each as its own repository does it.
    const Keys onA = pair.a.shop.sync([](Executor& ex) {
        Keys k;
        k.product = ProviderSeed::product(ex, "Rice 5kg", 280, 12.0);
        k.customer = ShopSeed::customer(ex, "Kavya", "98470 22222");
        k.bill = *ProviderSeed::bill(ex, at("2025-03-02T16:00:00.000"), 300, k.customer, 300).id;
        k.supplier = PurchaseSeed::supplier(ex, "Kerala Mills");
        PurchaseSeed::save(ex, PurchaseSeed::bill({PurchaseSeed::buyLine(k.product, "Rice 5kg", 5, 250)}, k.supplier, 0));
        ReturnRepository::create(ex, SalesSeed::returnDraft(k.bill, {SalesSeed::backLine(0, 1)}), SalesSeed::plainSettings());
        return k;
    });
    pair.a.sync();
    // Reset after A has sent its writes and before B pulls, so that only loads caused by the pull
    // are counted.
    watching.resetLoads();
    const auto before = watching.contents();
    EXPECT_GT(pair.b.sync().applied, 0);
    watching.settle();
    const QSet<QString> changed = watching.changed(before, watching.contents());
    // Makes sure the pull reached these three tables, so the reload check cannot pass on some
    // smaller change.
    EXPECT_TRUE(changed.contains("sales") && changed.contains("customers") && changed.contains("purchases")) << listed(changed);
    watching.expectReloaded(changed);
    EXPECT_GT(onA.bill, 0);
}

TEST(ProviderRefresh, ARestoreRefreshesEveryProviderOverATable) {
    TempShop shop;
    const Keys keys = shop.sync(seed);
    ProductImages images(shop.dataDir());
    const BackupHeader header{"2.3.0", {}, {}, "shop-1", kNow};
    // Exported while the shop holds one bill. The document is shared and read-only, and this
    // pointer keeps it alive until the restore has finished.
    const auto doc = std::make_shared<const Json>(
        shop.sync([&](Executor& ex) { return BackupRepository::exportMap(ex, images, header); }));
    // The backup is older than what the shop has now.
    shop.sync([&](Executor& ex) { ProviderSeed::bill(ex, at("2025-03-02T17:00:00.000"), 80, keys.customer, 80); });
    // Started after the second bill, so the values first loaded come from the shop with two bills
    // and the restore has to replace them.
    Watching watching(shop.container(), keys);

    watching.resetLoads();
    awaitFuture(BackupRepository::restore(shop.db(), images, doc));
    watching.settle();
    for (const Watch& w : watching.watches()) {
        SCOPED_TRACE(w.label.toStdString());
        // Asked of every watch, with no comparison of contents: a restore must refresh even
        // providers whose rows came back the same.
        EXPECT_GE(w.loads, 1);
        EXPECT_FALSE(w.failed);
    }
    EXPECT_EQ(watching.cartLoads(), 0);  // it reads no table
    // Two bills before the restore, one after it: the bill of 80 was saved after the export and is
    // gone.
    const auto bills = awaitFuture(shop.container().read(salesProvider, SalesQuery{}));
    EXPECT_EQ(bills.size(), 1);  // the restored shop's
}
