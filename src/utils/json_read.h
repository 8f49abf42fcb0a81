#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <array>
#include <optional>
#include <stdexcept>
#include <string_view>

// Tolerant readers for stored JSON documents (settings, embedded records, sync maps).
// None of them throws: a value of the wrong kind gives the caller's fallback.
namespace JsonRead {

using Json = nlohmann::ordered_json;

// The value under key; null when the key is missing or obj is not an object.
const Json& field(const Json& obj, std::string_view key);

// True only for the boolean true.
bool isTrue(const Json& v);
// False only for the boolean false.
bool notFalse(const Json& v);

// A text as it is, any other value as its JSON text (12 -> "12", 5.0 -> "5.0",
// true -> "true"); null gives the fallback.
QString text(const Json& v, const QString& fallback = {});
// The same, with null staying none.
std::optional<QString> optText(const Json& v);
// Only a JSON text; anything else gives none.
std::optional<QString> textOnly(const Json& v);

// A number as a real; anything else gives the fallback.
double real(const Json& v, double fallback);
// A number truncated toward zero and held within the range of int; anything else
// gives the fallback.
int whole(const Json& v, int fallback);
// The same, with anything that is not a number giving none.
std::optional<int> optWhole(const Json& v);

// The JSON value of a text; null when the text is not valid JSON or is nested deeper
// than InputLimits::maxJsonDepth levels (a deeper document would exhaust the stack of
// whatever copies, compares or writes it).
Json decode(const QString& text);
// The same for UTF-8 bytes.
Json decodeUtf8(const QByteArray& utf8);
// True when UTF-8 bytes are one JSON object that decodeUtf8 would return as such; checks
// without building the value.
bool isObjectUtf8(const QByteArray& utf8);
// True when a value has more than maxDepth levels of arrays and objects (a scalar has
// none, [] one). Walks without recursion, so any depth is safe to ask about.
bool deeperThan(const Json& v, int maxDepth);
// Compact JSON text; invalid UTF-8 inside strings is replaced, never thrown on.
QString encode(const Json& v);

// A QString as a JSON string.
Json str(const QString& s);
// QStrings as a JSON list of strings.
Json strs(const QStringList& list);

}  // namespace JsonRead

// A stored value of a kind that a strict reader does not repair.
class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace JsonRead {

// Strict readers of a number under key: a missing key or null gives none, a number is
// read (whole: truncated toward zero and held within int; a NaN counts as none), and a
// value of any other kind throws JsonTypeError naming the key.
std::optional<double> strictReal(const Json& obj, std::string_view key);
std::optional<int> strictWhole(const Json& obj, std::string_view key);

}  // namespace JsonRead

