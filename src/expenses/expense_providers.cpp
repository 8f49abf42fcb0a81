#include "expenses/expense_providers.h"

#include "expenses/expense_repository.h"
#include "providers/core_providers.h"

const Provider<RepositoryHandle<ExpenseRepository>> expenseRepositoryProvider{"expenseRepository",
                                                                             repositoryOver<ExpenseRepository>};
