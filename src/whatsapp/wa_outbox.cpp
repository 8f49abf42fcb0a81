/*
 * Turns automatic messages into rows of wa_outbox and back, and builds the keys and JSON payloads
 * they carry. A new message enters through WaOutbox::add; waiting() hands out the oldest ones for
 * sending, and the outcome comes back through markSent, markTried or markFailed, which find the
 * row by its id. Of these functions only retryFailed takes a row from failed back to waiting. The
 * key decides whether a message is new, so the WaKeys texts must come out the same for the same
 * event. Nothing is remembered between calls: each one works on the Executor it is given, so
 * several can share one transaction.
 */
#include "whatsapp/wa_outbox.h"

#include "data/db/executor.h"
#include "data/models/row_read.h"
#include "data/models/sale.h"
#include "utils/iso_time.h"
#include "utils/json_read.h"
#include "utils/money.h"
#include "utils/z_format.h"

using Json = nlohmann::ordered_json;

namespace {

QList<WaMessage> waMessagesOf(const Rows& rows) {
    QList<WaMessage> out;
    out.reserve(rows.size());
    for (const Row& r : rows) out.append(WaMessage::fromRow(r));
    return out;
}

// An error text as kept: at most maxErrorChars characters, never cut inside a pair.
QString waErrorText(const QString& error) {
    if (error.size() <= WaOutbox::maxErrorChars) return error;
    qsizetype n = WaOutbox::maxErrorChars;
    // The limit counts UTF-16 units. When the 500th unit is the first half of a surrogate pair it
    // is dropped too, and 499 units are kept.
    if (error.at(n - 1).isHighSurrogate()) --n;
    return error.left(n);
}

}  // namespace

// ---- WaMessage

WaMessage WaMessage::fromRow(const Row& row) {
    WaMessage m;
    m.id = readOptInt(row, QStringLiteral("id"));
    m.key = readTextOr(row, QStringLiteral("msg_key"), QString());
    m.kind = fromName(readText(row, QStringLiteral("kind")), WaKind::bill);
    m.toPhone = readTextOr(row, QStringLiteral("to_phone"), QString());
    m.name = readTextOr(row, QStringLiteral("name"), QString());
    Json payload = JsonRead::decode(readTextOr(row, QStringLiteral("payload"), QStringLiteral("{}")));
    // JSON that parses to something else, such as [1] or 5, becomes {}, so code that walks the
    // payload's members can rely on an object.
    m.payload = payload.is_object() ? std::move(payload) : Json::object();
    m.status = fromName(readText(row, QStringLiteral("status")), WaStatus::waiting);
    // Clamped before the narrowing to int: a stored -3 reads as 0, and a count beyond int's range
    // as its maximum instead of wrapping.
    m.tries = int(std::clamp<qint64>(readInt(row, QStringLiteral("tries")), 0, std::numeric_limits<int>::max()));
    m.error = readText(row, QStringLiteral("error"));
    m.createdAt = readTime(row, QStringLiteral("created_at"));
    m.sentAt = readOptTime(row, QStringLiteral("sent_at"));
    return m;
}

// The id is left out, so that the database assigns it on insert.
Row WaMessage::toRow() const {
    return Row{{QStringLiteral("msg_key"), key},
               {QStringLiteral("kind"), toName(kind)},
               {QStringLiteral("to_phone"), toPhone},
               {QStringLiteral("name"), name},
               {QStringLiteral("payload"), JsonRead::encode(payload.is_object() ? payload : Json::object())},
               {QStringLiteral("status"), toName(status)},
               {QStringLiteral("tries"), tries},
               {QStringLiteral("error"), error},
               {QStringLiteral("created_at"), writeTime(createdAt)},
               {QStringLiteral("sent_at"), writeTime(sentAt)}};
}

// ---- cleanMobile

std::optional<QString> cleanMobile(const QString& phone) {
    QString digits;
    // Only ASCII 0 to 9 count; spaces, dashes, a plus sign and the digits of other scripts drop
    // out.
    for (const QChar c : phone)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    // Keeping the last 10 digits removes a prefix: 12 digits starting with 91, or 11 starting with
    // 0, leave the bare number.
    if (digits.size() > 10) digits = digits.right(10);
    // The size is tested first, so at(0) is never read from an empty text.
    if (digits.size() != 10 || digits.at(0) < QLatin1Char('6')) return std::nullopt;
    return digits;
}

// ---- Keys and payloads

QString WaKeys::bill(const QString& billNo, const QDateTime& billTime) {
    // Bill A7 at one second past the epoch gives "bill-A7-1000". Queuing that bill again gives the
    // same key, while the same number with another time is a new message.
    return QStringLiteral("bill-%1-%2").arg(billNo).arg(billTime.toMSecsSinceEpoch());
}

QString WaKeys::paid(qint64 customerId, const QDateTime& queuedAt) {
    // The time keeps the payments of one customer apart, to the millisecond.
    return QStringLiteral("paid-%1-%2").arg(customerId).arg(queuedAt.toMSecsSinceEpoch());
}

QString WaKeys::due(const QString& mobile, const QString& roundKey) {
    // Built on the mobile number rather than the customer, so two customers who share a number get
    // one reminder per round.
    return QStringLiteral("due-%1-%2").arg(mobile, roundKey);
}

QString WaKeys::sum(QDate day) { return QStringLiteral("sum-") + day.toString(QStringLiteral("yyyy-MM-dd")); }

QString WaPayload::language(bool malayalam) { return malayalam ? QStringLiteral("ml") : QStringLiteral("en"); }

Json WaPayload::bill(double amount, double balance, const QString& billNo, qint64 items, PaymentMethod method,
                     const QDateTime& at, bool malayalam) {
    // Each inner pair begins with a string, so nlohmann builds an object and not an array;
    // ordered_json then keeps the members in the order written here.
    return Json{{"amount", r2(amount)},
                {"balance", r2(balance)},
                {"billNo", JsonRead::str(billNo)},
                {"items", items},
                {"method", JsonRead::str(toLabel(method))},
                {"at", JsonRead::str(isoString(at))},
                {"lang", JsonRead::str(language(malayalam))}};
}

Json WaPayload::paid(double amount, double balance, const QDateTime& at, bool malayalam) {
    return Json{{"amount", r2(amount)},
                {"balance", r2(balance)},
                {"at", JsonRead::str(isoString(at))},
                {"lang", JsonRead::str(language(malayalam))}};
}

Json WaPayload::due(double balance, bool malayalam) {
    // A reminder asks for the whole debt, so both members carry the same figure: a balance of 250
    // gives amount 250 and balance 250.
    return Json{{"amount", r2(balance)}, {"balance", r2(balance)}, {"lang", JsonRead::str(language(malayalam))}};
}

Json WaPayload::sum(const WaDaySummary& d, bool malayalam) {
    return Json{{"date", JsonRead::str(ZFormat::dateShort(d.day))},
                {"sales", r2(d.sales)},
                {"bills", d.bills},
                {"cash", r2(d.cash)},
                {"upi", r2(d.upi)},
                {"card", r2(d.card)},
                {"khataGiven", r2(d.khataGiven)},
                {"khataIn", r2(d.khataIn)},
                {"returns", r2(d.returns)},
                {"lang", JsonRead::str(language(malayalam))}};
}

// ---- WaOutbox

bool WaOutbox::add(Executor& ex, const WaMessage& message) {
    // The insert itself finds the duplicate, so no query is needed beforehand; an empty result
    // means that the key was already there.
    return ex.insert(QStringLiteral("wa_outbox"), message.toRow(), Executor::OnConflict::ignore).has_value();
}

QList<WaMessage> WaOutbox::waiting(Executor& ex) {
    // The limit bounds the work of one flush: with 120 rows waiting, the first 50 by id are given
    // and the other 70 are left for later calls.
    return waMessagesOf(ex.query(QStringLiteral("SELECT * FROM wa_outbox WHERE status = 'waiting' ORDER BY id LIMIT ?"),
                                 {waitingLimit}));
}

int WaOutbox::waitingCount(Executor& ex) {
    // Counted without waitingLimit, so the number can be larger than the list waiting() gives.
    return int(readInt(ex.scalar(QStringLiteral("SELECT COUNT(*) FROM wa_outbox WHERE status = 'waiting'"))));
}

QList<WaMessage> WaOutbox::recent(Executor& ex) {
    return waMessagesOf(ex.query(QStringLiteral("SELECT * FROM wa_outbox ORDER BY id DESC LIMIT ?"), {recentLimit}));
}

void WaOutbox::markSent(Executor& ex, qint64 id) {
    ex.execute(QStringLiteral("UPDATE wa_outbox SET status = 'sent', error = NULL, sent_at = ? WHERE id = ?"),
               {isoNow(), id});
}

void WaOutbox::markTried(Executor& ex, qint64 id, const QString& error) {
    // The increment is done in SQL, on the stored count, so an older copy of the message in memory
    // cannot set it back.
    ex.execute(QStringLiteral("UPDATE wa_outbox SET error = ?, tries = tries + 1 WHERE id = ?"),
               {waErrorText(error), id});
}

void WaOutbox::markFailed(Executor& ex, qint64 id, const QString& error) {
    // The new status takes the row out of waiting(), so later flushes pass it by.
    ex.execute(QStringLiteral("UPDATE wa_outbox SET status = 'failed', error = ?, tries = tries + 1 WHERE id = ?"),
               {waErrorText(error), id});
}

int WaOutbox::retryFailed(Executor& ex, std::optional<qint64> id) {
    // The status test stands beside the id, so naming a sent or waiting message changes nothing
    // and gives 0; a sent message cannot be queued again this way.
    if (id)
        return ex.update(QStringLiteral("wa_outbox"), Row{{QStringLiteral("status"), "waiting"}, {QStringLiteral("error"), nullptr}},
                         QStringLiteral("status = 'failed' AND id = ?"), {*id});
    return ex.update(QStringLiteral("wa_outbox"), Row{{QStringLiteral("status"), "waiting"}, {QStringLiteral("error"), nullptr}},
                     QStringLiteral("status = 'failed'"));
}
