#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class Executor;

// A schema object made at open outside the numbered schema (balances kept by triggers,
// search tables and their indexes), with its SQL as sqlite_master keeps it.
struct DerivedObject {
    QString name;
    QString sql;
};

namespace DerivedObjects {

// Every table, index and trigger in the file, by name, with its SQL.
QHash<QString, QString> stored(Executor& ex);
// Whether each of the objects is there by name.
bool allPresent(const QList<DerivedObject>& objects, const QHash<QString, QString>& stored);

}  // namespace DerivedObjects
