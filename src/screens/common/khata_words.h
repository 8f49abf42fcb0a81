#pragma once

#include <QString>

// A customer's khata balance in the words every page gives it: "Owes ₹100.00 now",
// "₹50.00 paid ahead" or "No dues".
QString khataBalanceWords(double balance);
