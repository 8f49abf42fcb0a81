/*
 * Takes one UPI payment link from text to QR image and back. The link is built, encoded and
 * painted, and the final checks use just what the reader gets from the pixels, so damage at any
 * stage shows there.
 */
#include "support/picture_support.h"
#include "printing/qr_matrix.h"
#include "printing/upi_service.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QUrlQuery>
#include <gtest/gtest.h>

// A payment link with a Malayalam payee survives being drawn as a QR code and read back:
// the link byte for byte, and the payee's name from its "pn" parameter.
TEST(UpiQr, MalayalamPayeeSurvivesQrRoundTrip) {
    const QString payee = QStringLiteral("ശ്രീ സ്റ്റോഴ്സ് കൊച്ചി");
    const QString uri = UpiService::paymentUri({.upiId = QStringLiteral("sree.stores@okaxis"),
                                                .payee = payee,
                                                .amount = 1347.5,
                                                .note = QStringLiteral("Bill INV-0042"),
                                                .reference = QStringLiteral("INV-0042")});
    // "@" has to arrive as %40, and ശ (U+0D36) as its UTF-8 bytes E0 B4 B6.
    ASSERT_TRUE(uri.startsWith(QStringLiteral("upi://pay?pa=sree.stores%40okaxis&pn=%E0%B4%B6")));
    ASSERT_TRUE(uri.endsWith(QStringLiteral("&am=1347.50&cu=INR&tn=Bill+INV-0042&tr=INV-0042")));

    const auto matrix = QrMatrix::encode(uri);
    ASSERT_TRUE(matrix);
    constexpr int module = 6;
    QImage img(matrix->size * module, matrix->size * module, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The inner block destroys the painter, which ends painting before the image is saved and
        // read.
        QPainter p(&img);
        p.fillPath(matrix->path(module), QColor(0x08, 0x19, 0x1E));
    }
    PictureSupport::save(img, QStringLiteral("upi_qr_malayalam.png"));

    const auto read = PictureSupport::readQr(img);
    ASSERT_TRUE(read);
    EXPECT_EQ(QByteArray::fromStdString(read->text), uri.toUtf8());

    const QUrlQuery query(QString::fromStdString(read->text).section(QLatin1Char('?'), 1));
    // QUrlQuery does not treat "+" as a space, so that is undone by hand. FullyDecoded also turns
    // %2B into "+", so this suits only a payee without a plus sign.
    const QString pn = query.queryItemValue(QStringLiteral("pn"), QUrl::FullyDecoded).replace(QLatin1Char('+'), QLatin1Char(' '));
    EXPECT_EQ(pn, payee);
}
