#pragma once

#include "data/models/catalogue.h"
#include "masters/import_plan.h"
#include "masters/master_importer.h"
#include "support/temp_shop.h"

#include <QList>
#include <QStringList>

// Helpers for importing into a temporary shop.
namespace import_shop {

// Runs an import of the rows (header first, guessed) and waits for it on the event loop.
ImportResult importRows(TempShop& shop, MasterKind kind, const QList<QStringList>& rows, const ImportOptions& options,
                        ImportProgress progress = {});
// Every active product, oldest first.
QList<Product> activeProducts(Executor& ex);
// Saves products as given, in one transaction.
void seedProducts(Executor& ex, const QList<Product>& products);
Product product(const QString& name, const QString& barcode = {}, double price = 10);

}  // namespace import_shop
