#pragma once

#include <QString>

class StorageService;

// The shop's id at the maker's service: given by the vendor when the shop registers and
// typed by the owner in the shop profile. It is kept twice: under "tenant_id" in the
// key-value store, where every service client reads it, and as the profile's tenantId.
// The id goes into URLs and file names, so only 1 to 64 letters, digits, "-" and "_"
// are accepted.
namespace ShopId {

inline constexpr const char* key = "tenant_id";

// True for 1 to 64 ASCII letters, digits, "-" and "_".
bool isValid(const QString& id);
// The stored id, trimmed; "" when none is stored or the stored text is not a valid id
// (such a shop counts as not set up until the owner enters its id again).
QString get(StorageService& storage);
// The sentence shown when an id is refused.
QString invalidMessage();

}  // namespace ShopId
