/*
 * Turns a bill into a picture or PDF file, writes it through DocumentShare and optionally passes
 * it to the share sink. billShareMake() runs the making in the background and rewords its
 * failures; billShareSend() waits for that file, sends it and gives the same file back. The share
 * functions work out the caption before either step starts.
 */
#include "output/bill_share.h"

#include "printing/bill_layout.h"
#include "printing/bill_picture.h"
#include "printing/receipt_builder.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/money.h"
#include "utils/z_format.h"

#include <QObject>

namespace {

// Runs make() in the background; a failure becomes one whole sentence after the prefix.
template <class F>
QFuture<SharedFile> billShareMake(const QString& prefix, F make) {
    return inBackground([prefix, make = std::move(make)]() -> SharedFile {
        try {
            return make();
        } catch (...) {
            // current_exception() has a value only inside the handler, so the text must be built
            // here. The prefix tells the user which document failed, whether the layout or the
            // writing threw.
            throw WholeSentenceError(describeAfter(prefix, std::current_exception()));
        }
    });
}

// Hands the written file to the share sheet on the context's thread; completes with the
// file once the sheet has closed.
QFuture<SharedFile> billShareSend(QObject* context, QFuture<SharedFile> made,
                                  std::function<QFuture<void>(const SharedFile&)> send) {
    // chainOn and thenOn: the file is written on another thread.
    return chainOn(context, made, [context, send = std::move(send)](const SharedFile& file) {
        // The sending future carries no value, so the file is copied into the continuation to
        // become the result.
        return thenOn(context, send(file), [file] { return file; });
    });
}

const QString& billPdfFailure() {
    static const QString text = QStringLiteral("Could not make the PDF: ");
    return text;
}

}  // namespace

QString BillShare::fileName(const ReceiptData& data, const QString& extension) {
    return data.docLabel() + QLatin1Char('-') + data.sale.billNo + QLatin1Char('.') + extension;
}

QString BillShare::caption(const ReceiptData& data) {
    const QString shop = data.profile().businessName.trimmed();
    // A blank business name gives "Your bill" in its place, so the message does not open with a
    // bare dash.
    QString out = (shop.isEmpty() ? QStringLiteral("Your bill") : shop) + QStringLiteral(" — ") + data.docLabel() +
                  QLatin1Char(' ') + data.sale.billNo + QStringLiteral(" · ") + ZFormat::money(data.sale.total);
    // What is owed now: after returns and payments that settled some of it, what is still due.
    if (owedAmount(data.dueNow()))
        out += (data.settledSince() ? QStringLiteral(" · Still due ") : QStringLiteral(" · Balance due ")) +
               ZFormat::money(data.dueNow());
    // The presence of the UPI link decides whether the line appears, but the text shows the plain
    // UPI id.
    if (data.upiUri) out += QStringLiteral("\nPay by UPI: ") + data.settings.upiId;
    if (const QString footer = data.settings.receiptFooter.trimmed(); !footer.isEmpty())
        out += QLatin1Char('\n') + footer;
    return out;
}

QByteArray BillShare::pictureBytes(const ReceiptData& data) {
    // The layout and the paper size take the same column count. Changing it for one alone would
    // build lines for a width they are not drawn at.
    const QList<BillEl> elements = BillLayout::build(data, data.settings.billDesign, pictureCols);
    return BillPicture::layout(elements, PaperSize{pictureCols, pictureDots}).png();
}

QFuture<SharedFile> BillShare::picture(const ReceiptData& data, const DocumentShare& share) {
    // The bill and the share are captured by value because the work goes on after this call has
    // returned.
    return billShareMake(QStringLiteral("Could not make the picture: "), [data, share] {
        return share.write(fileName(data, QStringLiteral("png")), pictureBytes(data));
    });
}

QFuture<SharedFile> BillShare::pdf(const ReceiptData& data, const DocumentShare& share, const PdfService& pdfs) {
    return billShareMake(billPdfFailure(), [data, share, pdfs] {
        return share.write(fileName(data, QStringLiteral("pdf")), pdfs.bill(data));
    });
}

QFuture<SharedFile> BillShare::sharePdf(QObject* context, const ReceiptData& data, const DocumentShare& share,
                                        const PdfService& pdfs) {
    // With the caption and subject made up front, the sending step has to hold only two strings,
    // not the whole bill.
    const QString text = caption(data), subject = data.docLabel() + QLatin1Char(' ') + data.sale.billNo;
    return billShareSend(context, pdf(data, share, pdfs),
                         [share, text, subject](const SharedFile& f) { return share.share(f, text, std::nullopt, subject); });
}

QFuture<SharedFile> BillShare::whatsappPdf(QObject* context, const ReceiptData& data, const DocumentShare& share,
                                           const PdfService& pdfs) {
    const QString text = caption(data);
    return billShareSend(context, pdf(data, share, pdfs),
                         [share, text](const SharedFile& f) { return share.whatsapp(f, text); });
}

QFuture<SharedFile> BillShare::whatsappPicture(QObject* context, const ReceiptData& data, const DocumentShare& share) {
    const QString text = caption(data);
    return billShareSend(context, picture(data, share), [share, text](const SharedFile& f) {
        return share.whatsapp(f, text, QStringLiteral("image/png"));
    });
}
