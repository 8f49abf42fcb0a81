/*
 * Works out a saved bill's receipt in asynchronous steps and prints it: settledSale adds the
 * settled due, saleReceipt then reads the khata before the bill and builds the receipt, and
 * printSale passes that to the print service. The container is captured by pointer, so it must
 * outlive the chain.
 */
#include "screens/checkout/sale_print.h"

#include "billing/billing_providers.h"
#include "billing/sale_service.h"
#include "output/print_service.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "utils/futures.h"

// The sale is captured by value because the fallback may run after the caller's reference has
// gone.
QFuture<Sale> settledSale(QObject* context, ProviderContainer& container, const Sale& sale) {
    // A due that cannot be worked out reads as the bill's own.
    return recoverOn(context, container.read(saleServiceProvider).withDue(sale), [sale] { return sale; });
}

QFuture<ReceiptData> saleReceipt(QObject* context, ProviderContainer& container, const Sale& sale,
                                 const AppSettings& settings) {
    ProviderContainer* c = &container;
    return chainOn(context, settledSale(context, container, sale), [context, c, settings](const Sale& bill) {
        // A failed read and a balance that is itself empty both end up as nullopt in value_or.
        return thenOn(context, readKhataBefore(*c, bill), [bill, settings](const QFuture<std::optional<double>>& done) {
            // An unread balance leaves the khata lines off the receipt.
            return ReceiptBuilder::build(bill, settings, valueOf(done).value_or(std::nullopt));
        });
    });
}

QFuture<bool> printSale(QObject* context, ProviderContainer& container, const Sale& sale, const AppSettings& settings) {
    ProviderContainer* c = &container;
    return chainOn(context, saleReceipt(context, container, sale, settings), [c](const ReceiptData& receipt) {
        return c->read(printServiceProvider).printReceipt(receipt, c->read(printerSettingsProvider).state());
    });
}
