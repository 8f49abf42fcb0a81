#pragma once

#include "data/models/catalogue.h"
#include "providers/provider_container.h"

#include <QList>
#include <QString>
#include <optional>

// The active products that carry a scale item code, by the code's value.
extern const AsyncProvider<QList<Product>> scaleProductsProvider;
// The active product whose scale item code is this one (normal form), or none; read
// again with the product data, so a code given to a product later is found.
extern const AsyncFamily<QString, std::optional<Product>> productByScaleCodeProvider;
