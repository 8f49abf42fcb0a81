#pragma once

#include "data/models/parties.h"

#include <QDateTime>

// A customer and the points they hold.
struct PointsHolder {
    Customer customer;
    double points = 0;
    friend bool operator==(const PointsHolder&, const PointsHolder&) = default;
};

// A saved bill's points, as recorded in the points ledger.
struct SalePoints {
    qint64 customerId = 0;
    qint64 saleId = 0;
    double earned = 0;
    double used = 0;
    QDateTime at;  // the bill's creation time
};
