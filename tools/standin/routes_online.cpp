// Online order pages, QR menus with their photos, and the orders customers place.
#include "standin/routes_online.h"

#include "standin/routes.h"

#include <QRegularExpression>

namespace standin {

namespace {

// Keeps published pages, menus, photo details and customers' orders in four JSON files, each an
// object keyed by shop id. A change reads the whole file, replaces one shop's part and writes the
// whole back, so the other shops' data stays. Pages and menus share one publish handler, which
// gets its slug from slugFor(). Orders enter through online::addOrder(), change through
// changeStatus() and are polled by updatedAt; the device routes and the test hooks use the same
// helpers and so see the same orders.
const QString kPagesFile = QStringLiteral("online_pages.json");
const QString kMenusFile = QStringLiteral("online_menus.json");
const QString kPhotosFile = QStringLiteral("online_photos.json");
const QString kOrdersFile = QStringLiteral("online_orders.json");
constexpr std::size_t kMaxPageProducts = 3000;
// What a device may set through "/orders/status". online::setOrderStatus() does not check against
// this list.
const QStringList kOrderStatuses{QStringLiteral("new"), QStringLiteral("accepted"), QStringLiteral("ready"),
                                 QStringLiteral("done"), QStringLiteral("cancelled")};

// Anything but an object is read as an empty one, so callers can use contains() and [] with a shop
// id straight away.
Json onlineObjectFile(const State& state, const QString& file) {
    Json v = state.read(file, Json::object());
    return v.is_object() ? v : Json::object();
}

// Missing fields passed as Json() and values of another type both come out as empty text.
QString onlineText(const Json& v) {
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}

// A slug from the shop's name: lower-case letters and digits, other runs as one "-".
QString slugBase(const QString& name) {
    // For example "Tea & Co." gives "tea-", then the "&" and the second space add nothing, then
    // "tea-co-" with the full stop, and the trim below leaves "tea-co". Leading signs add no dash
    // because out is still empty.
    QString out;
    for (const QChar c : name.toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            out += c;
        else if (!out.isEmpty() && !out.endsWith(QLatin1Char('-')))
            out += QLatin1Char('-');
    }
    // The cut can leave a dash at the end, so the trim has to come after it. A name without Latin
    // letters or digits, such as one in Malayalam, ends up empty and becomes "shop".
    out = out.left(40);
    while (out.endsWith(QLatin1Char('-'))) out.chop(1);
    return out.isEmpty() ? QStringLiteral("shop") : out;
}

// The shop's own record is skipped, so it cannot clash with itself. A record without a slug
// compares as empty text, which never equals the non-empty slugs that slugFor() asks about.
bool slugTaken(const Json& all, const std::string& shop, const QString& slug) {
    for (const auto& [other, record] : all.items())
        if (other != shop && record.is_object() && onlineText(record.value("slug", Json())) == slug) return true;
    return false;
}

// The shop's slug: the one it was given, else the one it asks for when that is free and
// well formed, else one made from its name.
QString slugFor(const Json& all, const std::string& shop, const QString& asked, const QString& name) {
    if (all.contains(shop) && all[shop].is_object()) {
        // A kept slug wins over both the asked one and a changed name, so a shop can rename itself
        // without losing it.
        const QString kept = onlineText(all[shop].value("slug", Json()));
        if (!kept.isEmpty()) return kept;
    }
    static const QRegularExpression wellFormed(QStringLiteral("^[a-z0-9-]{1,60}$"));
    // A missing slug arrives as empty text and fails the pattern. A malformed or taken one is
    // passed over without an error, and the caller learns the slug it got from the reply.
    if (wellFormed.match(asked).hasMatch() && !slugTaken(all, shop, asked)) return asked;
    const QString base = slugBase(name);
    QString slug = base;
    // With "tea-co" and "tea-co-2" held by others, the next shop gets "tea-co-3". The loop ends
    // because the file holds a limited number of slugs.
    for (int n = 2; slugTaken(all, shop, slug); ++n) slug = base + QLatin1Char('-') + QString::number(n);
    return slug;
}

// Takes out updatedAt, which serves the "since" filter and is not part of what callers get. The
// order passed in must be an object.
Json publicOrder(const Json& stored) {
    Json o = stored;
    o.erase("updatedAt");
    return o;
}

// Gives a copy: changes to it reach the file only through storeOrders().
Json ordersOf(const State& state, const std::string& shop) {
    const Json all = onlineObjectFile(state, kOrdersFile);
    return all.contains(shop) && all[shop].is_array() ? all[shop] : Json::array();
}

// Reads the file again before writing, so the lists of the other shops are carried over.
void storeOrders(State& state, const std::string& shop, const Json& orders) {
    Json all = onlineObjectFile(state, kOrdersFile);
    all[shop] = orders;
    state.write(kOrdersFile, all);
}

// Changes the first order with this number and moves updatedAt to the given time, which is what
// makes the next poll pick it up. The status is taken as it comes, so a caller that wants a known
// one checks it first. The pointer may be null, and its target stays untouched when no order
// matches.
bool changeStatus(State& state, const std::string& shop, const QString& orderNo, const QString& status,
                  const QDateTime& at, Json* changed) {
    Json orders = ordersOf(state, shop);
    for (Json& o : orders) {
        if (!o.is_object() || onlineText(o.value("orderNo", Json())) != orderNo) continue;
        o["status"] = status.toStdString();
        o["updatedAt"] = isoText(at).toStdString();
        if (changed) *changed = publicOrder(o);
        // o refers into orders, so storing the list saves the two fields just set.
        storeOrders(state, shop, orders);
        return true;
    }
    return false;
}

}  // namespace

namespace online {

Json addOrder(StandIn& standIn, const QString& shop, Json order, const QDateTime& at) {
    const std::string id = shop.toStdString();
    Json orders = ordersOf(standIn.state(), id);
    if (!order.is_object()) order = Json::object();
    Json stored = Json::object();
    // The number counts the shop's stored orders: after 6 orders the next is W0007. Four is the
    // least width, so the ten-thousandth is W10000.
    stored["orderNo"] = order.contains("orderNo") ? order["orderNo"]
                                                  : Json(QStringLiteral("W%1").arg(orders.size() + 1, 4, 10,
                                                                                   QLatin1Char('0')).toStdString());
    // Other fields of the request are dropped, and a listed one that was not sent stays absent
    // instead of becoming null.
    for (const char* key : {"customerName", "customerPhone", "address", "mode", "table", "note", "items", "total"})
        if (order.contains(key)) stored[key] = order[key];
    stored["status"] = order.value("status", Json("new"));
    stored["createdAt"] = order.value("createdAt", Json(isoText(at).toStdString()));
    stored["billNo"] = order.value("billNo", Json(""));
    // Set from the time of arrival even when the order brings its own createdAt, so a back-dated
    // order still reaches the next poll.
    stored["updatedAt"] = isoText(at).toStdString();
    orders.push_back(stored);
    storeOrders(standIn.state(), id, orders);
    standIn.writeLog(QStringLiteral("online order %1 for shop %2").arg(onlineText(stored["orderNo"]), shop));
    return publicOrder(stored);
}

bool setOrderStatus(StandIn& standIn, const QString& shop, const QString& orderNo, const QString& status,
                    const QDateTime& at) {
    return changeStatus(standIn.state(), shop.toStdString(), orderNo, status, at, nullptr);
}

Json page(StandIn& standIn, const QString& shop) {
    const Json all = onlineObjectFile(standIn.state(), kPagesFile);
    return all.value(shop.toStdString(), Json());
}

Json menu(StandIn& standIn, const QString& shop) {
    const Json all = onlineObjectFile(standIn.state(), kMenusFile);
    return all.value(shop.toStdString(), Json());
}

// Gives an empty object when no photo has come in, where page() and menu() give null.
Json photos(StandIn& standIn, const QString& shop) {
    const Json all = onlineObjectFile(standIn.state(), kPhotosFile);
    return all.value(shop.toStdString(), Json::object());
}

}  // namespace online

void addOnlineRoutes(Routes& routes) {
    // A page or a menu: the object under objectKey, its list under listKey when sent.
    const auto publish = [](const QString& file, const char* objectKey, const char* listKey, std::size_t maxItems) {
        // The captures are by value because the handler runs long after publish has returned. The
        // two keys are plain pointers, so they must point at text that outlives the routes, as the
        // literals passed below do.
        return [file, objectKey, listKey, maxItems](Context& ctx, const Request& r) {
            const Json body = r.json();
            const std::optional<QString> shop = registeredShop(ctx, body);
            if (!shop) return unknownShop();
            const Json sent = body.value(objectKey, Json());
            if (!sent.is_object()) return Reply::refuse({QStringLiteral("Nothing to publish.")});
            // No list means "keep what is stored"; an empty array is a list too and clears it.
            const bool withList = sent.contains(listKey);
            if (withList && (!sent[listKey].is_array() || sent[listKey].size() > maxItems))
                return Reply::refuse({QStringLiteral("Send at most %1 products.").arg(maxItems)});
            const std::string id = shop->toStdString();
            Json all = onlineObjectFile(ctx.state, file);
            // Starting from the stored record is what keeps the old list when this publish brings
            // none.
            Json record = all.contains(id) && all[id].is_object() ? all[id] : Json::object();
            const QString slug =
                slugFor(all, id, onlineText(sent.value("slug", Json())), onlineText(sent.value("name", Json())));
            // The list is taken out so that it is held once, beside the settings. The settings are
            // replaced as a whole: a field left out of this publish is gone afterwards.
            Json settings = sent;
            settings.erase(listKey);
            record["slug"] = slug.toStdString();
            record[objectKey] = settings;
            if (withList) record[listKey] = sent[listKey];
            // A first publish of settings alone still gets an empty list, so the reply below can
            // count it.
            if (!record.contains(listKey)) record[listKey] = Json::array();
            all[id] = record;
            ctx.state.write(file, all);
            ctx.log(QStringLiteral("%1 of shop %2 published as %3%4")
                        .arg(QString::fromLatin1(objectKey), *shop, slug,
                             withList ? QStringLiteral(" with %1 %2").arg(sent[listKey].size()).arg(QString::fromLatin1(listKey))
                                      : QString()));
            // The count is that of the stored list: a settings-only publish after one with 12
            // products answers 12.
            return Reply::ok(Json{{"slug", slug.toStdString()}, {listKey, record[listKey].size()}});
        };
    };
    routes.add("POST", QString::fromLatin1(online::shopPath) + QStringLiteral("/publish"),
               publish(kPagesFile, "page", "products", kMaxPageProducts));
    routes.add("POST", QString::fromLatin1(online::menuPath) + QStringLiteral("/publish"),
               publish(kMenusFile, "menu", "items", std::size_t(100000)));

    routes.add("POST", QString::fromLatin1(online::shopPath) + QStringLiteral("/orders"), [](Context& ctx, const Request& r) {
        const Json body = r.json();
        const std::optional<QString> shop = registeredShop(ctx, body);
        if (!shop) return unknownShop();
        const QString since = onlineText(body.value("since", Json()));
        Json out = Json::array();
        // The times are compared as text, which gives time order as long as "since" has the same
        // format as isoText(). With >= an order changed exactly at "since" is sent again rather
        // than missed.
        for (const Json& o : ordersOf(ctx.state, shop->toStdString()))
            if (since.isEmpty() || onlineText(o.value("updatedAt", Json())) >= since) out.push_back(publicOrder(o));
        return Reply::ok(Json{{"orders", out}, {"serverTime", isoText(ctx.now).toStdString()}});
    });

    routes.add("POST", QString::fromLatin1(online::shopPath) + QStringLiteral("/orders/status"),
               [](Context& ctx, const Request& r) {
                   const Json body = r.json();
                   const std::optional<QString> shop = registeredShop(ctx, body);
                   if (!shop) return unknownShop();
                   const QString status = onlineText(body.value("status", Json()));
                   // Tested before the order is looked up, so a bad or missing status gets this
                   // refusal even for an unknown order number.
                   if (!kOrderStatuses.contains(status)) return Reply::refuse({QStringLiteral("Unknown order status.")});
                   Json changed;
                   if (!changeStatus(ctx.state, shop->toStdString(), onlineText(body.value("orderNo", Json())), status,
                                     ctx.now, &changed))
                       return Reply::refuse({QStringLiteral("This order was not found.")}, 404);
                   return Reply::ok(changed);
               });

    // The hooks over HTTP, for trying the app by hand: a customer's order, and a change
    // of its status.
    routes.add("POST", QStringLiteral("/__standin/online/order"), [](Context& ctx, const Request& r) {
        const Json body = r.json();
        const std::optional<QString> shop = registeredShop(ctx, body);
        if (!shop) return unknownShop();
        // A body without "order" still makes one, with number, status and times filled in by
        // addOrder(). Passing ctx.now keeps its times on the same clock as the serverTime of the
        // poll.
        return Reply::ok(online::addOrder(ctx.standIn, *shop, body.value("order", Json::object()), ctx.now));
    });
    routes.add("POST", QStringLiteral("/__standin/online/status"), [](Context& ctx, const Request& r) {
        const Json body = r.json();
        const std::optional<QString> shop = registeredShop(ctx, body);
        if (!shop) return unknownShop();
        if (!online::setOrderStatus(ctx.standIn, *shop, onlineText(body.value("orderNo", Json())),
                                    onlineText(body.value("status", Json())), ctx.now))
            return Reply::refuse({QStringLiteral("This order was not found.")}, 404);
        return Reply::ok();
    });

    routes.add("POST", QString::fromLatin1(online::menuPath) + QStringLiteral("/photo"), [](Context& ctx, const Request& r) {
        const Json body = r.json();
        const std::optional<QString> shop = registeredShop(ctx, body);
        if (!shop) return unknownShop();
        // "p12" or 32 lower-case hex digits pass, "P12" does not. The key becomes both a property
        // name in the file and the last part of the photo's address.
        static const QRegularExpression key(QStringLiteral("^(p[0-9]+|[0-9a-f]{32})$"));
        static const QStringList types{QStringLiteral("image/jpeg"), QStringLiteral("image/png"),
                                       QStringLiteral("image/webp")};
        const QString dish = onlineText(body.value("id", Json()));
        const QString type = onlineText(body.value("type", Json()));
        // The default mode skips characters outside the Base64 alphabet; this one fails on them.
        // Empty data decodes without an error, which is why the check below also tests for empty
        // bytes.
        const auto decoded = QByteArray::fromBase64Encoding(onlineText(body.value("data", Json())).toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!key.match(dish).hasMatch()) return Reply::refuse({QStringLiteral("Unknown dish.")});
        if (!types.contains(type)) return Reply::refuse({QStringLiteral("Send a JPEG, PNG or WebP photo.")});
        if (!decoded || decoded.decoded.isEmpty()) return Reply::refuse({QStringLiteral("The photo could not be read.")});
        // Measured on the decoded bytes: a photo of exactly 389120 passes, though its Base64 text
        // has 518828 characters.
        if (decoded.decoded.size() > online::maxPhotoBytes)
            return Reply::refuse({QStringLiteral("This photo is too large.")}, 413);
        const std::string id = shop->toStdString();
        Json all = onlineObjectFile(ctx.state, kPhotosFile);
        // For a shop's first photo [] adds a null, which the next line turns into an object. mine
        // and entry refer into all, so writing all saves them.
        Json& mine = all[id];
        if (!mine.is_object()) mine = Json::object();
        Json& entry = mine[dish.toStdString()];
        // Read before entry is replaced: a dish's third upload finds 2 and stores 3. The bytes of
        // the picture are not kept, only its type and size.
        const int uploads = entry.is_object() ? entry.value("uploads", 0) : 0;
        entry = Json{{"type", type.toStdString()}, {"size", decoded.decoded.size()}, {"uploads", uploads + 1}};
        ctx.state.write(kPhotosFile, all);
        ctx.log(QStringLiteral("menu photo %1 of shop %2 received (%3 bytes)").arg(dish, *shop).arg(decoded.decoded.size()));
        // The service answers plain http; the app makes it https.
        QUrl url = ctx.standIn.url();
        url.setScheme(QStringLiteral("http"));
        url.setPath(QStringLiteral("/media/menu/%1/%2").arg(*shop, dish));
        return Reply::ok(Json{{"url", url.toString().toStdString()}});
    });
}

}  // namespace standin
