#pragma once

#include "data/models/settings/wa_settings.h"
#include "utils/clock.h"
#include "whatsapp/wa_service.h"

#include <QDate>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>

class AppDatabase;
class AppDatabase;
class AppTimers;
class SettingsController;
class StorageService;
class StorageService;
struct Sale;
struct WaMessage;

// The ISO 8601 week of a date (its week-numbering year and week): "2026-W50".
QString waWeekKey(QDate date);

// Decides when an automatic WhatsApp message is made and when the outbox is flushed: the
// bill after a sale, the thanks for a khata payment, the khata reminders (by hand or in
// rounds on the owner's schedule) and the owner's day-end summary. Each new message is
// followed by a flush; so is every tick (at creation, every 10 minutes and whenever the
// application comes back to the foreground) that finds messages waiting. Its state is
// the number of waiting messages, as last counted or increased.
//
// Settings are read at each decision, never watched. Message keys are unique in the
// outbox, so overlapping ticks never queue anything twice. Failures of ticks, bills and
// payments are logged (without numbers) and reach nobody.
class WaController : public QObject {
    Q_OBJECT
public:
    static constexpr int tickSeconds = 600;
    // The key of the last reminder round that ran (a week, a day block or a month).
    static constexpr const char* dueWeekKey = "wa_due_week";
    // The last day summarised, or recorded as the starting point: YYYY-MM-DD.
    static constexpr const char* summaryDayKey = "wa_summary_day";

    // Starts at once: the timers of `timers`, and a first tick as soon as the event loop
    // runs. The time is `clock`.
    WaController(AppDatabase& db, StorageService& storage, WaService& service, SettingsController& settings,
                 AppTimers& timers, Clock clock, QObject* parent = nullptr);
    ~WaController() override;

    int state() const { return m_state; }
    // Whether a flush started here is running.
    bool flushing() const { return m_flushing; }

    // Queues the bill of a sale just saved (a new bill or an exchange), unless bills are
    // off or the customer's phone is no mobile number, then flushes. Never fails.
    QFuture<void> bill(const Sale& sale);
    // Queues the thanks for a khata payment just recorded, with the balance after it,
    // unless thanks are off or the phone is no mobile number, then flushes. Never fails.
    QFuture<void> payment(qint64 customerId, const QString& name, const QString& phone, double amount);
    // Queues a reminder for every customer who owes at least the minimum and has not paid
    // within the settings' days, one per mobile number and round; gives the number queued
    // and flushes when it is above 0. The round defaults to now's day, so reminders by
    // hand go at most once a day. Goes whether the rounds are on or off.
    QFuture<int> remindAll(std::optional<QDateTime> now = std::nullopt, std::optional<QString> round = std::nullopt);
    // Sends what waits (in quiet hours only the summaries). None at once while a flush
    // runs: the running one, the next tick or the next message covers it.
    QFuture<std::optional<WaFlushResult>> flush();
    // Puts the failed message (every failed one without an id) back to waiting and
    // flushes; completes after the flush.
    QFuture<void> retry(std::optional<qint64> id = std::nullopt);
    // Records the latest summary day as summarised, so that the first summary is of the
    // next day end to come. Throws StorageError when it cannot be stored.
    void summaryStartsNow();

    // Run by each tick.
    QFuture<void> roundIfDue();
    QFuture<void> dayEndIfDue();
    // The round if due, the summary if due, then a flush when anything waits. Never
    // fails; tickDone() follows.
    QFuture<void> tick();

    // The key of the reminder round due at that time, or none before its day and hour.
    static std::optional<QString> roundKey(const WaSettings& wa, const QDateTime& at);
    // The day whose summary is the latest due at that time: that day from the day-end
    // hour, the day before until then.
    static QDate summaryDay(const WaSettings& wa, const QDateTime& at);

signals:
    void changed();
    void tickDone();
    // A flush sent messages: this month's usage changed.
    void usageChanged();

private:
    // Adds the message to the outbox; true when it is new (the state grows by 1).
    QFuture<bool> queue(const WaMessage& message);
    // Makes the payload from the customer's balance read now (0.0 without a customer),
    // queues the message and flushes; a failure is logged.
    QFuture<void> queueWithBalance(std::optional<qint64> customerId, WaMessage message,
                                   std::function<nlohmann::ordered_json(double)> payload, const char* what);
    // A flush nobody waits for.
    void flushLater();
    void setState(int state);
    WaSettings wa() const;
    QDateTime now() const;

    AppDatabase& m_db;
    StorageService& m_storage;
    WaService& m_service;
    SettingsController& m_settings;
    Clock m_clock;
    int m_state = 0;
    bool m_flushing = false;
};
