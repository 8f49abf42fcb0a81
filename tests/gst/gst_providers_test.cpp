/*
 * Checks that the GSTR-1 provider, keyed by the first moment of a month, shows new data after a
 * saved bill, a settings change and an explicit invalidation.
 */
#include "gst/gst_providers.h"
#include "gst_fixtures.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "support/await.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>

TEST(Gstr1Provider, KeepsAMonthUntilItsBillsOrTheSettingsChange) {
    using namespace GstSeed;
    TempShop shop;
    ProviderContainer& c = shop.container();
    awaitFuture(c.read(settingsProvider).update([](AppSettings) { return gstSettings(); }));
    const Products p = shop.sync([](Executor& ex) {
        const Products products(ex);
        saveBill(ex, {line(products.pen, "Pen", 56, 1, 12)}, {.createdAt = "2025-03-01T00:00:00.000"});
        // Lies exactly on March's exclusive end, so March must show one row and not two; the April
        // read at the end finds this bill.
        saveBill(ex, {line(products.pen, "Pen", 56, 1, 12)}, {.createdAt = "2025-04-01T00:00:00.000"});
        return products;
    });

    const Gstr1 first = awaitFuture(c.read(gstr1Provider, kMarch));
    EXPECT_EQ(first.from, kMarch);
    EXPECT_EQ(first.to, kApril);
    EXPECT_EQ(first.registerRows.size(), 1);
    EXPECT_EQ(first.placeOfSupply, "32-Kerala");

    // A bill saved later, on the month's last second, is in the month read again.
    shop.sync([&](Executor& ex) { saveBill(ex, {line(p.soap, "Soap", 118, 1, 18)}, {.createdAt = "2025-03-31T23:59:59.000"}); });
    // Must stand between the save and the read: the second row is expected without any
    // invalidation by hand.
    shop.deliverWrites();
    EXPECT_EQ(awaitFuture(c.read(gstr1Provider, kMarch)).registerRows.size(), 2);

    // The shop's state is the report's place of supply: a change of it reads the month anew.
    awaitFuture(c.read(settingsProvider).update([](AppSettings s) {
        s.profile.state = QStringLiteral("Tamil Nadu");
        return s;
    }));
    // Both rows must still be there, so the new state changes the place of supply and loses no
    // bills.
    const Gstr1 moved = awaitFuture(c.read(gstr1Provider, kMarch));
    EXPECT_EQ(moved.placeOfSupply, "33-Tamil Nadu");
    EXPECT_EQ(moved.registerRows.size(), 2);

    shop.sync([&](Executor& ex) { saveBill(ex, {line(p.rice, "Rice", 50, 2, 5, "kg")}, {.createdAt = "2025-03-15T10:00:00.000"}); });
    // No deliverWrites goes before this read, so the invalidation stands in for it. It names no
    // month, and April is read after it as well.
    c.invalidate(gstr1Provider);
    EXPECT_EQ(awaitFuture(c.read(gstr1Provider, kMarch)).registerRows.size(), 3);
    EXPECT_EQ(awaitFuture(c.read(gstr1Provider, kApril)).registerRows.size(), 1);
}
