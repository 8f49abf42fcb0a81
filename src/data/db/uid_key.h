#pragma once

#include "data/db/sql_value.h"

#include <QByteArray>
#include <QString>

// A row uid as a compact key: the 16 bytes of a uid of 32 lower-case hex digits (every uid
// this app makes) as a blob, any other uid as its text. A blob never equals a text in
// SQLite, so the two kinds never meet.
namespace UidKey {

inline bool packable(const QString& uid) {
    if (uid.size() != 32) return false;
    for (const QChar c : uid)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    return true;
}

inline SqlValue of(const QString& uid) {
    if (packable(uid)) return SqlValue(QByteArray::fromHex(uid.toLatin1()));
    return SqlValue(uid);
}

// The uid a key stands for.
inline QString uid(const SqlValue& key) {
    if (key.isBlob()) return QString::fromLatin1(key.toBlob().toHex());
    return key.toText();
}

}  // namespace UidKey
