#include "data/models/json_read.h"

#include <cmath>
#include <limits>

namespace JsonRead {

const Json& field(const Json& obj, std::string_view key) {
    static const Json null;
    if (!obj.is_object()) return null;
    const auto it = obj.find(std::string(key));
    return it == obj.end() ? null : *it;
}

bool isTrue(const Json& v) { return v.is_boolean() && v.get<bool>(); }

bool notFalse(const Json& v) { return !(v.is_boolean() && !v.get<bool>()); }

QString text(const Json& v, const QString& fallback) {
    if (v.is_null()) return fallback;
    if (v.is_string()) return QString::fromStdString(v.get_ref<const std::string&>());
    return encode(v);
}

std::optional<QString> optText(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return text(v);
}

std::optional<QString> textOnly(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    return QString::fromStdString(v.get_ref<const std::string&>());
}

double real(const Json& v, double fallback) { return v.is_number() ? v.get<double>() : fallback; }

std::optional<int> optWhole(const Json& v) {
    constexpr int lo = std::numeric_limits<int>::min();
    constexpr int hi = std::numeric_limits<int>::max();
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return u > std::uint64_t(hi) ? hi : int(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        return i < lo ? lo : i > hi ? hi : int(i);
    }
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        if (std::isnan(d)) return std::nullopt;
        return d <= lo ? lo : d >= hi ? hi : int(d);
    }
    return std::nullopt;
}

int whole(const Json& v, int fallback) { return optWhole(v).value_or(fallback); }

Json decode(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    Json out = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    return out.is_discarded() ? Json() : out;
}

QString encode(const Json& v) {
    return QString::fromStdString(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json str(const QString& s) { return Json(s.toStdString()); }

namespace {

const Json& numberOrNull(const Json& obj, std::string_view key) {
    const Json& v = field(obj, key);
    if (!v.is_null() && !v.is_number())
        throw JsonTypeError("\"" + std::string(key) + "\" holds " + v.type_name() + " where a number belongs");
    return v;
}

}  // namespace

std::optional<double> strictReal(const Json& obj, std::string_view key) {
    const Json& v = numberOrNull(obj, key);
    if (v.is_null()) return std::nullopt;
    const double d = v.get<double>();
    return std::isnan(d) ? std::nullopt : std::optional(d);
}

std::optional<int> strictWhole(const Json& obj, std::string_view key) { return optWhole(numberOrNull(obj, key)); }

}  // namespace JsonRead
