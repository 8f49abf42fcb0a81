#pragma once

#include "data/repositories/repository_handle.h"
#include "providers/provider_container.h"

class ExpenseRepository;
class ExpenseService;

// The expense repository of a shop: one handle per container, over its database.
extern const Provider<RepositoryHandle<ExpenseRepository>> expenseRepositoryProvider;
// The expenses' writes and the screens' reads of them.
extern const Provider<ExpenseService> expenseServiceProvider;
