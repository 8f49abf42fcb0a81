#pragma once

#include "gst/gst_report.h"
#include "providers/provider_container.h"

#include <QDateTime>

// The GSTR-1 of a month, keyed by the month's first day (local midnight): the bills and
// returns from that moment up to the first moment of the next month, with the shop
// profile's state. Kept until the family is invalidated, its tables are written or the
// settings change.
extern const AsyncFamily<QDateTime, Gstr1> gstr1Provider;
