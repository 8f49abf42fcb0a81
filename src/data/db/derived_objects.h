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

// Triggers put off over many writes in one transaction: the stored triggers a group
// stands in for, the script that makes the temporary table and temporary triggers noting
// which rows the writes touch, the script that brings the derived data of the noted rows
// up to date, and the temporary objects to drop afterwards.
struct DeferredUpkeep {
    QStringList triggers;
    QString note;
    QString catchUp;
    QStringList tempTriggers;
    QString tempTable;
};

namespace DerivedObjects {

// Every table, index and trigger in the file, by name, with its SQL.
QHash<QString, QString> stored(Executor& ex);
// Whether each of the objects is there by name.
bool allPresent(const QList<DerivedObject>& objects, const QHash<QString, QString>& stored);

}  // namespace DerivedObjects
