/*
 * Wraps ShopReset in database jobs that copy their arguments, except that images is a bare pointer
 * and must outlive the reset's future.
 */
#include "backup/shop_reset_service.h"

#include "data/db/app_database.h"

QFuture<ResetCounts> ShopResetService::counts(AppDatabase& db) {
    return db.runWhenFree([](Executor& ex) { return ShopReset::counts(ex); });
}

QFuture<QString> ShopResetService::run(AppDatabase& db, ResetScope scope, const ProductImages* images, const QDateTime& now) {
    return db.run([images, scope, now](Executor& ex) { return ShopReset::run(ex, scope, images, now); });
}
