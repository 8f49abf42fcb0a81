/*
 * Turns repository reads into cached answers for the screens: catalogue, customers, bills,
 * purchases, returns and tables. A compute watches a repository's handle and gives it a function
 * that runs later with an Executor; the result comes back as a future. Such functions capture
 * copies, and settings, the clock and the signed-in user are read before the function is handed
 * over. Reads names the tables whose writes make an answer stale, so it has to grow with the query
 * behind it. The functions at the end build on these providers to follow, or fetch once, a
 * customer's balance before a bill.
 */
#include "providers/data_providers.h"

#include "data/db/executor.h"
#include "data/repositories/batch_repository.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/loyalty_repository.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/purchase_repository.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "staff/staff_session.h"
#include "tables/table_repository.h"
#include "utils/futures.h"

// ---- Catalogue ---------------------------------------------------------------------------

namespace {

constexpr int productPickLimit = 60;  // the number the pickers' hint names

// The compute of a provider that is one read of a repository: of the whole shop, or by a
// row id.
template <const auto& repository, auto read>
auto shopRead(ProviderRef& ref) {
    // `read` is a template argument, so the lambda captures nothing. Through a function pointer
    // default arguments are lost: a repository function that relies on them cannot be passed here
    // and needs a lambda of its own, as several providers below have.
    return ref.watch(repository).read([](Executor& ex) { return read(ex); });
}
template <const auto& repository, auto read>
auto idRead(ProviderRef& ref, const qint64& id) {
    // The id is copied because the read runs after this call has returned, when the reference to
    // the key may no longer hold.
    return ref.watch(repository).read([id](Executor& ex) { return read(ex, id); });
}

}  // namespace

// Products are listed beside categories, so a product write refreshes the categories as well.
const AsyncProvider<QList<Category>> categoriesProvider{"categories", Lifetime::kept, Reads{"categories", "products"},
    shopRead<productRepositoryProvider, &ProductRepository::categories>};

const AsyncFamily<qint64, QList<Category>> categoryChoicesProvider{"categoryChoices", Lifetime::whileWatched,
    Reads{"categories", "products"}, idRead<productRepositoryProvider, &ProductRepository::categoriesWith>};

// A product list that opens asks for its first page and its count in the same turn: both
// come from one read of the list's head and land in the turn it lands; the container keeps
// the head only while it is being read. A write invalidates the head with them, so a page or
// count asked again never gets a head read before the write.
const AsyncFamily<ProductQuery, ProductsHead> productHeadProvider{
    "productHead", Lifetime::whileWatched, Reads{"products", "categories", "products_words", "products_fts", "products_terms"},
    [](ProviderRef& ref, const ProductQuery& q) {
        // The key is const, so the page size goes into a copy. fromHead has already cleared the
        // limit and offset of the queries it sends, which makes this the page at offset 0.
        ProductQuery first = q;
        first.limit = PageKey<ProductQuery>::size;
        return ref.watch(productRepositoryProvider).read([first](Executor& ex) { return ProductRepository::head(ex, first); });
    }};

namespace {

// The head of the list q reads: its first page and its count, as they land.
template <class F>
auto fromHead(ProviderRef& ref, ProductQuery q, F part) {
    // The limit and offset are part of the key. A page asks without the limit a count carries, so
    // unless both are cleared the two would land on different heads and the list would be read
    // twice. `part` then picks its share of the one result.
    q.limit.reset();
    q.offset = 0;
    return ref.follow(productHeadProvider, q, part);
}

}  // namespace

const AsyncFamily<PageKey<ProductQuery>, QList<Product>> productPageProvider{
    "productPage", Lifetime::whileWatched, Reads{"products", "categories", "products_words", "products_fts", "products_terms"},
    [](ProviderRef& ref, const PageKey<ProductQuery>& k) -> QFuture<QList<Product>> {
        // Only the first page comes from the shared head; a later page runs its own query. The
        // return type is spelled out because the two returns come from different calls and a
        // lambda would otherwise need them to deduce the same type.
        if (k.page == 0) return fromHead(ref, k.q, [](const ProductsHead& h) { return h.first; });
        ProductQuery q = k.q;
        // The page size and offset come from the page key and overwrite any that the query brought
        // with it.
        q.limit = PageKey<ProductQuery>::size;
        q.offset = k.offset();
        return ref.watch(productRepositoryProvider).read([q](Executor& ex) { return ProductRepository::list(ex, q); });
    }};

const AsyncFamily<ProductQuery, int> productTotalProvider{
    "productTotal", Lifetime::whileWatched, Reads{"products", "categories", "products_words", "products_fts", "products_terms"},
    [](ProviderRef& ref, const ProductQuery& q) -> QFuture<int> {
        // Here the limit is the highest number to count to, not a page size. The head has counted
        // to headCount(q), so its number answers only a query that asks for that same ceiling.
        if (q.limit == ProductRepository::headCount(q))
            return fromHead(ref, q, [](const ProductsHead& h) { return h.count; });
        // Another ceiling needs a count of its own, and a query without one counts up to countCap.
        // Just the category, favourites and search reach countOf: a new filter in ProductQuery has
        // to be added here as well, or the total would not match the pages.
        return ref.watch(productRepositoryProvider).read([q](Executor& ex) {
            return ProductRepository::countOf(ex, q.categoryId, q.favouritesOnly, q.search,
                                              q.limit.value_or(ProductRepository::countCap));
        });
    }};

const AsyncFamily<QString, QList<Product>> productPickProvider{
    "productPick", Lifetime::whileWatched, Reads{"products", "categories", "products_words", "products_fts", "products_terms"},
    [](ProviderRef& ref, const QString& search) {
        return ref.watch(productRepositoryProvider).read([search](Executor& ex) {
            // The fields not named keep their defaults, so the search covers what a plain query
            // covers. With 75 matches the picker gets 60, and the rest appear only when the search
            // is narrowed.
            return ProductRepository::list(ex, ProductQuery{.search = search, .limit = productPickLimit});
        });
    }};

// One read returns the counts of the whole shop by product id, while variantsProvider below runs a
// read for each id it is asked about.
const AsyncProvider<QHash<qint64, int>> variantCountsProvider{"variantCounts", Lifetime::kept, Reads{"products"},
    shopRead<productRepositoryProvider, &ProductRepository::variantCounts>};

const AsyncFamily<qint64, QList<Product>> variantsProvider{"variants", Lifetime::kept, Reads{"products"},
    idRead<productRepositoryProvider, &ProductRepository::variantsOf>};

const AsyncProvider<QList<Product>> deletedProductsProvider{"deletedProducts", Lifetime::kept, Reads{"products"},
    shopRead<productRepositoryProvider, &ProductRepository::deleted>};

// The count and the pages below are dropped once nobody watches them, unlike the full list above,
// which is kept.
const AsyncProvider<int> deletedCountProvider{"deletedCount", Lifetime::whileWatched, Reads{"products"},
    shopRead<productRepositoryProvider, &ProductRepository::deletedCount>};

const AsyncFamily<int, QList<Product>> deletedPageProvider{"deletedPage", Lifetime::whileWatched, Reads{"products"},
    [](ProviderRef& ref, const int& page) {
        return ref.watch(productRepositoryProvider).read([page](Executor& ex) {
            // Pages count from 0: page 0 starts at row 0 and page 2 skips two full pages.
            // PageKey<int> only lends its size here, as the key is a bare page number.
            return ProductRepository::deletedPage(ex, PageKey<int>::size, page * PageKey<int>::size);
        });
    }};

const AsyncProvider<int> productCountProvider{"productCount", Lifetime::kept, Reads{"products"},
    shopRead<productRepositoryProvider, &ProductRepository::count>};

const AsyncProvider<int> noPriceCountProvider{"noPriceCount", Lifetime::kept, Reads{"products"},
    shopRead<productRepositoryProvider, &ProductRepository::noPriceCount>};

const AsyncProvider<LowStock> lowStockProvider{"lowStock", Lifetime::kept, Reads{"products"},
    shopRead<productRepositoryProvider, &ProductRepository::lowStock>};

// Both this and the undated stock below name products beside the batches, so an edit to a product
// refreshes them even when no batch changed.
const AsyncProvider<QList<BatchLeft>> batchesProvider{"batches", Lifetime::kept, Reads{"stock_batches", "products"},
    [](ProviderRef& ref) {
    return ref.watch(batchRepositoryProvider).read([](Executor& ex) { return BatchRepository::openBatches(ex); });
}};

const AsyncProvider<QList<UndatedStock>> undatedStockProvider{"undatedStock", Lifetime::kept, Reads{"stock_batches", "products"},
    shopRead<batchRepositoryProvider, &BatchRepository::undatedStock>};

// ---- Customers and khata ---------------------------------------------------------------

const AsyncFamily<CustomersQuery, QList<CustomerWithBalance>> customersProvider{
    "customers", Lifetime::kept, Reads{"customers", "customer_khata", "customers_search"},
    [](ProviderRef& ref, const CustomersQuery& q) {
        // No size or offset is given, so the repository's defaults decide how much comes back;
        // customersPageProvider asks for one page at a time.
        return ref.watch(customerRepositoryProvider).read([q](Executor& ex) {
            return CustomerRepository::list(ex, q.duesOnly, q.search);
        });
    }};

const AsyncFamily<PageKey<CustomersQuery>, QList<CustomerWithBalance>> customersPageProvider{
    "customersPage", Lifetime::whileWatched, Reads{"customers", "customer_khata", "customers_search"},
    [](ProviderRef& ref, const PageKey<CustomersQuery>& k) {
        // The whole key is copied, so the filters and the offset are still there when the read
        // runs.
        return ref.watch(customerRepositoryProvider).read([k](Executor& ex) {
            return CustomerRepository::list(ex, k.q.duesOnly, k.q.search, PageKey<CustomersQuery>::size, k.offset());
        });
    }};

const AsyncFamily<CustomersQuery, int> customerCountProvider{
    "customerCount", Lifetime::whileWatched, Reads{"customers", "customer_khata", "customers_search"},
    [](ProviderRef& ref, const CustomersQuery& q) {
        // Takes the same two filters as the page read. They have to stay alike, or the number of
        // pages would not fit the rows.
        return ref.watch(customerRepositoryProvider).read([q](Executor& ex) {
            return CustomerRepository::count(ex, q.duesOnly, q.search);
        });
    }};

const AsyncFamily<qint64, std::optional<Customer>> customerProvider{"customer", Lifetime::kept, Reads{"customers"},
    idRead<customerRepositoryProvider, &CustomerRepository::byId>};

const AsyncFamily<qint64, QList<CreditEntry>> customerLedgerProvider{"customerLedger", Lifetime::kept, Reads{"credit_entries"},
    [](ProviderRef& ref, const qint64& id) {
        // The ledger stops at ledgerShown entries, so its length is not the customer's number of
        // entries; that comes from customerLedgerCountProvider.
        return ref.watch(customerRepositoryProvider).read([id](Executor& ex) {
            return CustomerRepository::ledger(ex, id, ledgerShown);
        });
    }};

const AsyncFamily<qint64, int> customerLedgerCountProvider{"customerLedgerCount", Lifetime::kept, Reads{"credit_entries"},
    idRead<customerRepositoryProvider, &CustomerRepository::ledgerCount>};

const AsyncFamily<qint64, double> customerBalanceProvider{"customerBalance", Lifetime::kept, Reads{"credit_entries"},
    idRead<customerRepositoryProvider, &CustomerRepository::balance>};

const AsyncProvider<double> totalOutstandingProvider{"totalOutstanding", Lifetime::kept, Reads{"customer_khata", "customers"},
    shopRead<customerRepositoryProvider, &CustomerRepository::totalOutstanding>};

const AsyncFamily<KhataBeforeKey, double> khataBeforeProvider{
    "khataBefore", Lifetime::kept, Reads{"credit_entries"}, [](ProviderRef& ref, const KhataBeforeKey& k) {
        // The key holds the moment as well as the customer, so two bills of one customer made at
        // different times have separate answers.
        return ref.watch(customerRepositoryProvider).read([k](Executor& ex) {
            return CustomerRepository::balanceBefore(ex, k.customerId, k.at);
        });
    }};

const AsyncFamily<qint64, double> loyaltyBalanceProvider{
    "loyaltyBalance", Lifetime::kept, Reads{"loyalty_entries", "sales"}, [](ProviderRef& ref, const qint64& id) {
        // The loyalty read goes straight to the database through runWhenFree, without a repository
        // handle in between.
        return ref.db().runWhenFree([id](Executor& ex) { return LoyaltyRepository::balance(ex, id); });
    }};

// ---- Bills -------------------------------------------------------------------------------

namespace {

// The values go in by position, so the order has to follow SalesFilter; `from` and `to` swapped
// would give an empty or wrong period. The list, page, totals and count all build their filter
// here, which keeps them on the same bills.
SalesFilter salesFilterOf(const SalesQuery& q) { return SalesFilter{q.from, q.to, q.method, q.customerId, q.search}; }

}  // namespace

const AsyncFamily<SalesQuery, QList<Sale>> salesProvider{
    "sales", Lifetime::kept, Reads{"sales", "sale_items", "sales_search", "returns", "credit_entries", "customer_khata"},
    [](ProviderRef& ref, const SalesQuery& q) {
        // The filter is built before the read is queued and moves into the function, which then
        // needs nothing from the key.
        return ref.watch(salesRepositoryProvider).read(
            [f = salesFilterOf(q)](Executor& ex) { return SalesRepository::list(ex, f); });
    }};

const AsyncFamily<PageKey<SalesQuery>, QList<Sale>> salesPageProvider{
    "salesPage", Lifetime::whileWatched, Reads{"sales", "sale_items", "sales_search", "returns", "credit_entries", "customer_khata"},
    [](ProviderRef& ref, const PageKey<SalesQuery>& k) {
        // The offset is worked out here too, so only the filter and one number travel with the
        // read.
        return ref.watch(salesRepositoryProvider).read([f = salesFilterOf(k.q), offset = k.offset()](Executor& ex) {
            return SalesRepository::list(ex, f, true, PageKey<SalesQuery>::size, offset);
        });
    }};

const AsyncFamily<SalesQuery, HistoryTotals> salesTotalsProvider{
    "salesTotals", Lifetime::whileWatched, Reads{"sales", "sale_items", "sales_search", "returns", "credit_entries", "customer_khata"},
    [](ProviderRef& ref, const SalesQuery& q) {
        // Given the filter without a page, so the totals cover the bills of the whole query and
        // not just the page on screen.
        return ref.watch(salesRepositoryProvider).read(
            [f = salesFilterOf(q)](Executor& ex) { return SalesRepository::totalsOf(ex, f); });
    }};

// Names fewer tables than the page does: a return or a khata payment that leaves the bills alone
// does not run the count again.
const AsyncFamily<SalesQuery, int> salesCountProvider{
    "salesCount", Lifetime::whileWatched, Reads{"sales", "sale_items", "sales_search"},
    [](ProviderRef& ref, const SalesQuery& q) {
        return ref.watch(salesRepositoryProvider).read(
            [f = salesFilterOf(q)](Executor& ex) { return SalesRepository::countOf(ex, f); });
    }};
const AsyncFamily<qint64, std::optional<Sale>> saleDetailProvider{"saleDetail", Lifetime::kept, Reads{"sales", "sale_items", "returns", "credit_entries", "customer_khata"},
    idRead<salesRepositoryProvider, &SalesRepository::byId>};

const AsyncFamily<DateRange, PeriodSummary> periodSummaryProvider{
    "periodSummary", Lifetime::kept, Reads{"sales", "sale_items", "returns", "credit_entries", "customer_khata"}, [](ProviderRef& ref, const DateRange& r) {
        return ref.watch(salesRepositoryProvider).read(
            [r](Executor& ex) { return SalesRepository::summary(ex, r.from, r.to); });
    }};

const AsyncProvider<PeriodSummary> todaySummaryProvider{
    "todaySummary", Lifetime::kept, Reads{"sales", "sale_items", "returns", "credit_entries", "customer_khata"}, [](ProviderRef& ref) {
        // The day is fixed when the compute runs. After midnight the kept answer still covers the
        // old day until the compute runs again.
        const DateRange r = todayRange(ref.now());
        return ref.watch(salesRepositoryProvider).read(
            [r](Executor& ex) { return SalesRepository::summary(ex, r.from, r.to); });
    }};

const AsyncProvider<PeriodSummary> myTodayProvider{
    "myToday", Lifetime::kept, Reads{"sales", "sale_items", "returns", "credit_entries", "customer_khata"}, [](ProviderRef& ref) {
        const DateRange r = todayRange(ref.now());
        // A reference into the session, used only within this call: the name is copied out below,
        // because the user may have changed by the time the read runs.
        const std::optional<BillingUser>& user = ref.watch(staffSessionProvider).state();
        const QString staff = user ? user->name : QString(QLatin1String(""));
        return ref.watch(salesRepositoryProvider).read([r, staff](Executor& ex) {
            return SalesRepository::summary(ex, r.from, r.to, staff);
        });
    }};

const AsyncProvider<QList<Sale>> recentSalesProvider{
    "recentSales", Lifetime::kept, Reads{"sales", "returns", "credit_entries", "customer_khata"}, [](ProviderRef& ref) {
        // An empty filter and a limit of 8 bills. The third argument is false where the page
        // passes true, and sale_items is missing from this provider's tables; look at both
        // together before changing either.
        return ref.watch(salesRepositoryProvider).read(
            [](Executor& ex) { return SalesRepository::list(ex, {}, false, 8); });
    }};


const AsyncProvider<QString> nextBillNoProvider{
    "nextBillNo", Lifetime::whileWatched, Reads{"sales", "meta"}, [](ProviderRef& ref) {
        // The prefix is copied out of the settings first, since the settings belong to this side
        // and the read runs later. With sales and meta both in Reads, saving a bill makes a
        // watching screen ask for the number again.
        const QString prefix = ref.watch(settingsProvider).state().invoicePrefix;
        return ref.watch(salesRepositoryProvider).read([prefix](Executor& ex) {
            return SalesRepository::nextNumber(ex, prefix, QStringLiteral("bill_seq"), true);
        });
    }};

// ---- Suppliers and purchases -----------------------------------------------------------

const AsyncFamily<QString, QList<SupplierWithBalance>> suppliersProvider{
    "suppliers", Lifetime::kept, Reads{"suppliers", "supplier_entries"}, [](ProviderRef& ref, const QString& search) {
        return ref.watch(purchaseRepositoryProvider).read([search](Executor& ex) {
            return PurchaseRepository::suppliers(ex, search);
        });
    }};

const AsyncFamily<qint64, std::optional<Supplier>> supplierProvider{
    "supplier", Lifetime::kept, Reads{"suppliers"}, idRead<purchaseRepositoryProvider, &PurchaseRepository::supplier>};

const AsyncFamily<qint64, double> supplierBalanceProvider{
    "supplierBalance", Lifetime::kept, Reads{"supplier_entries"},
    idRead<purchaseRepositoryProvider, &PurchaseRepository::balance>};

const AsyncFamily<PageKey<qint64>, QList<SupplierEntry>> supplierLedgerPageProvider{
    "supplierLedgerPage", Lifetime::whileWatched, Reads{"supplier_entries"},
    [](ProviderRef& ref, const PageKey<qint64>& k) {
        // The supplier's id is the `q` of the page key, so each page of each supplier is an answer
        // of its own.
        return ref.watch(purchaseRepositoryProvider).read([k](Executor& ex) {
            return PurchaseRepository::ledgerPage(ex, k.q, PageKey<qint64>::size, k.offset());
        });
    }};

const AsyncFamily<qint64, int> supplierLedgerCountProvider{
    "supplierLedgerCount", Lifetime::kept, Reads{"supplier_entries"},
    idRead<purchaseRepositoryProvider, &PurchaseRepository::ledgerCount>};

// Suppliers are listed too, so adding or removing one refreshes the sum even if no entry was
// written.
const AsyncProvider<double> totalOwedProvider{"totalOwed", Lifetime::kept, Reads{"supplier_entries", "suppliers"},
    shopRead<purchaseRepositoryProvider, &PurchaseRepository::totalOwed>};

const AsyncFamily<std::optional<qint64>, QList<Purchase>> purchasesProvider{
    "purchases", Lifetime::kept, Reads{"purchases", "purchase_items", "purchase_returns", "supplier_entries", "supplier_balances"},
    [](ProviderRef& ref, const std::optional<qint64>& supplierId) {
        // No supplier is a key like any other, and the empty optional goes on to the repository as
        // it is.
        return ref.watch(purchaseRepositoryProvider).read([supplierId](Executor& ex) {
            return PurchaseRepository::list(ex, supplierId);
        });
    }};

const AsyncFamily<qint64, std::optional<Purchase>> purchaseDetailProvider{
    "purchaseDetail", Lifetime::kept, Reads{"purchases", "purchase_items", "purchase_returns", "supplier_entries", "supplier_balances"},
    idRead<purchaseRepositoryProvider, &PurchaseRepository::byId>};

const AsyncProvider<PurchaseTotals> purchaseMonthProvider{"purchaseMonth", Lifetime::kept, Reads{"purchases"},
    [](ProviderRef& ref) {
    // As with today's summary, the month is the one in which the compute ran.
    const DateRange month = monthRange(ref.now());
    return ref.watch(purchaseRepositoryProvider).read([month](Executor& ex) {
        return PurchaseRepository::totals(ex, month.from, month.to);
    });
}};

// ---- Returns -----------------------------------------------------------------------------

const AsyncFamily<ReturnsQuery, QList<SaleReturn>> returnsProvider{
    "returns", Lifetime::kept, Reads{"returns", "return_items"}, [](ProviderRef& ref, const ReturnsQuery& q) {
        // At most 300 returns come back and there is no further page, so a longer period has to be
        // narrowed by its dates or the search.
        return ref.watch(returnRepositoryProvider).read(
            [q](Executor& ex) { return ReturnRepository::list(ex, q.from, q.to, 300, q.search); });
    }};
const AsyncFamily<qint64, std::optional<SaleReturn>> returnDetailProvider{"returnDetail", Lifetime::kept, Reads{"returns", "return_items"},
    idRead<returnRepositoryProvider, &ReturnRepository::byId>};
const AsyncFamily<qint64, QList<SaleReturn>> saleReturnsProvider{
    "saleReturns", Lifetime::kept, Reads{"returns", "return_items"}, [](ProviderRef& ref, const qint64& saleId) {
        return ref.watch(returnRepositoryProvider).read(
            [saleId](Executor& ex) { return ReturnRepository::forSale(ex, saleId); });
    }};
const AsyncFamily<qint64, std::optional<SaleReturn>> exchangeOfSaleProvider{"exchangeOfSale", Lifetime::kept, Reads{"returns", "return_items"},
    idRead<returnRepositoryProvider, &ReturnRepository::exchangeFor>};

const AsyncFamily<PurchaseReturnsQuery, QList<PurchaseReturn>> purchaseReturnsProvider{
    "purchaseReturns", Lifetime::kept, Reads{"purchase_returns", "purchase_return_items"},
    [](ProviderRef& ref, const PurchaseReturnsQuery& q) {
        return ref.watch(returnRepositoryProvider).read([q](Executor& ex) {
            // The last argument is derived from the key: true when the query names a purchase,
            // false when it goes by supplier alone.
            return ReturnRepository::purchaseReturns(ex, q.purchaseId, q.supplierId, q.purchaseId.has_value());
        });
    }};

const AsyncFamily<qint64, std::optional<PurchaseReturn>> purchaseReturnDetailProvider{
    "purchaseReturnDetail", Lifetime::kept, Reads{"purchase_returns", "purchase_return_items"},
    idRead<returnRepositoryProvider, &ReturnRepository::purchaseReturnById>};

// ---- Tables ------------------------------------------------------------------------------

const AsyncProvider<QList<TableOrder>> tableOrdersProvider{"tableOrders", Lifetime::kept, Reads{"table_orders"},
    shopRead<tableRepositoryProvider, &TableRepository::all>};

// ---- Ranges ------------------------------------------------------------------------------

DateRange todayRange(const QDateTime& now) {
    // The day is the computer's local one, whatever zone `now` is in. With a clock 5:30 ahead of
    // UTC, 20:00 UTC on 9 March is 01:30 on 10 March, so the range runs from the start of 10 March
    // to the start of 11 March.
    const QDate day = now.toLocalTime().date();
    // The end is the start of the next day, not 24 hours later, because a day on which the clocks
    // change is an hour shorter or longer.
    return {day.startOfDay(), day.addDays(1).startOfDay()};
}

DateRange monthRange(const QDateTime& now) {
    const QDate day = now.toLocalTime().date();
    // The month is added to its first day, since addMonths shortens a date that does not exist: 31
    // January plus one month is the end of February. From 17 December the range is 1 December to 1
    // January of the next year.
    const QDate first(day.year(), day.month(), 1);
    return {first.startOfDay(), first.addMonths(1).startOfDay()};
}

DateRange todayRange(const ProviderContainer& container) { return todayRange(container.now()); }

// ---- Khata before a bill -----------------------------------------------------------------

namespace {

bool khataShownOnBills(const AppSettings& s) { return s.khataEnabled && s.showKhataOnBill; }

}  // namespace

// Tells onChange the balance before the bill now and whenever it or the settings change, with none
// while it should not be shown. onChange can run before this function returns, so what it uses
// must be ready. The caller has to hold the returned subscription for as long as it wants news.
ProviderSubscription watchKhataBefore(ProviderContainer& container, QObject* receiver, const Sale& bill,
                                      std::function<void(std::optional<double>)> onChange) {
    // Without a customer there is no khata to follow: one call with none, and an empty
    // subscription.
    if (!bill.customerId) {
        onChange(std::nullopt);
        return {};
    }
    // The moment comes first, then the customer. The key is a copy, so the bill need not outlive
    // this call.
    const KhataBeforeKey key{bill.createdAt, *bill.customerId};
    SettingsController& settings = container.read(settingsProvider);
    // Shared between the settings handler, which starts and stops the balance watch, and the
    // returned subscription, which ends both.
    struct Link {
        ProviderSubscription balance;
        QMetaObject::Connection settingsChanged;
    };
    auto link = std::make_shared<Link>();
    // The connection stores refresh, so a strong pointer inside it would keep the link and its
    // balance watch alive until the connection is cut. With a weak one the returned subscription
    // is the lasting owner, and a call that comes after it finds nothing and stops.
    std::weak_ptr<Link> weak = link;
    auto refresh = [&container, &settings, receiver, key, onChange, weak] {
        auto l = weak.lock();
        if (!l) return;
        if (!khataShownOnBills(settings.state())) {
            l->balance.reset();
            // Runs on any settings change while khata is hidden, so onChange may hear none several
            // times in a row and has to accept that.
            onChange(std::nullopt);
        } else if (!l->balance.isActive()) {
            // Started only when no watch is active, so a change to an unrelated setting does not
            // subscribe twice. A state without a value reaches the caller as none, never as a
            // balance of 0.
            l->balance = container.watch(receiver, khataBeforeProvider, key, [onChange](const AsyncValue<double>& v) {
                onChange(v.hasValue() ? std::optional<double>(v.value()) : std::nullopt);
            });
        }
    };
    // Qt cuts the connection when its context object is destroyed; without a receiver the
    // container takes that part.
    link->settingsChanged =
        QObject::connect(&settings, &SettingsController::changed, receiver ? receiver : &container, refresh);
    // The connection reports only later changes, so the present settings are applied by hand.
    // `link` is still held here, so the weak pointer locks.
    refresh();
    // This function owns the link. It disconnects first, so that no settings change can start the
    // balance watch again after it is reset.
    return ProviderSubscription([link] {
        QObject::disconnect(link->settingsChanged);
        link->balance.reset();
    });
}

QFuture<std::optional<double>> readKhataBefore(ProviderContainer& container, const Sale& bill) {
    // The customer is checked first, which is what allows the id to be dereferenced below. A bill
    // without one, or with khata hidden, gets a finished future and no database read.
    if (!bill.customerId || !khataShownOnBills(container.read(settingsProvider).state()))
        return readyFuture(std::optional<double>());
    const QFuture<std::optional<double>> balance =
        thenHere(container.read(khataBeforeProvider, KhataBeforeKey{bill.createdAt, *bill.customerId}),
                 [](double value) { return std::optional<double>(value); });
    // A failed read also ends as none, so whoever waits for the bill goes on without the khata
    // line instead of getting the error.
    return recoverHere(balance, [] { return std::optional<double>(); });
}
