#pragma once

#include "backup/backup_document.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>

class QFile;

// A backup document read from its text, one row at a time, never decoded whole: a plain
// file is read a piece at a time (each pass reads it again; passes run one at a time), a
// gzipped file or bytes are unpacked in memory once. Each pass parses the text with decode's refusals (not a JSON
// object, nested too deep) and holds only the members other than "tables" and one row.
class BackupStream {
public:
    using Json = nlohmann::ordered_json;
    // Called with a shop table's place in BackupDocument::tables(), the row's number in its
    // table (from 1) and the row (an element that is not an object comes as itself, a
    // list without its contents).
    using RowSink = std::function<void(int table, qsizetype index, Json&& row)>;

    // What a pass learns besides the rows.
    struct Outline {
        std::shared_ptr<const Json> head;           // every member but an object "tables"
        std::optional<BackupDocument::TableCounts> tables;  // none when "tables" is no object
        bool inOrder = true;      // the shop tables come in the fixed order
        QByteArray fingerprint;   // of a file's bytes as this pass read them
        bool checked = false;     // by check()
    };

    // Throws UserError when the file cannot be opened or read, or is (or unpacks to) more
    // than BackupDocument::maxBytes.
    static std::shared_ptr<const BackupStream> file(const QString& path);
    static std::shared_ptr<const BackupStream> bytes(const QByteArray& bytes);

    // The members and the tables' counts, rows passed over.
    Outline outline() const;
    // Refuses what BackupDocument::check refuses, in its order, reading every row.
    Outline check() const;
    // The rows of the table at `only` (of every shop table when -1) in the document's
    // order; `checked` is what check() gave. Throws UserError when a file's bytes are not
    // those check() read.
    void rows(const Outline& checked, int only, const RowSink& sink) const;

private:
    Outline pass(int only, bool wantRows, const RowSink& sink) const;

    // A plain file read a piece at a time, kept open from the start so that the passes
    // read it though it is moved or deleted in between (a safety copy may prune it), or
    std::shared_ptr<QFile> m_file;
    QByteArray m_text;  // the text in memory
};
