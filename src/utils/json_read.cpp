/*
 * Reads JSON text into values and takes fields out of them, whatever kind they turn out to be.
 * Text enters through decode or decodeUtf8, where a depth scan of the raw bytes runs ahead of the
 * parser and a rejected text becomes null. From there field picks a member and the converters turn
 * it into a C++ value, so a failed parse, a missing key and a stored null all reach the caller as
 * the same fallback. The strict readers share the number conversion but throw on a value of the
 * wrong kind.
 */
#include "utils/json_read.h"

#include "utils/input_limits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace JsonRead {

const Json& field(const Json& obj, std::string_view key) {
    // Static because a miss is returned by reference and must outlive the call. A hit refers into
    // obj and is good only while obj lives unchanged.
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
    // Unsigned comes first: is_number_integer is true for unsigned values too, and reading
    // 18446744073709551615 as int64 would give -1 instead of the upper bound.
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
        // Bounds are tested before the cast, because converting a double outside the range of int
        // is undefined. Infinities are clamped as well: 3e9 gives 2147483647, while -2.7 was
        // already cut to -2.
        return d <= lo ? lo : d >= hi ? hi : int(d);
    }
    return std::nullopt;
}

int whole(const Json& v, int fallback) { return optWhole(v).value_or(fallback); }

Json decode(const QString& text) { return decodeUtf8(text.toUtf8()); }

namespace {

// True when the text opens more than maxDepth arrays and objects inside each other
// (strings skipped). One pass over the bytes: the parser then runs without a callback,
// whose clean-up of discarded values rescans the enclosing array at every value's end
// and so made long lists of objects quadratic to read.
bool jsonTextTooDeep(const QByteArray& utf8, int maxDepth) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char ch : utf8) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                inString = false;
            continue;
        }
        if (ch == '"') {
            inString = true;
        } else if (ch == '[' || ch == '{') {
            if (++depth > maxDepth) return true;
        } else if (ch == ']' || ch == '}') {
            // Stray closers can take this below zero, which does no harm: the parser stops at the
            // first of them and never nests what follows.
            --depth;
        }
    }
    return false;
}

}  // namespace

Json decodeUtf8(const QByteArray& utf8) {
    if (jsonTextTooDeep(utf8, InputLimits::maxJsonDepth)) return Json();
    Json out = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    // With exceptions off, a failed parse yields a discarded value, which is_null does not
    // recognise; callers get a real null instead.
    if (out.is_discarded()) return Json();
    return out;
}

bool isObjectUtf8(const QByteArray& utf8) {
    // The first byte past JSON whitespace turns lists and scalars away before the two passes over
    // the whole text.
    const auto first = std::find_if(utf8.cbegin(), utf8.cend(), [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; });
    if (first == utf8.cend() || *first != '{') return false;
    return !jsonTextTooDeep(utf8, InputLimits::maxJsonDepth) && Json::accept(utf8.constBegin(), utf8.constEnd());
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
    // Checked for the root too, so a maxDepth of 0 is exceeded even by []. The stack's size is the
    // current depth: [[1],[2]] peaks at 2.
    if (int(stack.size()) > maxDepth) return true;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.node->cend()) {
            stack.pop_back();
            continue;
        }
        const Json& child = *top.next;
        // Advance before the push below: push_back may move the frames and leave top dangling.
        // child refers into the document, so it stays valid.
        ++top.next;
        if (!child.is_structured()) continue;
        stack.push_back({&child, child.cbegin()});
        if (int(stack.size()) > maxDepth) return true;
    }
    return false;
}

QString encode(const Json& v) {
    return QString::fromStdString(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json str(const QString& s) { return Json(s.toStdString()); }

Json strs(const QStringList& list) {
    Json out = Json::array();
    for (const QString& s : list) out.push_back(str(s));
    return out;
}

namespace {

const Json& numberOrNull(const Json& obj, std::string_view key) {
    // A missing key gives the shared null, so both strict readers treat absence and a stored null
    // alike. A text under "qty" throws: "qty" holds string where a number belongs.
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
