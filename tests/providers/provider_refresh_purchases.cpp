/*
 * Adds the buying side and the remaining providers to the caller's list: suppliers, purchases,
 * returns of both kinds, table orders, the GST return and WhatsApp messages. The ids in the keys
 * come from the rows the test seeded, so they hold only for the shop those rows are in. Building
 * an entry reads nothing; the watch starts later, against a container.
 */
#include "billing/billing_providers.h"
#include "data/repositories/sales_seed.h"
#include "gst/gst_providers.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/loyalty_providers.h"
#include "providers/provider_refresh.h"
#include "scale/scale_providers.h"
#include "tables/table_repository.h"
#include "whatsapp/wa_outbox.h"
#include "whatsapp/wa_providers.h"

namespace provider_refresh_test {

void addPurchaseAndOtherWatches(std::vector<Watch>& w, const Keys& k) {
    using SalesSeed::at;
    w.push_back(on(suppliersProvider, QString()));
    w.push_back(on(suppliersProvider, QStringLiteral("malabar"), " search"));
    w.push_back(on(supplierProvider, k.supplier));
    w.push_back(on(supplierBalanceProvider, k.supplier));
    w.push_back(on(supplierLedgerCountProvider, k.supplier));
    w.push_back(on(supplierLedgerPageProvider, PageKey<qint64>{0, k.supplier}));
    w.push_back(on(totalOwedProvider, NoKey{}));
    w.push_back(on(purchasesProvider, std::optional<qint64>()));
    w.push_back(on(purchaseDetailProvider, k.purchase));
    w.push_back(on(purchaseMonthProvider, NoKey{}));
    w.push_back(on(returnsProvider, ReturnsQuery{}));
    w.push_back(on(returnsProvider, ReturnsQuery{.search = QStringLiteral("asha")}, " search"));
    w.push_back(on(returnDetailProvider, k.saleReturn));
    w.push_back(on(saleReturnsProvider, k.bill));
    w.push_back(on(exchangeOfSaleProvider, k.bill));
    w.push_back(on(purchaseReturnsProvider, PurchaseReturnsQuery{k.purchase, std::nullopt}));
    // The two watches of this provider fill one field of the query each, the purchase or the
    // supplier, so both ways of narrowing the list are read.
    w.push_back(on(purchaseReturnsProvider, PurchaseReturnsQuery{std::nullopt, k.supplier}, " of a supplier"));
    w.push_back(on(purchaseReturnDetailProvider, k.purchaseReturn));
    w.push_back(on(tableOrdersProvider, NoKey{}));
    // The key is the start of March 2025, the month of the seeded bill of 2 March.
    w.push_back(on(gstr1Provider, at("2025-03-01T00:00:00.000")));
    w.push_back(on(waMessagesProvider, NoKey{}));
}

}  // namespace provider_refresh_test
