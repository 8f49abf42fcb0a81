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

// A record the shop finds by a code whose code the import replaces: a product's barcode
// (what the counter scans), a customer's or supplier's phone (what searches, bills and
// messages find them by). Listed when a row matched by its name brings another code than
// the record's own; a record without a code that gains one loses nothing and is not listed.
struct ImportCodeChange {
    int row = 0;     // the sheet row, counted from 1
    QString name;    // the record's name before the import
    QString before;  // the code it has
    QString after;   // the file's code

    bool operator==(const ImportCodeChange&) const = default;
};

// What an import did, filled in as it goes. A customer or supplier counts once; a product
// the shop has that two rows reach (by barcode and by name) counts for each.
struct ImportResult {
    int added = 0;                         // records the import made
    int updated = 0;                       // records the shop had that the file changes
    int unchanged = 0;                     // records the shop had that already hold what the file says: not written
    int left = 0;                          // records the shop had, left alone by the switch
    QList<ImportCodeChange> codeChanges;   // in row order
    QStringList skipped;                   // one sentence per row not imported, in row order
    QStringList notes;                     // remarks for the user
};

// The rows an import leaves out, known before anything is written: rows without a name
// and rows whose figures or texts the input checks refuse.
struct ImportCheck {
    QStringList leftOut;  // one sentence per row in row order: "Row 12: no name", "Row 14: <refusal>"
    QList<int> rows;      // the same rows as indices into the plan's data()
    // What the import will do with the other rows, against the shop's records (preview
    // only): as ImportResult will count it.
    int added = 0;
    int updated = 0;
    int unchanged = 0;
    int left = 0;
    QList<ImportCodeChange> codeChanges;
};

// Called with (rows done, rows in all).
using ImportProgress = std::function<void(int done, int total)>;

class Executor;

// Writes the data rows of an import plan as products, customers or suppliers through the
// repositories, so every write is journaled for sync like any other. Records that exist
// are loaded once into look-ups: a product row matches by its barcode, else (a barcode
// that finds no product, or none) by its name; a customer or supplier by phone, then name.
// Rows of one file become one customer or supplier only when they agree: the same name,
// and the later row with the same phone or none. A record the shop has is taken by name
// by no row with another phone when a row of the file finds it by its phone. Customers
// and suppliers are counted once each, however many rows they have.
// A matched record whose every field the row would write already holds that value (read
// as the import reads it) is counted unchanged and not written: no journal entry, no new
// update time.
// The whole import is one transaction in one database task: any failure leaves the shop
// exactly as it was.
class MasterImporter {
public:
    static constexpr int kProductBatch = 400;
    static constexpr int kPartyProgressEvery = 25;

    explicit MasterImporter(AppDatabase& db) : m_db(db) {}

    // The rows the import of `plan` with `options` will leave out, with their sentences.
    // Reads no database and changes nothing: run it on a worker for a large sheet.
    static ImportCheck check(const ImportPlan& plan, const ImportOptions& options);

    // The check, and what the import will add, update and leave against the shop's records
    // as they are now, matched as the import matches them. Writes nothing.
    static ImportCheck preview(Executor& ex, const ImportPlan& plan, const ImportOptions& options);
    QFuture<ImportCheck> preview(const ImportPlan& plan, const ImportOptions& options);

    // Writes the plan in one database task. Called on a thread with an event loop (the UI
    // thread): `progress` is posted there after each batch of products and every 25
    // customers or suppliers. A failure (a database error, a refusal) rolls back every
    // write of the run, new categories and journal entries included.
    QFuture<ImportResult> run(const ImportPlan& plan, const ImportOptions& options, ImportProgress progress = {});

    // The write itself, on the database thread, in one transaction; `progress` is called on
    // that thread.
    static ImportResult write(Executor& ex, const ImportPlan& plan, const ImportOptions& options,
                              const ImportProgress& progress = {});

    // A number as spreadsheets of other programs write it: an optional currency mark (₹,
    // Rs, Rs., INR in any case, before or after), digits grouped by threes or the Indian
    // way, one decimal point; "(500)", "-500" and "500 Cr" negative, "500 Dr" and "18%"
    // plain. None for an empty cell and for anything else ("Rs. 5O", "1e3", "10-20").
    static std::optional<double> parseNumber(QStringView text);
    // The digits of a phone number; an Indian mobile with country code or trunk prefix
    // gives its ten digits.
    static QString phoneOf(QStringView text);
    // The unit a cell names ("Kgs" "kg", "Ltr" "L"), "pc" for anything unknown.
    static QString unitOf(QStringView text);
    // A GST rate cell, rounded to 2 decimals: a cell with "%" as written ("0.25%" is 0.25);
    // a bare fraction below 1, what a percent-formatted Excel cell holds, as per cent (0.18
    // is 18). None when it has no number.
    static std::optional<double> gstRateOf(QStringView text);
    // The cell is a bare fraction that gstRateOf reads as per cent.
    static bool isGstFraction(QStringView text);
    // A product's GST as a cell gives it: "None", "No GST", "Nil" or "Exempt" no GST (a rate
    // of 0 of its own); "Default", or a rate of 0 as product lists have always written the
    // shop's default, the shop's default (none); a rate above 0 its own (gstRateOf). None
    // for an empty cell or one that is neither.
    struct GstCell {
        std::optional<double> rate;
    };
    static std::optional<GstCell> gstOf(QStringView text);
    // A barcode cell without the ".0" Excel adds; none when Excel cut it to a number in
    // scientific notation (8.90123E+12).
    static std::optional<QString> barcodeOf(QStringView text);
    // A GSTIN cell upper-cased, without blanks (not validated).
    static QString gstinOf(QStringView text);

private:
    AppDatabase& m_db;
};
