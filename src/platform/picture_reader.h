#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

// Decodes the pictures that reach a bill (logos picked by the owner or arriving by sync,
// and any other picture element). The size is read from the file's header before
// anything is decoded: a picture wider or taller than maxSide, or one whose size cannot
// be read first, counts as unreadable, so a header claiming a huge picture allocates
// nothing.
namespace PictureReader {

inline constexpr int maxSide = 4096;
// The largest side a resized picture may have: a sliver of a logo scaled to the paper's
// width would otherwise grow to millions of rows.
inline constexpr int maxScaledSide = 16384;

// The picture in any format Qt reads, upright by its orientation tag; none when it is
// unreadable or a side passes `largest`.
std::optional<QImage> read(const QByteArray& bytes, int largest = maxSide);

// The picture upright, scaled down (aspect kept) so that neither side passes `side`;
// smaller pictures keep their size. A JPEG is decoded at the reduced size directly.
// None as for read(bytes, largest), judged on the picture's own size.
std::optional<QImage> readWithin(const QByteArray& bytes, int side, int largest = maxSide);

// The picture resized to width pixels, the height in proportion (at least 1),
// averaging pixels; none as for read(), when width is below 1 or when either side of
// the result would pass maxScaledSide.
std::optional<QImage> readScaled(const QByteArray& bytes, int width);

}  // namespace PictureReader
