#include "data/db/app_database.h"
#include "data/journal/sync_journal.h"
#include "data/repositories/purchase_repository.h"
#include "data/models/record_refused.h"
#include "data/repositories/return_repository.h"
#include "purchase_seed.h"
#include "shop_seed.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>

namespace purchase_returns_test {

using namespace PurchaseSeed;
using ShopSeed::count;
using ShopSeed::kNaN;
using ShopSeed::opTypes;
using ShopSeed::product;
using ShopSeed::refusal;
using ShopSeed::stockOf;
using ShopSeed::uidIn;

// A shop with tracked Rice (stock 20), untracked Tea (stock 5), a supplier and one bill
// B-17 of 5 Rice at 40, 2.5 Oil (no product) at 120 and 2 Tea at 25: 550.
struct ReturnsShop {
    qint64 rice = 0, tea = 0, agro = 0;
    Purchase purchase;

    explicit ReturnsShop(Executor& ex) {
        rice = product(ex, "Rice", true, 15.0);
        tea = product(ex, "Tea", false, 5.0);
        agro = supplier(ex, "Agro");
        purchase = save(ex, bill({buyLine(rice, "Rice", 5, 40), buyLine(std::nullopt, "Oil", 2.5, 120),
                                  buyLine(tea, "Tea", 2, 25)},
                                 agro));
    }

    PurchaseReturn send(QList<PurchaseReturnItem> lines, const QString& settle = QStringLiteral("account")) const {
        return returnOf(purchase.id, std::move(lines), settle);
    }
};

// Everything a refused write must leave as it was.
QList<qint64> stateOf(Executor& ex, const ReturnsShop& shop) {
    return {count(ex, "purchase_returns"),
            count(ex, "purchase_return_items"),
            count(ex, "supplier_entries"),
            count(ex, "sync_ops"),
            qint64(stockOf(ex, shop.rice) * 1000),
            AppDatabase::getMetaInt(ex, "purchase_return_seq")};
}

TEST(PurchaseReturns, RefusalsChangeNothing) {
    const QString fix = QStringLiteral(" Correct that line and save the return again.");
    TempShop shop;
    shop.sync([&](Executor& ex) {
        const ReturnsShop s(ex);
        ReturnRepository::createPurchaseReturn(ex, s.send({backLine(1, 1)}));  // 1 of 2.5 Oil gone back
        const qint64 gone = *save(ex, bill({buyLine(s.rice, "Rice", 1, 40)}, s.agro)).id;
        ex.execute("DELETE FROM purchase_items WHERE purchase_id = ?", {gone});
        ex.execute("DELETE FROM supplier_entries WHERE purchase_id = ?", {gone});
        ex.execute("DELETE FROM purchases WHERE id = ?", {gone});
        const qint64 cancelled = *save(ex, bill({buyLine(s.rice, "Rice", 1, 40)}, s.agro)).id;
        PurchaseRepository::voidPurchase(ex, cancelled);
        const qint64 goneSupplier = supplier(ex, "Gone");
        ex.execute("DELETE FROM suppliers WHERE id = ?", {goneSupplier});
        startSync(ex);

        const struct {
            const char* name;
            PurchaseReturn draft;
            QString sentence;
        } cases[] = {
            {"nothing picked", s.send({}), "Pick what is going back."},
            {"only zero quantities", s.send({backLine(0, 0), backLine(1, -2)}), "Pick what is going back."},
            {"purchase gone", returnOf(gone, {backLine(0, 1)}), "That purchase is not on this computer."},
            {"purchase cancelled", returnOf(cancelled, {backLine(0, 1)}), "That purchase was cancelled."},
            {"no purchase line", s.send({backLine(std::nullopt, 1)}), "That item is not on the purchase bill."},
            {"line past the end", s.send({backLine(3, 1)}), "That item is not on the purchase bill."},
            {"negative line", s.send({backLine(-1, 1)}), "That item is not on the purchase bill."},
            {"merged lines past what is open", s.send({backLine(0, 3), backLine(0, 3)}), "Only 5 of Rice can go back."},
            {"past the tolerance", s.send({backLine(1, 1.5006)}), "Only 1.5 of Oil can go back."},
            {"first line met is reported first", s.send({backLine(2, 3), backLine(0, 6)}), "Only 2 of Tea can go back."},
            {"NaN quantity", s.send({backLine(0, kNaN)}), "The quantity of line 1 is not a number." + fix},
            {"supplier gone",
             [&] {
                 PurchaseReturn r = returnOf(std::nullopt, {backLine(std::nullopt, 1)});
                 r.items[0].name = QStringLiteral("Rice");
                 r.supplierId = goneSupplier;
                 return r;
             }(),
             "That supplier is no longer here. Pick the supplier again."},
            {"loose cost below zero",
             [&] {
                 PurchaseReturn r = returnOf(std::nullopt, {backLine(std::nullopt, 1)});
                 r.items[0].name = QStringLiteral("Rice");
                 r.items[0].cost = -5;
                 return r;
             }(),
             "The cost of Rice cannot be below zero." + fix},
        };
        const auto before = stateOf(ex, s);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(refusal([&] { ReturnRepository::createPurchaseReturn(ex, c.draft); }), c.sentence);
            EXPECT_EQ(stateOf(ex, s), before);
            EXPECT_FALSE(ex.inTransaction());
        }

        // Within the tolerance passes; then the line has gone back in full.
        const PurchaseReturn rest = ReturnRepository::createPurchaseReturn(ex, s.send({backLine(1, 1.5004)}));
        EXPECT_DOUBLE_EQ(rest.items[0].qty, 1.5004);
        EXPECT_EQ(refusal([&] { ReturnRepository::createPurchaseReturn(ex, s.send({backLine(1, 0.1)})); }),
                  "Oil has already gone back.");
    });
}

TEST(PurchaseReturns, MergedLinesStockEntryAndJournal) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const ReturnsShop s(ex);
        startSync(ex, QStringLiteral("bbbbbbbbbbbb"));
        PurchaseReturn draft = s.send({backLine(2, 1), backLine(0, 3), backLine(0, 2)});
        draft.total = 1;  // never used
        draft.reason = QStringLiteral("  damaged  ");
        draft.supplierName = QStringLiteral("ignored");
        draft.staff = QStringLiteral("Ravi");
        const PurchaseReturn r = ReturnRepository::createPurchaseReturn(ex, draft);

        ASSERT_EQ(r.items.size(), 2);  // purchase order, the two Rice lines as one
        EXPECT_EQ(r.items[0].purchaseLine, 0);
        EXPECT_DOUBLE_EQ(r.items[0].qty, 5);
        EXPECT_DOUBLE_EQ(r.items[0].cost, 40);
        EXPECT_DOUBLE_EQ(r.items[0].stockDelta, -5);
        EXPECT_EQ(r.items[1].purchaseLine, 2);
        EXPECT_DOUBLE_EQ(r.items[1].stockDelta, 0);  // Tea does not track stock
        EXPECT_DOUBLE_EQ(r.total, 225);
        EXPECT_EQ(r.returnNo, "PR-0001");
        EXPECT_EQ(r.purchaseBillNo, QString("B-17"));
        EXPECT_EQ(r.supplierId, s.agro);
        EXPECT_EQ(r.supplierName, QString("Supplier %1").arg(s.agro));  // the purchase's name
        EXPECT_EQ(r.settle, "account");
        EXPECT_EQ(r.reason, QString("damaged"));
        EXPECT_EQ(r.deviceId, QString("bbbbbbbbbbbb"));
        EXPECT_DOUBLE_EQ(stockOf(ex, s.rice), 15);
        EXPECT_DOUBLE_EQ(stockOf(ex, s.tea), 5);

        const auto entry = ex.queryFirst("SELECT * FROM supplier_entries WHERE type = 'return'");
        ASSERT_TRUE(entry.has_value());
        const QString uid = uidIn(ex, "purchase_returns", *r.id);
        EXPECT_EQ((*entry)["uid"].toText(), uid);
        EXPECT_EQ((*entry)["note"].toText(), "Returned goods PR-0001 · bill B-17");
        EXPECT_TRUE((*entry)["purchase_id"].isNull());
        EXPECT_DOUBLE_EQ(PurchaseRepository::balance(ex, s.agro), 550 - 225);

        const QList<JournalOp> ops = journalOps(ex);
        ASSERT_EQ(ops.size(), 3);
        EXPECT_EQ(opTypes(ex), (QStringList{"pret.add", "stock", "supe.add"}));
        EXPECT_EQ(ops[0].payload["u"], uid.toStdString());
        EXPECT_EQ(ops[0].payload["items"].size(), 2u);
        EXPECT_EQ(ops[1].payload["d"], -5.0);
        EXPECT_EQ(ops[2].payload["type"], "return");
        EXPECT_EQ(ops[1].clock, ops[0].clock);
        EXPECT_EQ(ops[2].clock, ops[0].clock);

        const QList<ReturnablePurchaseLine> open = ReturnRepository::returnablePurchase(ex, s.purchase);
        EXPECT_DOUBLE_EQ(open[0].left(), 0);
        EXPECT_DOUBLE_EQ(open[1].left(), 2.5);
        EXPECT_DOUBLE_EQ(open[2].left(), 1);
    });
}

TEST(PurchaseReturns, AFullReturnTotalsExactlyTheRestOfThePurchase) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 agro = supplier(ex, "Agro");
        // 3 × 33.333 is 100.00 by the lines; the supplier's bill says 99.99.
        const Purchase p = save(ex, bill({buyLine(std::nullopt, "Ghee", 3, 33.333)}, agro, 0, "B-9", 99.99));
        const PurchaseReturn first = ReturnRepository::createPurchaseReturn(ex, returnOf(p.id, {backLine(0, 1)}));
        EXPECT_DOUBLE_EQ(first.total, 33.33);
        const PurchaseReturn last = ReturnRepository::createPurchaseReturn(ex, returnOf(p.id, {backLine(0, 2)}));
        EXPECT_DOUBLE_EQ(last.total, 66.66);  // the lines alone: 66.67
        EXPECT_NEAR(PurchaseRepository::balance(ex, agro), 0, 1e-9);

        // purchaseTotal is pure: a rest below the lines' sum caps it.
        const QList<ReturnablePurchaseLine> fresh{{0, p.items[0], 0}};
        PurchaseReturnItem one = backLine(0, 1);
        one.cost = 33.333;
        EXPECT_DOUBLE_EQ(ReturnRepository::purchaseTotal(p, fresh, {one}, 80), 19.99);
        EXPECT_DOUBLE_EQ(ReturnRepository::purchaseTotal(p, fresh, {one}, 0), 33.33);
        EXPECT_DOUBLE_EQ(ReturnRepository::purchaseTotal(p, fresh, {one, one, one}, 0), 99.99);
        EXPECT_DOUBLE_EQ(ReturnRepository::purchaseTotal(std::nullopt, {}, {one, one}), 66.66);
    });
}

TEST(PurchaseReturns, SupplierAndSettleFallbacks) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 agro = supplier(ex, "Agro");
        const qint64 mill = supplier(ex, "Mill");
        const Purchase withSupplier = save(ex, bill({buyLine(std::nullopt, "Rice", 10, 10)}, agro, 0, "  "));
        const Purchase anonymous = save(ex, bill({buyLine(std::nullopt, "Rice", 10, 10)}, std::nullopt, 0, ""));
        const struct {
            const char* name;
            std::optional<qint64> purchaseId;
            std::optional<qint64> supplierId;
            std::optional<QString> supplierName;
            QString settle;
            double cost;
            std::optional<qint64> expectedSupplier;
            std::optional<QString> expectedName;
            QString expectedSettle;
            bool entry;
        } cases[] = {
            {"the purchase's supplier", withSupplier.id, std::nullopt, QString("typed"), "account", 10, agro,
             QString("Supplier %1").arg(agro), "account", true},
            {"the return's own supplier", withSupplier.id, mill, QString("Mill"), "account", 10, mill, QString("Mill"),
             "account", true},
            {"cash asked", withSupplier.id, std::nullopt, std::nullopt, "cash", 10, agro,
             QString("Supplier %1").arg(agro), "cash", false},
            {"no supplier anywhere", anonymous.id, std::nullopt, QString("Walk-in dealer"), "account", 10, std::nullopt,
             QString("Walk-in dealer"), "cash", false},
            {"without a purchase", std::nullopt, mill, QString("Mill"), "account", 10, mill, QString("Mill"), "account",
             true},
            {"0.004 on account", std::nullopt, mill, QString("Mill"), "account", 0.004, mill, QString("Mill"), "account",
             false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            PurchaseReturn draft = returnOf(c.purchaseId, {backLine(c.purchaseId ? std::optional<qint64>(0) : std::nullopt, 1)},
                                            c.settle);
            draft.items[0].name = QStringLiteral("Rice");
            draft.items[0].cost = c.cost;
            draft.supplierId = c.supplierId;
            draft.supplierName = c.supplierName;
            const qint64 entriesBefore = count(ex, "supplier_entries");
            const PurchaseReturn r = ReturnRepository::createPurchaseReturn(ex, draft);
            EXPECT_EQ(r.supplierId, c.expectedSupplier);
            EXPECT_EQ(r.supplierName, c.expectedName);
            EXPECT_EQ(r.settle, c.expectedSettle);
            EXPECT_EQ(count(ex, "supplier_entries") - entriesBefore, c.entry ? 1 : 0);
            EXPECT_FALSE(r.purchaseBillNo.has_value());  // blank or no purchase
        }
        const auto entry = ex.queryFirst("SELECT note FROM supplier_entries WHERE type = 'return' ORDER BY id LIMIT 1");
        EXPECT_EQ((*entry)["note"].toText(), "Returned goods PR-0001");
    });
}

TEST(PurchaseReturns, CancelRemovesOnlyItsOwnEntryAndGivesTheQuantityBack) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const ReturnsShop s(ex);
        const PurchaseReturn a = ReturnRepository::createPurchaseReturn(ex, s.send({backLine(0, 2), backLine(2, 1)}));
        const PurchaseReturn b = ReturnRepository::createPurchaseReturn(ex, s.send({backLine(0, 1)}));
        const PurchaseReturn cash = ReturnRepository::createPurchaseReturn(ex, s.send({backLine(0, 1)}, "cash"));
        EXPECT_DOUBLE_EQ(stockOf(ex, s.rice), 16);
        ex.execute("UPDATE products SET track_stock = 0 WHERE id = ?", {s.rice});  // reversed all the same
        startSync(ex);

        ReturnRepository::voidPurchaseReturn(ex, *a.id);
        EXPECT_DOUBLE_EQ(stockOf(ex, s.rice), 18);
        EXPECT_DOUBLE_EQ(stockOf(ex, s.tea), 5);
        EXPECT_EQ(count(ex, "supplier_entries WHERE type = 'return'"), 1);
        EXPECT_DOUBLE_EQ(PurchaseRepository::balance(ex, s.agro), 550 - 40);
        const QList<JournalOp> ops = journalOps(ex);
        EXPECT_EQ(opTypes(ex), (QStringList{"pret.void", "stock", "supe.del"}));
        EXPECT_EQ(ops[0].payload["u"], uidIn(ex, "purchase_returns", *a.id).toStdString());
        EXPECT_EQ(ops[1].payload["d"], 2.0);
        EXPECT_EQ(ops[2].payload["u"], ops[0].payload["u"]);

        ReturnRepository::voidPurchaseReturn(ex, *a.id);  // twice: nothing more
        ReturnRepository::voidPurchaseReturn(ex, 999);
        EXPECT_EQ(count(ex, "sync_ops"), 3);
        EXPECT_DOUBLE_EQ(stockOf(ex, s.rice), 18);

        ReturnRepository::voidPurchaseReturn(ex, *cash.id);  // no entry: no "supe.del"
        EXPECT_EQ(opTypes(ex).mid(3), (QStringList{"pret.void", "stock"}));
        EXPECT_DOUBLE_EQ(ReturnRepository::returnablePurchase(ex, s.purchase)[0].left(), 4);

        QList<QString> numbers;
        for (const PurchaseReturn& r : ReturnRepository::purchaseReturns(ex, s.purchase.id)) {
            numbers << r.returnNo + (r.isVoid() ? " void" : "");
            EXPECT_TRUE(r.items.isEmpty());
        }
        EXPECT_EQ(numbers, (QList<QString>{"PR-0003 void", "PR-0002", "PR-0001 void"}));
        EXPECT_EQ(ReturnRepository::purchaseReturns(ex, std::nullopt, s.agro, true)[1].items.size(), 1);
        EXPECT_TRUE(ReturnRepository::purchaseReturns(ex, std::nullopt, 999).isEmpty());
        EXPECT_TRUE(ReturnRepository::purchaseHasReturnsIn(ex, *s.purchase.id));
        ReturnRepository::voidPurchaseReturn(ex, *b.id);
        EXPECT_FALSE(ReturnRepository::purchaseHasReturnsIn(ex, *s.purchase.id));
    });
}

}  // namespace purchase_returns_test
