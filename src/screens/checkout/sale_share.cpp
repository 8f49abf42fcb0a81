/*
 * Sends a bill's receipt as a PDF, a picture or text, either directly to WhatsApp or by a way
 * picked in a sheet. File shares go through shareFileReported, which shows progress and reports
 * failure; the text ways go straight to the WhatsApp service. The page may close while a sheet or
 * share is open, so the continuations hold it through a QPointer.
 */
#include "screens/checkout/sale_share.h"

#include "net/whatsapp_service.h"
#include "output/bill_share.h"
#include "platform/share_sink.h"
#include "printing/receipt_builder.h"
#include "providers/core_providers.h"
#include "screens/common/share_providers.h"
#include "ui/components/z_list.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"

#include <QPointer>

namespace {

// The values travel through the sheet as int and are cast back in moreOptions, so the rows and the
// switch there must both cover each entry.
enum class SendWay { picture, pdf, whatsappText, anyApp };

// Runs the share behind a blocking progress and reports a failure as an error toast.
QFuture<void> shareFileReported(QWidget* context, const std::function<QFuture<SharedFile>()>& share) {
    QPointer<QWidget> guard(context);
    return thenOn(context, ZFeedback::withBlocking<SharedFile>(context, QStringLiteral("Preparing the bill…"), share),
                  [guard](const QFuture<SharedFile>& done) -> void { ZFailure::failed(guard, done, {}); });
}

}  // namespace

QFuture<void> BillSaleShare::whatsappPdf(QWidget* context, const ReceiptData& receipt) {
    // The shop's document details are read before the share starts and captured by value, as is
    // the receipt, since the work runs after this method has returned.
    const DocumentShare docs = shopDocuments(m_container);
    return shareFileReported(context, [context, receipt, docs] { return BillShare::whatsappPdf(context, receipt, docs); });
}

QFuture<void> BillSaleShare::moreOptions(QWidget* context, const ReceiptData& receipt) {
    // One tap sends: action rows, not choices to tick.
    QList<QWidget*> rows;
    const QList<std::tuple<SendWay, QString, QString, ZIcon>> ways = {
        {SendWay::picture, QStringLiteral("Picture on WhatsApp"), QStringLiteral("The bill as an image"), ZIcon("image")},
        {SendWay::pdf, QStringLiteral("PDF"), QStringLiteral("Save or send the bill as a PDF"), ZIcon("description")},
        {SendWay::whatsappText, QStringLiteral("Text on WhatsApp"), QStringLiteral("The bill as a message"), ZIcon("whatsapp")},
        {SendWay::anyApp, QStringLiteral("Text to any app"), QStringLiteral("Share the bill's text"), ZIcon("share")},
    };
    for (const auto& [way, title, subtitle, icon] : ways) {
        auto* row = new ZListRow(title, subtitle);
        row->setIcon(icon, ZTone::brand);
        row->setChevron(true);
        row->setTappable(true);
        // A tap closes the sheet with the row's number as its result: "PDF" gives 1, which becomes
        // SendWay::pdf again below. The way = way capture makes a plain copy, because C++17
        // lambdas cannot capture a structured binding by name.
        QObject::connect(row, &ZControl::clicked, row, [row, way = way] { ZFeedback::closeSheet(row, int(way)); });
        rows << row;
    }
    auto* content = new ZListGroup(rows);
    const QString title = QStringLiteral("Send ") + (receipt.isReturn() ? QStringLiteral("return") : QStringLiteral("bill")) +
                          QLatin1Char(' ') + receipt.sale.billNo;
    QPointer<QWidget> guard(context);
    ProviderContainer* container = &m_container;
    return chainOn(context, ZFeedback::sheet<int>(context, content, title),
             [guard, receipt, container](const QFuture<std::optional<int>>& done) {
                 // A future can finish without a result, and result() must not be called then, so
                 // the count is checked first. That case and a sheet closed without a choice both
                 // give nullopt, and nothing is sent.
                 const std::optional<int> way = done.resultCount() > 0 ? done.result() : std::nullopt;
                 // The page may have been destroyed while the sheet was open; then there is no
                 // widget to show progress on, and the chain ends with a finished future.
                 if (!guard) return readyFuture();
                 QFuture<void> next = readyFuture();
                 if (way) {
                     QWidget* ctx = guard.data();
                     const QString text = ReceiptBuilder::whatsappText(receipt);
                     switch (SendWay(*way)) {
                         case SendWay::picture:
                             // Picture and PDF replace next, so the returned future lasts until
                             // the share has been reported. The two text ways leave it already
                             // finished and do not wait for the service.
                             next = shareFileReported(ctx, [ctx, receipt, container] {
                                 return BillShare::whatsappPicture(ctx, receipt,
                                                                   shopDocuments(*container));
                             });
                             break;
                         case SendWay::pdf:
                             next = shareFileReported(ctx, [ctx, receipt, container] {
                                 return BillShare::sharePdf(ctx, receipt, shopDocuments(*container));
                             });
                             break;
                         case SendWay::whatsappText:
                             container->read(whatsAppServiceProvider).send(receipt.sale.customerPhone, text);
                             break;
                         case SendWay::anyApp:
                             container->read(whatsAppServiceProvider).share(text);
                             break;
                     }
                 }
                 return next;
             });
}

// Callers see only the SaleShare interface, so another implementation can stand in. The object
// keeps a reference to the container, which must therefore outlive it.
const Provider<SaleShare> saleShareProvider{"saleShare", [](ProviderContainer& c) -> std::shared_ptr<SaleShare> {
                                                return std::make_shared<BillSaleShare>(c);
                                            }};
