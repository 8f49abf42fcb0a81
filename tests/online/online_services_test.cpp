// The online page and QR menu clients against the stand-in service on 127.0.0.1, over a
// real shop database and real photo files.
#include "data/db/executor.h"
#include "data/product_images.h"
#include "online/menu_service.h"
#include "online/online_exception.h"
#include "online/online_shop_service.h"
#include "standin/routes_online.h"
#include "support/qt_print.h"
#include "support/service_support.h"
#include "support/temp_shop.h"
#include "utils/json_read.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace online_services_test {

const QString kPagePublish = QStringLiteral("/api/v1/device/shop/publish");
const QString kOrders = QStringLiteral("/api/v1/device/shop/orders");
const QString kOrderStatus = QStringLiteral("/api/v1/device/shop/orders/status");
const QString kMenuPublish = QStringLiteral("/api/v1/device/menu/publish");
const QString kMenuPhoto = QStringLiteral("/api/v1/device/menu/photo");
const QString kShopName = QStringLiteral("Anand Stores");
const QString kPhone = QStringLiteral("9847012345");

// The JSON type keeps keys in the order they were written, so comparing this list checks the order
// of the fields as well as their names.
std::vector<std::string> keysOf(const Json& o) {
    std::vector<std::string> out;
    for (const auto& [key, value] : o.items()) out.push_back(key);
    return out;
}

// The message of the failure a future ends with; "" when it succeeds or fails otherwise.
template <class T>
QString onlineFailureOf(QFuture<T> f) {
    try {
        // Takes a copy of the future, and copies share one result, so a caller can still read
        // result() from its own afterwards.
        awaitFuture(f);
    } catch (const OnlineException& e) {
        return e.message();
    } catch (const std::exception& e) {
        // The prefix keeps a failure of another kind from matching an expected message or passing
        // for success.
        return QStringLiteral("not an OnlineException: ") + QString::fromUtf8(e.what());
    }
    return {};
}

struct Online {
    TempShop shop;
    StandInFixture standIn;
    ServiceDevice dev;
    ProductImages images{shop.dataDir()};
    OnlineShopService page{shop.db(), dev.storage, dev.device, standIn.client()};
    MenuService menu{shop.db(), dev.storage, dev.device, images, standIn.client()};

    Online() {
        // Without a shop id the clients fail before they send anything, as the test for a shop
        // without an id shows.
        dev.setShop();
        images.init();
    }

    // The quantity is stored whether or not stock is tracked, so a product with track off is
    // available whatever number it has. An empty photo name is stored as null, not as empty text.
    qint64 product(const QString& name, double price, const QString& photo = {}, bool track = false, double stock = 5) {
        return shop.sync([=](Executor& ex) {
            return ex.insert("products", Row{{"name", name},
                                             {"price", price},
                                             {"track_stock", track},
                                             {"stock_qty", stock},
                                             {"image_path", photo.isEmpty() ? SqlValue() : SqlValue(photo)},
                                             {"created_at", "2025-01-05T09:05:00.000"},
                                             {"updated_at", "2025-01-05T09:05:00.000"}});
        });
    }
    // Reads the uid alone, with no fallback to the row id; products added here get one on insert.
    QString keyOf(qint64 id) {
        return shop.sync([id](Executor& ex) { return ex.scalar("SELECT uid FROM products WHERE id = ?", {id}).toText(); });
    }
    // A photo file of that many bytes in the shop's photo folder.
    void photo(const QString& name, qint64 bytes) {
        QFile f(QDir(images.file(name).value()).absolutePath());
        // A failed ASSERT leaves only this function, not the test that called it. It also requires
        // a function that returns nothing.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(bytes, 'x'));
    }
    // Gives a null value when nothing was sent to that path, and otherwise the latest request, so
    // it has to be read before the next call to the same path.
    Json lastBody(const QString& path) {
        const QList<standin::Request> all = standIn.server().requests(path);
        return all.isEmpty() ? Json() : all.last().json();
    }
    Json uploads() { return standin::online::photos(standIn.server(), kStandInShop); }
};

TEST(OnlineShopService, PublishesThePageAndKeepsItsAddress) {
    Online o;
    o.product("Rice 1kg", 62);
    o.product("Free bag", 0);
    o.product("Sugar 1kg", 45, {}, true, 0);
    OnlinePageSettings settings;
    settings.tagline = "Fresh every day";
    settings.minOrder = 200;
    settings.hideOutOfStock = true;

    const OnlineShopService::Published first = awaitFuture(o.page.publish(kShopName, settings, kPhone));
    EXPECT_EQ(first.slug, "anand-stores");
    // Rice alone counts: the free bag has no price, and the sugar is tracked with none in stock
    // while such products are hidden.
    EXPECT_EQ(first.products, 1);
    const Json body = o.lastBody(kPagePublish);
    EXPECT_EQ(keysOf(body), (std::vector<std::string>{"tenantId", "deviceId", "page"}));
    EXPECT_EQ(body["tenantId"], kStandInShop.toStdString());
    EXPECT_EQ(body["deviceId"], o.dev.deviceId().toStdString());
    // There is no slug among the keys, because the settings have none yet. The first publish
    // leaves it to the service to choose one.
    EXPECT_EQ(keysOf(body["page"]), (std::vector<std::string>{"name", "phone", "tagline", "address", "open", "pickup",
                                                              "delivery", "deliveryNote", "minOrder", "products"}));
    // The amount goes out as a decimal number even when it is whole.
    EXPECT_EQ(body["page"]["minOrder"].dump(), "200.0");
    EXPECT_EQ(body["page"]["products"].size(), 1u);

    // Sending the slug back is the caller's part. It is what puts the slug into the second
    // request.
    settings.slug = first.slug;
    settings.hideOutOfStock = false;
    const OnlineShopService::Published again = awaitFuture(o.page.publish(kShopName, settings, kPhone));
    EXPECT_EQ(again.slug, "anand-stores");
    // Sugar is back now that products out of stock are shown; the free bag still has no price and
    // stays out.
    EXPECT_EQ(again.products, 2);
    EXPECT_EQ(o.lastBody(kPagePublish)["page"]["slug"], "anand-stores");

    // Opening and closing sends the settings alone; the page keeps its products.
    OnlinePageSettings fresh;
    fresh.open = false;
    awaitFuture(o.page.setOpen(kShopName, fresh));
    const Json open = o.lastBody(kPagePublish)["page"];
    // Neither phone nor products are sent. Here the slug key is present even when empty, unlike in
    // a first publish.
    EXPECT_EQ(keysOf(open), (std::vector<std::string>{"slug", "name", "open", "pickup", "delivery", "deliveryNote",
                                                      "minOrder", "tagline", "address"}));
    EXPECT_EQ(open["slug"], "");
    EXPECT_EQ(open["open"], false);
    EXPECT_EQ(standin::online::page(o.standIn.server(), kStandInShop)["products"].size(), 2u);
}

TEST(OnlineShopService, RepliesThatFailOrSaySoLittle) {
    Online o;
    o.product("Rice 1kg", 62);
    OnlinePageSettings settings;
    // The slug to fall back on. A reply that names none keeps this one, while a reply with an
    // unusable one is a failure.
    settings.slug = "old-slug";
    struct Case {
        const char* name;
        standin::Fault fault;
        QString failure;  // "" for a publish that goes through
        int products = 0;
        QString slug = {};
    };
    // A missing result still counts as published, with a count of 0. A count of 7.9 is cut to 7,
    // not rounded. Several messages are joined with a space, and isValid as the text "true" does
    // not make a reply valid. A slug that is empty, has capitals or contains a path is turned
    // down.
    const Case cases[] = {
        {"result null", standin::Fault::status(200, R"({"isValid":true,"data":{"result":null}})"), "", 0, "old-slug"},
        {"no data", standin::Fault::status(201, R"({"isValid":true})"), "", 0, "old-slug"},
        {"real count", standin::Fault::status(200, R"({"isValid":true,"data":{"result":{"products":7.9,"slug":"new-1"}}})"),
         "", 7, "new-1"},
        {"two messages", standin::Fault::status(400, R"({"isValid":false,"errorMessages":["Page is paused.","Call support."]})"),
         "Page is paused. Call support."},
        {"messages on a 200", standin::Fault::status(200, R"({"isValid":"true","errorMessages":["Try later."]})"),
         "Try later."},
        {"html 502", standin::Fault::nonJson(502), "Could not reach zarvel (502). Try again."},
        {"text flag", standin::Fault::badEnvelope(200), "Could not reach zarvel (200). Try again."},
        {"no reply", standin::Fault::drop(), "No internet. Connect and try again."},
        {"slug with a path", standin::Fault::status(200, R"({"isValid":true,"data":{"result":{"slug":"../owner"}}})"),
         "The service gave this page an address that cannot be used. Try again."},
        {"empty slug", standin::Fault::status(200, R"({"isValid":true,"data":{"result":{"slug":""}}})"),
         "The service gave this page an address that cannot be used. Try again."},
        {"capital slug", standin::Fault::status(200, R"({"isValid":true,"data":{"result":{"slug":"Anand"}}})"),
         "The service gave this page an address that cannot be used. Try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the fault of the case before, so only this case's reply is in force.
        o.standIn.server().clearFaults();
        o.standIn.server().inject(kPagePublish, c.fault);
        QFuture<OnlineShopService::Published> f = o.page.publish(kShopName, settings, kPhone);
        EXPECT_EQ(onlineFailureOf(f), c.failure);
        // result() would throw again for a failed future, so it is read only where the publish
        // went through.
        if (c.failure.isEmpty()) {
            EXPECT_EQ(f.result().products, c.products);
            EXPECT_EQ(f.result().slug, c.slug);
        }
    }
}

TEST(OnlineShopService, OrdersAndTheirStatus) {
    ManualClock clock;
    TempShop shop;
    StandInFixture standIn(clock.clock());
    ServiceDevice dev;
    dev.setShop();
    OnlineShopService page{shop.db(), dev.storage, dev.device, standIn.client()};
    for (const char* name : {"Ravi", "Mini", "Joy"})
        standin::online::addOrder(standIn.server(), kStandInShop,
                                  Json{{"customerName", name}, {"items", Json::array({{{"id", "p1"}, {"qty", 2}}})}},
                                  clock.now);

    const OnlineShopService::Orders all = awaitFuture(page.orders(std::nullopt));
    ASSERT_EQ(all.orders.size(), 3);
    EXPECT_EQ(all.orders[1]["customerName"], "Mini");
    EXPECT_EQ(all.serverTime, "2025-01-15T10:00:00.000");
    // With no cursor the since key is left out altogether; it is not sent as null.
    EXPECT_EQ(keysOf(standIn.onlyBody(kOrders)), (std::vector<std::string>{"tenantId", "deviceId"}));

    clock.now = clock.now.addSecs(60);
    // W0002 is Mini, the second order placed. The reply holds the changed order, so the caller
    // needs no further request to show it.
    const Json changed = awaitFuture(page.setStatus("W0002", "accepted"));
    EXPECT_EQ(changed["orderNo"], "W0002");
    EXPECT_EQ(changed["status"], "accepted");
    // A status outside the known ones ends in a failure with its own message, and the order stays
    // accepted, as the later poll shows.
    EXPECT_EQ(onlineFailureOf(page.setStatus("W0002", "eaten")), "Unknown order status.");

    // Two orders were last changed at exactly 10:00:00, the cursor's own time, and still come
    // back. The caller must expect repeats and tell them apart by order number.
    const OnlineShopService::Orders since = awaitFuture(page.orders(all.serverTime));
    EXPECT_EQ(standIn.server().requests(kOrders).last().json()["since"], "2025-01-15T10:00:00.000");
    // The three again (changed at the cursor's time), the accepted one among them.
    clock.now = clock.now.addSecs(60);
    // Half a minute after the orders were placed and half a minute before the change at 10:01:00,
    // so only the accepted one is left.
    const OnlineShopService::Orders later = awaitFuture(page.orders(QStringLiteral("2025-01-15T10:00:30.000")));
    ASSERT_EQ(later.orders.size(), 1);
    EXPECT_EQ(later.orders[0]["status"], "accepted");
    EXPECT_EQ(since.orders.size(), 3);

    struct Case {
        const char* body;
        int orders;
        QString failure;
    };
    // Null or missing orders mean an empty list. In an array, entries that are not objects are
    // dropped, so two of five remain, and a number as server time does no harm. An object or a
    // text in place of the array fails the call.
    const Case replies[] = {
        {R"({"isValid":true,"data":{"result":{"orders":null}}})", 0, ""},
        {R"({"isValid":true,"data":{"result":{}}})", 0, ""},
        {R"({"isValid":true,"data":{"result":{"orders":[{"orderNo":"A"},7,"x",null,{"orderNo":"B"}],"serverTime":5}}})", 2, ""},
        {R"({"isValid":true,"data":{"result":{"orders":{"orderNo":"A"}}}})", 0, "Could not reach zarvel (200). Try again."},
        {R"({"isValid":true,"data":{"result":{"orders":"none"}}})", 0, "Could not reach zarvel (200). Try again."},
    };
    for (const Case& c : replies) {
        SCOPED_TRACE(c.body);
        standIn.server().clearFaults();
        standIn.server().inject(kOrders, standin::Fault::status(200, c.body));
        QFuture<OnlineShopService::Orders> f = page.orders(std::nullopt);
        EXPECT_EQ(onlineFailureOf(f), c.failure);
        if (c.failure.isEmpty()) {
            EXPECT_EQ(f.result().orders.size(), c.orders);
        }
    }
}

TEST(OnlineServices, AShopWithoutAnIdSendsNothing) {
    Online o;
    // Stored as empty text, which must count the same as having no shop id.
    o.dev.storage.saveString(QStringLiteral("tenant_id"), QString());
    const QString expected = QStringLiteral(
        "This shop is not set up with the zarvel service yet. Enter its Shop ID in Shop details "
        "(click the shop's name at the top of More).");
    EXPECT_EQ(onlineFailureOf(o.page.publish(kShopName, {}, kPhone)), expected);
    EXPECT_EQ(onlineFailureOf(o.page.setOpen(kShopName, {})), expected);
    EXPECT_EQ(onlineFailureOf(o.page.orders(std::nullopt)), expected);
    EXPECT_EQ(onlineFailureOf(o.page.setStatus("W0001", "done")), expected);
    EXPECT_EQ(onlineFailureOf(o.menu.publish({}, kShopName, kPhone)), expected);
    EXPECT_EQ(onlineFailureOf(o.menu.setState({}, kShopName)), expected);
    // Asked without a path, so it covers requests to all addresses, not only those the six calls
    // would use.
    EXPECT_TRUE(o.standIn.server().requests().isEmpty());
}

TEST(MenuService, PublishesDishesWithTheirPhotosOnce) {
    Online o;
    const qint64 dosa = o.product("Masala Dosa", 70, "dosa.jpg");
    const qint64 vada = o.product("Vada", 20, "vada.png");
    const qint64 tea = o.product("Tea", 12, "missing.jpg");
    const qint64 hidden = o.product("Staff Meal", 40, "staff.jpg");
    o.product("Coffee", 15);
    // Exactly at the limit and, in the next line, one byte over it: the first photo is still sent,
    // the second is not.
    o.photo("dosa.jpg", MenuService::maxPhotoBytes);
    o.photo("vada.png", MenuService::maxPhotoBytes + 1);
    o.photo("staff.jpg", 100);
    MenuPageSettings settings;
    // Dishes are marked by key, not by name, so the products must exist before the settings can be
    // filled in.
    settings.hidden = {o.keyOf(hidden)};
    settings.soldOut = {o.keyOf(vada)};
    settings = settings.withVeg(o.keyOf(dosa), MenuVeg::veg);

    QList<std::pair<int, int>> progress;
    const MenuService::Published first =
        awaitFuture(o.menu.publish(settings, kShopName, kPhone, [&](int done, int total) { progress.append({done, total}); }));
    EXPECT_EQ(first.slug, "anand-stores");
    EXPECT_EQ(first.items, 4);
    // The total is the number of visible dishes that name a photo: dosa, vada and tea. The photo
    // that is too large and the one with no file count as done too, while the hidden dish and the
    // coffee without a photo are not counted.
    EXPECT_EQ(progress, (QList<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    const Json photos = o.uploads();
    EXPECT_EQ(photos.size(), 1u) << photos.dump();
    EXPECT_EQ(photos[o.keyOf(dosa).toStdString()]["size"], MenuService::maxPhotoBytes);
    // The test file holds nothing but the letter x, so the type can only come from the file name.
    EXPECT_EQ(photos[o.keyOf(dosa).toStdString()]["type"], "image/jpeg");

    const Json menu = o.lastBody(kMenuPublish)["menu"];
    EXPECT_EQ(keysOf(menu), (std::vector<std::string>{"name", "phone", "tagline", "address", "open", "tableOrders",
                                                      "tables", "items"}));
    QStringList names;
    for (const Json& item : menu["items"]) names << QString::fromStdString(item["name"].get<std::string>());
    // None of the products has a category, so the names alone set the order. The indexes used
    // below, 1 for the dosa and 3 for the vada, rest on it.
    EXPECT_EQ(names, (QStringList{"Coffee", "Masala Dosa", "Tea", "Vada"}));
    const Json& dosaItem = menu["items"][1];
    EXPECT_EQ(keysOf(dosaItem), (std::vector<std::string>{"id", "name", "price", "category", "veg", "soldOut", "photo"}));
    EXPECT_EQ(dosaItem["veg"], "veg");
    const std::string photoUrl = dosaItem["photo"].get<std::string>();
    // The address comes from the upload's reply, which is why the photos have to go up before the
    // menu does.
    EXPECT_TRUE(photoUrl.starts_with("https://")) << photoUrl;
    EXPECT_FALSE(menu["items"][3].contains("photo"));  // too large
    EXPECT_EQ(menu["items"][3]["soldOut"], true);
    // The address is also kept in the device's storage under the dish's key. That is what lets the
    // next publish skip the upload.
    EXPECT_EQ(JsonRead::decode(o.dev.storage.getString(MenuService::photoCacheKey).value())[o.keyOf(dosa).toStdString()]
                  ["url"],
              photoUrl);

    // Again: nothing uploaded; an edited photo goes up again.
    settings.slug = first.slug;
    awaitFuture(o.menu.publish(settings, kShopName, kPhone));
    // Still one request after two publishes. The progress callback is left out this time, as it is
    // optional.
    EXPECT_EQ(o.standIn.server().requests(kMenuPhoto).size(), 1);
    EXPECT_EQ(o.lastBody(kMenuPublish)["menu"]["slug"], "anand-stores");
    // The file name stays the same and only the content changes, so a cache that went by the name
    // would miss it.
    o.photo("dosa.jpg", 2000);
    awaitFuture(o.menu.publish(settings, kShopName, kPhone));
    EXPECT_EQ(o.standIn.server().requests(kMenuPhoto).size(), 2);
    // Counted under the same dish key: the new photo replaces the old one and does not become a
    // second entry.
    EXPECT_EQ(o.uploads()[o.keyOf(dosa).toStdString()]["uploads"], 2);
    EXPECT_EQ(o.uploads()[o.keyOf(dosa).toStdString()]["size"], 2000);
    Q_UNUSED(tea);

    // The state alone: no phone, no items; the menu keeps its dishes.
    MenuPageSettings closed;
    closed.open = false;
    awaitFuture(o.menu.setState(closed, kShopName));
    const Json state = o.lastBody(kMenuPublish)["menu"];
    EXPECT_EQ(keysOf(state), (std::vector<std::string>{"slug", "name", "tagline", "address", "open", "tableOrders",
                                                       "tables"}));
    EXPECT_EQ(state["slug"], "");
    // The four dishes of the last publish are still stored, although the state request had no
    // items.
    EXPECT_EQ(standin::online::menu(o.standIn.server(), kStandInShop)["items"].size(), 4u);
}

// Photos are sent one after the other before the menu, so a refusal at the first stops the second
// upload and the menu alike. The menu already online is left untouched.
TEST(MenuService, ARefusedPhotoEndsThePublish) {
    Online o;
    o.product("Masala Dosa", 70, "dosa.jpg");
    o.product("Idli", 30, "idli.jpg");
    o.photo("dosa.jpg", 1000);
    o.photo("idli.jpg", 1000);
    o.standIn.server().inject(kMenuPhoto, standin::Fault::status(403, R"({"isValid":false,"errorMessages":["Photos are not in your plan."]})"));
    EXPECT_EQ(onlineFailureOf(o.menu.publish({}, kShopName, kPhone)), "Photos are not in your plan.");
    EXPECT_EQ(o.standIn.server().requests(kMenuPhoto).size(), 1);
    EXPECT_TRUE(o.standIn.server().requests(kMenuPublish).isEmpty());

    // A reply without a result publishes with the count sent and the old slug; the
    // cached photo is not sent again.
    o.standIn.server().clearFaults();
    o.standIn.server().inject(kMenuPublish, standin::Fault::status(200, R"({"isValid":true,"data":{"result":null}})"));
    MenuPageSettings settings;
    settings.slug = "cafe-7";
    const MenuService::Published done = awaitFuture(o.menu.publish(settings, kShopName, kPhone));
    // With no result in the reply, the count is that of the dishes sent. The online page reports 0
    // in the same case.
    EXPECT_EQ(done.items, 2);
    EXPECT_EQ(done.slug, "cafe-7");
    // One refused upload and two good ones make three. The refused photo was not remembered as
    // sent, so it goes up again together with the other.
    EXPECT_EQ(o.standIn.server().requests(kMenuPhoto).size(), 3);
}

}  // namespace online_services_test
