// Owner-PIN reset codes. A code has 6 digits, works once and for 10 minutes; five wrong
// tries spend it. There is no WhatsApp here: the code is written to the log instead.
#include "standin/routes.h"

#include <QRandomGenerator>

namespace standin {

namespace {

// Issues and checks owner-PIN reset codes, one pending code per shop in pin_codes.json. The code
// route stores a fresh code with its expiry and a try count of 0; the verify route reads that
// entry, then removes it or counts a wrong try, and writes the file back. The reply to the app
// names the mobile number, while the code itself goes to the log.
constexpr int codeMinutes = 10;
constexpr int maxTries = 5;

}  // namespace

void addPinRoutes(Routes& routes) {
    routes.add("POST", QStringLiteral("/api/v1/device/pin/code"), [](Context& ctx, const Request& r) {
        const std::optional<QString> shop = registeredShop(ctx, r.json());
        if (!shop) return unknownShop();
        // bounded() gives 0 to 999999, and the padding turns 42 into "000042". The code is stored
        // and compared as text, so the leading zeros count.
        const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
        const QDateTime until = ctx.now.addSecs(codeMinutes * 60);
        Json codes = ctx.state.read(QStringLiteral("pin_codes.json"), Json::object());
        if (!codes.is_object()) codes = Json::object();
        // Replaces the shop's earlier code, which stops working at once, and starts the tries from
        // 0.
        codes[shop->toStdString()] = {{"code", code.toStdString()}, {"expiresAt", isoText(until).toStdString()}, {"tries", 0}};
        ctx.state.write(QStringLiteral("pin_codes.json"), codes);
        const QString mobile = QString::fromStdString(shops(ctx)[shop->toStdString()].value("mobile", std::string()));
        ctx.log(QStringLiteral("reset code %1 for shop %2 sent to %3, valid until %4")
                    .arg(code, *shop, mobile, isoText(until)));
        return Reply::ok({{"sentTo", mobile.toStdString()}});
    });
    routes.add("POST", QStringLiteral("/api/v1/device/pin/verify"), [](Context& ctx, const Request& r) {
        const Json body = r.json();
        const std::optional<QString> shop = registeredShop(ctx, body);
        if (!shop) return unknownShop();
        const std::string code = body.value("code", std::string());
        Json codes = ctx.state.read(QStringLiteral("pin_codes.json"), Json::object());
        if (!codes.is_object()) codes = Json::object();
        const std::string key = shop->toStdString();
        if (!codes.contains(key)) return Reply::ok({{"ok", false}});
        Json& entry = codes[key];
        // The format has to match what isoText() wrote; a time that cannot be parsed makes the
        // code count as expired.
        const QDateTime until = QDateTime::fromString(QString::fromStdString(entry.value("expiresAt", std::string())),
                                                      QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        bool ok = false;
        // Expiry is tested before the code, so even the right one is refused from the very moment
        // of expiresAt.
        if (!until.isValid() || ctx.now >= until) {
            codes.erase(key);  // expired
        } else if (entry.value("code", std::string()) == code) {
            codes.erase(key);  // one use
            ok = true;
        } else if (entry.value("tries", 0) + 1 >= maxTries) {
            // With 4 tries stored, 4 + 1 reaches maxTries: the fifth wrong code removes the entry,
            // and the right one then fails until a new code is requested.
            codes.erase(key);
        } else {
            entry["tries"] = entry.value("tries", 0) + 1;
        }
        ctx.state.write(QStringLiteral("pin_codes.json"), codes);
        ctx.log(QStringLiteral("reset code for shop %1 %2").arg(*shop, ok ? QStringLiteral("accepted") : QStringLiteral("refused")));
        return Reply::ok({{"ok", ok}});
    });
}

}  // namespace standin
