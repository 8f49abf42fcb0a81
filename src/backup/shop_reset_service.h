#pragma once

#include "data/journal/reset_scope.h"
#include "data/repositories/reset_repository.h"

#include <QDateTime>
#include <QFuture>
#include <QString>

class AppDatabase;
class ProductImages;

// Starting the shop's records afresh, for the reset screen: the figures it shows first
// and the reset itself, each on the database thread.
namespace ShopResetService {
// What a reset would remove.
QFuture<ResetCounts> counts(AppDatabase& db);
// Resets this device (ShopReset::run) and gives the cut-off used; a failure changes nothing.
QFuture<QString> run(AppDatabase& db, ResetScope scope, const ProductImages* images, const QDateTime& now);
}  // namespace ShopResetService
