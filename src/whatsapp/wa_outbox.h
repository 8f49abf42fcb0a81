#pragma once

#include "data/db/row.h"
#include "utils/enum_names.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

class Executor;
enum class PaymentMethod;

// What an automatic message is; stored by name, anything else (null, a number, an
// unknown name) reads as bill.
enum class WaKind { bill, paid, due, sum };
constexpr EnumNames<4> enumNames(WaKind) { return {{"bill", "paid", "due", "sum"}}; }

// Where a message stands; stored by name, anything else reads as waiting.
enum class WaStatus { waiting, sent, failed };
constexpr EnumNames<3> enumNames(WaStatus) { return {{"waiting", "sent", "failed"}}; }

// One automatic WhatsApp message, a row of "wa_outbox". A new message waits, untried.
struct WaMessage {
    std::optional<qint64> id;  // none until the row exists
    QString key;               // msg_key: names the message for all time
    WaKind kind = WaKind::bill;
    QString toPhone;  // the bare 10-digit mobile number
    QString name;     // the recipient's name as the shop knows it; "" for none
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    WaStatus status = WaStatus::waiting;
    int tries = 0;  // attempts that ended without sending
    std::optional<QString> error;
    QDateTime createdAt = QDateTime::currentDateTime();
    std::optional<QDateTime> sentAt;

    // Tolerant of every column: a payload that is not a JSON object reads as {}, null
    // texts as "", an unreadable created_at as now and an unreadable sent_at as none.
    static WaMessage fromRow(const Row& row);
    // msg_key, kind, to_phone, name, payload, status, tries, error, created_at, sent_at.
    Row toRow() const;
};

// The bare 10-digit Indian mobile number in a phone text: its digits, the last 10 of
// them when there are more; none unless they are 10 digits beginning with 6 to 9.
std::optional<QString> cleanMobile(const QString& phone);

// The message keys: a second message with a key already queued is dropped. Times are
// milliseconds since 1970-01-01 UTC.
namespace WaKeys {
QString bill(const QString& billNo, const QDateTime& billTime);
QString paid(qint64 customerId, const QDateTime& queuedAt);
// The round key: the automatic round's key, or the day (YYYY-MM-DD) of a reminder the
// owner starts by hand.
QString due(const QString& mobile, const QString& roundKey);
QString sum(QDate day);
}  // namespace WaKeys

// The figures of the owner's day-end summary.
struct WaDaySummary {
    QDate day;
    double sales = 0;  // totals of the day's bills that are not void
    qint64 bills = 0;
    double cash = 0;  // takings of cash bills (total less exchange credit)
    double upi = 0;
    double card = 0;
    double khataGiven = 0;  // total less paid amount of the day's bills
    double khataIn = 0;     // khata payments received
    double returns = 0;     // the day's sale returns
};

// The payload of each kind, members in the order the service reads them. Amounts are
// rounded to paise; "lang" is "ml" for Malayalam and "en" otherwise.
namespace WaPayload {
QString language(bool malayalam);
nlohmann::ordered_json bill(double amount, double balance, const QString& billNo, qint64 items, PaymentMethod method,
                            const QDateTime& at, bool malayalam);
nlohmann::ordered_json paid(double amount, double balance, const QDateTime& at, bool malayalam);
nlohmann::ordered_json due(double balance, bool malayalam);
nlohmann::ordered_json sum(const WaDaySummary& day, bool malayalam);
}  // namespace WaPayload

// The outbox: every automatic message is a row here before it is sent, so messages made
// offline wait for a later flush. Local to this device: no sync uid, no journal, not in
// backups, and no row is ever deleted.
class WaOutbox {
public:
    static constexpr int waitingLimit = 50;
    static constexpr int recentLimit = 100;
    // The longest error text kept on a message; a longer one is cut.
    static constexpr int maxErrorChars = 500;

    // Inserts the message unless a row with its key exists; false then, and nothing
    // changes.
    static bool add(Executor& ex, const WaMessage& message);
    // The oldest waiting messages, at most waitingLimit, oldest first.
    static QList<WaMessage> waiting(Executor& ex);
    static int waitingCount(Executor& ex);
    // The newest recentLimit messages of any status, newest first.
    static QList<WaMessage> recent(Executor& ex);

    // Accepted by the service: sent now, error cleared.
    static void markSent(Executor& ex, qint64 id);
    // Not sent, to be tried again: tries + 1 and the error; still waiting.
    static void markTried(Executor& ex, qint64 id, const QString& error);
    // Refused: failed, tries + 1 and the error; waits for the owner's retry.
    static void markFailed(Executor& ex, qint64 id, const QString& error);
    // Puts failed messages back to waiting with no error (every failed one, or the one
    // given when it is failed); tries and sent_at stay. Gives the number changed.
    static int retryFailed(Executor& ex, std::optional<qint64> id = std::nullopt);
};
