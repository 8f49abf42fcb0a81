// A product's GST choice through the cart, the saved bill, its receipt and GSTR-1.
#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "data/db/executor.h"
#include "data/product_images.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/sales_repository.h"
#include "gst/gst_report.h"
#include "printing/receipt_builder.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "support/await.h"
#include "support/temp_shop.h"
#include "utils/z_format.h"

#include <gtest/gtest.h>

namespace {

const QString kStockedAt = QStringLiteral("2025-01-05T09:05:00.000");

class GstRatesThroughTheBill : public ::testing::Test {
protected:
    TempShop shop;
    CartController& cart = shop.container().read(cartProvider);

    void SetUp() override {
        cart.setBillSender([](const Sale&) {});
        shopRate(5);
    }

    // Tax goes on top of the price and totals are not rounded, so a price of 100 at 5% gives
    // exactly 105, with 2.5 each for CGST and SGST. Only the default rate differs between calls.
    void shopRate(double rate) {
        awaitFuture(shop.container().read(settingsProvider).update([rate](const AppSettings& s) {
            AppSettings next = s;
            next.gstEnabled = true;
            next.pricesIncludeTax = false;
            next.roundOffTotals = false;
            next.defaultGstRate = rate;
            return next;
        }));
    }

    // A product of ₹100 saved as the product form saves it; its row read back.
    Product product(const QString& name, std::optional<double> rate) {
        // std::nullopt stands for the shop's default and 0 for no GST; the product is read back so
        // the cart gets what the repository makes of the row.
        return shop.sync([&](Executor& ex) {
            Product p;
            p.name = name;
            p.price = 100;
            p.hsn = QStringLiteral("0401");
            p.gstRate = rate;
            return *ProductRepository::byId(ex, ProductRepository::save(ex, p, ProductImages(QString())));
        });
    }

    // A product row as versions without "no GST" wrote it: 0 for the shop's default.
    Product olderRow(const QString& name) {
        // Inserts past ProductRepository::save, so gst_rate 0 stands alone in the row. It must
        // read back as the shop's default, while a 0 saved by product() must stay no GST.
        return shop.sync([&](Executor& ex) {
            const qint64 id = ex.insert(QStringLiteral("products"), Row{{"name", name},
                                                                        {"price", 100.0},
                                                                        {"hsn", QStringLiteral("0401")},
                                                                        {"gst_rate", 0.0},
                                                                        {"created_at", kStockedAt},
                                                                        {"updated_at", kStockedAt}});
            return *ProductRepository::byId(ex, id);
        });
    }

    // Reports on the current month, from its first midnight to that of the next month, because the
    // bills of this test are made at the present time.
    Gstr1 gstr1() {
        const QDate today = QDate::currentDate();
        const QDateTime from(QDate(today.year(), today.month(), 1), QTime(0, 0));
        return shop.sync([&](Executor& ex) { return GstReport::build(ex, from, QStringLiteral("Kerala"), from.addMonths(1)); });
    }
};

}  // namespace

TEST_F(GstRatesThroughTheBill, EachChoiceIsTheLinesRateOnTheBillItsReceiptAndGstr1) {
    // The products are created while this table is built, with the shop still at 5%. lineRate is
    // the rate expected on the line, and cgst is half the tax, checked against SGST as well.
    const struct {
        const char* what;
        Product product;
        double shopRate;
        double lineRate, cgst, total;
    } cases[] = {
        {"the shop's default", product(QStringLiteral("Biscuits"), std::nullopt), 5, 5, 2.5, 105},
        {"the shop's default, changed", product(QStringLiteral("Cake"), std::nullopt), 18, 18, 9, 118},
        {"no GST while the default is 5%", product(QStringLiteral("Milk"), 0.0), 5, 0, 0, 100},
        {"5%", product(QStringLiteral("Rice"), 5.0), 18, 5, 2.5, 105},
        {"18%", product(QStringLiteral("Soap"), 18.0), 5, 18, 9, 118},
        {"40%", product(QStringLiteral("Cola"), 40.0), 5, 40, 20, 140},
        {"an older row's 0", olderRow(QStringLiteral("Salt")), 5, 5, 2.5, 105},
    };
    QList<Sale> bills;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the product is added, since the line's rate is read right after. Cake was
        // saved under 5% and is charged 18% here, so the default is looked up at billing, not
        // copied into the product.
        shopRate(c.shopRate);
        cart.addProduct(c.product, 1);
        // One line each time also shows that the previous checkout emptied the cart.
        ASSERT_EQ(cart.state().lines.size(), 1);
        EXPECT_EQ(cart.state().lines[0].gstRate, c.lineRate);
        EXPECT_EQ(cart.totals().cgst, c.cgst);
        EXPECT_EQ(cart.totals().sgst, c.cgst);

        const Sale saved = awaitFuture(cart.checkout(PaymentMethod::cash, c.total, c.total, 0)).sale;
        const Sale stored = shop.sync([&](Executor& ex) { return SalesRepository::byId(ex, *saved.id); }).value();
        ASSERT_EQ(stored.items.size(), 1);
        EXPECT_EQ(stored.items[0].gstRate, c.lineRate);
        EXPECT_EQ(stored.taxCgst, c.cgst);
        EXPECT_EQ(stored.total, c.total);
        bills.append(stored);

        const QString receipt = ReceiptBuilder::whatsappText(
            ReceiptBuilder::build(stored, shop.container().read(settingsProvider).state(), std::nullopt));
        EXPECT_TRUE(receipt.contains(QStringLiteral("*TOTAL: ") + ZFormat::money(c.total) + u'*')) << receipt.toStdString();
        // The CGST line must be missing when the tax is 0, as for Milk.
        EXPECT_EQ(receipt.contains(QStringLiteral("CGST: ") + ZFormat::money(c.cgst)), c.cgst > 0) << receipt.toStdString();
    }

    // GSTR-1 files each line at its bill's rate: no GST at 0, never at the shop's default.
    const auto b2cs = [this] {
        QList<std::tuple<double, double, double>> out;
        for (const B2csRow& r : gstr1().b2cs()) out.append({r.rate, r.taxable, r.tax});
        return out;
    };
    // Seven bills of 100 fall into four rates: Milk at 0; Biscuits, Rice and Salt at 5, so 300
    // with 15 tax; Cake and Soap at 18, so 200 with 36; Cola at 40.
    const QList<std::tuple<double, double, double>> filed = {{0, 100, 0}, {5, 300, 15}, {18, 200, 36}, {40, 100, 40}};
    EXPECT_EQ(b2cs(), filed);
    QList<double> hsnRates;
    for (const HsnRow& r : gstr1().hsnB2c()) hsnRates.append(r.rate);
    EXPECT_EQ(hsnRates, (QList<double>{0, 5, 18, 40}));

    // Saved bills keep their lines' rates when the products' choices change afterwards.
    const QList<qint64> ids = {*cases[0].product.id, *cases[2].product.id, *cases[6].product.id};
    // The indexes above pick Biscuits, Milk and Salt: default, no GST and the older 0. Raising
    // them to 40% and the shop to 18% must leave stored bills and the report untouched, as both
    // work from the rates saved with the lines.
    shop.sync([&](Executor& ex) { ProductRepository::setGstRate(ex, ids, 40.0); });
    shopRate(18);
    for (const Sale& bill : bills)
        EXPECT_EQ(shop.sync([&](Executor& ex) { return SalesRepository::byId(ex, *bill.id); }).value(), bill);
    EXPECT_EQ(b2cs(), filed);
}
