/*
 * Runs an import from plain rows, guessing the plan and waiting for the importer's future, and
 * reads, saves or builds the products that surround it. The product helpers use the caller's
 * Executor, so they belong inside its database call.
 */
#include "import_shop.h"

#include "data/db/executor.h"
#include "data/repositories/product_repository.h"
#include "support/service_support.h"

namespace import_shop {

ImportResult importRows(TempShop& shop, MasterKind kind, const QList<QStringList>& rows, const ImportOptions& options,
                        ImportProgress progress) {
    // The importer is a local, so the wait has to finish before this function returns.
    MasterImporter importer(shop.db());
    return awaitFuture(importer.run(ImportPlan::guess(kind, rows), options, std::move(progress)));
}

QList<Product> activeProducts(Executor& ex) {
    QList<Product> out;
    for (const Row& row : ex.query(QStringLiteral("SELECT * FROM products WHERE is_active = 1 ORDER BY id")))
        out.append(Product::fromMap(row));
    return out;
}

void seedProducts(Executor& ex, const QList<Product>& products) { ProductRepository::saveAll(ex, products); }

Product product(const QString& name, const QString& barcode, double price) {
    Product p;
    p.name = name;
    // An empty barcode stays unset instead of being stored as empty text.
    if (!barcode.isEmpty()) p.barcode = barcode;
    p.price = price;
    return p;
}

}  // namespace import_shop
