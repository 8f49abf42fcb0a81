// The product library: items kept in library_items.json (each may list the kinds of
// shop whose pack holds it under "shopTypes"), the ids shops report as used in
// library_used.json, and the items' pictures served from the folder library_pictures.
#include "standin/routes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace standin {

namespace {

// Searches the library, puts together the pack for a kind of shop, records used items and serves
// pictures, all from the state directory. The three device routes check the shop first and reach
// the item file through libraryItems(), or append to the used file. The picture route asks for no
// shop and reads its file straight from disk.
const QString kLibraryItemsFile = QStringLiteral("library_items.json");
const QString kLibraryUsedFile = QStringLiteral("library_used.json");

// Gives empty text for null, numbers and other non-strings, so callers can pass Json() for a
// missing field and test for emptiness alone.
QString libraryText(const Json& v) { return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString(); }

// A stored value that is not an array counts as an empty library. The elements are not checked
// here, so callers test is_object() themselves.
Json libraryItems(const State& state) {
    Json v = state.read(kLibraryItemsFile, Json::array());
    return v.is_array() ? v : Json::array();
}

// The item must be an object. Empty words match it, because contains() finds an empty string in
// any text; a search with neither barcode nor words thus lists the whole library.
bool libraryMatches(const Json& item, const QString& words) {
    for (const char* key : {"name", "nameMl", "brand", "category"})
        if (libraryText(item.value(key, Json())).contains(words, Qt::CaseInsensitive)) return true;
    return false;
}

}  // namespace

void addLibraryRoutes(Routes& routes) {
    routes.add("POST", QStringLiteral("/api/v1/device/library/search"), [](Context& ctx, const Request& r) {
        const Json body = r.json();
        if (!registeredShop(ctx, body)) return unknownShop();
        const QString barcode = libraryText(body.value("barcode", Json())).trimmed();
        const QString words = libraryText(body.value("q", Json())).trimmed();
        Json found = Json::array();
        for (const Json& item : libraryItems(ctx.state)) {
            if (!item.is_object()) continue;
            // The presence of "barcode" picks the mode, not its content: an empty barcode finds
            // nothing instead of falling back to the words. A barcode must match in full, while
            // words may match part of a field.
            const bool hit = body.contains("barcode") ? !barcode.isEmpty() && libraryText(item.value("barcode", Json())) == barcode
                                                      : libraryMatches(item, words);
            if (hit) found.push_back(item);
        }
        return Reply::ok(found);
    });
    routes.add("POST", QStringLiteral("/api/v1/device/library/pack"), [](Context& ctx, const Request& r) {
        const Json body = r.json();
        if (!registeredShop(ctx, body)) return unknownShop();
        QString kind = libraryText(body.value("shopType", Json()));
        // The reply names the kind really used, so a caller that sent none sees "grocery".
        if (kind.isEmpty()) kind = QStringLiteral("grocery");
        Json products = Json::array();
        for (const Json& item : libraryItems(ctx.state)) {
            if (!item.is_object() || !item.contains("shopTypes") || !item["shopTypes"].is_array()) continue;
            for (const Json& t : item["shopTypes"])
                if (libraryText(t) == kind) products.push_back(item);
        }
        return Reply::ok(Json{{"shopType", kind.toStdString()}, {"products", products}});
    });
    routes.add("POST", QStringLiteral("/api/v1/device/library/used"), [](Context& ctx, const Request& r) {
        const Json body = r.json();
        const auto shop = registeredShop(ctx, body);
        if (!shop) return unknownShop();
        if (!body.contains("ids") || !body["ids"].is_array()) return Reply::refuse({QStringLiteral("Send the ids.")});
        Json used = ctx.state.read(kLibraryUsedFile, Json::array());
        if (!used.is_array()) used = Json::array();
        // Reports are appended without looking for repeats: the same id sent twice gives two
        // entries. An id is stored with whatever JSON type it came in.
        for (const Json& id : body["ids"]) used.push_back(Json{{"tenantId", shop->toStdString()}, {"id", id}});
        ctx.state.write(kLibraryUsedFile, used);
        return Reply::ok();
    });
    // The picture host: any file of the pictures folder, by its base name.
    routes.add("GET", QStringLiteral("/library/pictures/*"), [](Context& ctx, const Request& r) {
        // Only the part after the last slash counts, so /library/pictures/a/b.png looks for b.png
        // directly in the pictures folder.
        const QString name = r.path.section(QLatin1Char('/'), -1);
        const QString path = QDir(ctx.state.dir()).filePath(QStringLiteral("library_pictures/") + name);
        QFile f(path);
        // An empty name would point at the folder itself, and the leading-dot test also turns away
        // "..". The file is opened last, once the other tests have passed.
        if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || !QFileInfo(path).isFile() ||
            !f.open(QIODevice::ReadOnly))
            return Reply::raw(404, "not found");
        const QString suffix = QFileInfo(name).suffix().toLower();
        // Any suffix other than png, or none, is answered as JPEG.
        const QByteArray type = suffix == QLatin1String("png") ? "image/png" : "image/jpeg";
        return Reply::raw(200, f.readAll(), type);
    });
}

}  // namespace standin
