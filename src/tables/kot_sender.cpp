/*
 * Sends a table's new items to the kitchen, on the printer or through the caller's show hook, and
 * records them as told only after that succeeded. A send reads the stored order, works out the
 * changes, takes a ticket number, delivers the ticket and then saves the mark. Sends for one table
 * run one after another through m_running, so a later one reads the order after the earlier one
 * has ended. A print that fails or a ticket nobody was shown leaves the stored order unmarked, and
 * its changes come up again at the next send.
 */
#include "tables/kot_sender.h"

#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/models/app_settings.h"
#include "data/models/printer_settings.h"
#include "output/print_service.h"
#include "settings/settings_controller.h"
#include "staff/staff_access.h"
#include "tables/kot.h"
#include "tables/table_repository.h"
#include "utils/futures.h"

#include <stdexcept>

QString KotResult::message() const {
    const QString n = QString::number(number);
    switch (outcome) {
    case Outcome::nothingNew: return QStringLiteral("Nothing new for the kitchen");
    case Outcome::printFailed: return QStringLiteral("KOT did not print: ") + failure;
    // The two-argument arg fills both places in one pass, so a label that itself contains "%1" is
    // left as typed.
    case Outcome::printed: return QStringLiteral("KOT #%1 printed for %2").arg(n, label);
    case Outcome::told: return QStringLiteral("KOT #%1 sent for %2").arg(n, label);
    case Outcome::noOrder:
    case Outcome::screenGone:
    case Outcome::notTold: break;
    }
    return {};
}

KotSender::KotSender(AppDatabase& db, SettingsController& settings, PrinterSettingsController& printer,
                     PrintService& print, StaffConditionsNow staff, Clock clock, QObject* parent)
    : QObject(parent),
      m_db(db),
      m_settings(settings),
      m_printer(printer),
      m_print(print),
      m_staff(std::move(staff)),
      m_clock(std::move(clock)) {}

QFuture<KotResult> KotSender::send(QObject* screen, const QString& tableKey, KotHooks hooks) {
    QPointer<QObject> guard(screen);
    QFuture<KotResult> future;
    const auto before = m_running.constFind(tableKey);
    // An entry whose future has finished counts as no entry, so the new ticket starts at once.
    // Running beside an unfinished one could read the order before its mark is saved and tell the
    // kitchen the same items twice.
    if (before == m_running.constEnd() || before->future.isFinished()) {
        future = run(guard, tableKey, std::move(hooks));
    } else {
        // After the running ticket of this table has ended, whatever way it ended.
        future = chainOn(this, before->future, [this, guard, tableKey, hooks = std::move(hooks)](const QFuture<KotResult>&) {
            return run(guard, tableKey, hooks);
        });
    }
    const quint64 turn = ++m_turns;
    m_running.insert(tableKey, {turn, future});
    whenDone(this, future, [this, tableKey, turn](const QFuture<KotResult>&) {
        // A later send may have replaced this entry while its own ticket waited. With turns 5 and
        // 6, the end of 5 finds turn 6 in the map and leaves it; removing it would let a third
        // send start beside the sixth.
        const auto it = m_running.constFind(tableKey);
        if (it != m_running.constEnd() && it->turn == turn) m_running.remove(tableKey);
    });
    return future;
}

QFuture<KotResult> KotSender::run(QPointer<QObject> screen, const QString& tableKey, KotHooks hooks) {
    AppDatabase& db = m_db;
    const QDate today = m_clock().date();
    QFuture<std::optional<TableOrder>> read =
        db.run([tableKey](Executor& ex) { return TableRepository::byKey(ex, tableKey); });
    return chainOn(this, read,
                   [this, &db, screen, hooks, today](const std::optional<TableOrder>& order) -> QFuture<KotResult> {
                       KotResult result;
                       // The screen is a QPointer and turns null if it is destroyed during the
                       // read. Leaving here, or below when nothing has changed, uses up no ticket
                       // number.
                       if (!order || !screen) {
                           result.outcome = order ? KotResult::Outcome::screenGone : KotResult::Outcome::noOrder;
                           return readyFuture(result);
                       }
                       result.label = order->label;
                       const QList<KotEntry> changes = Kot::changes(*order);
                       if (changes.isEmpty()) {
                           result.outcome = KotResult::Outcome::nothingNew;
                           return readyFuture(result);
                       }
                       // The number is used up from here on, whatever follows.
                       QFuture<int> number =
                           db.run([today](Executor& ex) { return TableRepository::nextKotNumber(ex, today); });
                       return chainOn(this, number, [this, screen, hooks, order = *order, changes](int taken) {
                           return deliver(screen, order, changes, taken, hooks);
                       });
                   });
}

QFuture<KotResult> KotSender::deliver(QPointer<QObject> screen, const TableOrder& order,
                                      const QList<KotEntry>& changes, int number, KotHooks hooks) {
    KotResult result;
    result.number = number;
    result.label = order.label;
    // The screen can also go while the number is being taken. The number is then spent, but the
    // order stays unmarked.
    if (!screen) {
        result.outcome = KotResult::Outcome::screenGone;
        return readyFuture(result);
    }
    const AppSettings& settings = m_settings.state();
    const PrinterSettings printer = m_printer.state();
    if (settings.kotPrint && printer.hasPrinter()) {
        QFuture<bool> print;
        try {
            print = m_print.printKot(m_staff().billedBy, changes, true, order.note, number, printer, order.label);
        } catch (...) {
            // A throw from printKot itself becomes a failed future, so the printing hook and the
            // continuation below handle it like a failure that comes later.
            print = failedFuture<bool>();
        }
        if (hooks.printing) hooks.printing(print);
        // The continuation takes the future and not its value, so it also runs after a failed
        // print and can turn the exception into a result with its text.
        return chainOn(this, print, [this, order, result](QFuture<bool> done) mutable {
            try {
                done.waitForFinished();  // rethrows the print's failure; its flag is not looked at
            } catch (...) {
                result.outcome = KotResult::Outcome::printFailed;
                result.failure = PrintService::failureText(std::current_exception());
                return readyFuture(result);
            }
            result.outcome = KotResult::Outcome::printed;
            return markSent(order, result);
        });
    }

    // Without a show hook the answer is false, which ends as notTold and marks nothing.
    QFuture<bool> shown = hooks.show ? hooks.show(KotTicket{number, order.tableKey, order.label, changes, order.note})
                                     : readyFuture(false);
    return chainOn(this, shown, [this, order, result](const QFuture<bool>& done) mutable {
        const bool told = valueOf(done).value_or(false);  // a sheet that failed told nobody
        if (!told) {
            result.outcome = KotResult::Outcome::notTold;
            return readyFuture(result);
        }
        result.outcome = KotResult::Outcome::told;
        return markSent(order, result);
    });
}

QFuture<KotResult> KotSender::markSent(const TableOrder& told, KotResult result) {
    const QDateTime now = m_clock();
    // Reading and saving in one transaction keeps another write from falling between them and
    // being overwritten by the older copy.
    QFuture<void> saved = m_db.run([told, now](Executor& ex) {
        ex.transaction([&](Executor& tx) {
            // What the kitchen now has is what the ticket told it. The lines may have
            // changed while it printed or showed: they stay as they are now, so their
            // difference is the next ticket's. An order billed meanwhile stays gone.
            std::optional<TableOrder> current = TableRepository::byKey(tx, told.tableKey);
            if (!current) return;
            const TableOrder marked = Kot::sent(told, now);
            // Only the told entries are copied from the marked order. If 2 were told and the line
            // now says 3, the record says 2 and the next ticket carries 1.
            current->sent = marked.sent;
            // The larger count is the base, so the stored count never goes back: 2 when told and 3
            // now gives 4.
            current->kotCount = std::max(current->kotCount, told.kotCount) + 1;
            TableRepository::save(tx, *current, now);
        });
    });
    return thenOn(this, saved, [result] { return result; });
}
