// Counters of one shop that change the same record at once end with the same shop,
// whatever order the changes reach each of them.

#include "data/db/executor.h"
#include "data/journal/sync_rows.h"
#include "data/product_images.h"
#include "data/repositories/archive_repository.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/loyalty_repository.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/purchase_repository.h"
#include "data/repositories/purchase_seed.h"
#include "data/repositories/reset_repository.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_seed.h"
#include "standin/cloud_files.h"
#include "support/await.h"
#include "support/cloud_support.h"
#include "utils/iso_time.h"
#include "utils/json_read.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace converge_test {

const QString kA = QStringLiteral("a1a1a1a1a1a1");
const QString kB = QStringLiteral("b2b2b2b2b2b2");
const QString kC = QStringLiteral("c3c3c3c3c3c3");

qint64 addProduct(Executor& ex, const QString& name, double stock);

// Three counters replaying for real: A, then B and C with their series.
struct Counters {
    CloudShop shop{{kA, kB, kC}};
    CloudDevice& a = *shop.devices[0];
    CloudDevice& b = *shop.devices[1];
    CloudDevice& c = *shop.devices[2];
    Json hidden = Json::array();

    Counters() {
        for (CloudDevice* d : {&a, &b, &c}) d->replayForReal();
        b.setMeta(QStringLiteral("bill_series"), QStringLiteral("B"));
        c.setMeta(QStringLiteral("bill_series"), QStringLiteral("C"));
    }
    void syncAll(int rounds = 2) {
        for (int i = 0; i < rounds; ++i)
            for (CloudDevice* d : {&a, &b, &c}) d->sync();
    }
    static SqlValue value(CloudDevice& d, const QString& sql, const SqlArgs& args = {}) {
        return d.shop.sync([&](Executor& ex) { return ex.scalar(sql, args); });
    }
    static QString uid(CloudDevice& d, const char* table, qint64 id) {
        return d.shop.sync([&](Executor& ex) { return SyncRows::uidOf(ex, QString::fromLatin1(table), id).value_or(QString()); });
    }
    static qint64 id(CloudDevice& d, const char* table, const QString& uid) {
        return d.shop.sync([&](Executor& ex) { return SyncRows::idOf(ex, QString::fromLatin1(table), uid).value_or(-1); });
    }
    static double stockOf(CloudDevice& d, const QString& productUid) {
        return value(d, QStringLiteral("SELECT stock_qty FROM products WHERE uid = ?"), {productUid}).toReal();
    }

    QString riceUid;  // of the rice addRice made
    // Rice, 20 in stock.
    qint64 addRice(Executor& ex) {
        const qint64 rice = addProduct(ex, QStringLiteral("Rice"), 20);
        riceUid = SyncRows::uidOf(ex, QStringLiteral("products"), rice).value();
        return rice;
    }
    // Cancels the bill on this device (qty 0), or replaces it by one of qty rice at 50, on
    // khata to its customer when it has one.
    void changeBill(CloudDevice& d, const QString& billUid, double qty) const {
        const qint64 here = id(d, "sales", billUid);
        d.shop.sync([&](Executor& ex) {
            if (qty == 0) return SalesRepository::voidSale(ex, here);
            const Sale old = *SalesRepository::byId(ex, here);
            const qint64 rice = SyncRows::idOf(ex, QStringLiteral("products"), riceUid).value();
            const std::optional<double> paid = old.customerId ? std::optional(0.0) : std::nullopt;
            SalesRepository::replace(
                ex, here, SalesSeed::billDraft({SalesSeed::billLine(rice, QStringLiteral("Rice"), 50, qty)}, old.customerId, paid),
                SalesSeed::kPrefix);
        });
    }

    QString indexName() const { return QStringLiteral("cloud/") + kStandInShop + QStringLiteral("/index.json"); }
    // Takes a device's log files out of the folder's listing, as a slow upload would.
    void hideLogsOf(const QString& device) {
        standin::State& state = shop.standIn.server().state();
        Json index = state.read(indexName(), Json::object());
        Json kept = Json::array();
        for (const Json& f : index["files"])
            (QString::fromStdString(f.value("name", std::string())).startsWith(QStringLiteral("log-") + device) ? hidden
                                                                                                             : kept)
                .push_back(f);
        index["files"] = kept;
        state.write(indexName(), index);
    }
    void showHidden() {
        standin::State& state = shop.standIn.server().state();
        Json index = state.read(indexName(), Json::object());
        for (const Json& f : hidden) index["files"].push_back(f);
        hidden = Json::array();
        state.write(indexName(), index);
    }
    // B's reset goes up; A's work since reaches the folder without A meeting the reset, and C
    // meets the reset before A's work.
    void resetMeetsWorkApart() {
        b.sync();
        hideLogsOf(b.syncId);
        a.sync();
        showHidden();
        hideLogsOf(a.syncId);
        c.sync();
        showHidden();
    }
    // A and B have acted apart; B meets A's change after its own, A the other way
    // round, C meets `later`'s change last; then all settle.
    void meet(CloudDevice& later) {
        a.sync();
        b.sync();
        hideLogsOf(later.syncId);
        c.sync();
        showHidden();
        syncAll();
    }
};

qint64 addProduct(Executor& ex, const QString& name, double stock) {
    Product p;
    p.name = name;
    p.price = 50;
    p.trackStock = true;
    p.stockQty = stock;
    return ProductRepository::save(ex, p, ProductImages(QString()));
}

qint64 addCustomer(Executor& ex, const QString& name) {
    Customer c;
    c.name = name;
    c.phone = QStringLiteral("98470 11111");
    return CustomerRepository::save(ex, c);
}

// A purchase, a return or a purchase return cancelled on two counters before either
// hears of the other: its goods move back once in the shop.
TEST(Converge, ADocumentCancelledOnTwoCountersAtOnceMovesItsGoodsOnce) {
    struct Case {
        const char* what;
        const char* table;
        // Makes the document on A from 20 rice; its uid.
        std::function<QString(Executor&, qint64 rice)> make;
        std::function<void(Executor&, qint64 id)> cancel;
        double after;  // rice in stock once cancelled
    };
    const Case cases[] = {
        {"return", "returns",
         [](Executor& ex, qint64 rice) {
             const Sale bill =
                 SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(rice, QStringLiteral("Rice"), 50, 3)}));
             const SaleReturn ret = ReturnRepository::create(
                 ex, SalesSeed::returnDraft(bill.id, {SalesSeed::backLine(0, 2, true)}), SalesSeed::plainSettings());
             return SyncRows::uidOf(ex, QStringLiteral("returns"), ret.id).value();
         },
         [](Executor& ex, qint64 id) { ReturnRepository::voidIn(ex, id); }, 17},
        {"purchase", "purchases",
         [](Executor& ex, qint64 rice) {
             const Purchase p = PurchaseSeed::save(ex, PurchaseSeed::bill({PurchaseSeed::buyLine(rice, QStringLiteral("Rice"), 10, 40)},
                                                                          PurchaseSeed::supplier(ex, QStringLiteral("Malabar"))));
             return SyncRows::uidOf(ex, QStringLiteral("purchases"), p.id).value();
         },
         [](Executor& ex, qint64 id) { PurchaseRepository::voidPurchase(ex, id); }, 20},
        {"purchase return", "purchase_returns",
         [](Executor& ex, qint64 rice) {
             const Purchase p = PurchaseSeed::save(ex, PurchaseSeed::bill({PurchaseSeed::buyLine(rice, QStringLiteral("Rice"), 10, 40)},
                                                                          PurchaseSeed::supplier(ex, QStringLiteral("Malabar"))));
             const PurchaseReturn r =
                 ReturnRepository::createPurchaseReturn(ex, PurchaseSeed::returnOf(p.id, {PurchaseSeed::backLine(0, 4)}));
             return SyncRows::uidOf(ex, QStringLiteral("purchase_returns"), r.id).value();
         },
         [](Executor& ex, qint64 id) { ReturnRepository::voidPurchaseReturn(ex, id); }, 30},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Counters s;
        const QString doc = s.a.shop.sync([&](Executor& ex) { return k.make(ex, s.addRice(ex)); });
        s.syncAll();
        for (CloudDevice* d : {&s.a, &s.b}) {
            const qint64 here = Counters::id(*d, k.table, doc);
            d->shop.sync([&](Executor& ex) { k.cancel(ex, here); });
        }
        s.meet(s.a);
        for (CloudDevice* d : {&s.a, &s.b, &s.c}) {
            SCOPED_TRACE(d->syncId.toStdString());
            EXPECT_DOUBLE_EQ(Counters::stockOf(*d, s.riceUid), k.after);
            EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT status FROM %1 WHERE uid = ?").arg(k.table), {doc}).toText(),
                      "void");
        }
    }
}

// Two counters edit or cancel one khata bill at once: the change with the newer stamp
// stands on every counter, the other version is cancelled once, and one bill at most
// stays live under the number.
TEST(Converge, TwoChangesOfOneBillLeaveTheNewestOnEveryCounter) {
    enum Change { edit3, edit5, cancel };
    const struct {
        const char* what;
        Change onA;
        Change onB;
        bool bNewer;
        double liveQty;  // rice on the live version; 0: none is live
    } cases[] = {
        {"two edits, B's newer", edit3, edit5, true, 5},
        {"two edits, A's newer", edit3, edit5, false, 3},
        {"edit on A, newer cancel on B", edit3, cancel, true, 0},
        {"cancel on A, newer edit on B", cancel, edit5, true, 5},
        {"newer cancel on A, edit on B", cancel, edit5, false, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Counters s;
        const Sale bill = s.a.shop.sync([&](Executor& ex) {
            return SalesSeed::saveBill(
                ex, SalesSeed::billDraft({SalesSeed::billLine(s.addRice(ex), QStringLiteral("Rice"), 50, 2)},
                                         addCustomer(ex, QStringLiteral("Kavya")), 0.0));
        });
        const QString billUid = Counters::uid(s.a, "sales", *bill.id);
        s.syncAll();
        (k.bNewer ? s.b : s.a).setMeta(QStringLiteral("sync_clock"), QStringLiteral("1000"));
        const auto qtyOf = [](Change change) { return change == cancel ? 0.0 : change == edit3 ? 3.0 : 5.0; };
        s.changeBill(s.a, billUid, qtyOf(k.onA));
        s.changeBill(s.b, billUid, qtyOf(k.onB));
        s.meet(k.bNewer ? s.a : s.b);  // C meets the newer change first

        const auto shopState = [&](CloudDevice& d) {
            return Counters::value(d, QStringLiteral("SELECT group_concat(uid || ' ' || status || ' ' || "
                                                     "IFNULL(replaced_by, '-') || ' ' || total, '; ') FROM "
                                                     "(SELECT * FROM sales ORDER BY uid)"))
                .toText();
        };
        for (CloudDevice* d : {&s.a, &s.b, &s.c}) {
            SCOPED_TRACE(d->syncId.toStdString());
            EXPECT_EQ(shopState(*d), shopState(s.a));
            EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT COUNT(*) FROM sales WHERE status <> 'void'")).toInt(),
                      k.liveQty > 0 ? 1 : 0);
            EXPECT_DOUBLE_EQ(Counters::value(*d, QStringLiteral("SELECT COALESCE(SUM(i.qty), 0) FROM sale_items i JOIN sales "
                                                                "s ON s.id = i.sale_id WHERE s.status <> 'void'"))
                                 .toReal(),
                             k.liveQty);
            EXPECT_DOUBLE_EQ(Counters::stockOf(*d, s.riceUid), 20 - k.liveQty);
            // The khata owes the live version's total, once.
            EXPECT_DOUBLE_EQ(Counters::value(*d, QStringLiteral("SELECT COALESCE(SUM(amount), 0) FROM credit_entries")).toReal(),
                             50 * k.liveQty);
        }
    }
}

// Two counters change one bill at once that a third counter's sales reset removes before
// the changes meet: the losing version's goods go back on every counter, also where the
// reset removed that version while it was still live, or kept it from arriving.
TEST(Converge, ABillChangedOnTwoCountersThatAResetRemovedKeepsTheNewestStock) {
    enum Change { edit3, edit5, cancel };
    const struct {
        const char* what;
        Change onB;
        bool bNewer;
        bool resetFirst;  // A and B meet the reset before each other's change
        double stock;  // rice once all have met
    } cases[] = {
        {"B's edit newer, the reset met last", edit5, true, false, 15},
        {"A's edit newer, the reset met last", edit5, false, false, 17},
        {"B's edit newer, the reset met first", edit5, true, true, 15},
        {"A's edit newer, the reset met first", edit5, false, true, 17},
        {"B's cancel newer, the reset met first", cancel, true, true, 20},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Counters s;
        const Sale bill = s.a.shop.sync([&](Executor& ex) {
            return SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(s.addRice(ex), QStringLiteral("Rice"), 50, 2)}));
        });
        const QString billUid = Counters::uid(s.a, "sales", *bill.id);
        s.syncAll();
        s.c.shop.sync([](Executor& ex) { ShopReset::run(ex, ResetScope::sales, nullptr); });
        (k.bNewer ? s.b : s.a).setMeta(QStringLiteral("sync_clock"), QStringLiteral("1000"));
        s.changeBill(s.a, billUid, 3);
        s.changeBill(s.b, billUid, k.onB == cancel ? 0 : 5);
        if (k.resetFirst) {
            s.c.sync();
            for (CloudDevice* d : {&s.a, &s.b}) {
                s.hideLogsOf(d == &s.a ? kB : kA);
                d->sync();
                s.showHidden();
            }
            s.syncAll();
        } else {
            s.meet(k.bNewer ? s.a : s.b);  // C meets the newer change first
        }
        for (CloudDevice* d : {&s.a, &s.b, &s.c}) {
            SCOPED_TRACE(d->syncId.toStdString());
            EXPECT_DOUBLE_EQ(Counters::stockOf(*d, s.riceUid), k.stock);
            EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT COUNT(*) FROM sales")).toInt(), 0);
            EXPECT_EQ(JsonRead::decode(d->meta(QStringLiteral("sync_pending"))).size(), 0u);
        }
    }
}

// A deletion is a version of the row: a change stamped after it brings the row back, one
// stamped before it is dropped, wherever it arrives later; a bill naming a deleted
// customer keeps the name it printed.
TEST(Converge, ADeletionCompetesWithChangesByItsStamp) {
    enum Other { olderEdit, newerEdit, khataBill };
    const struct {
        const char* what;
        Other onB;
        bool stays;  // the customer is there at the end
    } cases[] = {
        {"an older edit met after the deletion", olderEdit, false},
        {"a newer edit", newerEdit, true},
        {"a khata bill for the customer", khataBill, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Counters s;
        const QString kavya = s.a.shop.sync([](Executor& ex) {
            return SyncRows::uidOf(ex, QStringLiteral("customers"), addCustomer(ex, QStringLiteral("Kavya"))).value();
        });
        s.syncAll();
        (k.onB == newerEdit ? s.b : s.a).setMeta(QStringLiteral("sync_clock"), QStringLiteral("1000"));
        const qint64 onA = Counters::id(s.a, "customers", kavya);
        s.a.shop.sync([&](Executor& ex) { CustomerRepository::deleteOne(ex, onA); });
        const qint64 onB = Counters::id(s.b, "customers", kavya);
        s.b.shop.sync([&](Executor& ex) {
            if (k.onB == khataBill) {
                SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Saree"), 900, 1)},
                                                             onB, 0.0));
                return;
            }
            Customer c = *CustomerRepository::byId(ex, onB);
            c.name = QStringLiteral("Kavya Menon");
            CustomerRepository::save(ex, c);
        });
        s.meet(s.b);
        for (CloudDevice* d : {&s.a, &s.b, &s.c}) {
            SCOPED_TRACE(d->syncId.toStdString());
            EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT name FROM customers WHERE uid = ? AND deleted = 0"), {kavya})
                          .toText(),
                      k.stays ? "Kavya Menon" : "");
            EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT COUNT(*) FROM customers WHERE deleted = 0")).toInt(),
                      k.stays ? 1 : 0);
            // The deleted customer is a tombstone that keeps the bill's link and its khata
            // entry, out of every list and total.
            EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT COUNT(*) FROM credit_entries")).toInt(),
                      k.onB == khataBill ? 1 : 0);
            EXPECT_EQ(d->shop.sync([](Executor& ex) { return CustomerRepository::totalOutstanding(ex); }), 0.0);
            if (k.onB == khataBill) {
                EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT s.customer_name || ' ' || c.uid FROM sales s "
                                                             "JOIN customers c ON c.id = s.customer_id"))
                              .toText(),
                          QStringLiteral("Kavya ") + kavya);
            }
        }
    }
}

// A record deleted on one counter and brought back by a newer change on another keeps,
// on every counter, what named it in between: B bills Kavya on khata, takes a payment
// from the supplier's ledger and files a product under the category, then changes each
// after A's deletion of it. A meets B's work after its own deletion, C meets B's last.
TEST(Converge, ADeletionThatLosesToANewerChangeKeepsWhatNamedTheRecord) {
    Counters s;
    struct Uids {
        QString customer, supplier, category;
    };
    const Uids u = s.a.shop.sync([](Executor& ex) {
        Category cat;
        cat.name = QStringLiteral("Sarees");
        return Uids{SyncRows::uidOf(ex, QStringLiteral("customers"), addCustomer(ex, QStringLiteral("Kavya"))).value(),
                    SyncRows::uidOf(ex, QStringLiteral("suppliers"), PurchaseSeed::supplier(ex, QStringLiteral("Lakshmi"))).value(),
                    SyncRows::uidOf(ex, QStringLiteral("categories"), ProductRepository::saveCategory(ex, cat)).value()};
    });
    s.syncAll();
    s.b.setMeta(QStringLiteral("sync_clock"), QStringLiteral("1000"));
    s.a.shop.sync([&](Executor& ex) {
        CustomerRepository::deleteOne(ex, SyncRows::idOf(ex, QStringLiteral("customers"), u.customer).value());
        PurchaseRepository::deleteSupplier(ex, SyncRows::idOf(ex, QStringLiteral("suppliers"), u.supplier).value());
        ProductRepository::deleteCategory(ex, SyncRows::idOf(ex, QStringLiteral("categories"), u.category).value());
    });
    s.b.shop.sync([&](Executor& ex) {
        const qint64 kavya = SyncRows::idOf(ex, QStringLiteral("customers"), u.customer).value();
        const qint64 lakshmi = SyncRows::idOf(ex, QStringLiteral("suppliers"), u.supplier).value();
        const qint64 sarees = SyncRows::idOf(ex, QStringLiteral("categories"), u.category).value();
        SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Saree"), 900, 1)},
                                                     kavya, 0.0));
        CustomerRepository::addPayment(ex, kavya, std::nullopt, 100);
        PurchaseRepository::pay(ex, lakshmi, std::nullopt, 250);
        ProductRepository::setCategory(ex, {addProduct(ex, QStringLiteral("Silk saree"), 3)}, sarees);
        Customer c = *CustomerRepository::byId(ex, kavya);
        c.name = QStringLiteral("Kavya Menon");
        CustomerRepository::save(ex, c);
        Supplier p = *PurchaseRepository::supplier(ex, lakshmi);
        p.name = QStringLiteral("Lakshmi Silks");
        PurchaseRepository::saveSupplier(ex, p);
        Category cat{sarees, QStringLiteral("Silk sarees"), 0};
        ProductRepository::saveCategory(ex, cat);
    });
    s.meet(s.b);
    for (CloudDevice* d : {&s.a, &s.b, &s.c}) {
        SCOPED_TRACE(d->syncId.toStdString());
        EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT name || ' ' || deleted FROM customers WHERE uid = ?"), {u.customer})
                      .toText(),
                  "Kavya Menon 0");
        EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT COUNT(*) FROM credit_entries e JOIN customers c ON "
                                                     "c.id = e.customer_id WHERE c.uid = ?"),
                                  {u.customer})
                      .toInt(),
                  2);
        EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT c.uid FROM sales s JOIN customers c ON c.id = s.customer_id"))
                      .toText(),
                  u.customer);
        EXPECT_EQ(d->shop.sync([](Executor& ex) { return CustomerRepository::totalOutstanding(ex); }), 800.0);
        EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT name || ' ' || deleted FROM suppliers WHERE uid = ?"), {u.supplier})
                      .toText(),
                  "Lakshmi Silks 0");
        EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT COUNT(*) FROM supplier_entries e JOIN suppliers p ON "
                                                     "p.id = e.supplier_id WHERE p.uid = ?"),
                                  {u.supplier})
                      .toInt(),
                  1);
        EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT c.name || ' ' || c.deleted FROM products p JOIN categories c "
                                                     "ON c.id = p.category_id WHERE p.name = 'Silk saree'"))
                      .toText(),
                  "Silk sarees 0");
    }
}

// A counter that joins from a snapshot judges the operations after it as the snapshot's
// writer did: a customer deleted before the snapshot stays gone there when an older edit
// of it arrives afterwards.
TEST(Converge, ADeletionASnapshotCoversHoldsOnACounterThatJoinsFromIt) {
    Counters s;
    const QString kavya = s.a.shop.sync([](Executor& ex) {
        return SyncRows::uidOf(ex, QStringLiteral("customers"), addCustomer(ex, QStringLiteral("Kavya"))).value();
    });
    s.syncAll();
    const qint64 onA = Counters::id(s.a, "customers", kavya);
    s.a.shop.sync([&](Executor& ex) {
        Customer c = *CustomerRepository::byId(ex, onA);
        c.name = QStringLiteral("Kavya Menon");
        CustomerRepository::save(ex, c);
    });
    s.b.setMeta(QStringLiteral("sync_clock"), QStringLiteral("1000"));
    const qint64 onB = Counters::id(s.b, "customers", kavya);
    s.b.shop.sync([&](Executor& ex) { CustomerRepository::deleteOne(ex, onB); });
    s.b.setMeta(QStringLiteral("sync_snapshot_stale"), QStringLiteral("1"));
    s.b.sync();  // the deletion, and the newest snapshot, which covers it
    CloudDevice& d = s.shop.addDevice(QStringLiteral("d4d4d4d4d4d4"));
    d.replayForReal();
    awaitFuture(d.engine->join(QStringLiteral("Counter D"), false));
    s.syncAll();  // A's older edit reaches every counter
    d.sync();
    for (CloudDevice* x : {&s.a, &s.b, &s.c, &d}) {
        SCOPED_TRACE(x->syncId.toStdString());
        EXPECT_EQ(Counters::value(*x, QStringLiteral("SELECT COUNT(*) FROM customers WHERE deleted = 0")).toInt(), 0);
    }
}

// A bill for a customer that a reset of everything deleted, made by a counter that had not
// yet met the reset and then removed there by its own sales reset: where the bill arrived
// after the reset it made no stand-in of the customer, which nothing would delete again.
TEST(Converge, ACustomerAResetOfEverythingDeletedComesBackNowhere) {
    Counters s;
    const QString kavya = s.a.shop.sync([](Executor& ex) {
        return SyncRows::uidOf(ex, QStringLiteral("customers"), addCustomer(ex, QStringLiteral("Kavya"))).value();
    });
    s.syncAll();
    const QDateTime now = QDateTime::currentDateTime();
    s.c.shop.sync([&](Executor& ex) { ShopReset::run(ex, ResetScope::all, nullptr, now); });
    s.c.sync();
    s.b.sync();
    const qint64 onA = Counters::id(s.a, "customers", kavya);
    s.a.shop.sync([&](Executor& ex) {
        const QByteArray billed = isoString(now.addSecs(60)).toLatin1();
        SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Saree"), 900, 1)}, onA,
                                                     900.0, billed.constData()));
        ShopReset::run(ex, ResetScope::sales, nullptr, now.addSecs(120));
    });
    s.a.sync();
    s.syncAll();
    s.syncAll();
    for (CloudDevice* d : {&s.a, &s.b, &s.c}) {
        SCOPED_TRACE(d->syncId.toStdString());
        EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT COUNT(*) FROM customers")).toInt(), 0);
        EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT COUNT(*) FROM sales")).toInt(), 0);
    }
}

// A customer made before a reset of everything on A, which B (the resetting counter) never
// had: A bills her on khata without having met the reset and stops syncing before it does.
// C had her and met the reset before A's bill; B meets A's customer and bill after its own
// reset. Every counter ends without her and her khata entry, the bill keeping its name,
// though A never deletes her again.
TEST(Converge, ACustomerAResetRemovedGoesEverywhereThoughTheCounterThatNamedHerStops) {
    Counters s;
    const QString kavya = s.a.shop.sync([](Executor& ex) {
        return SyncRows::uidOf(ex, QStringLiteral("customers"), addCustomer(ex, QStringLiteral("Kavya"))).value();
    });
    s.a.sync();
    s.c.sync();
    const QDateTime now = QDateTime::currentDateTime().addSecs(5);
    s.b.shop.sync([&](Executor& ex) { ShopReset::run(ex, ResetScope::all, nullptr, now); });
    const qint64 onA = Counters::id(s.a, "customers", kavya);
    s.a.shop.sync([&](Executor& ex) {
        const QByteArray billed = isoString(now.addSecs(60)).toLatin1();
        SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Saree"), 900, 1)}, onA,
                                                     0.0, billed.constData()));
    });
    s.resetMeetsWorkApart();  // A syncs no more
    for (int round = 0; round < 2; ++round)
        for (CloudDevice* d : {&s.b, &s.c}) d->sync();
    for (CloudDevice* d : {&s.b, &s.c}) {
        SCOPED_TRACE(d->syncId.toStdString());
        EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT COUNT(*) FROM customers")).toInt(), 0);
        EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT COUNT(*) FROM credit_entries")).toInt(), 0);
        EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT customer_name || ' ' || IFNULL(customer_id, 'none') FROM sales"))
                      .toText(),
                  "Kavya none");
    }
}

// A product made before a reset of everything and sold afterwards by a counter that had not
// yet met the reset goes on every counter, wherever the sale arrives first: no counter keeps
// a stand-in of it, and the bill keeps the line's name without the link.
TEST(Converge, AProductAResetRemovedLeavesNoStandInWhereverItsSaleArrives) {
    Counters s;
    s.a.shop.sync([&](Executor& ex) { s.addRice(ex); });
    s.syncAll();
    const QDateTime now = QDateTime::currentDateTime().addSecs(5);
    s.b.shop.sync([&](Executor& ex) { ShopReset::run(ex, ResetScope::all, nullptr, now); });
    const qint64 onA = Counters::id(s.a, "products", s.riceUid);
    s.a.shop.sync([&](Executor& ex) {
        const QByteArray billed = isoString(now.addSecs(60)).toLatin1();
        SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(onA, QStringLiteral("Rice"), 50, 2)}, std::nullopt,
                                                     100.0, billed.constData()));
    });
    s.resetMeetsWorkApart();
    s.syncAll();
    for (CloudDevice* d : {&s.a, &s.b, &s.c}) {
        SCOPED_TRACE(d->syncId.toStdString());
        EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT COUNT(*) FROM products")).toInt(), 0);
        EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT name || ' ' || IFNULL(product_id, 'none') FROM sale_items"))
                      .toText(),
                  "Rice none");
    }
}

// A counter that joins after an archive knows what the archive took off: a return of an
// archived bill, made by a counter that had not yet met the archive, stays there without
// the bill instead of waiting for it.
TEST(Converge, ACounterJoiningAfterAnArchiveKnowsWhatItTookOff) {
    Counters s;
    const QString bill = s.a.shop.sync([&](Executor& ex) {
        const qint64 rice = s.addRice(ex);
        const Sale x = SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(rice, QStringLiteral("Rice"), 50, 3)},
                                                                    std::nullopt, 150.0, "2024-05-01T10:00:00.000"));
        return SyncRows::uidOf(ex, QStringLiteral("sales"), x.id).value();
    });
    s.syncAll();
    const qint64 onB = Counters::id(s.b, "sales", bill);
    s.b.shop.sync([&](Executor& ex) {
        ReturnRepository::create(ex, SalesSeed::returnDraft(onB, {SalesSeed::backLine(0, 1, true)}), SalesSeed::plainSettings());
    });
    s.a.shop.sync([](Executor& ex) { ShopArchive::run(ex, SalesSeed::at("2025-04-01T00:00:00.000")); });
    s.a.sync();
    CloudDevice& d = s.shop.addDevice(QStringLiteral("d4d4d4d4d4d4"));
    d.replayForReal();
    awaitFuture(d.engine->join(QStringLiteral("Counter D"), false));
    ASSERT_EQ(Counters::value(d, QStringLiteral("SELECT COUNT(*) FROM sales")).toInt(), 0);
    s.syncAll();
    d.sync();
    s.syncAll();
    for (CloudDevice* x : {&s.a, &s.b, &s.c, &d}) {
        SCOPED_TRACE(x->syncId.toStdString());
        EXPECT_EQ(Counters::value(*x, QStringLiteral("SELECT COUNT(*) FROM sales")).toInt(), 0);
        EXPECT_EQ(Counters::value(*x, QStringLiteral("SELECT COUNT(*) FROM returns WHERE sale_id IS NULL")).toInt(), 1);
        EXPECT_DOUBLE_EQ(Counters::stockOf(*x, s.riceUid), 18);
        EXPECT_EQ(JsonRead::decode(x->meta(QStringLiteral("sync_pending"))).size(), 0u);
    }
}

// Two counters archive one year at once; A had cancelled a bill that earned points, B had
// not heard of it, and C meets B's archive before the cancellation. A bill's points count
// while it is not cancelled: the counters that carried them forward take them off when the
// cancellation arrives, so every counter ends with none.
TEST(Converge, TwoArchivesOfOneYearCarryACancelledBillsPointsAlike) {
    Counters s;
    const auto [bill, customer] = s.a.shop.sync([&](Executor& ex) {
        const qint64 rice = s.addRice(ex);
        const qint64 asha = addCustomer(ex, QStringLiteral("Asha"));
        const Sale x = SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(rice, QStringLiteral("Rice"), 50, 3)},
                                                                    asha, 150.0, "2024-05-01T10:00:00.000"));
        LoyaltyRepository::recordSale(ex, SalePoints{asha, *x.id, 10, 0, SalesSeed::at("2024-05-01T10:00:00.000")});
        LoyaltyRepository::adjust(ex, asha, 4);  // by hand, dated now: stays
        return std::pair(SyncRows::uidOf(ex, QStringLiteral("sales"), x.id).value(),
                         SyncRows::uidOf(ex, QStringLiteral("customers"), asha).value());
    });
    s.syncAll();
    const QDateTime cutoff = SalesSeed::at("2025-04-01T00:00:00.000");
    s.changeBill(s.a, bill, 0);
    s.a.shop.sync([&](Executor& ex) { ShopArchive::run(ex, cutoff); });
    s.b.shop.sync([&](Executor& ex) { ShopArchive::run(ex, cutoff); });
    s.b.sync();
    s.hideLogsOf(s.a.syncId);
    s.c.sync();
    s.showHidden();
    s.syncAll();
    for (CloudDevice* d : {&s.a, &s.b, &s.c}) {
        SCOPED_TRACE(d->syncId.toStdString());
        const qint64 asha = Counters::id(*d, "customers", customer);
        EXPECT_DOUBLE_EQ(d->shop.sync([&](Executor& ex) { return LoyaltyRepository::balance(ex, asha); }), 4);
        EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT group_concat(points || ' ' || kind, ', ') FROM "
                                                     "(SELECT points, kind FROM loyalty_entries ORDER BY uid)"))
                      .toText(),
                  "4.0 adjust");
        EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT COUNT(*) FROM sales")).toInt(), 0);
        EXPECT_DOUBLE_EQ(Counters::stockOf(*d, s.riceUid), 20);
        EXPECT_EQ(JsonRead::decode(d->meta(QStringLiteral("sync_pending"))).size(), 0u);
    }
}

// A return cancelled by a counter that has not yet heard of another counter's sales
// reset: where the reset removed the return, its cancellation moves the goods once and
// waits for nothing.
TEST(Converge, ACancelledReturnThatAResetRemovedMovesItsGoodsOnce) {
    Counters s;
    const QString ret = s.a.shop.sync([&](Executor& ex) {
        const qint64 rice = s.addRice(ex);
        const Sale bill =
            SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(rice, QStringLiteral("Rice"), 50, 3)}));
        const SaleReturn r = ReturnRepository::create(ex, SalesSeed::returnDraft(bill.id, {SalesSeed::backLine(0, 2, true)}),
                                                      SalesSeed::plainSettings());
        return SyncRows::uidOf(ex, QStringLiteral("returns"), r.id).value();
    });
    s.syncAll();
    s.a.shop.sync([](Executor& ex) { ShopReset::run(ex, ResetScope::sales, nullptr); });
    s.a.sync();
    s.b.setMeta(QStringLiteral("sync_clock"), QStringLiteral("1000"));  // B's clock runs ahead of the reset
    const qint64 onB = Counters::id(s.b, "returns", ret);
    s.b.shop.sync([&](Executor& ex) { ReturnRepository::voidIn(ex, onB); });
    s.syncAll();
    for (CloudDevice* d : {&s.a, &s.b, &s.c}) {
        SCOPED_TRACE(d->syncId.toStdString());
        EXPECT_DOUBLE_EQ(Counters::stockOf(*d, s.riceUid), 17);
        EXPECT_EQ(Counters::value(*d, QStringLiteral("SELECT COUNT(*) FROM returns")).toInt(), 0);
        EXPECT_EQ(JsonRead::decode(d->meta(QStringLiteral("sync_pending"))).size(), 0u);
    }
}

}  // namespace converge_test
