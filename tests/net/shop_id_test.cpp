/*
 * Checks which texts ShopId accepts as an id and that setting one keeps two copies in step: the
 * tenant_id key in the storage and the tenantId in the settings profile. A refused id must leave
 * both as they were.
 */
#include "net/shop_id.h"

#include "net/settings_service.h"
#include "net/storage_service.h"
#include "settings/settings_controller.h"
#include "support/service_support.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>

namespace {

// The controller is declared last because it is built from the service and the shop's database.
struct ShopIdShop {
    TempShop shop;
    QTemporaryDir dir;
    StorageService storage{dir.path()};
    SettingsService service{storage};
    SettingsController settings{service, shop.db()};
};

TEST(ShopId, AcceptsOnlyShortPlainIds) {
    // Accepted are ASCII letters, digits, hyphen and underscore, from 1 to 64 characters; the two
    // repeated-letter rows sit on either side of that limit.
    const std::pair<QString, bool> cases[] = {
        {"shop-1", true},
        {"A_b-9", true},
        {QString(64, 'a'), true},
        {QString(65, 'a'), false},
        {"", false},
        {"shop 1", false},
        {"../shop", false},
        {"shop/1", false},
        {"shop%2F1", false},
        {"ഷോപ്പ്", false},
        {"shop\n1", false},
    };
    for (const auto& [id, valid] : cases) EXPECT_EQ(ShopId::isValid(id), valid) << id.toStdString();
}

TEST(ShopId, SetStoresTheTrimmedIdInBothPlaces) {
    ShopIdShop s;
    awaitFuture(ShopId::set(s.settings, s.storage, "  anand-01 "));
    EXPECT_EQ(s.storage.getString("tenant_id"), "anand-01");
    EXPECT_EQ(s.settings.state().profile.tenantId, "anand-01");
    EXPECT_EQ(s.service.loadSettings().profile.tenantId, "anand-01");
    EXPECT_EQ(ShopId::get(s.storage), "anand-01");
}

TEST(ShopId, RefusedIdChangesNothing) {
    ShopIdShop s;
    awaitFuture(ShopId::set(s.settings, s.storage, "anand-01"));
    // One id has forbidden characters, one is blank once trimmed, and one is 70 characters long.
    for (const QString& bad : {QString("../x"), QString("   "), QString(70, 'x')}) {
        try {
            awaitFuture(ShopId::set(s.settings, s.storage, bad));
            ADD_FAILURE() << "accepted " << bad.toStdString();
        } catch (const UserError& e) {
            EXPECT_EQ(e.message(), ShopId::invalidMessage());
        }
        EXPECT_EQ(s.storage.getString("tenant_id"), "anand-01");
        EXPECT_EQ(s.settings.state().profile.tenantId, "anand-01");
    }
    // A stored text that is not an id counts as no id.
    s.storage.saveString("tenant_id", "shop/../../etc");
    // The id is checked on reading as well, since the storage can hold text that never went
    // through ShopId::set.
    EXPECT_EQ(ShopId::get(s.storage), "");
}

}  // namespace
