/*
 * Writes WhatsApp messages to an outbox in the database and has the service send them. Bills,
 * payment thanks, reminders and the day-end summary are each built as a message with a key,
 * queued, and followed by a flush, after which the waiting messages are counted again. tick() ties
 * this together: it queues a reminder round if one is due, then the summary, then flushes whatever
 * waits. Database work runs through m_db.run(), and its continuations come back to this object
 * before they touch m_state, the waiting count, or m_flushing, which allows one flush at a time.
 */
#include "whatsapp/wa_controller.h"

#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/models/app_settings.h"
#include "data/models/parties.h"
#include "data/models/sale.h"
#include "data/models/sales_figures.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/sales_repository.h"
#include "net/storage_service.h"
#include "platform/app_timers.h"
#include "settings/settings_controller.h"
#include "utils/futures.h"
#include "utils/money.h"
#include "utils/z_format.h"
#include "whatsapp/wa_outbox.h"

#include <QTimer>
#include <nlohmann/json.hpp>

namespace {

// Logs a failure that reaches nobody. Error texts may quote what they failed on, so
// every digit is masked: no phone number or amount reaches the log.
void waLogFailure(const char* what, const std::exception_ptr& error) {
    QString text = failureDetail(error);
    // isDigit() covers the decimal digits of every script, so Malayalam numerals are masked as
    // well.
    for (QChar& c : text)
        if (c.isDigit()) c = QLatin1Char('#');
    qWarning("WhatsApp %s failed: %s", what, qUtf8Printable(text));
}

// The future of work nobody waits for: its failure is logged, never passed on.
QFuture<void> waSwallow(QFuture<void> work, QObject* context, const char* what) {
    // Taking the future instead of its value lets the continuation run after a failure too. The
    // future returned then finishes normally.
    return thenOn(context, work, [what](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (...) {
            waLogFailure(what, std::current_exception());
        }
    });
}

QFuture<void> waDone() { return readyFuture(); }

}  // namespace

// The year is the ISO week's year, which can differ from the date's own around New Year: 30
// December 2024 lies in week 1 of 2025 and gives "2025-W01". Using the date's year would give that
// week two keys.
QString waWeekKey(QDate date) {
    int year = 0;
    const int week = date.weekNumber(&year);
    return QStringLiteral("%1-W%2").arg(year).arg(week, 2, 10, QLatin1Char('0'));
}

WaController::WaController(AppDatabase& db, StorageService& storage, WaService& service, SettingsController& settings,
                           AppTimers& timers, Clock clock, QObject* parent)
    : QObject(parent), m_db(db), m_storage(storage), m_service(service), m_settings(settings), m_clock(std::move(clock)) {
    timers.onResume(this, [this] { tick(); });
    timers.every(this, std::chrono::seconds(tickSeconds), [this] { tick(); });
    // The first tick waits for the event loop, so the constructor has finished and listeners can
    // connect before any signal comes.
    QTimer::singleShot(0, this, [this] { tick(); });
}

WaController::~WaController() = default;

// Gives a copy. Callers take it once at the start, so work that finishes later still uses the
// settings in force when it began.
WaSettings WaController::wa() const { return m_settings.state().wa; }

QDateTime WaController::now() const { return m_clock(); }

// Emits only on a real change, and after the new value is stored, so a listener that reads the
// state sees it.
void WaController::setState(int state) {
    if (state == m_state) return;
    m_state = state;
    emit changed();
}

QFuture<bool> WaController::queue(const WaMessage& message) {
    QFuture<bool> added = m_db.run([message](Executor& ex) { return WaOutbox::add(ex, message); });
    return thenOn(this, added, [this](bool inserted) {
        // Adds one without asking the database again; the next flush replaces this running figure
        // with a real count. A message that add() did not insert leaves it alone.
        if (inserted) setState(m_state + 1);
        return inserted;
    });
}

void WaController::flushLater() {
    // Nobody holds this future, so a failure has to end here in the log.
    thenOn(this, flush(), [](QFuture<std::optional<WaFlushResult>> done) {
        try {
            done.waitForFinished();
        } catch (...) {
            waLogFailure("flush", std::current_exception());
        }
    });
}

// ---- Messages -----------------------------------------------------------------------

QFuture<void> WaController::queueWithBalance(std::optional<qint64> customerId, WaMessage message,
                                             std::function<nlohmann::ordered_json(double)> payload,
                                             const char* what) {
    // The balance is read when this runs, so a sale or payment shows in it only if it was stored
    // beforehand. Without a customer id the balance is 0.
    QFuture<double> balance = m_db.run(
        [customerId](Executor& ex) { return customerId ? CustomerRepository::balance(ex, *customerId) : 0.0; });
    // The payload can be made only once the balance is known. chainOn waits for the inner future
    // of queue(), so the flush below cannot start before the message is in the outbox.
    QFuture<bool> queued = chainOn(this, balance, [this, message, payload](double owed) mutable {
        message.payload = payload(owed);
        return queue(message);
    });
    // Flushes whether or not the message was inserted, which gives older waiting messages another
    // chance.
    QFuture<void> work = thenOn(this, queued, [this](bool) { flushLater(); });
    return waSwallow(work, this, what);
}

QFuture<void> WaController::bill(const Sale& sale) {
    try {
        const WaSettings settings = wa();
        // A switched-off setting or a missing mobile number ends in a finished future, which the
        // caller cannot tell from a queued bill.
        if (!settings.billAfterSale) return waDone();
        const std::optional<QString> to = cleanMobile(sale.customerPhone.value_or(QString()));
        if (!to) return waDone();
        WaMessage message;
        message.kind = WaKind::bill;
        // Made from the bill's own number and time, not from the time of this call.
        message.key = WaKeys::bill(sale.billNo, sale.createdAt);
        message.toPhone = *to;
        message.name = sale.customerName.value_or(QString());
        message.createdAt = now();
        // The sale is copied into the function because the payload is made after this method has
        // returned.
        return queueWithBalance(
            sale.customerId, message,
            [sale, malayalam = settings.malayalam](double balance) {
                return WaPayload::bill(sale.total, balance, sale.billNo, sale.itemsCount, sale.paymentMethod,
                                       sale.createdAt, malayalam);
            },
            "bill");
    } catch (...) {
        // A failure before there is any future to watch is logged in the same way, so it does not
        // reach the code that made the sale.
        return waSwallow(failedFuture(), this, "bill");
    }
}

QFuture<void> WaController::payment(qint64 customerId, const QString& name, const QString& phone, double amount) {
    try {
        const WaSettings settings = wa();
        if (!settings.paymentThanks) return waDone();
        const std::optional<QString> to = cleanMobile(phone);
        if (!to) return waDone();
        // One reading of the clock serves the key, the message and the payload, so the three
        // agree.
        const QDateTime at = now();
        WaMessage message;
        message.kind = WaKind::paid;
        message.key = WaKeys::paid(customerId, at);
        message.toPhone = *to;
        message.name = name;
        message.createdAt = at;
        return queueWithBalance(
            customerId, message,
            [amount, at, malayalam = settings.malayalam](double balance) {
                return WaPayload::paid(amount, balance, at, malayalam);
            },
            "payment thanks");
    } catch (...) {
        return waSwallow(failedFuture(), this, "payment thanks");
    }
}

QFuture<int> WaController::remindAll(std::optional<QDateTime> at, std::optional<QString> round) {
    try {
        const WaSettings settings = wa();
        const QDateTime when = at.value_or(now());
        // A call that names no round uses its own time as the round.
        const QString roundKey = round.value_or(ZFormat::iso(when));
        // One transaction: a round that fails half-way queued nobody and runs again.
        QFuture<int> queued = m_db.run([settings, when, roundKey](Executor& ex) {
            return ex.transaction([&](Executor& tx) {
                QMap<qint64, QDateTime> lastPaid;
                // With skipPaidDays at 0 the map stays empty, and no customer is left out for
                // having paid.
                if (settings.skipPaidDays >= 1) lastPaid = CustomerRepository::lastPayments(tx);
                // The customers owing are read as a stream keeping only those reminded; the
                // outbox is written once the read is done.
                QList<WaMessage> reminders;
                CustomerRepository::forEach(tx, true, [&](const CustomerWithBalance& owing) {
                    // Rounded before the comparison, so the limit is tested on the same amount the
                    // message states. A balance equal to minDue is reminded.
                    const double balance = r2(owing.balance);
                    if (balance < settings.minDue) return;
                    if (owing.customer.id) {
                        const auto paid = lastPaid.constFind(*owing.customer.id);
                        // Counts full 24-hour days. With skipPaidDays at 3, a payment 2 days and
                        // 23 hours old is 255600 seconds, which divides to 2, and the customer is
                        // skipped; at 72 hours it gives 3 and the reminder goes. A payment dated
                        // after the round gives a negative number or 0 and is skipped as well.
                        if (paid != lastPaid.constEnd() && paid->secsTo(when) / 86400 < settings.skipPaidDays) return;
                    }
                    const std::optional<QString> to = cleanMobile(owing.customer.phone);
                    if (!to) return;
                    WaMessage message;
                    message.kind = WaKind::due;
                    // The key names the phone and the round, not the customer, so customers who
                    // share a number share a key.
                    message.key = WaKeys::due(*to, roundKey);
                    message.toPhone = *to;
                    message.name = owing.customer.name;
                    message.createdAt = when;
                    message.payload = WaPayload::due(balance, settings.malayalam);
                    reminders.append(std::move(message));
                });
                int added = 0;
                // Counts only what was really inserted, because the waiting count rises by this
                // number.
                for (const WaMessage& message : std::as_const(reminders))
                    if (WaOutbox::add(tx, message)) ++added;
                return added;
            });
        });
        return thenOn(this, queued, [this](int added) {
            if (added > 0) {
                setState(m_state + added);
                flushLater();
            }
            return added;
        });
    } catch (...) {
        return failedFuture<int>();
    }
}

// ---- Flushing -----------------------------------------------------------------------

QFuture<std::optional<WaFlushResult>> WaController::flush() {
    using Result = std::optional<WaFlushResult>;
    // A second caller gets an empty result at once instead of waiting for the running flush. The
    // flag has no lock, so flush() must be called on this object's thread.
    if (m_flushing) return readyFuture(Result());
    m_flushing = true;
    QFuture<WaFlushResult> sending;
    try {
        sending = m_service.flush(wa().quietAt(now()));
    } catch (...) {
        // The continuation that normally clears the flag is not attached yet, so it is cleared
        // here.
        m_flushing = false;
        return failedFuture<Result>();
    }
    QFuture<Result> counted = chainOn(this, sending, [this](WaFlushResult result) {
        // Counted afresh rather than reduced by what was sent, which also corrects the figures
        // that queue() and remindAll() added up.
        QFuture<int> waiting = m_db.run([](Executor& ex) { return WaOutbox::waitingCount(ex); });
        return thenOn(this, waiting, [this, result](int left) {
            setState(left);
            if (result.sent > 0) emit usageChanged();
            return Result(result);
        });
    });
    // Takes the future so that it runs after a failure too. If the flag stayed set, every later
    // flush would return empty and nothing more would be sent.
    return thenOn(this, counted, [this](QFuture<Result> done) {
        m_flushing = false;
        return done.result();  // rethrows a failure to the caller
    });
}

QFuture<void> WaController::retry(std::optional<qint64> id) {
    // Counts in the same database job, after the failed messages were put back, so the figure
    // includes them.
    QFuture<int> waiting = m_db.run([id](Executor& ex) {
        WaOutbox::retryFailed(ex, id);
        return WaOutbox::waitingCount(ex);
    });
    QFuture<std::optional<WaFlushResult>> flushed = chainOn(this, waiting, [this](int left) {
        // Shown before the flush starts, so the screen does not wait for the sending. If another
        // flush is running, the one below returns at once and this retry ends without waiting for
        // it.
        setState(left);
        return flush();
    });
    return thenOn(this, flushed, [](std::optional<WaFlushResult>) {});
}

// ---- Rounds and the day end ----------------------------------------------------------

std::optional<QString> WaController::roundKey(const WaSettings& wa, const QDateTime& at) {
    // Names the round that is due at the given time, or gives none while it is too early. The name
    // stays the same until the next period starts, so a round missed on its first day can still
    // run later in that period.
    const QDateTime local = at.toLocalTime();
    // The hour holds on each day of the period: with reminderHour at 10, nothing is due at 09:59
    // on any day.
    if (local.time().hour() < wa.reminderHour) return std::nullopt;
    const QDate day = local.date();
    switch (wa.repeat) {
    case WaRepeat::month:
        // With monthDay at 5, the 5th of March 2025 and each later day of that month give
        // "2025-03".
        if (day.day() < wa.monthDay) return std::nullopt;
        return QStringLiteral("%1-%2").arg(day.year()).arg(day.month(), 2, 10, QLatin1Char('0'));
    case WaRepeat::days: {
        // Whole calendar days, so the block changes at local midnight whatever the zone.
        const qint64 n = QDate(1970, 1, 1).daysTo(day);
        // At least 1, so the division below cannot be by zero.
        const qint64 every = std::max(1, wa.everyDays);
        // Rounds down on both sides of 1970. With 7 days, n from 14 to 20 gives d2, and n = -1
        // gives (-1 - 7 + 1) / 7 = -1; plain division would give 0 and join it to the block after
        // it.
        return QStringLiteral("d%1").arg(n >= 0 ? n / every : (n - every + 1) / every);
    }
    case WaRepeat::week:
        // Qt counts Monday as 1. With dueWeekday at 3, Monday and Tuesday give none, and Wednesday
        // to Sunday give the week's key.
        if (day.dayOfWeek() < wa.dueWeekday) return std::nullopt;
        return waWeekKey(day);
    }
    return std::nullopt;
}

// The latest day whose summary may go out. With dayEndHour at 21, the 5th at 21:00 gives the 5th,
// and a minute earlier still gives the 4th.
QDate WaController::summaryDay(const WaSettings& wa, const QDateTime& at) {
    const QDateTime local = at.toLocalTime();
    const QDate day = local.date();
    return local.time().hour() >= wa.dayEndHour ? day : day.addDays(-1);
}

QFuture<void> WaController::roundIfDue() {
    try {
        const WaSettings settings = wa();
        if (!settings.dueReminders) return waDone();
        const QDateTime at = now();
        const std::optional<QString> key = roundKey(settings, at);
        // Only equality counts. Changing the repeat setting changes the form of the key, so a new
        // round can fall due straight away.
        if (!key || m_storage.getString(QString::fromLatin1(dueWeekKey)) == key) return waDone();
        // The key is stored only after the round queued its reminders: a failed round
        // runs again at the next tick.
        return thenOn(this, remindAll(at, *key),
                      [this, key = *key](int) { m_storage.saveString(QString::fromLatin1(dueWeekKey), key); });
    } catch (...) {
        return failedFuture();
    }
}

QFuture<void> WaController::dayEndIfDue() {
    try {
        const AppSettings& settings = m_settings.state();
        const WaSettings wa = settings.wa;
        if (!wa.dayEnd) return waDone();
        const QDate day = summaryDay(wa, now());
        const QString dayText = ZFormat::iso(day);
        const QString storedKey = QString::fromLatin1(summaryDayKey);
        const std::optional<QString> stored = m_storage.getString(storedKey);
        if (!stored) {
            m_storage.saveString(storedKey, dayText);  // the first run only sets the start
            return waDone();
        }
        // ISO dates sort as text in date order, so this also holds when the clock was set back.
        // After a gap only the newest day is summarised: with the 5th stored and the 9th due, the
        // 6th to the 8th are not sent.
        if (*stored >= dayText) return waDone();
        const std::optional<QString> to =
            cleanMobile(wa.dayEndTo.isEmpty() ? settings.profile.mobile : wa.dayEndTo);
        if (!to) return waDone();  // nothing stored: it goes once a valid number is set
        WaMessage message;
        message.kind = WaKind::sum;
        message.key = WaKeys::sum(day);
        message.toPhone = *to;
        message.name = settings.profile.ownerName;
        message.createdAt = now();
        const bool malayalam = wa.malayalam;
        QFuture<WaDaySummary> read = m_db.run([day](Executor& ex) {
            // Runs from the start of one local day to the start of the next, not over 24 hours, so
            // a day on which the clocks change is covered in full.
            const QDateTime from = day.startOfDay();
            const QDateTime to = day.addDays(1).startOfDay();
            const PeriodSummary summary = SalesRepository::summary(ex, from, to);
            WaDaySummary figures;
            figures.day = day;
            figures.sales = summary.revenue;
            figures.bills = summary.bills;
            // A method with no sales that day leaves its figure at the default. Credit is not
            // picked out here; it comes from the summary's own total below.
            for (const MethodTotal& m : summary.byMethod) {
                if (m.method == PaymentMethod::cash) figures.cash = m.amount;
                if (m.method == PaymentMethod::upi) figures.upi = m.amount;
                if (m.method == PaymentMethod::card) figures.card = m.amount;
            }
            figures.khataGiven = summary.credit;
            figures.khataIn = CustomerRepository::paymentsBetween(ex, from, to);
            figures.returns = summary.returns.total;
            return figures;
        });
        QFuture<bool> queued = chainOn(this, read, [this, message, malayalam](const WaDaySummary& figures) mutable {
            message.payload = WaPayload::sum(figures, malayalam);
            return queue(message);
        });
        // The day is marked done once the queueing succeeded, even if nothing was inserted. A
        // failure leaves the old date in place, and a later tick tries again.
        return thenOn(this, queued, [this, storedKey, dayText](bool) {
            m_storage.saveString(storedKey, dayText);
            flushLater();
        });
    } catch (...) {
        return failedFuture();
    }
}

// Marks the latest finished day as already handled, so the next summary is for the day after it.
// Called at 15:00 with dayEndHour at 21, it stores yesterday, and today's summary can go at 21:00.
void WaController::summaryStartsNow() {
    m_storage.saveString(QString::fromLatin1(summaryDayKey), ZFormat::iso(summaryDay(wa(), now())));
}

// ---- Ticks ----------------------------------------------------------------------------

QFuture<void> WaController::tick() {
    // chainOn: the inner futures finish on the database thread.
    QFuture<void> dayEnd = chainOn(this, roundIfDue(), [this] { return dayEndIfDue(); });
    // Counted after both steps, so newly queued messages are included.
    QFuture<int> waiting = chainOn(this, dayEnd, [this] {
        return m_db.run([](Executor& ex) { return WaOutbox::waitingCount(ex); });
    });
    QFuture<void> work = chainOn(this, waiting, [this](int left) {
        setState(left);
        // With nothing waiting the service is not called. Otherwise a flush started by the steps
        // above may still be running; the one here then returns empty, and the tick can end before
        // that sending does.
        if (left <= 0) return waDone();
        return thenOn(this, flush(), [](std::optional<WaFlushResult>) {});
    });
    // Failures are swallowed first, so tickDone() is emitted after a failed tick too.
    return thenOn(this, waSwallow(work, this, "tick"), [this] { emit tickDone(); });
}
