// WhatsApp messages sent for the shops, their monthly usage, and scripted replies.
#include "standin/routes_whatsapp.h"

#include "standin/routes.h"

#include <QRegularExpression>

namespace standin {

namespace {

// Accepts messages for registered shops, stores them and counts them against a monthly limit. A
// send first takes a scripted step for its key, and such a step alone shapes the reply. Without
// one, badSend() checks the request, wasSent() answers a repeated key without a second delivery,
// and deliver() stores and counts the message. Sent messages and usage are kept per shop, but
// scripts per message key, whichever shop sends it.
const QString kSentFile = QStringLiteral("whatsapp_sent.json");
const QString kUsageFile = QStringLiteral("whatsapp_usage.json");
const QString kScriptFile = QStringLiteral("whatsapp_script.json");
constexpr int kDefaultLimit = 300;

Json readObject(const State& state, const QString& file) {
    Json v = state.read(file, Json::object());
    return v.is_object() ? v : Json::object();
}

QString monthOf(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM")); }

// The shop's usage for the month of now; a stored month that has passed starts again.
Json usageOf(const State& state, const std::string& shop, const QDateTime& now) {
    const Json all = readObject(state, kUsageFile);
    const std::string month = monthOf(now).toStdString();
    // Nothing is written here. A shop with 300 sent last month reads as 0 now but keeps its own
    // limit; the file takes on the new month at the next storeUsage().
    Json u = all.contains(shop) && all[shop].is_object() ? all[shop] : Json::object();
    const int limit = u.value("limit", kDefaultLimit);
    const int sent = u.value("month", std::string()) == month ? u.value("sent", 0) : 0;
    return Json{{"month", month}, {"sent", sent}, {"limit", limit}};
}

void storeUsage(State& state, const std::string& shop, const Json& usage) {
    Json all = readObject(state, kUsageFile);
    all[shop] = usage;
    state.write(kUsageFile, all);
}

// Looks through the shop's stored messages of any month, so a key stays used after the count has
// started again.
bool wasSent(const State& state, const std::string& shop, const std::string& key) {
    const Json all = readObject(state, kSentFile);
    if (!all.contains(shop) || !all[shop].is_array()) return false;
    for (const Json& m : all[shop])
        if (m.is_object() && m.value("key", std::string()) == key) return true;
    return false;
}

// Sends the message: kept and counted. False when the month's limit is reached.
bool deliver(Context& ctx, const std::string& shop, const Json& body) {
    Json usage = usageOf(ctx.state, shop, ctx.now);
    // With a limit of 300 the message that finds 299 still goes out and the next is refused.
    // Returning here leaves both files unchanged.
    if (usage["sent"].get<int>() >= usage["limit"].get<int>()) return false;
    Json all = readObject(ctx.state, kSentFile);
    if (!all.contains(shop) || !all[shop].is_array()) all[shop] = Json::array();
    // The body is kept whole, since wasSent() later looks for its "key".
    Json entry = body;
    entry["sentAt"] = isoText(ctx.now).toStdString();
    all[shop].push_back(entry);
    ctx.state.write(kSentFile, all);
    // usage comes from usageOf() and so carries the current month; storing it also replaces a
    // month that has passed.
    usage["sent"] = usage["sent"].get<int>() + 1;
    storeUsage(ctx.state, shop, usage);
    ctx.log(QStringLiteral("whatsapp %1 for shop %2 sent (%3)")
                .arg(QString::fromStdString(body.value("kind", std::string())), QString::fromStdString(shop),
                     QString::fromStdString(body.value("key", std::string()))));
    return true;
}

// The next scripted step of a key, taken off its list.
std::optional<Json> takeStep(State& state, const std::string& key) {
    Json all = readObject(state, kScriptFile);
    if (!all.contains(key) || !all[key].is_array() || all[key].empty()) return std::nullopt;
    // The step is copied before its removal, and the shortened list is written before the reply is
    // built, so a step is spent even when its reply is then dropped. Once the last one is gone the
    // key is erased and sends with it take the normal path again.
    Json step = all[key].front();
    all[key].erase(all[key].begin());
    if (all[key].empty()) all.erase(key);
    state.write(kScriptFile, all);
    return step.is_object() ? step : Json::object();
}

// Turns a step into a reply. A "body" given as text is sent unchanged, which allows JSON that does
// not parse; otherwise the usual envelope is built. An empty step gives status 200 with the usage
// as its result.
Reply scriptedReply(const Json& step, const Json& usage) {
    const int status = step.value("status", 200);
    Reply r;
    if (step.contains("body") && step["body"].is_string()) {
        r = Reply::raw(status, QByteArray::fromStdString(step["body"].get<std::string>()), "application/json");
    } else {
        const Json errors = step.contains("errorMessages") ? step["errorMessages"] : Json::array();
        // Unless the step says otherwise, valid means status 200 and no messages: 500 alone gives
        // false, and so does 200 with one message.
        const bool valid = step.value("isValid", status == 200 && (!errors.is_array() || errors.empty()));
        Json envelope{{"isValid", valid}};
        if (!step.value("noData", false)) envelope["data"] = {{"result", step.contains("result") ? step["result"] : usage}};
        envelope["errorMessages"] = errors;
        r = Reply::json(status, envelope);
    }
    // Set after both branches, because each of them replaces r as a whole and would lose the
    // values.
    r.delayMs = step.value("delayMs", 0);
    r.drop = step.value("drop", false);
    return r;
}

// What a send request lacks, as the service's refusal; none for a good request.
std::optional<QString> badSend(const Json& body) {
    static const QRegularExpression mobile(QStringLiteral("^[6-9][0-9]{9}$"));
    static const QStringList kinds{QStringLiteral("bill"), QStringLiteral("paid"), QStringLiteral("due"),
                                   QStringLiteral("sum")};
    const auto text = [&body](const char* k) {
        return body.contains(k) && body[k].is_string() ? QString::fromStdString(body[k].get<std::string>()) : QString();
    };
    // The first failing check is the answer, so a request lacking everything is told about its
    // kind. A missing or non-text field reads as empty and fails its check.
    if (!kinds.contains(text("kind"))) return QStringLiteral("Unknown message kind.");
    if (!mobile.match(text("to")).hasMatch()) return QStringLiteral("Enter a 10-digit mobile number.");
    if (text("key").isEmpty()) return QStringLiteral("A message needs a key.");
    if (text("deviceId").isEmpty()) return QStringLiteral("Unknown device.");
    return std::nullopt;
}

}  // namespace

namespace whatsapp {

// New steps go behind those still waiting for the key. Steps that are not an array count as a
// single step.
void script(StandIn& standIn, const QString& key, const Json& steps) {
    Json all = readObject(standIn.state(), kScriptFile);
    Json& list = all[key.toStdString()];
    if (!list.is_array()) list = Json::array();
    for (const Json& s : steps.is_array() ? steps : Json::array({steps})) list.push_back(s);
    standIn.state().write(kScriptFile, all);
}

Json sent(StandIn& standIn, const QString& shop) {
    const Json all = readObject(standIn.state(), kSentFile);
    const std::string id = shop.toStdString();
    return all.contains(id) && all[id].is_array() ? all[id] : Json::array();
}

// The count holds for the month of now only, while the limit also applies to later months.
void setUsage(StandIn& standIn, const QString& shop, int sent, int limit, const QDateTime& now) {
    storeUsage(standIn.state(), shop.toStdString(), Json{{"month", monthOf(now).toStdString()}, {"sent", sent}, {"limit", limit}});
}

}  // namespace whatsapp

void addWhatsAppRoutes(Routes& routes) {
    routes.add("POST", QString::fromLatin1(whatsapp::sendPath), [](Context& ctx, const Request& r) {
        const Json body = r.json();
        const std::optional<QString> shop = registeredShop(ctx, body);
        if (!shop) return unknownShop();
        const std::string id = shop->toStdString();
        // body is const, so [] may only be used on a key that exists; the test on value() makes
        // sure of that. Anything but text gives an empty key.
        const std::string key = body.value("key", Json()).is_string() ? body["key"].get<std::string>() : std::string();
        // Comes before badSend(), so a scripted key gets its step even for a request that would
        // otherwise be refused.
        if (const std::optional<Json> step = takeStep(ctx.state, key)) {
            // With "deliver" the message is stored although the scripted reply may report an error
            // or be dropped, so a retry with the same key can be tried out. wasSent() keeps it
            // from being counted twice. A used-up limit does not alter the scripted reply.
            if (step->value("deliver", false) && !wasSent(ctx.state, id, key)) deliver(ctx, id, body);
            ctx.log(QStringLiteral("whatsapp scripted reply for %1").arg(QString::fromStdString(key)));
            return scriptedReply(*step, usageOf(ctx.state, id, ctx.now));
        }
        if (const std::optional<QString> bad = badSend(body)) return Reply::refuse({*bad});
        // Tested before the limit, so repeating a delivered key succeeds even when the month is
        // used up, and the count stays as it was.
        if (wasSent(ctx.state, id, key)) {
            ctx.log(QStringLiteral("whatsapp %1 already sent; not sent again").arg(QString::fromStdString(key)));
            return Reply::ok(usageOf(ctx.state, id, ctx.now));
        }
        if (!deliver(ctx, id, body))
            return Reply::refuse({QStringLiteral("This month's WhatsApp messages are used up.")}, 429);
        return Reply::ok(usageOf(ctx.state, id, ctx.now));
    });
    routes.add("POST", QString::fromLatin1(whatsapp::usagePath), [](Context& ctx, const Request& r) {
        const std::optional<QString> shop = registeredShop(ctx, r.json());
        if (!shop) return unknownShop();
        return Reply::ok(usageOf(ctx.state, shop->toStdString(), ctx.now));
    });
    routes.add("POST", QStringLiteral("/__standin/whatsapp/script"), [](Context& ctx, const Request& r) {
        const Json spec = r.json();
        if (!spec.is_object() || !spec.contains("key") || !spec["key"].is_string() || !spec.contains("steps"))
            return Reply::refuse({QStringLiteral("Give {\"key\": \"<message key>\", \"steps\": [...]}.")});
        whatsapp::script(ctx.standIn, QString::fromStdString(spec["key"].get<std::string>()), spec["steps"]);
        ctx.log(QStringLiteral("whatsapp script set: %1").arg(QString::fromUtf8(r.body)));
        return Reply::ok();
    });
}

}  // namespace standin
