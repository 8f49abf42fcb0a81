#pragma once

#include "data/models/catalogue.h"
#include "data/models/parties.h"
#include "data/models/purchase.h"
#include "data/models/sale.h"
#include "data/models/sales_figures.h"
#include "providers/provider_container.h"
#include "data/repositories/batch_repository.h"
#include "data/repositories/purchase_repository.h"
#include "providers/provider_keys.h"
#include "tables/table_order.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The data the screens show: each provider wraps one repository read, cached in the
// container and shared by every watcher, and names the tables it reads: a commit that
// writes one of them reads it again (see ProviderContainer).

// Catalogue. The product list's pages of 50 and its count, the pickers' first 60 matches
// of a search, the variants (counted per parent, and of one parent), the bin, the count of
// products, of those without a price and of those low on stock; the open batches and the
// expiry-tracked stock no batch accounts for.
extern const AsyncProvider<QList<Category>> categoriesProvider;
// The categories a product's editor offers: the shop's, and the product's own (by id) when
// it is a deleted one kept as a tombstone.
extern const AsyncFamily<qint64, QList<Category>> categoryChoicesProvider;
extern const AsyncFamily<PageKey<ProductQuery>, QList<Product>> productPageProvider;
// How many products a query lists: at most its limit, and counted with the first page
// (productHeadProvider) when the limit is ProductRepository::headCount(query).
extern const AsyncFamily<ProductQuery, int> productTotalProvider;
// A listing's first page and its count, read together for the two above (keys without a
// limit or offset).
extern const AsyncFamily<ProductQuery, ProductsHead> productHeadProvider;
extern const AsyncFamily<QString, QList<Product>> productPickProvider;
extern const AsyncProvider<QHash<qint64, int>> variantCountsProvider;
extern const AsyncFamily<qint64, QList<Product>> variantsProvider;
extern const AsyncProvider<QList<Product>> deletedProductsProvider;
extern const AsyncProvider<int> deletedCountProvider;
extern const AsyncFamily<int, QList<Product>> deletedPageProvider;
extern const AsyncProvider<int> productCountProvider;
extern const AsyncProvider<int> noPriceCountProvider;
extern const AsyncProvider<LowStock> lowStockProvider;
extern const AsyncProvider<QList<BatchLeft>> batchesProvider;
extern const AsyncProvider<QList<UndatedStock>> undatedStockProvider;

// Customers and khata. The book's pages of 50 and its count; a customer's newest
// ledgerShown entries and the count of all of them.
extern const AsyncFamily<CustomersQuery, QList<CustomerWithBalance>> customersProvider;
extern const AsyncFamily<PageKey<CustomersQuery>, QList<CustomerWithBalance>> customersPageProvider;
extern const AsyncFamily<CustomersQuery, int> customerCountProvider;
extern const AsyncFamily<qint64, std::optional<Customer>> customerProvider;
inline constexpr int ledgerShown = 100;
extern const AsyncFamily<qint64, QList<CreditEntry>> customerLedgerProvider;
extern const AsyncFamily<qint64, int> customerLedgerCountProvider;
extern const AsyncFamily<qint64, double> customerBalanceProvider;
extern const AsyncProvider<double> totalOutstandingProvider;
extern const AsyncFamily<KhataBeforeKey, double> khataBeforeProvider;
extern const AsyncFamily<qint64, double> loyaltyBalanceProvider;

// Bills. The history's queries and pages, its totals strip, a bill, the summaries of a
// period, of today and of the signed-in billing user's today ("" when nobody is signed in:
// the bills without staff), the last 8 live bills.
extern const AsyncFamily<SalesQuery, QList<Sale>> salesProvider;
extern const AsyncFamily<PageKey<SalesQuery>, QList<Sale>> salesPageProvider;
extern const AsyncFamily<SalesQuery, HistoryTotals> salesTotalsProvider;
// How many bills a query lists (cancelled ones too), for a page that shows no totals.
extern const AsyncFamily<SalesQuery, int> salesCountProvider;
extern const AsyncFamily<qint64, std::optional<Sale>> saleDetailProvider;
extern const AsyncFamily<DateRange, PeriodSummary> periodSummaryProvider;
extern const AsyncProvider<PeriodSummary> todaySummaryProvider;
extern const AsyncProvider<PeriodSummary> myTodayProvider;
extern const AsyncProvider<QList<Sale>> recentSalesProvider;
// The number the next bill would get with the shop's prefix; never reserved.
extern const AsyncProvider<QString> nextBillNoProvider;

// Suppliers and purchases: suppliers with their balances (by a search), one supplier, its
// balance and ledger (in pages, with its count), what the shop owes in all,
// purchases (of one supplier or of all), one purchase with its lines (each purchase with
// what its supplier's payments settle of it, so they follow the account too), and this
// month's purchases.
extern const AsyncFamily<QString, QList<SupplierWithBalance>> suppliersProvider;
extern const AsyncFamily<qint64, std::optional<Supplier>> supplierProvider;
extern const AsyncFamily<qint64, double> supplierBalanceProvider;
// The ledger's pages of 50, newest first, and the count of its entries.
extern const AsyncFamily<PageKey<qint64>, QList<SupplierEntry>> supplierLedgerPageProvider;
extern const AsyncFamily<qint64, int> supplierLedgerCountProvider;
extern const AsyncProvider<double> totalOwedProvider;
extern const AsyncFamily<std::optional<qint64>, QList<Purchase>> purchasesProvider;
extern const AsyncFamily<qint64, std::optional<Purchase>> purchaseDetailProvider;
extern const AsyncProvider<PurchaseTotals> purchaseMonthProvider;

// Sale returns: a listing (at most 300), one return, a bill's returns and the exchange
// that made a bill.
extern const AsyncFamily<ReturnsQuery, QList<SaleReturn>> returnsProvider;
extern const AsyncFamily<qint64, std::optional<SaleReturn>> returnDetailProvider;
extern const AsyncFamily<qint64, QList<SaleReturn>> saleReturnsProvider;
extern const AsyncFamily<qint64, std::optional<SaleReturn>> exchangeOfSaleProvider;

// Purchase returns of a purchase and/or a supplier (with their lines exactly when a
// purchase is named), and one purchase return.
extern const AsyncFamily<PurchaseReturnsQuery, QList<PurchaseReturn>> purchaseReturnsProvider;
extern const AsyncFamily<qint64, std::optional<PurchaseReturn>> purchaseReturnDetailProvider;

// Tables.
extern const AsyncProvider<QList<TableOrder>> tableOrdersProvider;

// Today's range by the container's clock.
DateRange todayRange(const ProviderContainer& container);

// The customer's khata balance just before the bill, for the bill screens: none for a
// walk-in bill, with khata or its line on bills switched off, while it loads and when the
// read failed. onChange gets the value now and whenever it or the settings change.
ProviderSubscription watchKhataBefore(ProviderContainer& container, QObject* receiver, const Sale& bill,
                                      std::function<void(std::optional<double>)> onChange);
// The same once, for printing and sharing; a failed read gives none.
QFuture<std::optional<double>> readKhataBefore(ProviderContainer& container, const Sale& bill);
