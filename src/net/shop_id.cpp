/*
 * Checks the shop id as it comes out of the key-value store, so a caller gets either a usable id
 * or an empty string.
 */
#include "net/shop_id.h"

#include "net/storage_service.h"

namespace ShopId {

bool isValid(const QString& id) {
    if (id.isEmpty() || id.size() > 64) return false;
    for (const QChar c : id) {
        // Compared by ASCII ranges, since QChar::isLetter would also accept letters such as "é".
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                        u == u'-' || u == u'_';
        if (!ok) return false;
    }
    return true;
}

QString get(StorageService& storage) {
    const QString id = storage.getString(QString::fromLatin1(key)).value_or(QString()).trimmed();
    return isValid(id) ? id : QString();
}

QString invalidMessage() {
    return QStringLiteral("A Shop ID has 1 to 64 letters, digits, \"-\" or \"_\". Check the ID zarvel gave you.");
}

}  // namespace ShopId
