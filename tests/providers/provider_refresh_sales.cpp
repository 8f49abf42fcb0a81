/*
 * Adds the customers' and bills' providers to the caller's list, from single rows and ledgers to
 * pages, counts, totals and summaries. Several providers appear twice, once with a plain query and
 * once with a search, because the two can read different tables. The keys must name rows of the
 * shop whose container later starts the watches.
 */
#include "billing/billing_providers.h"
#include "data/repositories/sales_seed.h"
#include "gst/gst_providers.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/loyalty_providers.h"
#include "providers/provider_refresh.h"
#include "scale/scale_providers.h"
#include "whatsapp/wa_providers.h"

namespace provider_refresh_test {

void addCustomerAndSaleWatches(std::vector<Watch>& w, const Keys& k) {
    using SalesSeed::at;
    // Midnight to midnight around 2 March, so the bill seeded at 10:00 that day falls inside the
    // summarised period.
    const DateRange day{at("2025-03-02T00:00:00.000"), at("2025-03-03T00:00:00.000")};
    w.push_back(on(customersProvider, CustomersQuery{}));
    w.push_back(on(customersProvider, CustomersQuery{true, QStringLiteral("asha")}, " search"));
    w.push_back(on(customerProvider, k.customer));
    w.push_back(on(customersPageProvider, PageKey<CustomersQuery>{0, {}}));
    w.push_back(on(customersPageProvider, PageKey<CustomersQuery>{0, {false, QStringLiteral("asha")}}, " search"));
    w.push_back(on(customerCountProvider, CustomersQuery{}));
    w.push_back(on(customerCountProvider, CustomersQuery{true, QStringLiteral("asha")}, " search"));
    w.push_back(on(customerLedgerProvider, k.customer));
    w.push_back(on(customerLedgerCountProvider, k.customer));
    w.push_back(on(customerBalanceProvider, k.customer));
    w.push_back(on(totalOutstandingProvider, NoKey{}));
    // Noon is two hours after the seeded bill of the same customer, which therefore lies before
    // the moment asked about.
    w.push_back(on(khataBeforeProvider, KhataBeforeKey{at("2025-03-02T12:00:00.000"), k.customer}));
    w.push_back(on(loyaltyBalanceProvider, k.customer));
    w.push_back(on(pointsLeadersProvider, NoKey{}));
    w.push_back(on(salesProvider, SalesQuery{}));
    w.push_back(on(salesProvider, SalesQuery{.search = QStringLiteral("asha")}, " search"));
    w.push_back(on(salesPageProvider, PageKey<SalesQuery>{0, {}}));
    w.push_back(on(salesTotalsProvider, SalesQuery{}));
    w.push_back(on(salesTotalsProvider, SalesQuery{.search = QStringLiteral("asha")}, " search"));
    // Counts under a customer filter, where the other plain sales watches use an empty query.
    w.push_back(on(salesCountProvider, SalesQuery{.customerId = k.customer}));
    w.push_back(on(saleDetailProvider, k.bill));
    w.push_back(on(periodSummaryProvider, day));
    w.push_back(on(todaySummaryProvider, NoKey{}));
    w.push_back(on(myTodayProvider, NoKey{}));
    w.push_back(on(recentSalesProvider, NoKey{}));
    w.push_back(on(nextBillNoProvider, NoKey{}));
}

}  // namespace provider_refresh_test
