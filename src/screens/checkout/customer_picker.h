#pragma once

#include "data/models/parties.h"

#include <QFuture>
#include <optional>

class ProviderContainer;
class QWidget;

// Picks the bill's customer in a sheet: a search by name or phone over the shop's
// customers, or "Add customer" with a name and an optional phone. None when the sheet is
// closed without a choice.
QFuture<std::optional<Customer>> showCustomerPicker(QWidget* context, ProviderContainer& container);
