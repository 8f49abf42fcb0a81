/*
 * Reads values out of parsed JSON without trusting their kind, and converts between JSON and text.
 * The tolerant readers take a value, usually one found by field, and give a fallback or none when
 * its kind is wrong. The strict readers take the object and key instead, and throw JsonTypeError
 * when something other than a number or null is there. Decoding limits nesting while parsing;
 * deeperThan checks a value that is already built.
 */
#include "data/models/json_read.h"

#include "utils/input_limits.h"

#include <cmath>
#include <limits>
#include <vector>

namespace JsonRead {

// A missing key, or an obj that is no object, gives a shared null, so lookups can be chained.
// Otherwise the reference points into obj and lasts only as long as that entry does.
const Json& field(const Json& obj, std::string_view key) {
    static const Json null;
    if (!obj.is_object()) return null;
    const auto it = obj.find(std::string(key));
    return it == obj.end() ? null : *it;
}

bool isTrue(const Json& v) { return v.is_boolean() && v.get<bool>(); }

// Only a real false counts as false; a missing key, a null or the text "false" gives true. isTrue
// leans the other way.
bool notFalse(const Json& v) { return !(v.is_boolean() && !v.get<bool>()); }

QString text(const Json& v, const QString& fallback) {
    if (v.is_null()) return fallback;
    if (v.is_string()) return QString::fromStdString(v.get_ref<const std::string&>());
    // Other kinds become their JSON text: the number 12 gives "12" and true gives "true".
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
    // Unsigned goes first because is_number_integer is true for unsigned values too, and a huge
    // one read as int64 would turn negative.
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
        // Held to the int range before the cast, which is undefined outside it: 2.9 gives 2, 1e20
        // gives the largest int.
        return d <= lo ? lo : d >= hi ? hi : int(d);
    }
    return std::nullopt;
}

int whole(const Json& v, int fallback) { return optWhole(v).value_or(fallback); }

Json decode(const QString& text) { return decodeUtf8(text.toUtf8()); }

Json decodeUtf8(const QByteArray& utf8) {
    // The parser itself keeps its stack on the heap; the callback stops it from building
    // anything deeper than the limit. Its depth counts the containers around the one
    // starting, so the top level is 0.
    bool tooDeep = false;
    const Json::parser_callback_t depthGuard = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= InputLimits::maxJsonDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    Json out = Json::parse(utf8.constBegin(), utf8.constEnd(), depthGuard, false);
    // A refused inner container is merely left out and its parent may still parse, so tooDeep is
    // checked as well. Failure of either kind gives null, the same as the text "null".
    if (tooDeep || out.is_discarded()) return Json();
    return out;
}

bool deeperThan(const Json& v, int maxDepth) {
    // Each entry is a container being walked and the next child to visit.
    struct Frame {
        const Json* node;
        Json::const_iterator next;
    };
    if (!v.is_structured()) return false;
    std::vector<Frame> stack;
    stack.push_back({&v, v.cbegin()});
    if (int(stack.size()) > maxDepth) return true;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.node->cend()) {
            stack.pop_back();
            continue;
        }
        const Json& child = *top.next;
        // Advanced before the push below, which may move the stack's storage and leave top
        // dangling. [[1]] reaches two frames, so it is deeper than 1 but not deeper than 2.
        ++top.next;
        if (!child.is_structured()) continue;
        stack.push_back({&child, child.cbegin()});
        if (int(stack.size()) > maxDepth) return true;
    }
    return false;
}

QString encode(const Json& v) {
    // Compact, with non-ASCII characters kept as they are; invalid UTF-8 is replaced instead of
    // making dump throw.
    return QString::fromStdString(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json str(const QString& s) { return Json(s.toStdString()); }

namespace {

const Json& numberOrNull(const Json& obj, std::string_view key) {
    const Json& v = field(obj, key);
    // A missing key and a stored null both pass as null; the text "5" throws, as does true.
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

// Strict about the kind only: fractions are still cut off and large values held to the int range.
std::optional<int> strictWhole(const Json& obj, std::string_view key) { return optWhole(numberOrNull(obj, key)); }

}  // namespace JsonRead
