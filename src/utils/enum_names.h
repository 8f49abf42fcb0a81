#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>
#include <string_view>
#include <type_traits>

// Enumerations stored or sent by name. Each one declares its table next to itself: the
// stored names in declaration order, and display labels where it has them.
//
//     enum class CutMode { none, partial, full };
//     constexpr EnumNames<3> enumNames(CutMode) { return {{"none", "partial", "full"}}; }
//
// toName(value) gives the stored name; fromName(text, fallback) reads it back (exactly,
// case matters) and gives the fallback, the enumeration's default, for any other text
// or none; fromName<E>(text) gives none instead. toLabel(value) gives the label.
template <std::size_t N>
struct EnumNames {
    std::array<std::string_view, N> names;
    std::array<std::string_view, N> labels{};
};

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) { enumNames(e); };

namespace EnumNamesDetail {

inline QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

template <NamedEnum E>
std::string_view entry(E value, bool label) {
    constexpr auto table = enumNames(E{});
    const auto i = std::size_t(value);
    if (i >= table.names.size()) return {};
    return label ? table.labels[i] : table.names[i];
}

}  // namespace EnumNamesDetail

template <NamedEnum E>
QString toName(E value) {
    return EnumNamesDetail::text(EnumNamesDetail::entry(value, false));
}

template <NamedEnum E>
QString toLabel(E value) {
    return EnumNamesDetail::text(EnumNamesDetail::entry(value, true));
}

template <NamedEnum E>
std::optional<E> fromName(QStringView text) {
    constexpr auto table = enumNames(E{});
    for (std::size_t i = 0; i < table.names.size(); ++i)
        if (text == QLatin1StringView(table.names[i].data(), qsizetype(table.names[i].size()))) return E(i);
    return std::nullopt;
}

template <NamedEnum E>
E fromName(QStringView text, E fallback) {
    return fromName<E>(text).value_or(fallback);
}

template <NamedEnum E>
E fromName(const QString& text, E fallback) {
    return fromName<E>(QStringView(text)).value_or(fallback);
}

template <NamedEnum E>
E fromName(const std::optional<QString>& text, E fallback) {
    return text ? fromName(*text, fallback) : fallback;
}
