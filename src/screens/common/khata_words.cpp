/*
 * Picks the wording by the band balanceBand puts the balance in; a prepaid balance is negated, so
 * -50 is shown as a positive amount.
 */
#include "screens/common/khata_words.h"

#include "utils/money.h"
#include "utils/z_format.h"

QString khataBalanceWords(double balance) {
    switch (balanceBand(balance)) {
    case BalanceBand::owed: return QStringLiteral("Owes ") + ZFormat::money(balance) + QStringLiteral(" now");
    case BalanceBand::ahead: return ZFormat::money(-balance) + QStringLiteral(" paid ahead");
    case BalanceBand::settled: break;
    }
    return QStringLiteral("No dues");
}
