#include "schema_probe.h"

#include "data/db/list_indexes.h"
#include "data/db/text_search.h"

#include <QHash>

namespace {

// Search data and list indexes made at open, outside the numbered schema.
bool derivedSearchObject(const QString& name) { return TextSearch::isDerived(name) || ListIndexes::isDerived(name); }

// The name is quoted but not escaped, so it must not contain a double quote.
QString pragma(const char* name, const QString& arg) { return QStringLiteral("PRAGMA %1(\"%2\")").arg(name, arg); }

}  // namespace

QStringList SchemaProbe::tables(Executor& ex) {
    QStringList out;
    for (const Row& r : ex.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                 "ORDER BY name"))
        if (!derivedSearchObject(r["name"].toText())) out << r["name"].toText();
    return out;
}

QStringList SchemaProbe::columns(Executor& ex, const QString& table) {
    // Keyed by the child column. Each text starts with a space, so a column without a foreign key
    // can append the empty default and stay unchanged.
    QHash<QString, QString> fks;
    for (const Row& fk : ex.query(pragma("foreign_key_list", table)))
        fks.insert(fk["from"].toText(),
                   QStringLiteral(" fk %1(%2) %3").arg(fk["table"].toText(), fk["to"].toText(), fk["on_delete"].toText()));
    QStringList out;
    for (const Row& c : ex.query(pragma("table_info", table))) {
        // A column declared without a type leaves its place empty: "uid" with NOT NULL and a key
        // reads "uid  nn pk", with two spaces.
        QString line = c["name"].toText() + ' ' + c["type"].toText();
        if (c["notnull"].toInt()) line += " nn";
        if (!c["dflt_value"].isNull()) line += " =" + c["dflt_value"].toText();
        // SQLite gives the column's position in the primary key here, counted from 1, so each
        // column of a composite key is marked.
        if (c["pk"].toInt()) line += " pk";
        line += fks.value(c["name"].toText());
        out << line;
    }
    return out;
}

QStringList SchemaProbe::indexes(Executor& ex) {
    QStringList out;
    for (const QString& table : tables(ex)) {
        for (const Row& idx : ex.query(pragma("index_list", table))) {
            // Origin "c" means a CREATE INDEX statement; the indexes SQLite makes itself for
            // UNIQUE and PRIMARY KEY are skipped.
            if (idx["origin"].toText() != "c" || derivedSearchObject(idx["name"].toText())) continue;
            QStringList cols;
            // index_xinfo is used because index_info reports neither direction nor collation. It
            // also lists columns stored only to reach the row, which have key 0 and are skipped.
            for (const Row& c : ex.query(pragma("index_xinfo", idx["name"].toText()))) {
                if (!c["key"].toInt()) continue;
                QString col = c["name"].toText();
                if (c["desc"].toInt()) col += " DESC";
                if (c["coll"].toText() != "BINARY") col += ' ' + c["coll"].toText();
                cols << col;
            }
            out << QStringLiteral("%1 on %2(%3)%4%5")
                       .arg(idx["name"].toText(), table, cols.join(", "),
                            idx["unique"].toInt() ? QStringLiteral(" unique") : QString(),
                            idx["partial"].toInt() ? QStringLiteral(" partial") : QString());
        }
    }
    // The lines were gathered table by table, so they need a sort across the whole list.
    out.sort();
    return out;
}

QStringList SchemaProbe::triggers(Executor& ex) {
    QStringList out;
    for (const Row& r : ex.query("SELECT name, tbl_name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"))
        if (!derivedSearchObject(r["name"].toText())) out << r["name"].toText() + " on " + r["tbl_name"].toText();
    return out;
}

// Ordering by type and name makes the result independent of the order in which objects were
// created.
QStringList SchemaProbe::dump(Executor& ex) {
    QStringList out;
    for (const Row& r : ex.query("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name")) {
        if (derivedSearchObject(r["name"].toText())) continue;
        out << QStringLiteral("%1 %2 on %3: %4")
                   .arg(r["type"].toText(), r["name"].toText(), r["tbl_name"].toText(), r["sql"].toText());
        if (r["type"].toText() == "table")
            for (const QString& col : columns(ex, r["name"].toText())) out << "  " + col;
    }
    out << "user_version " + ex.scalar("PRAGMA user_version").toText();
    return out;
}

qint64 SchemaProbe::insertMinimal(Executor& ex, const QString& table, Row values) {
    QHash<QString, QString> parents;
    for (const Row& fk : ex.query(pragma("foreign_key_list", table))) parents.insert(fk["from"].toText(), fk["table"].toText());
    for (const Row& c : ex.query(pragma("table_info", table))) {
        const QString name = c["name"].toText();
        // Given values win, even an explicit NULL. Key columns, nullable columns and columns with
        // a default are left for SQLite to fill.
        if (values.contains(name) || c["pk"].toInt() || !c["notnull"].toInt() || !c["dflt_value"].isNull()) continue;
        // Foreign keys are tested before the type, since a plain 1 might name no parent row. For
        // sale_items this inserts a sale for sale_id, while the nullable product_id stays out.
        if (parents.contains(name))
            values.set(name, insertMinimal(ex, parents.value(name)));
        else if (c["type"].toText() == "TEXT")
            values.set(name, name);
        else
            values.set(name, 1);
    }
    return ex.insert(table, values);
}
