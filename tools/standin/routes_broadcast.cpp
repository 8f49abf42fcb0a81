// Broadcasts for the shops: credits, opted-out numbers, sends and attachments.
#include "standin/routes_broadcast.h"

#include "standin/routes.h"

#include <QRegularExpression>

namespace standin {

namespace {

const QString kBroadcastFile = QStringLiteral("broadcast.json");

// Reads one shop's record and fills the gaps, so callers can rely on an integer "credits" and
// three arrays. The defaults are in the returned copy; nothing reaches the file until
// storeBroadcastShop.
Json broadcastShop(const State& state, const std::string& shop) {
    const Json all = state.read(kBroadcastFile, Json::object());
    Json s = all.is_object() && all.contains(shop) && all[shop].is_object() ? all[shop] : Json::object();
    if (!s.contains("credits") || !s["credits"].is_number_integer()) s["credits"] = broadcast::defaultCredits;
    for (const char* list : {"optedOut", "broadcasts", "media"})
        if (!s.contains(list) || !s[list].is_array()) s[list] = Json::array();
    return s;
}

// Reads the whole file again and replaces one shop's member, which leaves the records of the other
// shops as they are.
void storeBroadcastShop(State& state, const std::string& shop, const Json& value) {
    Json all = state.read(kBroadcastFile, Json::object());
    if (!all.is_object()) all = Json::object();
    all[shop] = value;
    state.write(kBroadcastFile, all);
}

// One part of a multipart/form-data body.
struct FormPart {
    QString name;
    QString fileName;
    QByteArray contentType;
    QByteArray body;
};

QString dispositionParam(const QByteArray& header, const char* param) {
    // The parameter must follow a semicolon or the start of the header, so a search for name does
    // not match the end of filename="a.pdf". The value runs to the next double quote.
    const QRegularExpression re(QStringLiteral("(?:^|;)\\s*%1=\"([^\"]*)\"").arg(QLatin1String(param)));
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(header));
    return m.hasMatch() ? m.captured(1) : QString();
}

// The parts of the body, none when the request is not a well-formed form.
std::optional<QList<FormPart>> readForm(const Request& r) {
    const QByteArray type = r.header("Content-Type");
    const qsizetype at = type.indexOf("boundary=");
    if (!type.startsWith("multipart/form-data") || at < 0) return std::nullopt;
    QByteArray boundary = type.mid(at + 9).trimmed();
    // The boundary may be quoted: "abc" with its quotes becomes abc. The size check keeps a single
    // quote character, which both starts and ends the text, from passing as a pair.
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2) boundary = boundary.mid(1, boundary.size() - 2);
    if (boundary.isEmpty()) return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    QList<FormPart> parts;
    // Text ahead of the first delimiter is skipped.
    qsizetype pos = r.body.indexOf(delimiter);
    if (pos < 0) return std::nullopt;
    // At the top of each round pos is at the first dash of a delimiter. The loop ends at the
    // closing delimiter or with nullopt at the first malformed part, and then the parts read so
    // far are dropped too.
    while (true) {
        pos += delimiter.size();
        if (r.body.mid(pos, 2) == "--") return parts;  // the closing delimiter
        if (r.body.mid(pos, 2) != "\r\n") return std::nullopt;
        pos += 2;
        const qsizetype headersEnd = r.body.indexOf("\r\n\r\n", pos);
        if (headersEnd < 0) return std::nullopt;
        // The line break before a delimiter belongs to the delimiter, not to the content. The
        // search starts right behind the blank line, so an empty part is found as well, with next
        // equal to headersEnd + 4.
        const qsizetype next = r.body.indexOf("\r\n" + delimiter, headersEnd + 4);
        if (next < 0) return std::nullopt;
        FormPart part;
        // Splitting at the line feed leaves a carriage return at the end of a line, which
        // trimmed() removes from the value.
        for (const QByteArray& line : r.body.mid(pos, headersEnd - pos).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0) continue;
            // Header names are compared in lower case because their case carries no meaning.
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = dispositionParam(value, "name");
                part.fileName = dispositionParam(value, "filename");
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        // With headersEnd at 100 and next at 150 the content is the 46 bytes from 104 on.
        part.body = r.body.mid(headersEnd + 4, next - headersEnd - 4);
        parts.append(part);
        // Skips the line break so that pos is at the delimiter again, as the next round expects.
        pos = next + 2;
    }
}

// A missing member and one of another type both give an empty string, so the checks in
// sendBroadcast refuse them like an unknown value.
QString textOf(const Json& body, const char* key) {
    return body.contains(key) && body[key].is_string() ? QString::fromStdString(body[key].get<std::string>()) : QString();
}

// Runs every check before it stores anything, so a refused send leaves the credits and the list of
// broadcasts unchanged.
Reply sendBroadcast(Context& ctx, const Json& body, const QString& shop) {
    static const QStringList templates{QStringLiteral("offer"), QStringLiteral("new_stock"), QStringLiteral("festival"),
                                       QStringLiteral("notice"), QStringLiteral("message")};
    static const QRegularExpression mobile(QStringLiteral("^[6-9][0-9]{9}$"));
    if (!templates.contains(textOf(body, "template"))) return Reply::refuse({QStringLiteral("Unknown template.")});
    const QString lang = textOf(body, "lang");
    if (lang != QLatin1String("en") && lang != QLatin1String("ml")) return Reply::refuse({QStringLiteral("Unknown language.")});
    if (!textOf(body, "key").startsWith(QLatin1String("bc-"))) return Reply::refuse({QStringLiteral("A broadcast needs a key.")});
    if (!body.contains("recipients") || !body["recipients"].is_array() || body["recipients"].empty())
        return Reply::refuse({QStringLiteral("Choose the people to send to.")});
    const std::string id = shop.toStdString();
    Json s = broadcastShop(ctx.state, id);
    QStringList optedOut;
    for (const Json& p : s["optedOut"])
        if (p.is_string()) optedOut << QString::fromStdString(p.get<std::string>());
    int count = 0;
    int left = 0;
    for (const Json& p : body["recipients"]) {
        // One bad number refuses the whole send. The pattern takes ten digits starting with 6 to
        // 9, without a country code.
        if (!p.is_object() || !mobile.match(textOf(p, "phone")).hasMatch())
            return Reply::refuse({QStringLiteral("Every recipient needs a 10-digit mobile number.")});
        // Opted-out numbers are counted apart and cost nothing. Entries are counted one by one, so
        // a number listed twice counts twice.
        if (optedOut.contains(textOf(p, "phone")))
            ++left;
        else
            ++count;
    }
    const int credits = s["credits"].get<int>();
    // With 100 credits and 120 recipients, 25 of them opted out, count is 95: the send goes
    // through and leaves 5 credits.
    if (count > credits)
        return Reply::refuse({QStringLiteral("Not enough broadcast credits: %1 left.").arg(credits)}, 402);
    // The record starts as a copy of the body, so it keeps members such as the template and the
    // recipients. The record's own members are set after the copy and replace any of the same name
    // that the caller sent.
    Json record = body;
    record.erase("tenantId");
    record.erase("deviceId");
    record["count"] = count;
    record["sent"] = count;
    record["failed"] = 0;
    record["optedOut"] = left;
    record["status"] = "done";
    record["createdAt"] = ctx.now.toUTC().toString(Qt::ISODateWithMs).toStdString();
    record["mediaType"] = body.contains("media") && body["media"].is_object() ? body["media"].value("type", "") : "";
    s["broadcasts"].push_back(record);
    // The new record and the lower credits go to the file in one write, so they change together.
    s["credits"] = credits - count;
    storeBroadcastShop(ctx.state, id, s);
    ctx.log(QStringLiteral("broadcast %1 for shop %2 to %3 people").arg(textOf(body, "key"), shop).arg(count));
    return Reply::ok(Json{{"count", count}, {"optedOut", left}, {"credits", credits - count}});
}

Reply uploadBroadcastMedia(Context& ctx, const Request& r) {
    const std::optional<QList<FormPart>> parts = readForm(r);
    if (!parts) return Reply::refuse({QStringLiteral("Send the file as a form.")});
    Json who = Json::object();
    // Points into parts, which must therefore stay unchanged until the function ends. If several
    // parts are named "file", the last one counts.
    const FormPart* file = nullptr;
    for (const FormPart& p : *parts) {
        // Logged ahead of the checks, so the parts of an upload that is refused below show up in
        // the log too.
        ctx.log(QStringLiteral("broadcast media part name=%1 filename=%2 type=%3 size=%4")
                    .arg(p.name, p.fileName, QString::fromLatin1(p.contentType))
                    .arg(p.body.size()));
        // The other parts are gathered in a JSON object by name, so registeredShop can look for
        // "tenantId" as it does in a JSON body.
        if (p.name == QLatin1String("file")) file = &p;
        else who[p.name.toStdString()] = p.body.toStdString();
    }
    const std::optional<QString> shop = registeredShop(ctx, who);
    if (!shop) return unknownShop();
    if (!file || file->body.isEmpty()) return Reply::refuse({QStringLiteral("Choose a file to send.")});
    const bool pdf = file->contentType == "application/pdf";
    if (!pdf && file->contentType != "image/jpeg") return Reply::refuse({QStringLiteral("Send a JPEG photo or a PDF.")});
    const std::string id = shop->toStdString();
    Json s = broadcastShop(ctx.state, id);
    // The number is one more than the attachments kept so far, so the shop's third upload gets 3.
    // The encoded file name goes in last because a later arg call could take a "%20" in it for a
    // place marker.
    const QString url = QStringLiteral("https://media.standin.invalid/%1/%2/%3")
                            .arg(*shop)
                            .arg(s["media"].size() + 1)
                            .arg(QString::fromLatin1(QUrl::toPercentEncoding(file->fileName)));
    const Json media{{"url", url.toStdString()}, {"type", pdf ? "document" : "image"}, {"filename", file->fileName.toStdString()}};
    Json kept = media;
    // The size is kept in the record but is not part of the reply. The content itself is not
    // stored.
    kept["size"] = file->body.size();
    s["media"].push_back(kept);
    storeBroadcastShop(ctx.state, id, s);
    return Reply::ok(media);
}

}  // namespace

namespace broadcast {

void setCredits(StandIn& standIn, const QString& shop, int credits) {
    Json s = broadcastShop(standIn.state(), shop.toStdString());
    s["credits"] = credits;
    storeBroadcastShop(standIn.state(), shop.toStdString(), s);
}

void setOptedOut(StandIn& standIn, const QString& shop, const QStringList& phones) {
    Json s = broadcastShop(standIn.state(), shop.toStdString());
    // The list is replaced, not extended, so an empty phones clears it. Numbers must have the
    // recipients' 10-digit form, because sendBroadcast compares the texts exactly.
    s["optedOut"] = Json::array();
    for (const QString& p : phones) s["optedOut"].push_back(p.toStdString());
    storeBroadcastShop(standIn.state(), shop.toStdString(), s);
}

// A shop without a record gives an empty array, not null, since broadcastShop fills in the lists.
Json broadcasts(StandIn& standIn, const QString& shop) { return broadcastShop(standIn.state(), shop.toStdString())["broadcasts"]; }

Json media(StandIn& standIn, const QString& shop) { return broadcastShop(standIn.state(), shop.toStdString())["media"]; }

}  // namespace broadcast

void addBroadcastRoutes(Routes& routes) {
    routes.add("POST", QString::fromLatin1(broadcast::overviewPath), [](Context& ctx, const Request& r) {
        const std::optional<QString> shop = registeredShop(ctx, r.json());
        if (!shop) return unknownShop();
        const Json s = broadcastShop(ctx.state, shop->toStdString());
        Json list = Json::array();
        // Works on copies, so the stored records keep their recipients and key.
        for (const Json& b : s["broadcasts"]) {
            Json record = b;
            record.erase("recipients");  // the overview gives counts, not the people
            record.erase("key");
            list.push_back(record);
        }
        return Reply::ok(Json{{"credits", s["credits"]}, {"broadcasts", list}});
    });
    routes.add("POST", QString::fromLatin1(broadcast::sendPath), [](Context& ctx, const Request& r) {
        // The body is parsed once and serves both the shop lookup and the send.
        const Json body = r.json();
        const std::optional<QString> shop = registeredShop(ctx, body);
        if (!shop) return unknownShop();
        return sendBroadcast(ctx, body, *shop);
    });
    routes.add("POST", QString::fromLatin1(broadcast::mediaPath),
               [](Context& ctx, const Request& r) { return uploadBroadcastMedia(ctx, r); });
}

}  // namespace standin
