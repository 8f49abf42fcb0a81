#pragma once

// The provider container's value code (FamilyState), compiled once for each key and value
// type of the app's providers in provider_states.cpp rather than in every test file that
// reads or watches one: the tests' precompiled header includes this header. A type missing
// from the list still works; its code is then compiled where it is used.

#include "billing/billing_providers.h"
#include "content/help_library.h"
#include "gst/gst_providers.h"
#include "net/settings_service.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/loyalty_providers.h"
#include "providers/settings_providers.h"
#include "providers/shell_providers.h"
#include "scale/scale_providers.h"
#include "staff/staff_providers.h"
#include "theme/appearance_providers.h"
#include "whatsapp/wa_providers.h"
#include "whatsapp/wa_outbox.h"
#include "whatsapp/wa_service.h"

// X(Key, Value) for each key and value type of the providers declared in these headers (the
// value types complete: the headers that define those the provider headers only name).
#define ZARVEL_PROVIDER_STATES(X) \
    X(CustomersQuery, QList<CustomerWithBalance>) \
    X(CustomersQuery, int) \
    X(DateRange, PeriodSummary) \
    X(KhataBeforeKey, double) \
    X(NoKey, AppTheme) \
    X(NoKey, HelpLibrary) \
    X(NoKey, LowStock) \
    X(NoKey, PackageInfo) \
    X(NoKey, PeriodSummary) \
    X(NoKey, PurchaseTotals) \
    X(NoKey, QHash<qint64, int>) \
    X(NoKey, QList<BatchLeft>) \
    X(NoKey, QList<Category>) \
    X(NoKey, QList<PointsHolder>) \
    X(NoKey, QList<Product>) \
    X(NoKey, QList<Sale>) \
    X(NoKey, QList<TableOrder>) \
    X(NoKey, QList<UndatedStock>) \
    X(NoKey, QList<WaMessage>) \
    X(NoKey, QString) \
    X(NoKey, SaleTotals) \
    X(NoKey, SupportContacts) \
    X(NoKey, bool) \
    X(NoKey, double) \
    X(NoKey, int) \
    X(NoKey, std::optional<QString>) \
    X(NoKey, std::optional<WaUsage>) \
    X(PageKey<CustomersQuery>, QList<CustomerWithBalance>) \
    X(PageKey<ProductQuery>, QList<Product>) \
    X(PageKey<SalesQuery>, QList<Sale>) \
    X(PageKey<qint64>, QList<SupplierEntry>) \
    X(ProductQuery, ProductsHead) \
    X(ProductQuery, int) \
    X(PurchaseReturnsQuery, QList<PurchaseReturn>) \
    X(QDateTime, Gstr1) \
    X(QString, QList<Product>) \
    X(QString, QList<SupplierWithBalance>) \
    X(QString, std::optional<Product>) \
    X(ReturnsQuery, QList<SaleReturn>) \
    X(SalesQuery, HistoryTotals) \
    X(SalesQuery, QList<Sale>) \
    X(int, QList<Product>) \
    X(qint64, QList<Category>) \
    X(qint64, QList<CreditEntry>) \
    X(qint64, QList<Product>) \
    X(qint64, QList<SaleReturn>) \
    X(qint64, double) \
    X(qint64, int) \
    X(qint64, std::optional<Customer>) \
    X(qint64, std::optional<Purchase>) \
    X(qint64, std::optional<PurchaseReturn>) \
    X(qint64, std::optional<Sale>) \
    X(qint64, std::optional<SaleReturn>) \
    X(qint64, std::optional<Supplier>) \
    X(std::optional<qint64>, QList<Purchase>)

#define ZARVEL_PROVIDER_STATE_EXTERN(K, ...) extern template class providers_detail::FamilyState<K, __VA_ARGS__>;
ZARVEL_PROVIDER_STATES(ZARVEL_PROVIDER_STATE_EXTERN)
#undef ZARVEL_PROVIDER_STATE_EXTERN
