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

#include <QPromise>
#include <stdexcept>

namespace {

// A future that ends with the value of `from` (or its failure) once `from` ends; later
// continuations go through the sender so they run on its thread.
template <class T>
void kotForward(QObject* context, QFuture<T> from, std::shared_ptr<QPromise<T>> to) {
    whenDone(context, from, [to](QFuture<T> done) {
        try {
            done.waitForFinished();  // rethrows its failure
            if (done.resultCount() == 0) throw std::runtime_error("The kitchen ticket was stopped.");
            to->addResult(done.result());
        } catch (...) {
            to->setException(std::current_exception());
        }
        to->finish();
    });
}

template <class T>
std::shared_ptr<QPromise<T>> kotPromise() {
    auto p = std::make_shared<QPromise<T>>();
    p->start();
    return p;
}

}  // namespace

QString KotResult::message() const {
    const QString n = QString::number(number);
    switch (outcome) {
    case Outcome::nothingNew: return QStringLiteral("Nothing new for the kitchen");
    case Outcome::printFailed: return QStringLiteral("KOT did not print: ") + failure;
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
    if (before == m_running.constEnd() || before->future.isFinished()) {
        future = run(guard, tableKey, std::move(hooks));
    } else {
        // After the running ticket of this table has ended, whatever way it ended.
        auto out = kotPromise<KotResult>();
        future = out->future();
        whenDone(this, before->future, [this, guard, tableKey, hooks = std::move(hooks), out](const QFuture<KotResult>&) {
            kotForward(this, run(guard, tableKey, hooks), out);
        });
    }
    const quint64 turn = ++m_turns;
    m_running.insert(tableKey, {turn, future});
    whenDone(this, future, [this, tableKey, turn](const QFuture<KotResult>&) {
        const auto it = m_running.constFind(tableKey);
        if (it != m_running.constEnd() && it->turn == turn) m_running.remove(tableKey);
    });
    return future;
}

QFuture<KotResult> KotSender::run(QPointer<QObject> screen, const QString& tableKey, KotHooks hooks) {
    AppDatabase& db = m_db;
    auto out = kotPromise<KotResult>();
    QFuture<KotResult> future = out->future();
    const QDate today = m_clock().date();
    QFuture<std::optional<TableOrder>> read =
        db.run([tableKey](Executor& ex) { return TableRepository::byKey(ex, tableKey); });
    whenDone(this, read, [this, &db, screen, hooks, out, today](const QFuture<std::optional<TableOrder>>& done) {
        try {
            const std::optional<TableOrder> order = done.result();
            KotResult result;
            if (!order || !screen) {
                result.outcome = order ? KotResult::Outcome::screenGone : KotResult::Outcome::noOrder;
                out->addResult(result);
                out->finish();
                return;
            }
            result.label = order->label;
            const QList<KotEntry> changes = Kot::changes(*order);
            if (changes.isEmpty()) {
                result.outcome = KotResult::Outcome::nothingNew;
                out->addResult(result);
                out->finish();
                return;
            }
            // The number is used up from here on, whatever follows.
            QFuture<int> number = db.run([today](Executor& ex) { return TableRepository::nextKotNumber(ex, today); });
            whenDone(this, number, [this, screen, hooks, out, order = *order, changes](const QFuture<int>& taken) {
                try {
                    kotForward(this, deliver(screen, order, changes, taken.result(), hooks), out);
                } catch (...) {
                    out->setException(std::current_exception());
                    out->finish();
                }
            });
        } catch (...) {
            out->setException(std::current_exception());
            out->finish();
        }
    });
    return future;
}

QFuture<KotResult> KotSender::deliver(QPointer<QObject> screen, const TableOrder& order,
                                      const QList<KotEntry>& changes, int number, KotHooks hooks) {
    KotResult result;
    result.number = number;
    result.label = order.label;
    if (!screen) {
        result.outcome = KotResult::Outcome::screenGone;
        return readyFuture(result);
    }
    const AppSettings& settings = m_settings.state();
    const PrinterSettings printer = m_printer.state();
    auto out = kotPromise<KotResult>();
    QFuture<KotResult> future = out->future();

    if (settings.kotPrint && printer.hasPrinter()) {
        QFuture<bool> print;
        try {
            print = m_print.printKot(m_staff().billedBy, changes, true, order.note, number, printer, order.label);
        } catch (...) {
            print = failedFuture<bool>();
        }
        if (hooks.printing) hooks.printing(print);
        whenDone(this, print, [this, out, order, result](QFuture<bool> done) mutable {
            try {
                done.waitForFinished();  // rethrows the print's failure; its flag is not looked at
            } catch (...) {
                result.outcome = KotResult::Outcome::printFailed;
                result.failure = PrintService::failureText(std::current_exception());
                out->addResult(result);
                out->finish();
                return;
            }
            result.outcome = KotResult::Outcome::printed;
            kotForward(this, markSent(order, result), out);
        });
        return future;
    }

    QFuture<bool> shown = hooks.show ? hooks.show(KotTicket{number, order.tableKey, order.label, changes, order.note})
                                     : QtFuture::makeReadyFuture(false);
    whenDone(this, shown, [this, out, order, result](const QFuture<bool>& done) mutable {
        bool told = false;
        try {
            told = !done.isCanceled() && done.resultCount() > 0 && done.result();
        } catch (...) {
            told = false;  // a sheet that failed told nobody
        }
        if (!told) {
            result.outcome = KotResult::Outcome::notTold;
            out->addResult(result);
            out->finish();
            return;
        }
        result.outcome = KotResult::Outcome::told;
        kotForward(this, markSent(order, result), out);
    });
    return future;
}

QFuture<KotResult> KotSender::markSent(const TableOrder& told, KotResult result) {
    const QDateTime now = m_clock();
    QFuture<void> saved = m_db.run([told, now](Executor& ex) {
        ex.transaction([&](Executor& tx) {
            // What the kitchen now has is what the ticket told it. The lines may have
            // changed while it printed or showed: they stay as they are now, so their
            // difference is the next ticket's. An order billed meanwhile stays gone.
            std::optional<TableOrder> current = TableRepository::byKey(tx, told.tableKey);
            if (!current) return;
            const TableOrder marked = Kot::sent(told, now);
            current->sent = marked.sent;
            current->kotCount = std::max(current->kotCount, told.kotCount) + 1;
            TableRepository::save(tx, *current, now);
        });
    });
    auto out = kotPromise<KotResult>();
    QFuture<KotResult> future = out->future();
    whenDone(this, saved, [this, out, result](QFuture<void> done) {
        try {
            done.waitForFinished();
            out->addResult(result);
        } catch (...) {
            out->setException(std::current_exception());
        }
        out->finish();
    });
    return future;
}
