#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>
#include <string_view>

// Enumerations are stored and sent by name. Each enumeration lists its names in
// declaration order; reading an unknown name (or none) gives the enumeration's default.

template <class E, std::size_t N>
QString enumName(E value, const std::array<std::string_view, N>& names) {
    const auto i = std::size_t(value);
    return i < N ? QString::fromLatin1(names[i].data(), qsizetype(names[i].size())) : QString();
}

template <class E, std::size_t N>
E enumFromName(QStringView text, const std::array<std::string_view, N>& names, E fallback) {
    for (std::size_t i = 0; i < N; ++i)
        if (text == QLatin1String(names[i].data(), qsizetype(names[i].size()))) return E(i);
    return fallback;
}

template <class E, std::size_t N>
E enumFromName(const std::optional<QString>& text, const std::array<std::string_view, N>& names, E fallback) {
    return text ? enumFromName(QStringView(*text), names, fallback) : fallback;
}
