#include "printing/bill_logo.h"

#include "support/picture_support.h"
#include "platform/picture_reader.h"

#include <QPainter>
#include <QtEndian>
#include <gtest/gtest.h>
#include <zlib.h>

namespace ps = PictureSupport;

namespace {

QImage decodeLogo(const std::optional<QString>& base64) {
    QImage img;
    if (base64) img.loadFromData(QByteArray::fromBase64(base64->toLatin1()), "PNG");
    return img;
}

// The PNG colour type of the encoded bytes (0: grey, one channel).
int pngColourType(const QString& base64) { return uchar(QByteArray::fromBase64(base64.toLatin1())[25]); }

// A PNG signature and header claiming the size, with a correct checksum and one tiny
// data chunk: enough for a reader to believe it.
QByteArray pngClaiming(quint32 width, quint32 height) {
    QByteArray ihdr("IHDR");
    char dims[8];
    qToBigEndian(width, dims);
    qToBigEndian(height, dims + 4);
    ihdr.append(dims, 8);
    ihdr.append("\x08\x00\x00\x00\x00", 5);  // 8-bit grey
    const auto chunk = [](const QByteArray& typeAndData) {
        char len[4], crc[4];
        qToBigEndian(quint32(typeAndData.size() - 4), len);
        qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(typeAndData.constData()), uInt(typeAndData.size()))),
                     crc);
        return QByteArray(len, 4) + typeAndData + QByteArray(crc, 4);
    };
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk(ihdr) + chunk(QByteArray("IDAT\x78\x9c\x03\x00\x00\x00\x00\x01", 12)) +
           chunk("IEND");
}

}  // namespace

TEST(BillLogo, TransparentWideLogoIsScaledFlattenedAndCropped) {
    QImage src = ps::filled(1200, 600, Qt::transparent);
    {
        QPainter p(&src);
        p.fillRect(QRect(500, 250, 200, 100), QColor(20, 20, 20));  // the mark
    }
    const auto logo = BillLogo::prepare(ps::encode(src));
    ASSERT_TRUE(logo);
    EXPECT_EQ(pngColourType(*logo), 0);
    const QImage img = decodeLogo(logo);
    // 576 × 288 first; the mark is 96 × 48 of it, cropped with the blur of scaling.
    EXPECT_NEAR(img.width(), 96, 2);
    EXPECT_NEAR(img.height(), 48, 2);
    EXPECT_TRUE(img.isGrayscale());
    const QImage grey = img.convertToFormat(QImage::Format_Grayscale8);
    EXPECT_LT(grey.pixelColor(img.width() / 2, img.height() / 2).red(), 40);
    ps::save(img, "bill_logo_prepared.png");

    // A white margin around a mark on an opaque picture is cropped too.
    QImage opaque = ps::filled(300, 200, Qt::white);
    {
        QPainter p(&opaque);
        p.fillRect(QRect(100, 50, 40, 30), Qt::black);
    }
    EXPECT_TRUE(BillLogo::prepare(ps::encode(opaque, "JPG")));
    EXPECT_EQ(decodeLogo(BillLogo::prepare(ps::encode(opaque))).size(), QSize(40, 30));
}

TEST(BillLogo, SizesAtTheEdges) {
    // 576 wide is kept as it is; a plain picture is not trimmed below 4 × 4.
    EXPECT_EQ(decodeLogo(BillLogo::prepare(ps::encode(ps::filled(576, 10, Qt::gray)))).size(), QSize(576, 10));
    QImage dot = ps::filled(600, 300, Qt::white);
    dot.setPixelColor(300, 150, Qt::black);
    EXPECT_EQ(decodeLogo(BillLogo::prepare(ps::encode(dot))).size(), QSize(576, 288));
    EXPECT_TRUE(BillLogo::prepare(ps::encode(ps::filled(4, 4, Qt::black))));

    const struct {
        const char* name;
        QByteArray bytes;
    } refused[] = {
        {"3 × 100", ps::encode(ps::filled(3, 100, Qt::black))},
        {"100 × 3", ps::encode(ps::filled(100, 3, Qt::black))},
        {"no picture", "GIF89a but not really"},
        {"empty", {}},
        {"4097 wide", ps::encode(ps::filled(4097, 4, Qt::black))},
        {"claims 30,000 × 30,000", pngClaiming(30000, 30000)},
    };
    for (const auto& r : refused) EXPECT_FALSE(BillLogo::prepare(r.bytes)) << r.name;
}

TEST(PictureReader, SizeIsReadBeforeDecoding) {
    // The forged header is believed as far as its size, which alone refuses it.
    EXPECT_FALSE(PictureReader::read(pngClaiming(30000, 30000)));
    EXPECT_FALSE(PictureReader::read(pngClaiming(4097, 1)));
    // A sliver scaled to the paper would grow past the largest scaled side.
    EXPECT_FALSE(PictureReader::readScaled(ps::encode(ps::filled(1, 4000, Qt::black)), 576));
    const auto ok = PictureReader::readScaled(ps::encode(ps::filled(4096, 2, Qt::black)), 512);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->size(), QSize(512, 1));
}
