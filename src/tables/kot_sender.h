#pragma once

#include "staff/staff_access.h"
#include "tables/table_order.h"
#include "utils/clock.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class AppDatabase;
class PrintService;
class PrinterSettingsController;
class SettingsController;

// A kitchen ticket to read out on screen.
struct KotTicket {
    int number = 0;
    QString tableKey;
    QString label;
    QList<KotEntry> changes;
    QString note;
};

// How sending a kitchen ticket ended.
struct KotResult {
    enum class Outcome {
        noOrder,      // the table has no order: nothing shown
        nothingNew,   // the kitchen has heard everything: no number taken
        screenGone,   // the calling screen went before the ticket was printed or shown
        printed,      // printed and marked sent
        printFailed,  // not printed: the number is used up, nothing marked
        told,         // read out on screen and confirmed, marked sent
        notTold,      // the on-screen ticket was dismissed: the number is used up
    };
    Outcome outcome = Outcome::noOrder;
    int number = 0;   // the ticket's number; 0 when none was taken
    QString label;    // the order's label
    QString failure;  // why printing failed

    // Whether the ticket reached the kitchen and the lines count as sent.
    bool sent() const { return outcome == Outcome::printed || outcome == Outcome::told; }
    // The toast to show: "Nothing new for the kitchen", "KOT did not print: <why>",
    // "KOT #<n> printed for <label>", "KOT #<n> sent for <label>"; "" when none.
    QString message() const;
};

// What the calling screen supplies.
struct KotHooks {
    // Shows the ticket to read out; completes with true once the kitchen was told.
    // Without it an unprinted ticket counts as not told.
    std::function<QFuture<bool>(const KotTicket&)> show;
    // Given each print as it starts, so the screen can show progress until it ends.
    std::function<void(const QFuture<bool>&)> printing;
};

// Sends a table's new items to the kitchen: works out the changes, takes the day's
// ticket number, prints it on the bill printer when KOT printing is on and a printer is
// set (else hands it to the screen to read out), and marks the lines sent only once the
// print did not fail or the kitchen was told. One ticket per table runs at a time: a
// second ask for the same table waits for the first and then sees only what is new.
class KotSender : public QObject {
    Q_OBJECT
public:
    KotSender(AppDatabase& db, SettingsController& settings, PrinterSettingsController& printer, PrintService& print,
              StaffConditionsNow staff, Clock clock, QObject* parent = nullptr);

    // `screen` is the calling screen: once it has gone, nothing more is printed or
    // shown (a ticket already printed or confirmed is still marked sent). Database
    // failures fail the future.
    QFuture<KotResult> send(QObject* screen, const QString& tableKey, KotHooks hooks = {});

private:
    QFuture<KotResult> run(QPointer<QObject> screen, const QString& tableKey, KotHooks hooks);
    QFuture<KotResult> deliver(QPointer<QObject> screen, const TableOrder& order, const QList<KotEntry>& changes,
                               int number, KotHooks hooks);
    QFuture<KotResult> markSent(const TableOrder& told, KotResult result);

    AppDatabase& m_db;
    SettingsController& m_settings;
    PrinterSettingsController& m_printer;
    PrintService& m_print;
    StaffConditionsNow m_staff;
    Clock m_clock;
    struct Running {
        quint64 turn = 0;
        QFuture<KotResult> future;
    };
    QHash<QString, Running> m_running;  // the last ticket asked for, by table
    quint64 m_turns = 0;
};
