#pragma once

#include "data/repositories/loyalty_repository.h"
#include "providers/provider_container.h"

#include <QList>

// The loyalty screen's "Most points": the 30 customers holding the most points.
inline constexpr int pointsLeadersShown = 30;
extern const AsyncProvider<QList<PointsHolder>> pointsLeadersProvider;
