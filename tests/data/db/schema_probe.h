#pragma once

#include "data/db/executor.h"

#include <QStringList>

// Reads a database's schema back in a compact, comparable form.
namespace SchemaProbe {

// User tables, sorted (SQLite's own tables and the derived search data left out; the
// other readers leave that out too).
QStringList tables(Executor& ex);
// One line per column, in file order: "name TYPE [nn] [=default] [pk] [fk parent(col) ACTION]".
QStringList columns(Executor& ex, const QString& table);
// One line per created index: "name on table(col [DESC] [NOCASE], ...) [unique]", sorted.
QStringList indexes(Executor& ex);
// "name on table" per trigger, sorted.
QStringList triggers(Executor& ex);
// Every schema object with its SQL text and, for tables, their columns.
QStringList dump(Executor& ex);

// Inserts a row with the given values, filling every other NOT NULL column that has no
// default; a foreign key gets a freshly inserted parent row. Returns the new rowid.
qint64 insertMinimal(Executor& ex, const QString& table, Row values = {});

}  // namespace SchemaProbe
