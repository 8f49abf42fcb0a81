// A product's GST: a rate of its own (0 being no GST) or the shop's default.
#include "data/db/app_database.h"
#include "data/product_images.h"
#include "data/repositories/product_repository.h"
#include "data/models/record_refused.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>

namespace {

// An empty rate leaves the product on the shop's default and is not the same as 0.
Product gstItem(const QString& name, std::optional<double> rate) {
    Product p;
    p.name = name;
    p.price = 10;
    p.gstRate = rate;
    return p;
}

}  // namespace

TEST(ProductGst, EachChoiceIsStoredReadAndJournaledAsItself) {
    TempShop shop;
    ProductImages photos(shop.dataDir());
    shop.sync([&](Executor& ex) {
        // The saves below are expected to leave entries in the journal, so syncing is started
        // before the first of them.
        startSync(ex);
        for (const std::optional<double> rate : {std::optional<double>(), std::optional<double>(0.0),
                                                 std::optional<double>(5.0), std::optional<double>(18.0),
                                                 std::optional<double>(40.0)}) {
            SCOPED_TRACE(rate ? std::to_string(*rate) : std::string("default"));
            // Clears the entries of the round before, so that the single one found later belongs
            // to this save.
            ex.execute("DELETE FROM sync_ops");
            const qint64 id = ProductRepository::save(ex, gstItem("Item", rate), photos);
            const Product stored = *ProductRepository::byId(ex, id);
            // An empty optional does not equal 0.0, so this tells the default from no GST.
            EXPECT_EQ(stored.gstRate, rate);
            const auto ops = journalOps(ex);
            ASSERT_EQ(ops.size(), 1);
            // The default and no GST both travel as gst 0, and nogst is what parts them: the
            // default gives 0 and 0, no GST gives 0 and 1, and a rate of 18 gives 18 and 0.
            EXPECT_EQ(ops[0].payload["gst"], rate.value_or(0));
            EXPECT_EQ(ops[0].payload["nogst"], rate == 0.0 ? 1 : 0);

            // Saved again as it is: nothing changes and nothing is journaled.
            ex.execute("DELETE FROM sync_ops");
            // The stored product carries its id, so this save meets the existing row instead of
            // adding one.
            ProductRepository::save(ex, stored, photos);
            EXPECT_TRUE(journalOps(ex).isEmpty());
        }
    });
}

TEST(ProductGst, RowsWrittenBeforeNoGstExistedKeepTheirMeaning) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        // What older versions and peers wrote: a rate, or 0 for the shop's default.
        ex.execute("INSERT INTO products (name, price, gst_rate, created_at, updated_at) VALUES "
                   "('Soap', 30, 0, '2025-01-01T08:00:00.000', '2025-01-01T08:00:00.000'), "
                   "('Shirt', 300, 5, '2025-01-01T08:00:00.000', '2025-01-01T08:00:00.000')");
        const QList<Product> all = ProductRepository::list(ex, {});
        ASSERT_EQ(all.size(), 2);
        // Matched by name, so the check does not hang on list order: Soap's 0 reads as the
        // default, Shirt's 5 as its own rate.
        for (const Product& p : all) EXPECT_EQ(p.gstRate, p.name == "Shirt" ? std::optional<double>(5) : std::nullopt);
    });
}

TEST(ProductGst, TheBulkChoiceMovesBetweenDefaultNoneAndARateAndSkipsWhatHasIt) {
    TempShop shop;
    ProductImages photos(shop.dataDir());
    shop.sync([&](Executor& ex) {
        startSync(ex);
        const qint64 milk = ProductRepository::save(ex, gstItem("Milk", 5.0), photos);
        const qint64 curd = ProductRepository::save(ex, gstItem("Curd", std::nullopt), photos);
        // Milk starts at 5 and Curd on the default, so the first 0.0 changes both. The same choice
        // again changes none, which also proves that 0.0 and the default are told apart in both
        // directions.
        const struct {
            std::optional<double> rate;
            int changed;
        } steps[] = {{0.0, 2}, {0.0, 0}, {std::nullopt, 2}, {std::nullopt, 0}, {18.0, 2}, {0.0, 2}};
        for (const auto& step : steps) {
            EXPECT_EQ(ProductRepository::setGstRate(ex, {milk, curd}, step.rate), step.changed);
            for (const qint64 id : {milk, curd}) EXPECT_EQ(ProductRepository::byId(ex, id)->gstRate, step.rate);
        }
        // The last step set 0.0, so the newest journal entry must carry the mark for no GST.
        EXPECT_EQ(journalOps(ex).back().payload["nogst"], 1);
        EXPECT_THROW(ProductRepository::setGstRate(ex, {milk}, 101.0), RecordRefused);
        // The refused rate leaves the value of the last step in place.
        EXPECT_EQ(ProductRepository::byId(ex, milk)->gstRate, 0.0);
    });
}
