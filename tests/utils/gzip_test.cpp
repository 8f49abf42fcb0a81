/*
 * Checks gzip packing, unpacking under a size limit, and counting the unpacked bytes without
 * keeping them. One packed text is the base for the damaged variants. Inflating and counting must
 * agree on the size of good input and on the kind of error for bad input.
 */
#include "utils/formats/gzip.h"

#include <gtest/gtest.h>

namespace {

TEST(Gzip, RoundTripsJoinsMembersAndRefusesDamage) {
    const QByteArray text = QByteArray("zarvel ").repeated(10000);
    const QByteArray packed = Gzip::compress(text);
    EXPECT_TRUE(Gzip::looksGzipped(packed));
    // The text is 70,000 bytes, so the packed form has to stay below 1,400.
    EXPECT_LT(packed.size(), text.size() / 50);
    EXPECT_EQ(Gzip::inflate(packed, text.size()), text);
    EXPECT_EQ(Gzip::inflate(packed + Gzip::compress("tail"), 1 << 20), text + "tail");
    EXPECT_EQ(Gzip::inflate(Gzip::compress(""), 10), "");
    // The count without the content says what inflating gives.
    EXPECT_EQ(Gzip::inflatedSize(packed, text.size()), text.size());
    EXPECT_EQ(Gzip::inflatedSize(packed + Gzip::compress("tail"), 1 << 20), text.size() + 4);

    // A gzip member ends with four bytes of CRC and four of length, so size - 6 lies inside the
    // CRC, and flipping one bit there leaves the compressed data intact.
    const struct {
        const char* what;
        QByteArray bytes;
        Gzip::Error::Kind kind;
    } bad[] = {
        {"empty", {}, Gzip::Error::Kind::damaged},
        {"cut short", packed.left(packed.size() - 4), Gzip::Error::Kind::damaged},
        {"garbage after the end", packed + "xyz", Gzip::Error::Kind::damaged},
        {"wrong CRC", [&] { QByteArray b = packed; b[b.size() - 6] = char(b[b.size() - 6] ^ 1); return b; }(), Gzip::Error::Kind::damaged},
        {"one byte past the limit", packed, Gzip::Error::Kind::tooLarge},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        // The limit is inclusive: 70,000 was accepted above, 69,999 must fail. Damaged input gets
        // the full size, so that the limit is not what stops it.
        const qint64 limit = c.kind == Gzip::Error::Kind::tooLarge ? text.size() - 1 : text.size();
        try {
            Gzip::inflate(c.bytes, limit);
            ADD_FAILURE() << "inflated";
        } catch (const Gzip::Error& e) {
            EXPECT_EQ(e.kind(), c.kind);
        }
        try {
            Gzip::inflatedSize(c.bytes, limit);
            ADD_FAILURE() << "counted";
        } catch (const Gzip::Error& e) {
            EXPECT_EQ(e.kind(), c.kind);
        }
    }
    // The two magic bytes alone are too little to pass as gzip.
    EXPECT_FALSE(Gzip::looksGzipped("\x1f\x8b"));
}

}  // namespace
