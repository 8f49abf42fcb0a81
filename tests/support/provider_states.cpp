/*
 * Compiles the FamilyState code for each listed key and value type.
 */
#include "support/provider_states.h"

// The variadic part keeps value types containing commas whole, such as QHash<qint64, int>.
#define ZARVEL_PROVIDER_STATE(K, ...) template class providers_detail::FamilyState<K, __VA_ARGS__>;
ZARVEL_PROVIDER_STATES(ZARVEL_PROVIDER_STATE)
#undef ZARVEL_PROVIDER_STATE
