#pragma once

#include "masters/import_plan.h"

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>

class AppDatabase;

// The user's switches for one import.
struct ImportOptions {
    bool updateExisting = true;   // a row matching a record rewrites it; off: the row is left
    bool setStock = false;        // products: the stock column sets each written product's stock
    bool openingBalances = false; // customers: a new customer's balance goes into its khata
};

// What an import did, filled in as it goes.
struct ImportResult {
    int added = 0;
    int updated = 0;
    int left = 0;         // rows matching a record, left alone
    QStringList skipped;  // one sentence per row not imported, in row order
    QStringList notes;    // remarks for the user
};

// Called on the thread that started the run with (rows done, rows in all).
using ImportProgress = std::function<void(int done, int total)>;

// Writes the data rows of an import plan as products, customers or suppliers through
// the repositories, so every write is journaled for sync like any other. Records that
// exist are loaded once into look-ups; each batch of 400 products, and each customer or
// supplier row, is its own database task, so bills and sync go on between them.
class MasterImporter {
public:
    static constexpr int kProductBatch = 400;
    static constexpr int kPartyProgressEvery = 25;

    explicit MasterImporter(AppDatabase& db) : m_db(db) {}

    // Must be called on a thread with an event loop (the UI thread): the continuations
    // and the progress calls run there. Every row is checked before anything is written;
    // a refusal (RecordRefused, naming the row) or a database error ends the run through
    // the future, keeping what earlier tasks wrote.
    QFuture<ImportResult> run(const ImportPlan& plan, const ImportOptions& options, ImportProgress progress = {});

    // A number as spreadsheets of other programs write it: "₹ 1,23,456.50" 123456.5,
    // "(500)" and "1,250.00 Cr" negative, "18%" 18; none without digits or when the
    // kept digits do not read as one number.
    static std::optional<double> parseNumber(QStringView text);
    // The digits of a phone number; an Indian mobile with country code or trunk prefix
    // gives its ten digits.
    static QString phoneOf(QStringView text);
    // The unit a cell names ("Kgs" "kg", "Ltr" "L"), "pc" for anything unknown.
    static QString unitOf(QStringView text);

private:
    AppDatabase& m_db;
};
