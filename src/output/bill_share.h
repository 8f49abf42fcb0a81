#pragma once

#include "output/document_share.h"
#include "output/pdf_service.h"
#include "platform/share_sink.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

class QObject;
struct ReceiptData;

// Sends one bill or return to the customer as a file: the picture of the designed bill
// or the bill PDF, with a caption. Making and writing run in the background; sharing
// continues on the context's thread and is dropped when the context goes. Each action
// completes with the written file, or fails with a UserError that begins "Could not make
// the PDF: " or "Could not make the picture: ".
class BillShare {
public:
    BillShare() = delete;

    // Columns and dots of the shared bill picture, whatever paper the printer uses.
    static constexpr int pictureCols = 42;
    static constexpr int pictureDots = 512;

    // docLabel, "-", the bill number and the extension ("pdf", "png"), before the safe
    // name rule: Bill-INV-0042.pdf.
    static QString fileName(const ReceiptData& data, const QString& extension);
    // The message sent with a file: shop, document, number and total; the due, the UPI id
    // and the receipt footer when there are.
    static QString caption(const ReceiptData& data);
    // The designed bill as a PNG twice the shared picture's size (1,024 pixels wide).
    // Throws UserError.
    static QByteArray pictureBytes(const ReceiptData& data);

    // The bill picture written to the documents folder.
    static QFuture<SharedFile> picture(const ReceiptData& data, const DocumentShare& share);
    // The bill PDF written to the documents folder.
    static QFuture<SharedFile> pdf(const ReceiptData& data, const DocumentShare& share, const PdfService& pdfs = PdfService());

    // The PDF to the share sheet, the subject "Bill INV-0042".
    static QFuture<SharedFile> sharePdf(QObject* context, const ReceiptData& data, const DocumentShare& share,
                                        const PdfService& pdfs = PdfService());
    // The PDF to the share sheet meant for WhatsApp.
    static QFuture<SharedFile> whatsappPdf(QObject* context, const ReceiptData& data, const DocumentShare& share,
                                           const PdfService& pdfs = PdfService());
    // The picture to the share sheet meant for WhatsApp, as "image/png".
    static QFuture<SharedFile> whatsappPicture(QObject* context, const ReceiptData& data, const DocumentShare& share);
};
