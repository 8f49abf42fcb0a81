/*
 * Reads the file's tables, triggers and indexes from sqlite_master in one query, so that many
 * objects can be looked up in memory. allPresent compares names alone: an object whose SQL differs
 * still counts as present.
 */
#include "data/db/derived_objects.h"

#include "data/db/executor.h"

QHash<QString, QString> DerivedObjects::stored(Executor& ex) {
    QHash<QString, QString> out;
    for (const Row& row : ex.query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type IN "
                                                  "('table', 'trigger', 'index')")))
        out.insert(row.valueAt(0).toText(), row.valueAt(1).toText());
    return out;
}

bool DerivedObjects::allPresent(const QList<DerivedObject>& objects, const QHash<QString, QString>& stored) {
    for (const DerivedObject& o : objects)
        if (!stored.contains(o.name)) return false;
    return true;
}
