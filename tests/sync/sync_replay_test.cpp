#include "data/db/executor.h"
#include "data/db/text_search.h"
#include "data/journal/sync_rows.h"
#include "data/product_images.h"
#include "data/repositories/archive_repository.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/purchase_repository.h"
#include "data/repositories/purchase_seed.h"
#include "data/repositories/reset_repository.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_seed.h"
#include "expenses/expense_repository.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "support/cloud_support.h"
#include "sync/shop_settings_adapter.h"
#include "sync/sync_replay_applier.h"
#include "utils/input_limits.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace replay_test {

// The ids sort in the order A, B, C. Equal clocks are settled by the device id, so C wins a tie
// against the other two.
const QString kA = QStringLiteral("a1a1a1a1a1a1");
const QString kB = QStringLiteral("b2b2b2b2b2b2");
const QString kC = QStringLiteral("c3c3c3c3c3c3");

// No stock given means a product whose stock is not tracked, which is different from a stock of 0.
// A created time backdates the product, so that it falls before the cut-off of a reset or an
// archive.
qint64 addProduct(Executor& ex, const QString& name, std::optional<double> stock, const char* created = nullptr) {
    Product p;
    p.name = name;
    p.price = 50;
    p.trackStock = stock.has_value();
    p.stockQty = stock;
    if (created) p.createdAt = p.updatedAt = SalesSeed::at(created);
    return ProductRepository::save(ex, p, ProductImages(QString()));
}

// Customers made here share one phone number, so a search by phone finds them all.
qint64 addCustomer(Executor& ex, const QString& name, const char* created = nullptr) {
    Customer c;
    c.name = name;
    c.phone = QStringLiteral("98470 11111");
    if (created) c.createdAt = SalesSeed::at(created);
    return CustomerRepository::save(ex, c);
}

// One counter of the shop: a cloud device whose engine replays for real and hands shop
// settings to its own settings controller.
struct Counter {
    CloudDevice cloud;

    // Replay is switched to the real applier before signing in and starting sync, so that no
    // operation meets the engine without it. An empty series leaves the bill_series row unwritten,
    // and such a counter numbers its bills INV-0001 where series B gives INV-B-0001.
    Counter(StandInFixture& standIn, const QString& id, int number, const QString& series) : cloud(standIn, id, number) {
        cloud.replayForReal();
        cloud.signIn();
        cloud.startSync();
        if (!series.isEmpty()) cloud.setMeta(QStringLiteral("bill_series"), series);
    }

    // Runs the function against this counter's database and hands back its result. Tests pass ids
    // and uids out this way and never keep the executor.
    template <class F>
    auto db(F&& fn) {
        return cloud.shop.sync(std::forward<F>(fn));
    }
    SyncRunResult sync() { return cloud.sync(); }
    SettingsController& settings() { return cloud.shop.container().read(settingsProvider); }

    // Reads a single value, so queries that must check several rows join them into one text with
    // group_concat or ||.
    SqlValue value(const QString& sql, const SqlArgs& args = {}) {
        return db([&](Executor& ex) { return ex.scalar(sql, args); });
    }
    qint64 count(const char* table) { return value(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); }
    // Together with id() this carries a row from one counter to another: take the uid where the
    // row was made, then look up its id on the counter under test. A missing row gives an empty
    // text here and -1 there.
    QString uid(const char* table, qint64 id) {
        return db([&](Executor& ex) { return SyncRows::uidOf(ex, QString::fromLatin1(table), id).value_or(QString()); });
    }
    qint64 id(const char* table, const QString& uid) {
        return db([&](Executor& ex) { return SyncRows::idOf(ex, QString::fromLatin1(table), uid).value_or(-1); });
    }
    double stockOf(const QString& productUid) {
        return value(QStringLiteral("SELECT stock_qty FROM products WHERE uid = ?"), {productUid}).toReal();
    }
    // The shop's rows and document counters as text, ids included.
    QString dump() {
        // Two dumps of one counter show whether a sync changed anything. With the ids in it, a row
        // removed and written again under a new id shows up even when its other columns match.
        return db([](Executor& ex) {
            QString out;
            for (const char* table : {"sales", "sale_items", "credit_entries", "customers", "products", "categories",
                                      "suppliers", "purchases", "purchase_items", "supplier_entries", "returns",
                                      "return_items", "expenses", "loyalty_entries", "stock_batches"})
                for (const Row& r : ex.query(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table))) {
                    out += QLatin1String(table);
                    for (const auto& [name, value] : r) out += QLatin1Char('|') + value.toText();
                    out += QLatin1Char('\n');
                }
            // The other sync_ keys are left out because a sync moves them although the shop stays
            // the same. The sync_reset_ keys stay in, since replaying a reset again must not alter
            // what was noted about it.
            for (const Row& r : ex.query(QStringLiteral("SELECT key, value FROM meta WHERE key NOT LIKE 'sync_%' "
                                                        "OR key LIKE 'sync_reset_%' ORDER BY key")))
                out += r["key"].toText() + QLatin1Char('=') + r["value"].toText() + QLatin1Char('\n');
            return out;
        });
    }
};

struct Replay : ::testing::Test {
    // Declared before the counters, which are built on it and so have to be destroyed first.
    StandInFixture standIn;
    Counter a{standIn, kA, 1, QString()};
    Counter b{standIn, kB, 2, QStringLiteral("B")};
    Counter c{standIn, kC, 3, QStringLiteral("C")};
    // Listing entries taken out by hideLogsOf, kept so that showHidden can put them back.
    Json hidden = Json::array();

    // One pass in the order A, B, C: C receives what A and B had to send, but A gets nothing that
    // B or C upload in the same pass. Tests that need everything everywhere call it twice.
    void syncAll() {
        for (Counter* d : {&a, &b, &c}) d->sync();
    }
    QString indexName() const { return QStringLiteral("cloud/") + kStandInShop + QStringLiteral("/index.json"); }
    // Takes a device's log files out of the folder's listing, as a slow upload would.
    void hideLogsOf(const QString& device) {
        // Splits the listing in two and writes back the entries to keep. The log files themselves
        // stay in the folder; a device merely finds no mention of them.
        standin::State& state = standIn.server().state();
        Json index = state.read(indexName(), Json::object());
        Json kept = Json::array();
        for (const Json& f : index["files"])
            (QString::fromStdString(f.value("name", std::string())).startsWith(QStringLiteral("log-") + device)
                 ? hidden
                 : kept)
                .push_back(f);
        index["files"] = kept;
        state.write(indexName(), index);
    }
    void showHidden() {
        standin::State& state = standIn.server().state();
        Json index = state.read(indexName(), Json::object());
        // The entries return at the end of the list and the store is emptied, so a second call
        // adds nothing.
        for (const Json& f : hidden) index["files"].push_back(f);
        hidden = Json::array();
        state.write(indexName(), index);
    }
};

TEST_F(Replay, AKhataBillAndAPurchaseArriveOnceOnEveryCounter) {
    const qint64 rice = a.db([](Executor& ex) { return addProduct(ex, QStringLiteral("Rice"), 20.0); });
    const qint64 kavya = a.db([](Executor& ex) { return addCustomer(ex, QStringLiteral("Kavya")); });
    const Sale bill = a.db([&](Executor& ex) {
        // 3 at 50 with nothing paid, so the whole 150 goes to the customer's khata.
        return SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(rice, QStringLiteral("Rice"), 50, 3)},
                                                            kavya, 0.0));
    });
    a.db([&](Executor& ex) {
        PurchaseItem line = PurchaseSeed::buyLine(rice, QStringLiteral("Rice"), 10, 40);
        // The line carries a rate of 5, yet the purchase is expected with tax 0 and a total of
        // 400, which is 10 at 40.
        line.gstRate = 5;
        PurchaseSeed::save(ex, PurchaseSeed::bill({line}, PurchaseSeed::supplier(ex, QStringLiteral("Malabar")), 100));
    });
    // One pass is enough here, as A alone has something to send and syncs first.
    syncAll();

    const QString riceUid = a.uid("products", rice);
    const QString kavyaUid = a.uid("customers", kavya);
    for (Counter* d : {&b, &c}) {
        SCOPED_TRACE(d == &b ? "B" : "C");
        EXPECT_EQ(d->count("sales"), 1);
        EXPECT_EQ(d->value(QStringLiteral("SELECT bill_no FROM sales")).toText(), bill.billNo);
        EXPECT_EQ(d->value(QStringLiteral("SELECT device_id FROM sales")).toText(), kA);
        EXPECT_EQ(d->count("sale_items"), 1);
        // 20 at the start, 3 sold and 10 bought. Replaying the product's own row must not count
        // the stock a second time.
        EXPECT_DOUBLE_EQ(d->stockOf(riceUid), 27);
        EXPECT_EQ(d->count("credit_entries"), 1);
        EXPECT_DOUBLE_EQ(d->value(QStringLiteral("SELECT SUM(amount) FROM credit_entries c JOIN customers k ON "
                                                 "k.id = c.customer_id WHERE k.uid = ? AND c.type = 'credit'"),
                                  {kavyaUid})
                             .toReal(),
                         150);
        EXPECT_DOUBLE_EQ(d->value(QStringLiteral("SELECT tax FROM purchases")).toReal(), 0);
        EXPECT_DOUBLE_EQ(d->value(QStringLiteral("SELECT subtotal FROM purchases")).toReal(), 400);
        EXPECT_DOUBLE_EQ(d->value(QStringLiteral("SELECT total FROM purchases")).toReal(), 400);
        EXPECT_EQ(d->count("supplier_entries"), 2);  // the purchase and what was paid
        EXPECT_EQ(d->cloud.journalCount(), 0);  // replay journals nothing
    }

    // Reading every log's documents again in full changes nothing.
    const QString before = b.dump();
    // Forgets which operations this counter has replayed, so the next sync reads them all again.
    b.cloud.setMeta(QStringLiteral("sync_replayed"), QStringLiteral("[]"));
    // Shows that operations really were applied again; otherwise the equal dumps below would prove
    // nothing.
    EXPECT_GT(b.sync().applied, 0);
    EXPECT_EQ(b.dump(), before);
}

// The counter that received the rows finds, by name, phone, bill number and barcode, what
// the counter that wrote them finds: after a short pull (the triggers keep the search) and
// after a long one (the search catches up once at its end).
TEST_F(Replay, SearchesFindWhatTheyFindWhereTheRowsWereWritten) {
    // Describes by name what each search finds, never by id, since ids differ between counters.
    // The names are sorted because the order of the hits is not what is compared.
    const auto searches = [](Counter& d) {
        return d.db([](Executor& ex) {
            QStringList out;
            // "ba" tries a part of a word and the empty text lists without a filter.
            for (const char* text : {"Basil", "Seeds", "ba", "Tamarind", "Jaggery", ""}) {
                QStringList names;
                for (const qint64 id : ProductRepository::idsOf(ex, std::nullopt, QString::fromLatin1(text)))
                    names << ProductRepository::byId(ex, id)->name;
                names.sort();
                out << QStringLiteral("products %1: %2").arg(QLatin1String(text), names.join(QLatin1Char(',')));
            }
            for (const char* code : {"8900001", "8900002", "8900003"}) {
                const std::optional<Product> p = ProductRepository::byBarcode(ex, QString::fromLatin1(code));
                out << QStringLiteral("barcode %1: %2").arg(QLatin1String(code), p ? p->name : QStringLiteral("-"));
            }
            for (const char* text : {"Kavya", "Ravi", "98470", "Lakshmi", "Walk-in 42"}) {
                QStringList names;
                for (const CustomerWithBalance& c : CustomerRepository::list(ex, false, QString::fromLatin1(text)))
                    names << c.customer.name;
                names.sort();
                out << QStringLiteral("customers %1: %2").arg(QLatin1String(text), names.join(QLatin1Char(',')));
            }
            // Bills are looked up in the search index by the customer's name and joined back to
            // sales by rowid, so an index row whose bill is gone finds nothing.
            for (const char* text : {"Kavya", "Ravi", "Lakshmi"})
                out << QStringLiteral("bills %1: %2")
                           .arg(QLatin1String(text))
                           .arg(ex.scalar(QStringLiteral("SELECT group_concat(s.bill_no) FROM sales_search f JOIN sales s "
                                                         "ON s.id = f.rowid WHERE sales_search MATCH ?"),
                                          {TextSearch::phrase(QString::fromLatin1(text))})
                                    .toText());
            return out;
        });
    };
    const auto product = [](Executor& ex, const char* name, const char* barcode) {
        Product p;
        p.name = QString::fromLatin1(name);
        p.price = 50;
        p.barcode = QString::fromLatin1(barcode);
        return ProductRepository::save(ex, p, ProductImages(QString()));
    };
    const qint64 basil = b.db([&](Executor& ex) { return product(ex, "Basil Seeds", "8900001"); });
    const qint64 tamarind = b.db([&](Executor& ex) { return product(ex, "Tamarind", "8900002"); });
    b.db([&](Executor& ex) { return product(ex, "Jaggery", "8900003"); });
    const qint64 kavya = b.db([](Executor& ex) { return addCustomer(ex, QStringLiteral("Kavya")); });
    const qint64 ravi = b.db([](Executor& ex) { return addCustomer(ex, QStringLiteral("Ravi")); });
    b.db([&](Executor& ex) {
        SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(basil, QStringLiteral("Basil Seeds"), 50, 1)}, kavya, 0.0));
    });
    // B uploads before A pulls; the other way round A would have nothing to compare.
    b.sync();
    a.sync();
    EXPECT_EQ(searches(a), searches(b));

    // Edits and deletions of searchable rows, and new ones, in the next pull.
    b.db([&](Executor& ex) {
        Product p = *ProductRepository::byId(ex, tamarind);
        p.name = QStringLiteral("Tamarind Block");
        ProductRepository::save(ex, p, ProductImages(QString()));
        // The product goes while the bill that sold it stays, and the customer of that bill goes
        // as well below. Both must drop out of the searches on A too.
        ProductRepository::deleteOne(ex, basil);
        Customer c = *CustomerRepository::byId(ex, ravi);
        c.name = QStringLiteral("Lakshmi Stores");
        CustomerRepository::save(ex, c);
        CustomerRepository::deleteOne(ex, kavya);
        SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(tamarind, QStringLiteral("Tamarind Block"), 50, 1)}, ravi, 0.0));
        // As many new customers as the threshold, on top of the edits before them, so the pull is
        // sure to be long enough for the search to catch up at its end.
        for (int i = 0; i < SyncEngine::deferSearchFrom; ++i) addCustomer(ex, QStringLiteral("Walk-in %1").arg(i));
    });
    b.sync();
    EXPECT_GT(a.sync().applied, SyncEngine::deferSearchFrom);
    const QStringList found = searches(b);
    EXPECT_EQ(searches(a), found);
    // Equal results could also mean that both counters find nothing, so a few hits are spelled
    // out. The last one needs a deferSearchFrom above 42.
    EXPECT_TRUE(found.contains(QStringLiteral("barcode 8900002: Tamarind Block"))) << found.join('\n').toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("customers Lakshmi: Lakshmi Stores"))) << found.join('\n').toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("customers Walk-in 42: Walk-in 42"))) << found.join('\n').toStdString();
}

TEST_F(Replay, TheLaterStampWinsOnEveryCounter) {
    const qint64 kavya = a.db([](Executor& ex) { return addCustomer(ex, QStringLiteral("Kavya")); });
    const Sale bill = a.db([&](Executor& ex) {
        // 1000 with 800 paid leaves 200 due, less than the two payments of 150 made below.
        return SalesSeed::saveBill(
            ex, SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Saree"), 1000, 1)}, kavya, 800.0));
    });
    syncAll();
    const QString kavyaUid = a.uid("customers", kavya);
    const QString billUid = a.uid("sales", *bill.id);

    // B and C rename the customer at the same clock; both collect 150 on the bill.
    for (Counter* d : {&b, &c}) {
        // Setting both clocks alike gives the two renames equal clocks, so the device id has to
        // decide between them.
        d->cloud.setMeta(QStringLiteral("sync_clock"), QStringLiteral("50"));
        const QString name = d == &b ? QStringLiteral("Kavya B") : QStringLiteral("Kavya C");
        const qint64 id = d->id("customers", kavyaUid);
        d->db([&](Executor& ex) {
            Customer k = *CustomerRepository::byId(ex, id);
            k.name = name;
            CustomerRepository::save(ex, k);
            // Both counters see 200 due and take 150, neither knowing of the other's payment.
            SalesRepository::recordPayment(ex, SyncRows::idOf(ex, QStringLiteral("sales"), billUid).value(), 150);
        });
    }
    awaitFuture(a.settings().updateProfile([](BusinessProfile p) {
        p.businessName = QStringLiteral("Sharma Stores");
        return p;
    }));

    // A made the settings change itself, so its own sync reports none, while it does report on B
    // and C.
    EXPECT_FALSE(a.sync().shopChanged);
    EXPECT_TRUE(b.sync().shopChanged);
    EXPECT_TRUE(c.sync().shopChanged);
    // C's rename went up after A and B had synced, so they need another pass to get it.
    syncAll();
    for (Counter* d : {&a, &b, &c}) {
        SCOPED_TRACE(d->cloud.syncId.toStdString());
        EXPECT_EQ(d->value(QStringLiteral("SELECT name FROM customers WHERE uid = ?"), {kavyaUid}).toText(), "Kavya C");
        // 800 and twice 150 would make 1100; the paid amount stops at the bill's total. The
        // customer's name, by contrast, goes to the winning stamp, which is C's.
        EXPECT_DOUBLE_EQ(d->value(QStringLiteral("SELECT paid_amount FROM sales WHERE uid = ?"), {billUid}).toReal(), 1000);
        EXPECT_EQ(d->settings().state().profile.businessName, "Sharma Stores");
    }
}

TEST_F(Replay, ACancellationThatArrivesFirstWaitsForItsBill) {
    const qint64 rice = a.db([](Executor& ex) { return addProduct(ex, QStringLiteral("Rice"), 20.0); });
    const qint64 kavya = a.db([](Executor& ex) { return addCustomer(ex, QStringLiteral("Kavya")); });
    const Sale bill = a.db([&](Executor& ex) {
        return SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(rice, QStringLiteral("Rice"), 50, 2)},
                                                            kavya, 0.0));
    });
    a.sync();
    // C needs the bill before it can cancel it, so A uploads first.
    c.sync();
    const QString billUid = a.uid("sales", *bill.id);
    const qint64 onC = c.id("sales", billUid);
    c.db([&](Executor& ex) { SalesRepository::voidIn(ex, onC); });
    c.sync();

    // B now sees C's cancellation but not the bill it cancels, as if A's upload were still on its
    // way.
    hideLogsOf(kA);
    // A waiting operation is not counted as applied. It is kept in sync_pending and tried again by
    // a later sync.
    EXPECT_EQ(b.sync().applied, 0);
    EXPECT_EQ(b.count("sales"), 0);
    EXPECT_EQ(JsonRead::decode(b.cloud.meta(QStringLiteral("sync_pending"))).size(), 1u);

    showHidden();
    b.sync();
    EXPECT_EQ(b.value(QStringLiteral("SELECT status FROM sales WHERE uid = ?"), {billUid}).toText(), "void");
    // 2 sold and 2 put back, from 20. The bill and its cancellation both took effect, in that
    // order, within one sync.
    EXPECT_DOUBLE_EQ(b.stockOf(a.uid("products", rice)), 20);
    // The khata entry that came with the bill went again with the cancellation.
    EXPECT_EQ(b.count("credit_entries"), 0);
    EXPECT_EQ(JsonRead::decode(b.cloud.meta(QStringLiteral("sync_pending"))).size(), 0u);
    const QString after = b.dump();
    // A further sync has nothing waiting and must not cancel the bill again.
    b.sync();
    EXPECT_EQ(b.dump(), after);
}

TEST_F(Replay, AnExchangeAndItsReturnLineMeanTheSameOnEveryCounter) {
    const qint64 rice = a.db([](Executor& ex) { return addProduct(ex, QStringLiteral("Rice"), 20.0); });
    const qint64 dal = a.db([](Executor& ex) { return addProduct(ex, QStringLiteral("Dal"), 10.0); });
    const Sale bill = a.db([&](Executor& ex) {
        return SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(rice, QStringLiteral("Rice"), 40, 1),
                                                             SalesSeed::billLine(dal, QStringLiteral("Dal"), 60, 2)}));
    });
    syncAll();
    const QString billUid = a.uid("sales", *bill.id);

    // B takes one dal back (the bill's second line) against a new bill of rice.
    const qint64 onB = b.id("sales", billUid);
    // The draft needs B's own product id; A's id could name another row here.
    const qint64 riceOnB = b.id("products", a.uid("products", rice));
    const auto [ret, newBill] = b.db([&](Executor& ex) {
        // Lines are counted from 0, so this takes back 1 of the bill's second line and puts it
        // into stock.
        SaleReturn d = SalesSeed::returnDraft(onB, {SalesSeed::backLine(1, 1, true)});
        // Equal to the 60 of the new bill, so the exchange leaves nothing to pay either way.
        d.total = 60;
        return ReturnRepository::createExchange(
            ex, d, SalesSeed::billDraft({SalesSeed::billLine(riceOnB, QStringLiteral("Rice"), 60, 1)}),
            SalesSeed::plainSettings());
    });
    const QString newBillUid = b.uid("sales", *newBill.id);
    // B goes first, so one sync each is enough for A and C.
    b.sync();
    a.sync();
    c.sync();

    for (Counter* d : {&a, &b, &c}) {
        SCOPED_TRACE(d->cloud.syncId.toStdString());
        EXPECT_DOUBLE_EQ(d->value(QStringLiteral("SELECT exchange_credit FROM sales WHERE uid = ?"), {newBillUid}).toReal(),
                         60);
        EXPECT_EQ(d->value(QStringLiteral("SELECT exchange_ref FROM sales WHERE uid = ?"), {newBillUid}).toText(),
                  ret.returnNo);
        // The return refers to the bill's line by its position, which means the same on each
        // counter, where a row id would not.
        EXPECT_EQ(d->value(QStringLiteral("SELECT sale_line FROM return_items")).toInt(), 1);
        const qint64 here = d->id("sales", billUid);
        const QList<ReturnableLine> lines = d->db([&](Executor& ex) {
            return ReturnRepository::returnable(ex, *SalesRepository::byId(ex, here));
        });
        ASSERT_EQ(lines.size(), 2);
        EXPECT_DOUBLE_EQ(lines[0].returned, 0);
        // 1 of the 2 dal sold is back. A line reference that arrived wrongly would show the return
        // against the rice line or against none.
        EXPECT_DOUBLE_EQ(lines[1].returned, 1);
        // Rice is 20 less 1 on the first bill and 1 on the exchange bill; dal is 10 less 2 sold
        // plus 1 returned.
        EXPECT_DOUBLE_EQ(d->stockOf(a.uid("products", rice)), 18);
        EXPECT_DOUBLE_EQ(d->stockOf(a.uid("products", dal)), 9);
    }
}

TEST_F(Replay, AResetOfEverythingReachesEveryCounter) {
    // Backdated so that the product lies before the cut-off of the reset further down.
    const qint64 oil = a.db([](Executor& ex) { return addProduct(ex, QStringLiteral("Oil"), 5.0, "2025-01-01T08:00:00.000"); });
    a.db([](Executor& ex) { addCustomer(ex, QStringLiteral("Kavya"), "2025-01-01T08:00:00.000"); });
    a.sync();
    b.sync();
    const qint64 oilOnB = b.id("products", a.uid("products", oil));
    b.db([&](Executor& ex) {
        SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(oilOnB, QStringLiteral("Oil"), 50, 1)}));
    });
    // The first pass takes B's bill to C and the second takes it to A, which synced before B had
    // uploaded it.
    syncAll();
    syncAll();
    // B's own bill counter stands at 1, so the 0 expected after the reset is a real change.
    EXPECT_EQ(b.db([](Executor& ex) { return SalesRepository::countersIn(ex); }).value(0).second, 1);

    // C adds a product it has not synced yet; then A resets everything and starts again.
    c.db([](Executor& ex) { addProduct(ex, QStringLiteral("Ghee"), std::nullopt, "2025-01-02T08:00:00.000"); });
    const qint64 ownOpsOfC = c.cloud.journalCount();
    a.db([](Executor& ex) { ShopReset::run(ex, ResetScope::all, nullptr); });
    const qint64 tea = a.db([](Executor& ex) { return addProduct(ex, QStringLiteral("Tea"), std::nullopt); });
    a.db([&](Executor& ex) {
        // Dated far ahead, to fall after the cut-off. The counters that replay the reset have to
        // keep this bill while the earlier ones go.
        SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(tea, QStringLiteral("Tea"), 10, 1)}, std::nullopt,
                                                     std::nullopt, "2030-01-01T10:00:00.000"));
    });
    a.sync();
    // Taken before B meets the reset. The same count afterwards shows that replaying a reset
    // journals nothing of its own.
    const qint64 ownOpsOfB = b.cloud.journalCount();

    // The one sync brings the reset as well as the tea and its bill made after it, and has to
    // clear the shop first and then take the new rows.
    EXPECT_EQ(b.sync().reset, ResetScope::all);
    EXPECT_EQ(c.sync().reset, ResetScope::all);
    b.sync();  // C's product from before the cut-off arrives after the reset: dropped
    for (Counter* d : {&b, &c}) {
        SCOPED_TRACE(d->cloud.syncId.toStdString());
        // Oil went with the reset, and Ghee is gone too, although C had not uploaded it when A
        // reset the shop.
        EXPECT_EQ(d->value(QStringLiteral("SELECT group_concat(name) FROM products")).toText(), "Tea");
        EXPECT_EQ(d->count("customers"), 0);
        EXPECT_EQ(d->value(QStringLiteral("SELECT group_concat(created_at) FROM sales")).toText(),
                  "2030-01-01T10:00:00.000");
        EXPECT_EQ(d->db([](Executor& ex) { return SalesRepository::countersIn(ex); }).value(0).second, 0);
    }
    EXPECT_EQ(b.cloud.journalCount(), ownOpsOfB);
    EXPECT_EQ(c.cloud.journalCount(), ownOpsOfC);

    // Replaying the reset again changes nothing, counters included.
    const QString before = b.dump();
    b.cloud.setMeta(QStringLiteral("sync_replayed"), QStringLiteral("[]"));
    b.sync();
    EXPECT_EQ(b.dump(), before);
    const Sale next = b.db([&](Executor& ex) {
        return SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Tea"), 10, 1)}));
    });
    // B numbers from 1 again, since the reset put its counter back to 0.
    EXPECT_EQ(next.billNo, "INV-B-0001");
}

TEST_F(Replay, ABillFromBeforeASalesResetArrivesOnlyAsItsStock) {
    const qint64 rice = a.db([](Executor& ex) { return addProduct(ex, QStringLiteral("Rice"), 20.0); });
    syncAll();
    const QString riceUid = a.uid("products", rice);
    const qint64 riceOnC = c.id("products", riceUid);
    // C bills without syncing, so neither A nor B knows of this bill when the sales are reset.
    c.db([&](Executor& ex) {
        SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(riceOnC, QStringLiteral("Rice"), 50, 3)}));
    });
    a.db([](Executor& ex) { ShopReset::run(ex, ResetScope::sales, nullptr); });
    a.sync();
    EXPECT_EQ(b.sync().reset, ResetScope::sales);
    // C's bill goes up here, behind the reset. B has already met the reset and gets the bill
    // afterwards.
    c.sync();
    b.sync();
    a.sync();
    for (Counter* d : {&a, &b, &c}) {
        SCOPED_TRACE(d->cloud.syncId.toStdString());
        EXPECT_EQ(d->count("sales"), 0);
        // 20 less the 3 sold. A sales reset removes bills but leaves the goods where they went, so
        // a late bill still has to take its stock.
        EXPECT_DOUBLE_EQ(d->stockOf(riceUid), 17);
    }
}

// Found by the sync simulation (seed 4): a bill cancelled on one counter while another
// reset the sales; where the reset came first the cancellation waited for its bill for
// ever and the goods it put back never reached the stock.
TEST_F(Replay, ACancellationOfABillAResetRemovedStillPutsItsGoodsBack) {
    const qint64 rice = a.db([](Executor& ex) { return addProduct(ex, QStringLiteral("Rice"), 20.0); });
    const Sale bill = a.db([&](Executor& ex) {
        return SalesSeed::saveBill(
            ex, SalesSeed::billDraft({SalesSeed::billLine(rice, QStringLiteral("Rice"), 50, 3)}, std::nullopt, std::nullopt,
                                     "2025-03-01T10:15:00.000"));
    });
    syncAll();
    const QString billUid = a.uid("sales", *bill.id);
    const QString riceUid = a.uid("products", rice);

    a.db([](Executor& ex) { ShopReset::run(ex, ResetScope::sales, nullptr); });
    a.sync();
    // The cancellation is thereby stamped above the reset, so it cannot be set aside as the older
    // of the two.
    b.cloud.setMeta(QStringLiteral("sync_clock"), QStringLiteral("1000"));  // B's clock runs ahead of the reset
    const qint64 onB = b.id("sales", billUid);
    b.db([&](Executor& ex) { SalesRepository::voidSale(ex, onB); });
    // B sends its cancellation, while the reset A uploaded before is there for it to meet. C then
    // gets both, and A gets a cancellation for a bill it has already removed.
    b.sync();
    c.sync();
    a.sync();
    b.sync();
    for (Counter* d : {&a, &b, &c}) {
        SCOPED_TRACE(d->cloud.syncId.toStdString());
        // 20 less 3 sold plus 3 put back. If the cancellation were lost, the stock would stay at
        // 17.
        EXPECT_DOUBLE_EQ(d->stockOf(riceUid), 20);
        EXPECT_EQ(d->count("sales"), 0);
        EXPECT_EQ(JsonRead::decode(d->cloud.meta(QStringLiteral("sync_pending"))).size(), 0u);
    }
}

// Found by the sync simulation (seed 104): a bill cancelled on two counters while a third
// reset the sales. Where the reset had removed the bill, each cancellation put the goods
// back, so they came back twice there and once elsewhere.
TEST_F(Replay, ABillCancelledOnTwoCountersAcrossAResetPutsItsGoodsBackOnce) {
    const qint64 rice = a.db([](Executor& ex) { return addProduct(ex, QStringLiteral("Rice"), 20.0); });
    const Sale bill = a.db([&](Executor& ex) {
        return SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(rice, QStringLiteral("Rice"), 50, 3)}));
    });
    syncAll();
    syncAll();
    const QString billUid = a.uid("sales", *bill.id);
    // Each counter cancels the bill without knowing of the other, so two cancellations of one bill
    // are on their way.
    for (Counter* d : {&b, &c}) {
        const qint64 onD = d->id("sales", billUid);
        d->db([&](Executor& ex) { SalesRepository::voidSale(ex, onD); });
    }
    a.db([](Executor& ex) { ShopReset::run(ex, ResetScope::sales, nullptr); });
    syncAll();
    syncAll();
    for (Counter* d : {&a, &b, &c}) {
        SCOPED_TRACE(d->cloud.syncId.toStdString());
        // Putting the goods back twice would give 23 where the bill was already removed.
        EXPECT_DOUBLE_EQ(d->stockOf(a.uid("products", rice)), 20);
        EXPECT_EQ(d->count("sales"), 0);
        EXPECT_EQ(JsonRead::decode(d->cloud.meta(QStringLiteral("sync_pending"))).size(), 0u);
    }
}

// Found by the sync simulation (seeds 3, 4): a return, a purchase and a purchase return
// cancelled on a counter whose clock ran past a sales reset it had not met; where the
// reset came first each cancellation waited for its document for ever.
TEST_F(Replay, CancelledDocumentsAResetRemovedWaitForNothing) {
    const qint64 rice = a.db([](Executor& ex) { return addProduct(ex, QStringLiteral("Rice"), 20.0); });
    const qint64 dal = a.db([](Executor& ex) { return addProduct(ex, QStringLiteral("Dal"), 0.0); });
    // These ids are valid on A alone; they are turned into uids before use elsewhere.
    struct Made {
        qint64 ret, purchase, purchaseReturn;
    };
    const Made made = a.db([&](Executor& ex) {
        // Rice goes from 20 to 17 with this bill, to 18 with the return and to 28 with the
        // purchase. Dal goes from 0 to 5 and then, with 2 sent back, to 3.
        const Sale bill = SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(rice, QStringLiteral("Rice"), 50, 3)}));
        const SaleReturn ret = ReturnRepository::create(
            ex, SalesSeed::returnDraft(bill.id, {SalesSeed::backLine(0, 1, true)}), SalesSeed::plainSettings());
        const Purchase p1 = PurchaseSeed::save(ex, PurchaseSeed::bill({PurchaseSeed::buyLine(rice, QStringLiteral("Rice"), 10, 40)},
                                                                      std::nullopt));
        const Purchase p2 = PurchaseSeed::save(ex, PurchaseSeed::bill({PurchaseSeed::buyLine(dal, QStringLiteral("Dal"), 5, 60)},
                                                                      std::nullopt, 0, QStringLiteral("B-18")));
        const PurchaseReturn back =
            ReturnRepository::createPurchaseReturn(ex, PurchaseSeed::returnOf(*p2.id, {PurchaseSeed::backLine(0, 2)}, QStringLiteral("cash")));
        return Made{*ret.id, *p1.id, *back.id};
    });
    syncAll();
    // The uids have to be read now: the reset on A removes these rows, and with them the way from
    // id to uid.
    const QString retUid = a.uid("returns", made.ret), purchaseUid = a.uid("purchases", made.purchase),
                  backUid = a.uid("purchase_returns", made.purchaseReturn);

    a.db([](Executor& ex) { ShopReset::run(ex, ResetScope::sales, nullptr); });
    a.sync();
    b.cloud.setMeta(QStringLiteral("sync_clock"), QStringLiteral("1000"));  // B's clock runs ahead of the reset
    // B still holds the three documents, as it has not synced since the reset, so it can cancel
    // them.
    b.db([&](Executor& ex) {
        ReturnRepository::voidIn(ex, *SyncRows::idOf(ex, QStringLiteral("returns"), retUid));
        PurchaseRepository::voidPurchase(ex, *SyncRows::idOf(ex, QStringLiteral("purchases"), purchaseUid));
        ReturnRepository::voidPurchaseReturn(ex, *SyncRows::idOf(ex, QStringLiteral("purchase_returns"), backUid));
    });
    b.sync();
    c.sync();
    a.sync();
    b.sync();
    for (Counter* d : {&a, &b, &c}) {
        SCOPED_TRACE(d->cloud.syncId.toStdString());
        // Each cancellation finds its document gone with the reset and must be settled all the
        // same, not left waiting.
        EXPECT_EQ(JsonRead::decode(d->cloud.meta(QStringLiteral("sync_pending"))).size(), 0u);
        EXPECT_EQ(d->count("returns") + d->count("purchases") + d->count("purchase_returns"), 0);
        EXPECT_DOUBLE_EQ(d->stockOf(a.uid("products", rice)), 17);  // 20 - 3 sold; the return and purchase undone
        EXPECT_DOUBLE_EQ(d->stockOf(a.uid("products", dal)), 5);  // the purchase return undone
    }
}

// Found by the sync simulation (seeds 5, 6, 15; 69, 98 for purchase returns): a return made,
// after the cut-off, against a bill that another counter's sales reset removed stayed on its
// own counter, while the others waited for the bill for ever. It is kept everywhere, without
// its bill; so is a purchase return of a purchase the reset removed.
TEST_F(Replay, AReturnOfABillAResetRemovedStaysOnEveryCounter) {
    const qint64 rice = a.db([](Executor& ex) { return addProduct(ex, QStringLiteral("Rice"), 20.0); });
    const qint64 kavya = a.db([](Executor& ex) { return addCustomer(ex, QStringLiteral("Kavya")); });
    const Sale bill = a.db([&](Executor& ex) {
        return SalesSeed::saveBill(
            ex, SalesSeed::billDraft({SalesSeed::billLine(rice, QStringLiteral("Rice"), 50, 3)}, kavya, 0.0));
    });
    const qint64 bought = a.db([&](Executor& ex) {
        return *PurchaseSeed::save(ex, PurchaseSeed::bill({PurchaseSeed::buyLine(rice, QStringLiteral("Rice"), 10, 40)},
                                                          std::nullopt))
                    .id;
    });
    syncAll();
    // The reset is made on B and reaches the cloud, while A goes on working with the bill and the
    // purchase still in place.
    b.db([](Executor& ex) { ShopReset::run(ex, ResetScope::sales, nullptr); });
    b.sync();
    a.db([&](Executor& ex) {
        // Refunded to the khata and dated after the cut-off, so the reset has no claim on it,
        // although the bill it belongs to goes.
        ReturnRepository::create(ex,
                                 SalesSeed::returnDraft(bill.id, {SalesSeed::backLine(0, 1, true)}, RefundMethod::khata,
                                                        kavya, "2030-01-01T10:00:00.000"),
                                 SalesSeed::plainSettings());
        PurchaseReturn back = PurchaseSeed::returnOf(bought, {PurchaseSeed::backLine(0, 4)}, QStringLiteral("cash"));
        back.createdAt = SalesSeed::at("2030-01-01T10:00:00.000");
        ReturnRepository::createPurchaseReturn(ex, back);
    });
    a.sync();
    c.sync();
    b.sync();
    a.sync();
    const QString riceUid = a.uid("products", rice);
    // Joins the return and its line in one text. The uid in it shows that the counters hold the
    // same return, and COALESCE makes the cut link to the bill readable.
    const auto returnRow = [](Counter& d) {
        return d.value(QStringLiteral("SELECT r.uid || ' ' || r.bill_no || ' ' || COALESCE(r.sale_id, 'no bill') || ' ' || "
                                      "r.total || ' ' || i.sale_line || ' ' || i.qty FROM returns r JOIN return_items i "
                                      "ON i.return_id = r.id"))
            .toText();
    };
    for (Counter* d : {&a, &b, &c}) {
        SCOPED_TRACE(d->cloud.syncId.toStdString());
        EXPECT_EQ(JsonRead::decode(d->cloud.meta(QStringLiteral("sync_pending"))).size(), 0u);
        EXPECT_EQ(d->count("sales"), 0);
        EXPECT_EQ(returnRow(*d), returnRow(a));
        // Bill number, cut link, total, line and quantity. The bill's number survives as text in
        // the return although the bill itself is gone.
        EXPECT_TRUE(returnRow(*d).contains(QStringLiteral("INV-0001 no bill 50.0 0 1.0"))) << returnRow(*d).toStdString();
        EXPECT_DOUBLE_EQ(d->stockOf(riceUid), 24);  // 20 - 3 sold + 1 back + 10 bought - 4 sent back
        EXPECT_EQ(d->value(QStringLiteral("SELECT r.return_no || ' ' || r.purchase_bill_no || ' ' || "
                                          "COALESCE(r.purchase_id, 'no purchase') || ' ' || i.purchase_line || ' ' || i.qty "
                                          "FROM purchase_returns r JOIN purchase_return_items i ON i.purchase_return_id = r.id"))
                      .toText(),
                  "PR-0001 B-17 no purchase 0 4.0");
        // The bill's due went with the reset; the refund to the khata stays.
        EXPECT_EQ(d->value(QStringLiteral("SELECT group_concat(type || ' ' || amount) FROM credit_entries")).toText(),
                  "return 50.0");
    }
}

// Found by the sync simulation (seeds 3, 4, 10): a counter that had not met a reset of
// everything billed a customer and paid a supplier the reset removed. There the reset cut
// the bill's link to the customer; where the reset came first the bill brought the customer
// back. The counter that cut the links now deletes the party it cut, so every counter ends
// without it, the bill and payment keeping their own texts. Categories go the same way.
TEST_F(Replay, APartyNamedAfterAResetOfEverythingGoesOnEveryCounter) {
    const qint64 kavya = a.db([](Executor& ex) { return addCustomer(ex, QStringLiteral("Kavya"), "2025-01-01T08:00:00.000"); });
    const qint64 malabar = a.db([](Executor& ex) { return PurchaseSeed::supplier(ex, QStringLiteral("Malabar")); });
    const qint64 grocery = a.db([](Executor& ex) { return ProductRepository::saveCategory(ex, {std::nullopt, "Grocery", 1}); });
    syncAll();
    // A has not met this reset when it makes the rows below, so they name a customer, a supplier
    // and a category that are already gone elsewhere.
    b.db([](Executor& ex) { ShopReset::run(ex, ResetScope::all, nullptr); });
    b.sync();
    a.db([&](Executor& ex) {
        // 5 at 10 with 20 paid, which leaves a due in the khata of a customer the reset has
        // removed on B.
        SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Tea"), 10, 5)},
                                                     kavya, 20.0, "2030-01-01T10:00:00.000"));
        // A payment tied to no purchase, so the supplier is the one thing it names.
        PurchaseRepository::pay(ex, malabar, std::nullopt, 300);
        Product dal;
        dal.name = QStringLiteral("Dal");
        dal.price = 60;
        dal.categoryId = grocery;
        ProductRepository::save(ex, dal, ProductImages(QString()));
        // A category that no product uses, to show that it does not stay behind on A either.
        ProductRepository::saveCategory(ex, {std::nullopt, "Snacks", 2});
    });
    // C syncs between the two, so it meets the reset and A's later rows together, while B gets A's
    // rows after its own reset. The second round carries what the counters wrote on meeting each
    // other's work.
    for (int round = 0; round < 2; ++round)
        for (Counter* d : {&a, &c, &b}) d->sync();
    for (Counter* d : {&a, &b, &c}) {
        SCOPED_TRACE(d->cloud.syncId.toStdString());
        EXPECT_EQ(JsonRead::decode(d->cloud.meta(QStringLiteral("sync_pending"))).size(), 0u);
        EXPECT_EQ(d->count("customers") + d->count("suppliers") + d->count("credit_entries") + d->count("supplier_entries") +
                      d->count("categories"),
                  0);
        EXPECT_EQ(d->value(QStringLiteral("SELECT name || ' ' || COALESCE(category_id, 'none') FROM products")).toText(),
                  "Dal none");
        // The bill keeps the customer's name as its own text and loses just the link.
        EXPECT_EQ(d->value(QStringLiteral("SELECT customer_name || ' ' || COALESCE(customer_id, 'none') || ' ' || total || "
                                          "' ' || created_at FROM sales"))
                      .toText(),
                  "Kavya none 50.0 2030-01-01T10:00:00.000");
    }
}

// A counter whose clock runs ahead pushes a reset's cut-off past its own rows; a counter
// that has met the reset and bills before that time by its own clock dates the bill at the
// cut-off, so that every counter keeps it, instead of the others dropping it as older than
// the reset while it stays where it was made.
TEST_F(Replay, RowsMadeAfterAResetByAClockBehindItAreDatedAtItsCutoff) {
    const char* ahead = "2030-01-01T10:00:00.000";
    c.db([&](Executor& ex) {
        SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Tea"), 10, 1)},
                                                     std::nullopt, std::nullopt, ahead));
    });
    c.sync();
    b.sync();
    const QString cut = b.db([](Executor& ex) { return ShopReset::run(ex, ResetScope::sales, nullptr); });
    // The cut-off is one millisecond past the newest bill B holds, which came from C, and not B's
    // present time. A cut-off at the present would leave that bill in place.
    EXPECT_EQ(cut, "2030-01-01T10:00:00.001");
    b.sync();
    a.sync();
    a.db([](Executor& ex) {
        // No date is given, so A's clock dates it well before the cut-off it has just met.
        SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Dal"), 60, 1)}));
        Expense e;
        e.amount = 90;
        e.category = QStringLiteral("Tea");
        ExpenseRepository::save(ex, e);
    });
    syncAll();
    syncAll();
    for (Counter* d : {&a, &b, &c}) {
        SCOPED_TRACE(d->cloud.syncId.toStdString());
        // The bill carries the cut-off itself as its time, so a row dated exactly at the cut-off
        // counts as made after the reset. C's bill from before it is gone.
        EXPECT_EQ(d->value(QStringLiteral("SELECT group_concat(bill_no || ' ' || total || ' ' || created_at) FROM sales"))
                      .toText(),
                  "INV-0001 60.0 2030-01-01T10:00:00.001");
        EXPECT_EQ(d->value(QStringLiteral("SELECT group_concat(amount || ' ' || created_at) FROM expenses")).toText(),
                  "90.0 2030-01-01T10:00:00.001");
    }
}

TEST_F(Replay, AnArchiveReplayedAgainLeavesTheSameTables) {
    const qint64 kavya = a.db([](Executor& ex) { return addCustomer(ex, QStringLiteral("Kavya"), "2024-04-01T08:00:00.000"); });
    a.db([&](Executor& ex) {
        const auto line = [] { return SalesSeed::billLine(std::nullopt, QStringLiteral("Saree"), 1000, 1); };
        SalesSeed::saveBill(ex, SalesSeed::billDraft({line()}, kavya, 1000.0, "2024-05-01T10:00:00.000"));
        // 400 of 1000 paid and 100 collected below, so 500 is still owed when the archive runs.
        const Sale owed = SalesSeed::saveBill(ex, SalesSeed::billDraft({line()}, kavya, 400.0, "2024-06-01T10:00:00.000"));
        SalesRepository::recordPayment(ex, *owed.id, 100);
        // Dated after the archive's cut-off, so it stays.
        SalesSeed::saveBill(ex, SalesSeed::billDraft({line()}, kavya, 0.0, "2025-05-01T10:00:00.000"));
    });
    syncAll();
    a.db([](Executor& ex) { ShopArchive::run(ex, SalesSeed::at("2025-04-01T00:00:00.000")); });
    a.sync();
    b.sync();

    // Leaves out ids and orders the rows first, so the texts differ only if the khata itself does.
    const auto ledger = [](Counter& d) {
        return d.value(QStringLiteral("SELECT group_concat(type || ' ' || amount || ' ' || created_at, '; ') FROM "
                                      "(SELECT * FROM credit_entries ORDER BY created_at, type)"))
            .toText();
    };
    EXPECT_EQ(b.count("sales"), a.count("sales"));
    // Three bills were made. Equal counts alone would also hold if the archive had taken nothing
    // off.
    EXPECT_LT(b.count("sales"), 3);
    EXPECT_EQ(ledger(b), ledger(a));
    // Replaying an archive marks the snapshot as stale on the receiving counter too.
    EXPECT_EQ(b.value(QStringLiteral("SELECT value FROM meta WHERE key = 'sync_snapshot_stale'")).toText(), "1");

    const QString before = b.dump();
    b.cloud.setMeta(QStringLiteral("sync_replayed"), QStringLiteral("[]"));
    b.sync();
    EXPECT_EQ(b.dump(), before);
    // B made nothing itself, and replaying the archive twice has journalled nothing.
    EXPECT_EQ(b.cloud.journalCount(), 0);
}

// A bill cancelled on a counter that had not yet met an archive of its year: the archive
// removed it elsewhere, and the cancellation's goods come back there too, once.
TEST_F(Replay, ABillCancelledBeforeAnArchiveArrivedGivesItsGoodsBackEverywhere) {
    const qint64 rice = a.db([](Executor& ex) { return addProduct(ex, QStringLiteral("Rice"), 10.0, "2024-04-01T08:00:00.000"); });
    const Sale bill = a.db([&](Executor& ex) {
        return SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(rice, QStringLiteral("Rice"), 50, 2)},
                                                            std::nullopt, 100.0, "2024-05-01T10:00:00.000"));
    });
    syncAll();
    // Read before the archive, which removes the bill on A.
    const QString billUid = a.uid("sales", *bill.id);
    const QString riceUid = a.uid("products", rice);
    a.db([](Executor& ex) { ShopArchive::run(ex, SalesSeed::at("2025-04-01T00:00:00.000")); });
    a.sync();
    const qint64 onB = b.id("sales", billUid);
    // B has not synced since the archive, so the bill is still there to cancel.
    b.db([&](Executor& ex) { SalesRepository::voidIn(ex, onB); });
    b.sync();  // its cancellation goes up, then it meets the archive
    syncAll();
    syncAll();
    for (Counter* d : {&a, &b, &c}) {
        SCOPED_TRACE(d->cloud.syncId.toStdString());
        EXPECT_EQ(d->count("sales"), 0);
        // 10 less 2 sold plus the 2 of the cancellation. Missing it would give 8 and taking it
        // twice 12.
        EXPECT_DOUBLE_EQ(d->stockOf(riceUid), 10);
        EXPECT_EQ(JsonRead::decode(d->cloud.meta(QStringLiteral("sync_pending"))).size(), 0u);
    }
}

// An archive takes off what its counter picked, on every counter: a bill returned, and a
// khata bill paid in full, on a counter that had not yet met the archive. The returned
// bill goes everywhere with the return staying unlinked; the bill still owed where the
// archive was made stays everywhere. Each counter had picked by what it held, so the
// return waited for ever where the archive was made and the counters kept different bills.
TEST_F(Replay, AnArchiveTakesOffWhatItsCounterPickedOnEveryCounter) {
    const qint64 rice = a.db([](Executor& ex) { return addProduct(ex, QStringLiteral("Rice"), 10.0, "2024-04-01T08:00:00.000"); });
    const qint64 kavya = a.db([](Executor& ex) { return addCustomer(ex, QStringLiteral("Kavya"), "2024-04-01T08:00:00.000"); });
    const auto [paid, owed] = a.db([&](Executor& ex) {
        const Sale x = SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(rice, QStringLiteral("Rice"), 50, 2)},
                                                                    std::nullopt, 100.0, "2024-05-01T10:00:00.000"));
        const Sale y = SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Saree"), 400, 1)},
                                                                    kavya, 0.0, "2024-06-01T10:00:00.000"));
        return std::pair(*x.id, *y.id);
    });
    syncAll();
    const QString paidUid = a.uid("sales", paid), owedUid = a.uid("sales", owed), riceUid = a.uid("products", rice);
    const qint64 paidOnB = b.id("sales", paidUid), owedOnB = b.id("sales", owedUid);
    b.db([&](Executor& ex) {
        // One of the two sold comes back into stock on B, against a bill that A is about to
        // archive.
        ReturnRepository::create(ex, SalesSeed::returnDraft(paidOnB, {SalesSeed::backLine(0, 1, true)}),
                                 SalesSeed::plainSettings());
        // Pays the bill in full on B. A still sees 400 owed when it archives, so the two counters
        // would pick different bills if each judged for itself.
        SalesRepository::collectPayment(ex, owedOnB, 400);
    });
    a.db([](Executor& ex) { ShopArchive::run(ex, SalesSeed::at("2025-04-01T00:00:00.000")); });
    a.sync();
    b.sync();
    syncAll();
    syncAll();

    // Ordered by uid, so that the entries line up between counters and any that one of them lacks
    // shows up.
    const auto khata = [](Counter& d) {
        return d.value(QStringLiteral("SELECT group_concat(uid || ' ' || type || ' ' || amount || ' ' || "
                                      "COALESCE(sale_id, '-'), '; ') FROM (SELECT * FROM credit_entries ORDER BY uid)"))
            .toText();
    };
    for (Counter* d : {&a, &b, &c}) {
        SCOPED_TRACE(d->cloud.syncId.toStdString());
        // The bill A saw as owed is the one that stays, now with B's payment on it.
        EXPECT_EQ(d->value(QStringLiteral("SELECT group_concat(uid || ' ' || paid_amount) FROM sales")).toText(),
                  owedUid + QStringLiteral(" 400.0"));
        EXPECT_EQ(d->value(QStringLiteral("SELECT COUNT(*) FROM returns WHERE sale_id IS NULL")).toInt(), 1);
        // 10 less 2 sold plus 1 returned. The return keeps its effect on the stock although its
        // bill is gone.
        EXPECT_DOUBLE_EQ(d->stockOf(riceUid), 9);
        EXPECT_EQ(khata(*d), khata(a));
        // Credits less everything else: the 400 billed and the 400 collected cancel out on each
        // counter.
        EXPECT_DOUBLE_EQ(d->value(QStringLiteral("SELECT SUM(CASE WHEN type = 'credit' THEN amount ELSE -amount END) "
                                                 "FROM credit_entries"))
                             .toReal(),
                         0);
        EXPECT_EQ(JsonRead::decode(d->cloud.meta(QStringLiteral("sync_pending"))).size(), 0u);
    }
}

// A bill the archive took off, arriving after it on a counter that had not had it: its
// goods leave there too, and it stays away rather than coming back on that counter alone.
TEST_F(Replay, ABillAnArchiveTookOffArrivingAfterItStaysAway) {
    const qint64 rice = a.db([](Executor& ex) { return addProduct(ex, QStringLiteral("Rice"), 10.0, "2024-04-01T08:00:00.000"); });
    syncAll();
    const QString riceUid = a.uid("products", rice);
    const qint64 riceOnC = c.id("products", riceUid);
    c.db([&](Executor& ex) {
        SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(riceOnC, QStringLiteral("Rice"), 50, 2)},
                                                     std::nullopt, 100.0, "2024-05-01T10:00:00.000"));
    });
    c.sync();
    // A receives the bill, so the archive it runs next can take it off.
    a.sync();
    a.db([](Executor& ex) { ShopArchive::run(ex, SalesSeed::at("2025-04-01T00:00:00.000")); });
    a.sync();
    // B is to meet the archive while knowing nothing of the bill it took off.
    hideLogsOf(kC);
    b.sync();
    EXPECT_EQ(b.count("sales"), 0);
    // B has seen neither the bill nor its goods leave, so the stock is still the full 10.
    EXPECT_DOUBLE_EQ(b.stockOf(riceUid), 10);
    showHidden();
    syncAll();
    syncAll();
    for (Counter* d : {&a, &b, &c}) {
        SCOPED_TRACE(d->cloud.syncId.toStdString());
        EXPECT_EQ(d->count("sales"), 0);
        // 10 less the 2 sold. The late bill takes its goods out on B without leaving a row in
        // sales.
        EXPECT_DOUBLE_EQ(d->stockOf(riceUid), 8);
    }
}

// An archive reaching a counter after that counter reset its sales, from a later cut-off:
// the reset took everything before its cut-off, the archive's brought-forward entries too
// where the archive came first, so none is written here either.
TEST_F(Replay, AnArchiveArrivingAfterALaterResetBringsNothingForward) {
    const qint64 kavya = a.db([](Executor& ex) { return addCustomer(ex, QStringLiteral("Kavya"), "2024-04-01T08:00:00.000"); });
    a.db([&](Executor& ex) {
        const Sale owed = SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Saree"), 400, 1)},
                                                                        kavya, 0.0, "2024-06-01T10:00:00.000"));
        // Nothing is owed any more, so the archive can take the bill off and carry the khata
        // forward in an entry of its own.
        SalesRepository::collectPayment(ex, *owed.id, 400);
    });
    syncAll();
    a.db([](Executor& ex) { ShopArchive::run(ex, SalesSeed::at("2025-04-01T00:00:00.000")); });
    // Makes sure the archive did write an entry to bring forward, without which the zero at the
    // end would prove nothing.
    ASSERT_EQ(a.value(QStringLiteral("SELECT COUNT(*) FROM credit_entries WHERE uid LIKE 'bf%'")).toInt(), 1);
    a.sync();
    // B resets before it has met the archive, and its cut-off is later than the archive's April
    // 2025.
    b.db([](Executor& ex) { ShopReset::run(ex, ResetScope::sales, nullptr); });
    b.sync();
    syncAll();
    syncAll();
    for (Counter* d : {&a, &b, &c}) {
        SCOPED_TRACE(d->cloud.syncId.toStdString());
        // The brought-forward entry must not appear on B, where the archive came second, and must
        // be gone on A, which made it.
        EXPECT_EQ(d->count("credit_entries"), 0);
        EXPECT_EQ(d->count("sales"), 0);
    }
}

TEST_F(Replay, APurchaseReturnBatchAndExpenseArriveOnTheirLines) {
    const qint64 rice = a.db([](Executor& ex) { return addProduct(ex, QStringLiteral("Rice"), 0.0); });
    const qint64 dal = a.db([](Executor& ex) { return addProduct(ex, QStringLiteral("Dal"), 0.0); });
    a.db([&](Executor& ex) {
        PurchaseItem dated = PurchaseSeed::buyLine(rice, QStringLiteral("Rice"), 10, 40);
        // An expiry and a batch number on the line make the purchase write a stock batch; the dal
        // line has neither.
        dated.expiry = SalesSeed::at("2026-12-31T00:00:00.000");
        dated.batchNo = QStringLiteral("R-7");
        const Purchase bought = PurchaseSeed::save(
            ex, PurchaseSeed::bill({dated, PurchaseSeed::buyLine(dal, QStringLiteral("Dal"), 5, 60)},
                                   PurchaseSeed::supplier(ex, QStringLiteral("Malabar"))));
        // Sends back 2 of the second line, counted from 0, which leaves 3 of the 5 dal.
        ReturnRepository::createPurchaseReturn(ex, PurchaseSeed::returnOf(*bought.id, {PurchaseSeed::backLine(1, 2)}));
        Expense e;
        e.amount = 250;
        e.category = QStringLiteral("Rent");
        ExpenseRepository::save(ex, e);
    });
    a.sync();
    b.sync();

    const auto ledger = [](Counter& d) {
        return d.value(QStringLiteral("SELECT group_concat(type || ' ' || amount, '; ') FROM "
                                      "(SELECT * FROM supplier_entries ORDER BY created_at, type)"))
            .toText();
    };
    EXPECT_EQ(b.value(QStringLiteral("SELECT purchase_line FROM purchase_return_items")).toInt(), 1);
    EXPECT_DOUBLE_EQ(b.stockOf(a.uid("products", rice)), 10);
    EXPECT_DOUBLE_EQ(b.stockOf(a.uid("products", dal)), 3);
    // Compares the batch's purchase with the one in B's own table, giving 1 when the link was
    // turned into B's id. The batch belongs to the first line, so the product must be Rice.
    EXPECT_EQ(b.value(QStringLiteral("SELECT b.batch_no || ' ' || b.qty || ' ' || p.name || ' ' || "
                                     "(b.purchase_id = (SELECT id FROM purchases)) FROM stock_batches b "
                                     "JOIN products p ON p.id = b.product_id"))
                  .toText(),
              "R-7 10.0 Rice 1");
    EXPECT_EQ(ledger(b), ledger(a));
    EXPECT_EQ(b.value(QStringLiteral("SELECT category || ' ' || amount FROM expenses")).toText(), "Rent 250.0");
}

// The applier alone over one shop, one transaction per call.
struct ReplayApplier : ::testing::Test {
    TempShop shop;
    // What the applier reported in the last apply call. It stays empty when that call took no shop
    // settings.
    std::optional<Json> shopMap;
    // Operations skipped in the last call alone, not a running total.
    int skipped = 0;

    // Lets a test choose device, sequence and clock freely, so it can build a tie, an older stamp
    // or the same operation twice.
    static SyncOp op(const char* device, qint64 seq, qint64 clock, const char* type, Json payload) {
        SyncOp o;
        o.d = QString::fromLatin1(device);
        o.s = seq;
        o.c = clock;
        o.t = QString::fromLatin1(type);
        o.p = std::move(payload);
        return o;
    }
    // Applies the operations in one transaction; what apply answered for each.
    QList<bool> apply(const QList<SyncOp>& ops) {
        return shop.sync([&](Executor& ex) {
            return ex.transaction([&](Executor& tx) {
                // Each call gets a fresh applier, so anything that must hold from one call to the
                // next has to come from the shop's database.
                SyncReplayApplier applier(tx);
                QList<bool> out;
                // True means the operation is dealt with, whether it was written, ignored or
                // skipped. False means it has to wait for something that is missing.
                for (const SyncOp& o : ops) out.append(applier.apply(o));
                shopMap = applier.shopMap();
                skipped = applier.skipped();
                return out;
            });
        });
    }
    SqlValue value(const QString& sql) {
        return shop.sync([&](Executor& ex) { return ex.scalar(sql); });
    }
};

// Used as the uid of returns, customers and other rows as well, wherever a test needs just one.
const char* const kProduct = "0123456789abcdef0123456789abcdef";

TEST_F(ReplayApplier, RowsKnownOnlyFromABillStandInUntilTheirOwnArrive) {
    const char* const kavya = "44444444444444444444444444444444";
    // The bill comes before the product and the customer it names. The second line has no product
    // at all, which is a valid line that moves no stock.
    apply({op("aaaa", 1, 5, "sale.add",
              {{"u", "11111111111111111111111111111111"},
               {"no", "INV-0001"},
               {"at", "2025-03-01T10:15:00.000"},
               {"cust", kavya},
               {"cname", "Kavya"},
               {"cphone", "98470 11111"},
               {"total", 150.0},
               {"credit", {{"u", "55555555555555555555555555555555"}, {"amount", 150.0}}},
               {"items", Json::array({{{"p", kProduct}, {"name", "Rice"}, {"qty", 3.0}, {"sd", -3.0}},
                                      {{"p", nullptr}, {"name", "Bag"}, {"sd", 0.0}}})}}),
           // A bill naming no customer keeps no khata entry for its credit.
           op("aaaa", 2, 5, "sale.add",
              {{"u", "66666666666666666666666666666666"},
               {"no", "INV-0002"},
               {"cname", ""},
               {"credit", {{"u", "77777777777777777777777777777777"}, {"amount", 10.0}}},
               {"items", Json::array()}})});
    // The bill creates an inactive product under a placeholder name, so that the 3 sold have a row
    // to be taken from. Its stock is below zero because nothing has been received yet.
    EXPECT_EQ(value(QStringLiteral("SELECT name || ' ' || is_active || ' ' || stock_qty FROM products")).toText(),
              QString::fromUtf8("\xE2\x80\xA6 0 -3.0"));
    // The customer is made from the name and phone on the bill and dated by the bill's own time.
    EXPECT_EQ(value(QStringLiteral("SELECT name || ' ' || phone || ' ' || created_at FROM customers")).toText(),
              "Kavya 98470 11111 2025-03-01T10:15:00.000");
    // One entry only: the 10.0 of the second bill has no customer to belong to.
    EXPECT_EQ(value(QStringLiteral("SELECT group_concat(amount) FROM credit_entries")).toText(), "150.0");
    // The line without a product counts as an item too, which gives 2; the bill with an empty list
    // gives 0.
    EXPECT_EQ(value(QStringLiteral("SELECT group_concat(items_count) FROM sales")).toText(), "2,0");

    // The product's and the customer's own operations now arrive and must fill in the rows already
    // there, not add new ones.
    apply({op("aaaa", 3, 6, "prod.put",
              {{"u", kProduct}, {"name", "Rice"}, {"price", 50.0}, {"track", 1}, {"active", 1}, {"created", "2025-01-01T00:00:00.000"}}),
           op("aaaa", 4, 7, "cust.put", {{"u", kavya}, {"name", "Kavya Menon"}, {"phone", "98470 11111"}})});
    // Name, active flag and tracking come from the product's operation, while the stock keeps the
    // -3.0 that the bill gave it.
    EXPECT_EQ(value(QStringLiteral("SELECT name || ' ' || is_active || ' ' || track_stock || ' ' || stock_qty FROM products"))
                  .toText(),
              "Rice 1 1 -3.0");
    EXPECT_EQ(value(QStringLiteral("SELECT name FROM customers")).toText(), "Kavya Menon");
}

TEST_F(ReplayApplier, OnlyANewerStampChangesARow) {
    const Json cat = {{"u", "22222222222222222222222222222222"}, {"name", "New"}, {"order", 1}};
    Json older = cat;
    older["name"] = "Old";
    Json sameClockLowerDevice = cat;
    sameClockLowerDevice["name"] = "Lower";
    // Puts the row at clock 10 from bbbb, the stamp that the next three operations have to beat.
    apply({op("bbbb", 1, 10, "cat.put", cat)});
    // An older clock, an equal clock from a lower device and the very same stamp with another name
    // all lose.
    apply({op("cccc", 1, 5, "cat.put", older), op("aaaa", 1, 10, "cat.put", sameClockLowerDevice),
           op("bbbb", 1, 10, "cat.put", older)});
    EXPECT_EQ(value(QStringLiteral("SELECT name FROM categories")).toText(), "New");

    // A customer's price list stays when the update does not carry one.
    const Json customer = {{"u", "33333333333333333333333333333333"}, {"name", "Kavya"}, {"pl", "wholesale"}};
    // The second update has no "pl" field. A missing field leaves the price list as it was, while
    // the name it does carry is taken.
    apply({op("bbbb", 2, 11, "cust.put", customer), op("bbbb", 3, 12, "cust.put", {{"u", customer["u"]}, {"name", "K"}})});
    EXPECT_EQ(value(QStringLiteral("SELECT name || ' ' || price_list FROM customers")).toText(), "K wholesale");

    // Shop settings: only a stamp newer than the one in force is taken.
    apply({op("bbbb", 4, 20, "shop.put", {{"businessName", "Sharma"}})});
    EXPECT_EQ(shopMap, (Json{{"businessName", "Sharma"}}));
    // The same clock 20, but from aaaa, which sorts below bbbb. No settings are handed out, so the
    // caller has nothing to pass on.
    apply({op("aaaa", 2, 20, "shop.put", {{"businessName", "Old"}})});
    EXPECT_FALSE(shopMap);
}

TEST_F(ReplayApplier, AProductWithoutGstTravelsAndAnOlderPeersZeroStaysTheShopDefault) {
    const Json rice = {{"u", kProduct}, {"name", "Rice"}, {"price", 50.0}, {"active", 1}};
    // Without a value for the flag the field is left out altogether, which is how an older peer
    // writes a product.
    const auto with = [&rice](Json gst, std::optional<Json> noGst) {
        Json p = rice;
        p["gst"] = std::move(gst);
        if (noGst) p["nogst"] = std::move(*noGst);
        return p;
    };
    // The rate has three meanings: a number is the product's own rate, 0 is no GST, and nullopt
    // follows the shop's default.
    const auto rate = [&] {
        return shop.sync([](Executor& ex) { return ProductRepository::byUid(ex, QString::fromLatin1(kProduct))->gstRate; });
    };
    // The cases run in order on one product, each starting from what the one before left. A 0 with
    // the flag set means no GST, while a 0 with the flag at 0 or missing means the shop's default.
    const struct {
        const char* what;
        Json payload;
        std::optional<double> rate;
    } cases[] = {
        {"no GST from a peer that knows it", with(0.0, 1), 0.0},
        {"an own rate", with(18.0, 0), 18.0},
        {"the default from a peer that knows it", with(0.0, 0), std::nullopt},
        {"no GST again, as a JSON flag", with(0.0, true), 0.0},
        {"an older peer's rate over a product without GST", with(5.0, std::nullopt), 5.0},
        {"no GST once more", with(0.0, 1), 0.0},
        // An older peer writes no flag: its 0 was always the shop's default.
        {"an older peer's 0 over a product without GST", with(0.0, std::nullopt), std::nullopt},
    };
    qint64 clock = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        apply({op("aaaa", clock, clock, "prod.put", c.payload)});
        // Each case needs a newer stamp than the last, or it would be ignored and the old rate
        // read back.
        ++clock;
        EXPECT_EQ(rate(), c.rate);
    }
}

TEST_F(ReplayApplier, AnOperationMetTwiceInOneTransactionAppliesOnce) {
    const SyncOp move = op("aaaa", 7, 3, "stock", {{"u", kProduct}, {"d", 5.0}});
    // The repeat is answered as dealt with, so nobody tries it again. A stock move adds to a
    // figure and carries no row version to beat, so it has to be recognised as the same operation
    // or the stock would be 10.
    EXPECT_EQ(apply({move, move}), (QList<bool>{true, true}));
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT stock_qty FROM products")).toReal(), 5);
}

TEST_F(ReplayApplier, AnOperationWaitsWhileTheDocumentItNeedsIsMissing) {
    const char* const gone = "99999999999999999999999999999999";
    // Each operation names a document that the shop does not hold. The returns fail on the bill or
    // purchase they point to, though their own uid is fine.
    const struct {
        const char* what;
        SyncOp op;
    } cases[] = {
        {"cancelled bill", op("aaaa", 1, 2, "sale.void", {{"u", gone}, {"stock", Json::array({{{"p", kProduct}, {"d", 2.0}}})}})},
        {"payment", op("aaaa", 1, 2, "sale.pay", {{"u", gone}, {"amount", 10.0}})},
        {"return of a bill", op("aaaa", 1, 2, "ret.add", {{"u", kProduct}, {"sale", gone}, {"items", Json::array()}})},
        {"exchange", op("aaaa", 1, 2, "ret.add", {{"u", kProduct}, {"xs", gone}, {"items", Json::array()}})},
        {"purchase return", op("aaaa", 1, 2, "pret.add", {{"u", kProduct}, {"purch", gone}, {"items", Json::array()}})},
        {"cancelled purchase", op("aaaa", 1, 2, "purch.void", {{"u", gone}})},
        {"cancelled return", op("aaaa", 1, 2, "ret.void", {{"u", gone}})},
        {"cancelled purchase return", op("aaaa", 1, 2, "pret.void", {{"u", gone}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // False keeps the operation waiting. As it is not marked as replayed, the next case can
        // use the same device and sequence again.
        EXPECT_EQ(apply({c.op}), QList<bool>{false});
        // Nothing may be left behind while waiting, not even a placeholder for the product in the
        // cancelled bill's stock list: a later try would otherwise start from half-written rows.
        EXPECT_EQ(value(QStringLiteral("SELECT (SELECT COUNT(*) FROM products) + (SELECT COUNT(*) FROM returns) + "
                                       "(SELECT COUNT(*) FROM purchase_returns)"))
                      .toInt(),
                  0);
    }
    // A return tied to no bill needs none.
    EXPECT_EQ(apply({op("aaaa", 2, 3, "ret.add", {{"u", kProduct}, {"no", "RET-0001"}, {"items", Json::array()}})}),
              QList<bool>{true});
    // Neither "sale" nor "xs" is in the payload, so the return is written at once with no link to
    // a bill.
    EXPECT_EQ(value(QStringLiteral("SELECT return_no || ' ' || IFNULL(sale_id, 'none') FROM returns")).toText(),
              "RET-0001 none");
}

TEST_F(ReplayApplier, OperationsThatCannotBeTakenChangeNothing) {
    // These are answered as dealt with and not as waiting, since trying them again could never
    // turn out better.
    const struct {
        const char* what;
        SyncOp op;
        bool throws;
    } cases[] = {
        {"lines not a list", op("aaaa", 1, 2, "sale.add", {{"u", kProduct}, {"no", "1"}, {"items", "x"}}), false},
        {"a line not an object", op("aaaa", 1, 2, "sale.add", {{"u", kProduct}, {"no", "1"}, {"items", Json::array({1})}}), false},
        {"a figure beyond bounds", op("aaaa", 1, 2, "stock", {{"u", kProduct}, {"d", 1e12}}), false},
        {"a line figure beyond bounds",
         op("aaaa", 1, 2, "sale.add", {{"u", kProduct}, {"items", Json::array({{{"p", kProduct}, {"sd", -1e15}}})}}), false},
        {"an unknown type", op("aaaa", 1, 2, "tbl.put", {{"u", kProduct}}), false},
        {"a reset of an unknown scope", op("aaaa", 1, 2, "shop.reset", {{"scope", "bills"}, {"at", "2030-01-01T00:00:00.000"}}),
         false},
        {"a reset without a cut-off", op("aaaa", 1, 2, "shop.reset", {{"scope", "all"}}), false},
        {"a reset whose cut-off is not a time", op("aaaa", 1, 2, "shop.reset", {{"scope", "all"}, {"at", "zzz"}}), false},
        {"an upsert without uid", op("aaaa", 1, 2, "cust.put", {{"name", "Kavya"}}), false},
    };
    // A product with stock gives the snapshot something that a wrong reset or stock move would
    // change.
    shop.sync([](Executor& ex) { addProduct(ex, QStringLiteral("Rice"), 4.0); });
    // Takes in the sync_reset keys too, so a refused reset that still noted its cut-off would
    // show.
    const auto snapshot = [&] {
        return value(QStringLiteral("SELECT (SELECT COUNT(*) FROM sales) || ' ' || (SELECT COUNT(*) FROM customers) || ' ' "
                                    "|| (SELECT group_concat(stock_qty) FROM products) || ' ' || "
                                    "(SELECT COUNT(*) FROM meta WHERE key LIKE 'sync_reset%')"))
            .toText();
    };
    const QString before = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.throws)
            EXPECT_THROW(apply({c.op}), SyncError);
        else
            EXPECT_EQ(apply({c.op}), QList<bool>{true});
        EXPECT_EQ(snapshot(), before);
    }
}

// Operations whose fields a save on this device would not take (the wrong kind, an empty
// or unreadable time, a text past its bound, no number on a bill) are skipped: nothing of
// them is written, they are not tried again, and each is written to the app's log.
TEST_F(ReplayApplier, OperationsWithFieldsALocalSaveRefusesAreSkippedAndReported) {
    // Exactly one character above the limit, to test the bound itself and not just a very long
    // text.
    const QString longName(InputLimits::maxNameChars + 1, QLatin1Char('n'));
    // A bill that would be taken as it is, so that each case fails through the fields it changes
    // and nothing else. The last check of the test applies it untouched.
    const Json bill = {{"u", "11111111111111111111111111111111"},
                       {"no", "B-0001"},
                       {"at", "2025-03-01T10:15:00.000"},
                       {"total", 50.0},
                       {"items", Json::array({{{"p", kProduct}, {"name", "Rice"}, {"qty", 1.0}, {"sd", -1.0}}})}};
    // The payload comes in by value, so a change for one case does not reach the others.
    const auto with = [](Json base, const char* key, Json value) {
        base[key] = std::move(value);
        return base;
    };
    // Changes the first line, index 0. The messages count lines from 1, hence "items 1" in the
    // reasons below.
    const auto line = [&bill](const char* key, Json value) {
        Json b = bill;
        b["items"][0][key] = std::move(value);
        return b;
    };
    const Json product = {{"u", kProduct}, {"name", "Rice"}, {"price", 50.0}};
    // The first case breaks both number and date and expects the number to be named: one reason is
    // reported for each operation.
    const struct {
        const char* what;
        const char* type;
        Json payload;
        const char* why;
    } cases[] = {
        {"a bill with an empty number and date", "sale.add", with(with(bill, "no", ""), "at", ""), "no is missing"},
        {"a bill with an empty date", "sale.add", with(bill, "at", ""), "at is not a date"},
        {"a bill whose date is no date", "sale.add", with(bill, "at", "yesterday"), "at is not a date"},
        {"a bill without a number", "sale.add", [&] { Json b = bill; b.erase("no"); return b; }(), "no is missing"},
        {"a price as a text", "prod.put", with(product, "price", "abc"), "price is not a number"},
        {"a name as a list", "prod.put", with(product, "name", Json::array({1, 2})), "name is not a text"},
        {"a 128 KB name", "prod.put", with(product, "name", QString(128 * 1024, QLatin1Char('x')).toStdString()),
         "name is too long"},
        {"a name one past the bound", "cust.put", {{"u", kProduct}, {"name", longName.toStdString()}}, "name is too long"},
        {"a creation time that is no time", "prod.put", with(product, "created", "01/03/2025"), "created is not a date"},
        {"a category as an object", "prod.put", with(product, "cat", {{"u", "x"}}), "cat is not a text"},
        {"no GST as a text", "prod.put", with(product, "nogst", "yes"), "nogst is not a number"},
        {"a line quantity as a text", "sale.add", line("qty", "2"), "items 1: qty is not a number"},
        {"a line name past the bound", "sale.add", line("name", longName.toStdString()), "items 1: name is too long"},
        {"lines not a list", "sale.add", with(bill, "items", "x"), "items is not a list"},
        {"a khata entry that is a text", "sale.add", with(bill, "credit", "x"), "credit is not an entry"},
        {"an amount as a flag", "credit.add", {{"u", kProduct}, {"amount", true}}, "amount is not a number"},
        {"an expense day that is no day", "exp.put", {{"u", kProduct}, {"on", "31/01/2025"}, {"amount", 5.0}}, "on is not a date"},
        {"a stock move as a text", "stock", {{"u", kProduct}, {"d", "5"}}, "d is not a number"},
        {"a cancellation's move as a text", "sale.void", {{"u", kProduct}, {"stock", Json::array({{{"p", kProduct}, {"d", "x"}}})}},
         "stock 1: d is not a number"},
        {"points as an object", "loy.add", {{"u", kProduct}, {"pts", Json::object()}}, "pts is not a number"},
        {"a uid past its bound", "cat.put", {{"u", std::string(65, 'a')}, {"name", "Dal"}}, "u is too long"},
    };
    const auto snapshot = [&] {
        return value(QStringLiteral("SELECT (SELECT COUNT(*) FROM sales) || ' ' || (SELECT COUNT(*) FROM products) || ' ' || "
                                    "(SELECT COUNT(*) FROM customers) || ' ' || (SELECT COUNT(*) FROM credit_entries) || ' ' || "
                                    "(SELECT COUNT(*) FROM expenses) || ' ' || (SELECT COUNT(*) FROM categories) || ' ' || "
                                    "(SELECT COUNT(*) FROM loyalty_entries)"))
            .toText();
    };
    const QString before = snapshot();
    // Static because Qt takes a plain function as message handler, and a lambda with captures
    // cannot be turned into one.
    static QStringList warnings;
    // The list outlives the test, so a repeated run in the same process must start with it empty.
    warnings.clear();
    // The handler is global. Until it is put back, warnings are collected here and other messages
    // are dropped.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        if (type == QtWarningMsg) warnings << m;
    });
    qint64 seq = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++seq;
        // True means the operation will not come back on the next sync; that it was refused shows
        // in the skipped count and the warning alone.
        EXPECT_EQ(apply({op("d4d4d4d4d4d4", seq, 2, c.type, c.payload)}), QList<bool>{true});
        EXPECT_EQ(skipped, 1);
        EXPECT_EQ(snapshot(), before);
        ASSERT_FALSE(warnings.isEmpty());
        // The warning names the operation by device and sequence, such as d4d4d4d4d4d4:3 for the
        // third case, and ends with the field and the reason.
        EXPECT_TRUE(warnings.last().contains(QStringLiteral("d4d4d4d4d4d4:%1").arg(seq))) << warnings.last().toStdString();
        EXPECT_TRUE(warnings.last().endsWith(QString::fromLatin1(c.why))) << warnings.last().toStdString();
    }
    qInstallMessageHandler(previous);

    // The same bill as a save here gives it is taken.
    EXPECT_EQ(apply({op("d4d4d4d4d4d4", ++seq, 3, "sale.add", bill)}), QList<bool>{true});
    // The count belongs to this call, so the skips before it do not carry over.
    EXPECT_EQ(skipped, 0);
    EXPECT_EQ(value(QStringLiteral("SELECT bill_no || ' ' || created_at FROM sales")).toText(), "B-0001 2025-03-01T10:15:00.000");
}

}  // namespace replay_test
