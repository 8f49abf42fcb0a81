#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The stored form of the shop's bill logo.
class BillLogo {
public:
    BillLogo() = delete;

    static constexpr int maxWidth = 576;  // the widest receipt paper in dots
    static constexpr int minSide = 4;

    // A picture file made into the logo a bill keeps: at most maxWidth pixels wide,
    // flattened onto white, grey, cropped to its content, as the Base64 text of a
    // one-channel PNG. None when the bytes are no readable picture (or one larger than
    // the picture reader allows) or one smaller than 4 × 4.
    static std::optional<QString> prepare(const QByteArray& bytes);
};
