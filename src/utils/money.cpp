/*
 * Formats a quantity as fixed decimal text after settling the non-finite values and negative zero.
 */
#include "utils/money.h"

#include <charconv>

QString qtyText(double q) {
    if (!std::isfinite(q)) return QStringLiteral("0");
    if (q == 0) q = 0;  // no "-0"
    // Room for any finite double in fixed form (the largest has 309 digits), so the conversion
    // cannot run out of space.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, q, std::chars_format::fixed);
    return QString::fromLatin1(buf, res.ptr - buf);
}
