/*
 * Checks that unusable picture files end as initials and that large photos are decoded to a small
 * width and cached. Each test writes its files into the folder that ProductImages sets up in a
 * temporary directory, then reads them through a widget or straight through ProductThumbs::decode.
 * Widgets pass through a decoding state, so the tests repaint and poll until it ends.
 * ProductThumbs is one shared instance, so its cache is cleared before each test.
 */
#include "data/models/catalogue.h"
#include "data/product_images.h"
#include "support/await.h"
#include "ui/kit_support.h"
#include "widgets/product_thumb.h"

#include <QFile>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QtEndian>
#include <zlib.h>

namespace {

// A PNG that states its size in its header and holds no picture.
QByteArray pngHeaderOnly(quint32 width, quint32 height) {
    // The type name sits in the same buffer as the data because a PNG chunk's checksum covers
    // both, but not the length before them.
    QByteArray ihdr("IHDR");
    // PNG stores its numbers with the highest byte first, whatever the machine's own order.
    const auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToBigEndian(v, b.data());
        return b;
    };
    // Two sizes of 4 bytes and 5 bytes of format fields make 13, the length written below; the
    // type name is not counted. The explicit 5 keeps the zero bytes, which would otherwise end the
    // string early.
    ihdr += be32(width) + be32(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(ihdr.constData()), uInt(ihdr.size())));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc);
}

class ProductThumbTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ProductThumbs::instance()->clear();
        images = std::make_unique<ProductImages>(dir.path());
        // A failed init turns into an empty folder, and the check below then stops the test before
        // a file is written to a path starting at the root.
        folder = images->init().value_or(QString());
        ASSERT_FALSE(folder.isEmpty());
    }
    void write(const QString& name, const QByteArray& bytes) {
        QFile f(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void writeImage(const QString& name, QSize size, const char* format) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(QColor(200, 80, 40));
        ASSERT_TRUE(img.save(folder + QLatin1Char('/') + name, format));
    }
    // The photo once decoding has ended.
    ProductPhoto* shown(QWidget* parent, const QString& name, const std::optional<QString>& file) {
        // The parent owns the photo, so it goes away with the window and the caller need not
        // delete it.
        auto* photo = new ProductPhoto(name, file, 56, parent);
        photo->setImages(images.get());
        photo->show();
        EXPECT_TRUE(QTest::qWaitFor(
            [photo] {
                // Painting at each poll means the state is read after a fresh paint, without
                // waiting for the system to ask for one.
                photo->repaint();
                return photo->shown() != ProductPhoto::Shown::decoding;
            }, kHungWaitMs));
        return photo;
    }

    QTemporaryDir dir;
    std::unique_ptr<ProductImages> images;
    QString folder;
};

TEST_F(ProductThumbTest, UnusableFilesShowInitials) {
    // The length of 11 keeps the zero bytes inside the literal. The data opens like a JPEG and
    // goes on with 4000 equal filler bytes, so the name and the start look right but there is no
    // picture.
    QByteArray corruptJpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
    corruptJpeg += QByteArray(4000, '\x5A');
    write(QStringLiteral("corrupt.jpg"), corruptJpeg);
    write(QStringLiteral("notes.jpg"), "Rice 5kg, Dal 1kg\nsupplier: Anand Traders\n");
    write(QStringLiteral("huge.png"), pngHeaderOnly(20000, 20000));
    auto w = window({500, 100});
    auto* row = new QHBoxLayout(w.get());
    // In order: no such file, a broken picture, plain text named as a photo, a header claiming
    // 20000 x 20000, a path leading out of the folder, and no file at all.
    const std::optional<QString> files[] = {QStringLiteral("missing.jpg"), QStringLiteral("corrupt.jpg"),
                                            QStringLiteral("notes.jpg"), QStringLiteral("huge.png"),
                                            QStringLiteral("../../etc/passwd"), std::nullopt};
    for (const auto& file : files) {
        ProductPhoto* photo = shown(w.get(), QStringLiteral("Toor Dal"), file);
        row->addWidget(photo);
        EXPECT_EQ(photo->shown(), ProductPhoto::Shown::initials) << file.value_or(QStringLiteral("none")).toStdString();
    }
    // Decoding directly shows that the refusal comes from decode itself and not only from the
    // widget. At 4 bytes a pixel the claimed size would need 1.6 GB.
    EXPECT_TRUE(ProductThumbs::decode(folder + QStringLiteral("/huge.png"), 90).isNull());
    shot(w.get(), QStringLiteral("product_photo_fallbacks"));
}

TEST_F(ProductThumbTest, PhotosDecodeSmallForTheirSquare) {
    writeImage(QStringLiteral("big.jpg"), {4000, 3000}, "JPG");
    // Doubling the second argument gives 179 and not 2 x 90 = 180, so a width for one scale cannot
    // be had by multiplying the rounded width of another.
    EXPECT_EQ(ProductThumbs::decodeWidth(56, 1), 90);
    EXPECT_EQ(ProductThumbs::decodeWidth(56, 2), 179);
    const QImage small = ProductThumbs::decode(folder + QStringLiteral("/big.jpg"), ProductThumbs::decodeWidth(56, 1));
    // The shape is kept: 90 x 3000 / 4000 = 67.5, which becomes 68.
    EXPECT_EQ(small.size(), QSize(90, 68));
    // A photo smaller than the decode width is read as it is.
    writeImage(QStringLiteral("tiny.png"), {40, 30}, "PNG");
    EXPECT_EQ(ProductThumbs::decode(folder + QStringLiteral("/tiny.png"), 90).size(), QSize(40, 30));

    auto w = window({200, 100});
    Product mango;
    mango.name = QStringLiteral("Alphonso Mango");
    mango.imagePath = QStringLiteral("big.jpg");
    auto* thumb = new ProductThumb(mango, 56, w.get());
    thumb->setImages(images.get());
    thumb->show();
    EXPECT_TRUE(QTest::qWaitFor(
        [thumb] {
            thumb->repaint();
            return thumb->shown() == ProductPhoto::Shown::photo;
        }, kHungWaitMs));
    // The cache is asked by full path and decode width together. 90 is the width for a 56 square
    // at scale 1, so this also checks the size the widget asked for.
    const auto cached = ProductThumbs::instance()->lookup(folder + QStringLiteral("/big.jpg"), 90);
    EXPECT_EQ(cached.state, ProductThumbs::State::ready);
    EXPECT_EQ(cached.image.width(), 90);
    // The centre shows the photo's colour (within JPEG's rounding).
    const QColor centre = pixel(thumb, {28, 28});
    // The point (28, 28) is the middle of the 56 square, and the three values are those writeImage
    // fills with.
    EXPECT_NEAR(centre.red(), 200, 3);
    EXPECT_NEAR(centre.green(), 80, 3);
    EXPECT_NEAR(centre.blue(), 40, 3);
}

}  // namespace
