#pragma once

#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "online/menu_service.h"
#include "online/online_orders_controller.h"
#include "online/online_providers.h"
#include "online/online_shop_service.h"
#include "platform/app_timers.h"
#include "providers/core_providers.h"
#include "standin/routes_online.h"
#include "support/await.h"
#include "support/manual_timers.h"

#include "../owner_pages_fixture.h"

#include <nlohmann/json.hpp>

// The online page and the QR menu served by the in-process stand-in.
inline void serveOnlineFromStandIn(ProviderContainer& container, StandInFixture& standIn) {
    container.overrideProvider<OnlineShopService>(onlineShopServiceProvider, [&standIn](ProviderContainer& c) {
        return std::make_shared<OnlineShopService>(c.database(), c.storage(), c.read(deviceServiceProvider),
                                                   standIn.client());
    });
    container.overrideProvider<MenuService>(menuServiceProvider, [&standIn](ProviderContainer& c) {
        return std::make_shared<MenuService>(c.database(), c.storage(), c.read(deviceServiceProvider),
                                             c.read(productImagesProvider), standIn.client());
    });
}

// The online pages over a real shop whose online page, menu and orders live in the
// in-process stand-in service; time and timers are the test's.
class OnlinePagesTest : public OwnerPagesTest {
protected:
    using Json = nlohmann::ordered_json;

    // The base set-up comes first because everything after it dereferences the container.
    void SetUp() override {
        OwnerPagesTest::SetUp();
        container->overrideProvider<AppTimers>(appTimersProvider, [t = timers](ProviderContainer&) { return t; });
        serveOnlineFromStandIn(*container, standIn);
        container->overrideProvider<ShareSink>(shareSinkProvider, [this](ProviderContainer&) {
            // The sink is a member of the fixture, so the shared pointer gets a deleter that does
            // nothing; a normal one would delete memory it doesn't own.
            return std::shared_ptr<ShareSink>(&files, [](ShareSink*) {});
        });
        // Tests blank this id later to make the service refuse the shop.
        container->storage().saveString(QStringLiteral("tenant_id"), kStandInShop);
        update([](AppSettings& s) {
            s.profile.businessName = QStringLiteral("Green Leaf");
            s.profile.mobile = QStringLiteral("9847012345");
        });
    }

    // A product row with a sync uid (a "p<id>" key when uid is none).
    qint64 addProduct(const QString& name, double price, const std::optional<QString>& uid,
                      const std::optional<QString>& category = std::nullopt, bool active = true) {
        // Waits for the insert, so the row is there when the id is returned. The arguments are
        // captured by copy for the database job.
        return awaitFuture(container->database().run([=](Executor& ex) {
            std::optional<qint64> categoryId;
            if (category) {
                // A category is inserted only when no row has its name, so products given the same
                // name share one.
                const SqlValue found = ex.scalar(QStringLiteral("SELECT id FROM categories WHERE name = ?"), {*category});
                categoryId = found.isNull() ? ex.insert(QStringLiteral("categories"), Row{{"name", *category}, {"sort_order", 0}})
                                            : found.toInt();
            }
            const QString at = QStringLiteral("2025-01-05T09:05:00.000");
            return ex.insert(QStringLiteral("products"), Row{{"uid", uid},
                                                             {"name", name},
                                                             {"price", price},
                                                             {"unit", QStringLiteral("pc")},
                                                             {"category_id", categoryId},
                                                             {"is_active", active},
                                                             {"created_at", at},
                                                             {"updated_at", at}});
        }));
    }

    // A customer's order placed on the stand-in now; gives its number.
    QString place(Json order) {
        return QString::fromStdString(
            standin::online::addOrder(standIn.server(), kStandInShop, std::move(order))["orderNo"].get<std::string>());
    }
    // The id is what billing matches against a product's uid; the unit is "pc" throughout.
    static Json item(const QString& id, const QString& name, double price, double qty) {
        return Json{{"id", id.toStdString()}, {"name", name.toStdString()}, {"price", price}, {"qty", qty}, {"unit", "pc"}};
    }

    OnlineOrdersController& orders() { return container->read(onlineOrdersProvider); }
    CartController& cart() { return container->read(cartProvider); }
    // Polls now and waits for the reply.
    void poll() {
        awaitFuture(orders().refresh());
        settle();
    }
    // Returns a copy from the controller's last known state, so an order just placed isn't found
    // until a refresh.
    std::optional<OnlineOrder> orderNo(const QString& no) {
        for (const OnlineOrder& o : orders().state().orders)
            if (o.orderNo == no) return o;
        return std::nullopt;
    }
    // Watches the controller's state, not the server; an order that isn't there yet counts as not
    // matching and the wait goes on.
    bool statusBecomes(const QString& no, OnlineStatus status) {
        return eventually([&] {
            const std::optional<OnlineOrder> o = orderNo(no);
            return o && o->status == status;
        });
    }

    RecordingShareSink files;
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
};
