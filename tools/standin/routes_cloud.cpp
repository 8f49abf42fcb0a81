// The cloud file service: files, the owner summary and the sign-in by a WhatsApp code.
#include "standin/cloud_files.h"
#include "standin/routes.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <QUrlQuery>

namespace standin {

namespace {

constexpr int cloudCodeMinutes = 10;
constexpr int cloudCodeTries = 5;
const QString cloudBase = QStringLiteral("/api/v1/device/cloud");

QString cloudRandomHex(int bytes) {
    QString out;
    for (int i = 0; i < bytes; ++i)
        out += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(256), 2, 16, QLatin1Char('0'));
    return out;
}

// The shop id becomes a folder name. The allowed characters include no dot and no separator, so an
// id such as "../x" fails.
bool cloudSafeShop(const QString& shop) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return re.match(shop).hasMatch();
}

// The id becomes the name of the content file and must look like the result of cloudRandomHex(8).
bool cloudSafeId(const QString& id) {
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{16}$"));
    return re.match(id).hasMatch();
}

// A file name: 1 to 255 characters, no folder separators or control characters.
bool cloudSafeName(const QString& name) {
    if (name.isEmpty() || name.size() > 255 || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    return true;
}

// Creates the shop's folder and its "files" folder as a side effect, so a caller can write there
// at once. mkpath also succeeds when they already exist.
QString cloudShopDir(State& state, const QString& shop) {
    const QString dir = QDir(state.dir()).filePath(QStringLiteral("cloud/") + shop);
    QDir().mkpath(dir + QStringLiteral("/files"));
    return dir;
}

QString cloudIndexName(const QString& shop) { return QStringLiteral("cloud/") + shop + QStringLiteral("/index.json"); }

// Gives an index whose "files" is an array even when the file is missing or malformed, so callers
// loop over it without a check. It is a copy: changes last only after cloudSaveIndex.
Json cloudIndex(State& state, const QString& shop) {
    Json index = state.read(cloudIndexName(shop), Json::object());
    if (!index.is_object()) index = Json::object();
    if (!index.contains("files") || !index["files"].is_array()) index["files"] = Json::array();
    return index;
}

void cloudSaveIndex(State& state, const QString& shop, const Json& index) {
    // The folder is made first because the index lies in it.
    cloudShopDir(state, shop);
    state.write(cloudIndexName(shop), index);
}

QString cloudBlobPath(State& state, const QString& shop, const QString& id) {
    return cloudShopDir(state, shop) + QStringLiteral("/files/") + id;
}

// A modification time after every earlier one of the shop, in UTC with milliseconds.
QString cloudNextTime(Json& index, const QDateTime& now) {
    const qint64 last = index.value("lastAt", qint64(0));
    // If the last time was 5000 and the clock also says 5000, the result is 5001; a clock set back
    // to 4000 gives 5001 too.
    const qint64 at = std::max(now.toMSecsSinceEpoch(), last + 1);
    // The time is remembered in the index, not taken from the entries, so it outlives a deleted
    // file. The caller must save the index afterwards, or the next call may give the same time
    // again.
    index["lastAt"] = at;
    return QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Missing members become an empty string or 0, so the sorting code can read "name" as a string
// from any entry built here.
Json cloudEntryOut(const Json& e) {
    return Json{{"id", e.value("id", std::string())},
                {"name", e.value("name", std::string())},
                {"modifiedAt", e.value("modifiedAt", std::string())},
                {"size", e.value("size", qint64(0))},
                {"mime", e.value("mime", std::string())}};
}

Reply cloudSignInAgain() {
    return Reply::refuse({QStringLiteral("This device is not signed in to zarvel Cloud. Sign in again.")}, 401);
}

// The shop of a signed-in call: its token was given to the shop and machine id it names.
std::optional<QString> cloudCaller(Context& ctx, const Request& r) {
    const QByteArray auth = r.header("authorization");
    if (!auth.startsWith("Bearer ")) return std::nullopt;
    const std::string token = auth.mid(7).toStdString();
    const QString shop = QString::fromUtf8(r.header("x-zarvel-tenant"));
    const std::string machine = r.header("x-zarvel-device").toStdString();
    const Json tokens = ctx.state.read(QStringLiteral("cloud/tokens.json"), Json::object());
    // The shop id is checked here because the handlers build paths from the shop this function
    // returns.
    if (token.empty() || !tokens.is_object() || !tokens.contains(token) || !cloudSafeShop(shop)) return std::nullopt;
    const Json& bound = tokens[token];
    // Both the shop and the machine id must be those the token was issued for, so a token sent
    // with another machine's id is refused.
    if (bound.value("tenantId", std::string()) != shop.toStdString() || bound.value("deviceId", std::string()) != machine)
        return std::nullopt;
    // A shop taken out of shops.json loses access at once, although its tokens are still stored.
    if (!shops(ctx).contains(shop.toStdString())) return std::nullopt;
    return shop;
}

QString cloudQueryValue(const Request& r, const QString& key) {
    const QUrlQuery q(r.query);
    // A missing key and an empty value both give an empty string. A caller that must tell them
    // apart asks hasQueryItem itself, as cloudList does.
    if (!q.hasQueryItem(key)) return {};
    return q.queryItemValue(key, QUrl::FullyDecoded);
}

// The id of a "/files/<id>" path, decoded; empty when the path names no valid id.
QString cloudPathId(const Request& r) {
    const QString prefix = cloudBase + QStringLiteral("/files/");
    const QString id = QUrl::fromPercentEncoding(r.path.mid(prefix.size()).toUtf8());
    // The check comes after the decoding, so it judges the very text that is used as a file name.
    return cloudSafeId(id) ? id : QString();
}

Reply cloudNoFile() { return Reply::refuse({QStringLiteral("This file is not in the shop's cloud folder.")}, 404); }

// Stores content under an entry of the index (new or replaced) and saves the index.
Json cloudStore(Context& ctx, const QString& shop, Json& index, Json entry, const Request& r, const QString& mime) {
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves the earlier content as it was.
    QSaveFile blob(cloudBlobPath(ctx.state, shop, QString::fromStdString(entry["id"].get<std::string>())));
    // The content is stored before the index is touched, so a failure here never leaves a new
    // entry without its content.
    if (!blob.open(QIODevice::WriteOnly) || blob.write(r.body) != r.body.size() || !blob.commit())
        throw std::runtime_error("cannot store the file");
    // This also moves "lastAt" forward in the same index, which is saved below together with the
    // entry.
    entry["modifiedAt"] = cloudNextTime(index, ctx.now).toStdString();
    entry["size"] = r.body.size();
    entry["mime"] = mime.toStdString();
    Json& files = index["files"];
    bool replaced = false;
    // A known id is updated where it stands; an id not found in the index is appended as a new
    // entry.
    for (Json& e : files)
        if (e.value("id", std::string()) == entry["id"].get<std::string>()) {
            e = entry;
            replaced = true;
        }
    if (!replaced) files.push_back(entry);
    cloudSaveIndex(ctx.state, shop, index);
    return cloudEntryOut(entry);
}

Reply cloudList(Context& ctx, const Request& r) {
    const std::optional<QString> shop = cloudCaller(ctx, r);
    if (!shop) return cloudSignInAgain();
    const QUrlQuery q(r.query);
    // Kept apart from the value because "name=" with nothing behind it asks for an empty name and
    // matches no file, while a call without "name" is not filtered by it.
    const bool byName = q.hasQueryItem(QStringLiteral("name"));
    const QString name = cloudQueryValue(r, QStringLiteral("name"));
    const QString prefix = cloudQueryValue(r, QStringLiteral("prefix"));
    Json files = cloudIndex(ctx.state, *shop)["files"];
    std::vector<Json> picked;
    for (const Json& e : files) {
        const QString n = QString::fromStdString(e.value("name", std::string()));
        if (byName && n != name) continue;
        // Every name starts with an empty prefix, so a call without "prefix" needs no case of its
        // own.
        if (!n.startsWith(prefix)) continue;
        picked.push_back(cloudEntryOut(e));
    }
    // Compares the bytes of the UTF-8 names, so "B" comes before "a".
    std::stable_sort(picked.begin(), picked.end(),
                     [](const Json& a, const Json& b) { return a["name"].get<std::string>() < b["name"].get<std::string>(); });
    return Reply::ok(Json(picked));
}

Reply cloudCreate(Context& ctx, const Request& r) {
    const std::optional<QString> shop = cloudCaller(ctx, r);
    if (!shop) return cloudSignInAgain();
    const QString name = cloudQueryValue(r, QStringLiteral("name"));
    if (!cloudSafeName(name))
        return Reply::refuse({QStringLiteral("A file name has 1 to 255 characters and no \"/\", \"\\\" or control characters.")});
    Json index = cloudIndex(ctx.state, *shop);
    // One file per name: an upload under a name that exists replaces that file, unless the
    // upload asks for a new file ("If-None-Match: *"): then it is refused, as the service
    // must, so that of two devices claiming one name only the first has it.
    const bool onlyNew = r.header("if-none-match").trimmed() == "*";
    Json entry{{"id", cloudRandomHex(8).toStdString()}, {"name", name.toStdString()}};
    for (const Json& e : index["files"])
        if (e.value("name", std::string()) == name.toStdString()) {
            if (onlyNew) return Reply::refuse({QStringLiteral("A file of this name is already in the shop's cloud folder.")}, 412);
            // Taking over the old id makes cloudStore overwrite the old content and entry, so the
            // file stays reachable under the id that devices already know.
            entry["id"] = e["id"];
        }
    const Json out = cloudStore(ctx, *shop, index, entry, r, QString::fromUtf8(r.header("x-zarvel-mime")));
    return Reply::ok(out);
}

// Serves GET, PUT and DELETE of one file. Sign-in, id and entry are checked once for the three,
// and what is neither GET nor PUT is handled as DELETE, so another method must not be routed here
// without a branch of its own.
Reply cloudFileCall(Context& ctx, const Request& r) {
    const std::optional<QString> shop = cloudCaller(ctx, r);
    if (!shop) return cloudSignInAgain();
    const QString id = cloudPathId(r);
    if (id.isEmpty()) return cloudNoFile();
    Json index = cloudIndex(ctx.state, *shop);
    // Points into index, so the array must not grow or be replaced while found is in use.
    Json* found = nullptr;
    for (Json& e : index["files"])
        if (e.value("id", std::string()) == id.toStdString()) found = &e;
    if (!found) return cloudNoFile();
    const QString path = cloudBlobPath(ctx.state, *shop, id);
    if (r.method == "GET") {
        QFile blob(path);
        if (!blob.open(QIODevice::ReadOnly)) return cloudNoFile();
        // Sent with the type given at the upload; the default applies to an entry that has no
        // "mime" member.
        return Reply::raw(200, blob.readAll(), QByteArray::fromStdString(found->value("mime", std::string("application/octet-stream"))));
    }
    // The entry is passed as a copy and keeps its id and name; the content, time, size and type
    // are renewed.
    if (r.method == "PUT") return Reply::ok(cloudStore(ctx, *shop, index, *found, r, QString::fromUtf8(r.header("x-zarvel-mime"))));
    // DELETE
    Json kept = Json::array();
    for (const Json& e : index["files"])
        if (e.value("id", std::string()) != id.toStdString()) kept.push_back(e);
    index["files"] = kept;
    cloudSaveIndex(ctx.state, *shop, index);
    // The content goes after the index is saved. If the program stops in between, an unlisted file
    // is left over, not a listed one without content.
    QFile::remove(path);
    return Reply::ok();
}

QString cloudSummaryName(const QString& shop) { return QStringLiteral("cloud/") + shop + QStringLiteral("/summary.json"); }

Reply cloudSummary(Context& ctx, const Request& r) {
    const std::optional<QString> shop = cloudCaller(ctx, r);
    if (!shop) return cloudSignInAgain();
    const Json body = r.json();
    if (!body.is_object() || !body.contains("summary") || !body["summary"].is_object())
        return Reply::refuse({QStringLiteral("The summary is missing.")});
    // A shop may send a summary before its first file, so the folder may not exist yet.
    cloudShopDir(ctx.state, *shop);
    // Replaces the earlier summary. The machine id comes from the header that cloudCaller has
    // matched with the token, not from the body.
    ctx.state.write(cloudSummaryName(*shop),
                    Json{{"receivedAt", isoText(ctx.now).toStdString()},
                         {"deviceId", r.header("x-zarvel-device").toStdString()},
                         {"body", body}});
    return Reply::ok();
}

// The machine id is part of the key, so two machines of one shop can each have a code waiting.
std::string cloudCodeKey(const QString& shop, const std::string& device) { return shop.toStdString() + "|" + device; }

// Needs no token, since a device calls it to get one; a registered shop and a machine id are
// enough.
Reply cloudRequestCode(Context& ctx, const Request& r) {
    const Json body = r.json();
    const std::optional<QString> shop = registeredShop(ctx, body);
    if (!shop) return unknownShop();
    const std::string device = body.value("deviceId", std::string());
    if (device.empty() || device.size() > 200) return Reply::refuse({QStringLiteral("This device has no id.")});
    // The number lies between 0 and 999999 and is padded to six digits, so 42 becomes "000042".
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
    const QDateTime until = ctx.now.addSecs(cloudCodeMinutes * 60);
    Json codes = ctx.state.read(QStringLiteral("cloud/codes.json"), Json::object());
    if (!codes.is_object()) codes = Json::object();
    // A new request replaces the waiting code of the same shop and machine: the old code stops
    // working, and the tries start again at 0.
    codes[cloudCodeKey(*shop, device)] = {{"code", code.toStdString()}, {"expiresAt", isoText(until).toStdString()}, {"tries", 0}};
    QDir().mkpath(QDir(ctx.state.dir()).filePath(QStringLiteral("cloud")));
    ctx.state.write(QStringLiteral("cloud/codes.json"), codes);
    // Codes go to the shop's registered number only, whatever number the call names.
    const QString mobile = QString::fromStdString(shops(ctx)[shop->toStdString()].value("mobile", std::string()));
    ctx.log(QStringLiteral("cloud code %1 for shop %2 device %3 sent to %4, valid until %5")
                .arg(code, *shop, QString::fromStdString(device), mobile, isoText(until)));
    return Reply::ok({{"sentTo", mobile.toStdString()}});
}

// Checks a code in the order missing, expired, wrong, right. Apart from the missing one, each
// outcome changes the stored codes, so they are written back before the answer.
Reply cloudVerify(Context& ctx, const Request& r) {
    const Json body = r.json();
    const std::optional<QString> shop = registeredShop(ctx, body);
    if (!shop) return unknownShop();
    const std::string device = body.value("deviceId", std::string());
    const std::string code = body.value("code", std::string());
    Json codes = ctx.state.read(QStringLiteral("cloud/codes.json"), Json::object());
    if (!codes.is_object()) codes = Json::object();
    const std::string key = cloudCodeKey(*shop, device);
    // A code that was never asked for, was already used or is too old gets the same answer.
    const Reply expired = Reply::refuse({QStringLiteral("This code has expired. Ask for a new one.")});
    if (!codes.contains(key)) return expired;
    // A reference into codes, so it must not be used after the erase calls below.
    Json& entry = codes[key];
    // The pattern must stay the same as in isoText, which wrote the time; a text that cannot be
    // read counts as expired.
    const QDateTime until = QDateTime::fromString(QString::fromStdString(entry.value("expiresAt", std::string())),
                                                  QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The refusal is held back instead of returned at once, because the erased code or the raised
    // count must first reach the file.
    std::optional<Reply> refusal;
    if (!until.isValid() || ctx.now >= until) {
        codes.erase(key);
        refusal = expired;
    } else if (entry.value("code", std::string()) != code) {
        // Four wrong codes raise "tries" from 0 to 4. The fifth makes 4 + 1 reach the limit and
        // removes the code, so even the right code is then answered as expired.
        if (entry.value("tries", 0) + 1 >= cloudCodeTries)
            codes.erase(key);
        else
            entry["tries"] = entry.value("tries", 0) + 1;
        refusal = Reply::refuse({QStringLiteral("That code is not right. Check the WhatsApp message or ask for a new code.")});
    } else {
        codes.erase(key);  // one use
    }
    // Saved before the token is issued, so a code that led to a token cannot be used again.
    ctx.state.write(QStringLiteral("cloud/codes.json"), codes);
    if (refusal) return *refusal;
    const QString token = cloudIssueToken(ctx.standIn, *shop, QString::fromStdString(device));
    ctx.log(QStringLiteral("cloud sign-in of device %1 for shop %2").arg(QString::fromStdString(device), *shop));
    return Reply::ok({{"token", token.toStdString()}});
}

}  // namespace

// Used by cloudVerify and by tests. Earlier tokens stay in the file, so a new sign-in does not end
// an older one. Whether the shop is registered is checked by cloudCaller when the token is used.
QString cloudIssueToken(StandIn& standIn, const QString& shop, const QString& machineId) {
    State& state = standIn.state();
    QDir().mkpath(QDir(state.dir()).filePath(QStringLiteral("cloud")));
    Json tokens = state.read(QStringLiteral("cloud/tokens.json"), Json::object());
    if (!tokens.is_object()) tokens = Json::object();
    // 16 random bytes, written as 32 hex digits.
    const QString token = cloudRandomHex(16);
    tokens[token.toStdString()] = {{"tenantId", shop.toStdString()}, {"deviceId", machineId.toStdString()}};
    state.write(QStringLiteral("cloud/tokens.json"), tokens);
    return token;
}

Json cloudFiles(StandIn& standIn, const QString& shop) {
    Json out = Json::array();
    // The shop comes straight from the caller here, without cloudCaller, so it is checked before
    // it becomes part of a path.
    if (!cloudSafeShop(shop)) return out;
    std::vector<Json> all;
    const Json index = cloudIndex(standIn.state(), shop);
    for (const Json& e : index["files"]) all.push_back(cloudEntryOut(e));
    std::stable_sort(all.begin(), all.end(),
                     [](const Json& a, const Json& b) { return a["name"].get<std::string>() < b["name"].get<std::string>(); });
    for (Json& e : all) out.push_back(std::move(e));
    return out;
}

// Reads the content by its id without asking the index. An empty result can also mean a stored
// file of zero bytes.
QByteArray cloudFileBytes(StandIn& standIn, const QString& shop, const QString& id) {
    if (!cloudSafeShop(shop) || !cloudSafeId(id)) return {};
    QFile blob(cloudBlobPath(standIn.state(), shop, id));
    return blob.open(QIODevice::ReadOnly) ? blob.readAll() : QByteArray();
}

bool cloudSetModifiedAt(StandIn& standIn, const QString& shop, const QString& name, const QDateTime& at) {
    if (!cloudSafeShop(shop)) return false;
    Json index = cloudIndex(standIn.state(), shop);
    bool found = false;
    for (Json& e : index["files"])
        if (e.value("name", std::string()) == name.toStdString()) {
            // Written in the form cloudNextTime uses, UTC with milliseconds, so the times of all
            // entries can be compared.
            e["modifiedAt"] = at.toUTC().toString(Qt::ISODateWithMs).toStdString();
            found = true;
        }
    // Without a match nothing is written, so asking for an unknown name creates no folder or
    // index.
    if (found) cloudSaveIndex(standIn.state(), shop, index);
    return found;
}

Json cloudLastSummary(StandIn& standIn, const QString& shop) {
    return cloudSafeShop(shop) ? standIn.state().read(cloudSummaryName(shop)) : Json();
}

void addCloudRoutes(Routes& routes) {
    routes.add("GET", cloudBase + QStringLiteral("/files"), cloudList);
    routes.add("PUT", cloudBase + QStringLiteral("/files"), cloudCreate);
    // The star takes the place of the file id, which cloudFileCall reads from the path; the plain
    // "/files" routes above list the files and upload by name.
    for (const char* method : {"GET", "PUT", "DELETE"}) routes.add(method, cloudBase + QStringLiteral("/files/*"), cloudFileCall);
    routes.add("PUT", cloudBase + QStringLiteral("/summary"), cloudSummary);
    routes.add("POST", cloudBase + QStringLiteral("/code"), cloudRequestCode);
    routes.add("POST", cloudBase + QStringLiteral("/verify"), cloudVerify);
}

}  // namespace standin
