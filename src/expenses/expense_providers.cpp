/*
 * Defines how a container makes the expense repository handle and the expense service, the latter
 * over the database read from that same container.
 */
#include "expenses/expense_providers.h"

#include "expenses/expense_repository.h"
#include "expenses/expense_service.h"
#include "providers/core_providers.h"

const Provider<RepositoryHandle<ExpenseRepository>> expenseRepositoryProvider{"expenseRepository",
                                                                             repositoryOver<ExpenseRepository>};

const Provider<ExpenseService> expenseServiceProvider{"expenseService", [](ProviderContainer& c) {
    return std::make_shared<ExpenseService>(c.read(databaseProvider));
}};
