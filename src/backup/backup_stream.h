#pragma once

#include "backup/backup_document.h"
#include "data/db/json_row_insert.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>

class BackupRowTape;
class QFile;
class QTemporaryFile;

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
    // The same for a row read flat: its keys, whether they differ from the last row's, and
    // its values in the keys' order.
    using FlatSink = std::function<void(int table, qsizetype index, const std::vector<std::string>& keys, bool newKeys,
                                        const std::vector<JsonScalar>& values)>;

    // What a pass learns besides the rows.
    struct Outline {
        std::shared_ptr<const Json> head;           // every member but an object "tables"
        std::optional<BackupDocument::TableCounts> tables;  // none when "tables" is no object
        bool inOrder = true;      // the shop tables come in the fixed order
        QByteArray fingerprint;   // of a file's bytes as this pass read them
        bool checked = false;     // by check()
        std::shared_ptr<const BackupRowTape> kept;  // the rows, when checkKeepingRows kept them
    };

    // Throws UserError when the file cannot be opened or read, or is (or unpacks to) more
    // than BackupDocument::maxBytes.
    static std::shared_ptr<const BackupStream> file(const QString& path);
    static std::shared_ptr<const BackupStream> bytes(const QByteArray& bytes);

    // The members and the tables' counts, the rows passed over.
    Outline outline() const;
    // The same, handing each row that is an object of the table at `only` (of every shop
    // table when -1) to `sink` flat, as a tape replays it: its keys, whether they differ from
    // the last row's, and its values (a list or object inside a row comes as null). Nothing
    // is checked but what outline() refuses.
    Outline scan(int only, const FlatSink& sink) const;
    // Refuses what BackupDocument::check refuses, in its order, reading every row.
    Outline check() const;
    // The same, keeping the rows it checked (BackupRowTape) when they come table by table
    // in the fixed order, so that a restore inserts them without reading the text again.
    Outline checkKeepingRows() const;
    // The rows of the table at `only` (of every shop table when -1) in the document's
    // order; `checked` is what check() gave. Throws UserError when a file's bytes are not
    // those check() read.
    void rows(const Outline& checked, int only, const RowSink& sink) const;

private:
    Outline pass(int only, bool wantRows, const RowSink& sink, const FlatSink* flat = nullptr) const;
    // check(), handing each row that passed to `keep` while every row so far has passed.
    Outline checkEach(const RowSink& keep) const;

    // A plain file read a piece at a time, kept open from the start so that the passes
    // read it though it is moved or deleted in between (a safety copy may prune it), or
    std::shared_ptr<QFile> m_file;
    QByteArray m_text;  // the text in memory
};

// Rows kept in a temporary file in a compact form (each value by its kind, the keys once
// for each run of rows that carry the same), read back in the order they were kept.
class BackupRowTape {
public:
    using Json = nlohmann::ordered_json;
    // Called with a shop table's place, the row's number in its table (from 1), its keys,
    // whether they differ from the last row's, and its values in the keys' order.
    using Sink = std::function<void(int table, qsizetype index, const std::vector<std::string>& keys, bool newKeys,
                                    const std::vector<JsonScalar>& values)>;

    // Throws UserError when the temporary file cannot be made.
    BackupRowTape();
    ~BackupRowTape();
    BackupRowTape(const BackupRowTape&) = delete;
    BackupRowTape& operator=(const BackupRowTape&) = delete;

    // A checked row (an object of scalars) of the table at `table`, the next of its table.
    void add(int table, const Json& row);
    // Writes out what is buffered. Throws UserError when the file refuses.
    void finish();
    // Throws UserError when the file cannot be read back.
    void replay(const Sink& sink) const;

private:
    void flush();

    std::unique_ptr<QTemporaryFile> m_file;
    std::string m_out;  // written out a MiB at a time
    int m_table = -1;
    std::vector<std::string> m_keys;  // of the last row
};
