#include "screens/checkout/sale_print.h"

#include "output/print_service.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "utils/futures.h"

QFuture<ReceiptData> saleReceipt(QObject* context, ProviderContainer& container, const Sale& sale,
                                 const AppSettings& settings) {
    auto promise = std::make_shared<QPromise<ReceiptData>>();
    promise->start();
    QFuture<ReceiptData> out = promise->future();
    whenDone(context, readKhataBefore(container, sale),
             [promise, sale, settings](const QFuture<std::optional<double>>& done) {
                 std::optional<double> before;
                 try {
                     if (done.resultCount() > 0) before = done.result();
                 } catch (...) {
                     // an unread balance leaves the khata lines off the receipt
                 }
                 promise->addResult(ReceiptBuilder::build(sale, settings, before));
                 promise->finish();
             });
    return out;
}

QFuture<bool> printSale(QObject* context, ProviderContainer& container, const Sale& sale, const AppSettings& settings) {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> out = promise->future();
    ProviderContainer* c = &container;
    QPointer<QObject> guard(context);
    whenDone(context, saleReceipt(context, container, sale, settings),
             [promise, c, guard](const QFuture<ReceiptData>& receipt) {
                 QFuture<bool> printing;
                 try {
                     printing = c->read(printServiceProvider)
                                    .printReceipt(receipt.result(), c->read(printerSettingsProvider).state());
                 } catch (...) {
                     promise->setException(std::current_exception());
                     promise->finish();
                     return;
                 }
                 whenDone(guard.data(), printing, [promise](const QFuture<bool>& done) {
                     try {
                         promise->addResult(done.result());
                     } catch (...) {
                         promise->setException(std::current_exception());
                     }
                     promise->finish();
                 });
             });
    return out;
}
