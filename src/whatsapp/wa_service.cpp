/*
 * Sends the waiting outbox messages one at a time and keeps the month's usage that the service
 * reports. A flush goes through start, which loads the messages, then alternates between postNext,
 * which posts one, and judge, which records the outcome in the outbox before the next is posted;
 * each path ends in finish. At most one run is active (m_running) and one more is lined up
 * (m_next). An accepted message also updates the stored usage, which usage() falls back on when
 * the service gives no valid answer.
 */
#include "whatsapp/wa_service.h"

#include "data/db/app_database.h"
#include "data/models/row_read.h"
#include "net/device_service.h"
#include "net/service_envelope.h"
#include "net/shop_id.h"
#include "net/storage_service.h"
#include "utils/futures.h"
#include "utils/json_read.h"
#include "whatsapp/wa_outbox.h"

#include <QPromise>
#include <QStringList>
#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

// The send request's body: who is asking, the payload's members, then the message.
// Payload members that would stand for one of those are left out.
Json waSendBody(const Json& credential, const WaMessage& m) {
    // The body starts as a copy of the credential, so a payload member named tenantId would
    // overwrite the shop's own. The last four are set after the payload, but ordered_json would
    // leave them at the position the payload gave them.
    static const std::array<std::string_view, 6> reserved{"tenantId", "deviceId", "kind", "to", "key", "name"};
    Json body = credential;
    for (const auto& [member, value] : m.payload.items())
        if (std::find(reserved.begin(), reserved.end(), member) == reserved.end()) body[member] = value;
    body["kind"] = JsonRead::str(toName(m.kind));
    body["to"] = JsonRead::str(m.toPhone);
    body["key"] = JsonRead::str(m.key);
    body["name"] = JsonRead::str(m.name);
    return body;
}

// The error kept on a message the service did not accept.
QString waRefusalText(const ServiceEnvelope& envelope) {
    const QStringList messages = envelope.errorMessages();
    // Gives the owner something to read when the reply carries no messages: "Not sent (503)" for
    // status 503.
    if (messages.isEmpty()) return QStringLiteral("Not sent (%1)").arg(envelope.status());
    return messages.join(QLatin1Char(' '));
}

}  // namespace

// ---- WaUsage

int WaUsage::left() const {
    // Also keeps the clamp below valid, since its upper bound must not lie under 0.
    if (limit <= 0) return 0;
    // With a limit of 100, 130 sent gives -30 and so 0 left. The subtraction is done in 64 bits so
    // that it cannot overflow.
    return int(std::clamp<qint64>(qint64(limit) - qint64(sent), 0, limit));
}

std::optional<WaUsage> WaUsage::fromJson(const Json& v) {
    if (!v.is_object()) return std::nullopt;
    WaUsage u;
    u.month = JsonRead::text(JsonRead::field(v, "month"));
    // A count that cannot be read keeps the struct's default instead of rejecting the whole usage.
    u.sent = JsonRead::strictWhole(v, "sent").value_or(u.sent);
    u.limit = JsonRead::strictWhole(v, "limit").value_or(u.limit);
    return u;
}

Json WaUsage::toJson() const { return Json{{"month", JsonRead::str(month)}, {"sent", sent}, {"limit", limit}}; }

// ---- WaService

struct WaService::Run {
    QPromise<WaFlushResult> promise;
    bool quiet = false;
    // Made once in start() and used for each message of the run.
    Json credential;
    // Read once at the start; messages queued later are left for another run.
    QList<WaMessage> messages;
    // The index of the next message to look at, moved on before the current one is posted.
    qsizetype next = 0;
    WaFlushResult result;
};

WaService::WaService(AppDatabase& db, StorageService& storage, DeviceService& device, ServiceClient client,
                     ServiceTimeouts timeouts, QObject* parent)
    : QObject(parent),
      m_db(db),
      m_storage(storage),
      m_device(device),
      m_client(std::move(client)),
      m_timeouts(timeouts) {}

WaService::~WaService() = default;

QFuture<WaFlushResult> WaService::flush(bool quiet) {
    if (m_running) {
        // The active run may have loaded its messages already, so a caller arriving now is
        // promised a further run. All callers until that run starts share it and its future.
        if (!m_next) {
            m_next = std::make_shared<Run>();
            m_next->promise.start();
        }
        // The latest caller decides: flush(true) and then flush(false) during a run give one
        // following run that is not quiet.
        m_next->quiet = quiet;
        return m_next->promise.future();
    }
    auto run = std::make_shared<Run>();
    run->quiet = quiet;
    run->promise.start();
    QFuture<WaFlushResult> future = run->promise.future();
    start(run);
    return future;
}

void WaService::start(const RunPtr& run) {
    m_running = true;
    try {
        const QString shop = ShopId::get(m_storage);
        // Without a shop id the run ends with an empty result, and no message is touched or
        // counted as tried.
        if (shop.isEmpty()) return finish(run);
        run->credential = credential();
    } catch (...) {
        return finish(run, std::current_exception());
    }
    whenDone(this, m_db.run([](Executor& ex) { return WaOutbox::waiting(ex); }),
             [this, run](QFuture<QList<WaMessage>> f) {
                 try {
                     run->messages = f.result();
                 } catch (...) {
                     return finish(run, std::current_exception());
                 }
                 postNext(run);
             });
}

void WaService::postNext(const RunPtr& run) {
    // In quiet hours only the owner's day-end summary goes; the rest wait, untouched.
    while (run->next < run->messages.size() && run->quiet && run->messages[run->next].kind != WaKind::sum)
        ++run->next;
    // Reached with an empty outbox, after the last message, or when only messages held back by
    // quiet hours are left.
    if (run->next >= run->messages.size()) return finish(run);
    // A copy, because the callback needs the message after this function has returned.
    const WaMessage message = run->messages[run->next++];
    const ServiceRequest request =
        ServiceCalls::jsonPost(QString::fromLatin1(sendPath), waSendBody(run->credential, message), m_timeouts);
    whenDone(this, m_client.send(request), [this, run, message](QFuture<ServiceReply> f) { judge(run, message, f); });
}

// Sorts the outcome into four. No reply ends the run with the row untouched; acceptance marks it
// sent and goes on; a service that is not ready counts a try and ends the run; any other reply
// fails the message and goes on, except 429, which fails the waiting ones too. With five messages
// and a 503 on the second, one is sent, one has a try more and three are untouched.
void WaService::judge(const RunPtr& run, const WaMessage& message, QFuture<ServiceReply> f) {
    ServiceReply reply;
    try {
        reply = f.result();
    } catch (const ServiceUnreachable&) {
        run->result.offline = true;  // no reply: the message and all after it stay as they are
        return finish(run);
    } catch (...) {
        return finish(run, std::current_exception());
    }
    const qint64 id = message.id.value_or(0);
    const ServiceEnvelope envelope = ServiceEnvelope::read(reply);
    if (envelope.isValid()) {
        QFuture<void> marked = m_db.run([id](Executor& ex) { WaOutbox::markSent(ex, id); });
        whenDone(this, marked, [this, run, usage = envelope.rawResult()](QFuture<void> done) {
            try {
                // A void future has no result to read; waiting on it is what rethrows a failed
                // write.
                done.waitForFinished();
            } catch (...) {
                // The row still says waiting then, so the next flush posts the message again under
                // the same key.
                return finish(run, std::current_exception());
            }
            ++run->result.sent;
            saveUsage(usage);
            postNext(run);
        });
        return;
    }
    const QString error = waRefusalText(envelope);
    const int status = reply.status;
    // A 2xx body that is not the service's envelope came from something on the way (a
    // proxy's page): the service has not judged the message.
    const bool unjudged = status >= 200 && status <= 299 && !envelope.isEnvelope();
    if (status >= 500 || status == 0 || unjudged) {
        // Not ready: tried again at the next flush, until it has had maxTries such tries.
        QFuture<bool> tried = m_db.run([id, error](Executor& ex) {
            // One transaction, so the count that is tested is the count that is then increased.
            return ex.transaction([&](Executor& tx) {
                const qint64 tries = readInt(tx.scalar(QStringLiteral("SELECT tries FROM wa_outbox WHERE id = ?"), {id}));
                // Uses the stored tries, and this attempt is the one added: a row at maxTries - 1
                // fails now. A retry by the owner does not reset the count.
                if (tries + 1 >= maxTries) {
                    WaOutbox::markFailed(tx, id, error);
                    return true;
                }
                WaOutbox::markTried(tx, id, error);
                return false;
            });
        });
        whenDone(this, tried, [this, run](QFuture<bool> done) {
            try {
                if (done.result()) ++run->result.failed;
            } catch (...) {
                return finish(run, std::current_exception());
            }
            // Ends the run whether the message failed or still waits, so the rest are not posted
            // to a service that is not ready.
            finish(run);
        });
        return;
    }
    QFuture<void> failed = m_db.run([id, error](Executor& ex) { WaOutbox::markFailed(ex, id, error); });
    whenDone(this, failed, [this, run, status, error](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (...) {
            return finish(run, std::current_exception());
        }
        ++run->result.failed;
        // Too many requests: posting the rest would meet the same answer.
        if (status == 429)
            failAllWaiting(run, error);
        else
            postNext(run);
    });
}

void WaService::failAllWaiting(const RunPtr& run, const QString& error) {
    // Reads the outbox again instead of using run->messages, so rows queued since the start and
    // those passed over in quiet hours are included. The refused message is already failed and is
    // not counted twice: with four others waiting, the result grows by 4.
    QFuture<int> marked = m_db.run([error](Executor& ex) {
        return ex.transaction([&](Executor& tx) {
            int n = 0;
            for (const WaMessage& m : WaOutbox::waiting(tx)) {
                WaOutbox::markFailed(tx, m.id.value_or(0), error);
                ++n;
            }
            return n;
        });
    });
    whenDone(this, marked, [this, run](QFuture<int> done) {
        try {
            run->result.failed += done.result();
        } catch (...) {
            return finish(run, std::current_exception());
        }
        finish(run);
    });
}

void WaService::finish(const RunPtr& run, std::exception_ptr error) {
    // Settled while m_running is still true: a flush() called in response lines up in m_next,
    // which is started below, and does not start a second run alongside.
    settle(run->promise, [&] {
        if (error) std::rethrow_exception(error);
        return run->result;
    });
    m_running = false;
    // m_next is emptied before start(), because start() can finish at once and come back here; the
    // same run would otherwise start twice.
    if (RunPtr next = std::exchange(m_next, nullptr)) start(next);
}

Json WaService::credential() {
    return Json{{"tenantId", JsonRead::str(ShopId::get(m_storage))},
                {"deviceId", JsonRead::str(m_device.identity().deviceId)}};
}

void WaService::saveUsage(const Json& result) {
    try {
        // Only the members WaUsage knows are stored, not the reply as it came.
        if (const std::optional<WaUsage> u = WaUsage::fromJson(result))
            m_storage.saveString(QString::fromLatin1(usageKey), JsonRead::encode(u->toJson()));
    } catch (const std::exception&) {
        // A usage that does not read, or a store that cannot be written: the count on
        // screen stays as it was; the message is sent all the same.
    }
}

QFuture<std::optional<WaUsage>> WaService::usage() {
    ServiceRequest request;
    try {
        request = ServiceCalls::jsonPost(QString::fromLatin1(usagePath), credential(), m_timeouts);
    } catch (const std::exception&) {
        // Without a credential nothing is asked, and the caller gets the kept usage.
        return readyFuture(cachedUsage());
    }
    return thenOn(this, m_client.send(request), [this](QFuture<ServiceReply> f) {
        try {
            const ServiceEnvelope envelope = ServiceEnvelope::read(f.result());
            if (envelope.isValid()) saveUsage(envelope.rawResult());
        } catch (...) {
            // No reply: the kept usage stands.
        }
        // A fresh answer is also returned by way of the store, so both cases give what was last
        // saved.
        return cachedUsage();
    });
}

std::optional<WaUsage> WaService::cachedUsage() {
    try {
        const std::optional<QString> kept = m_storage.getString(QString::fromLatin1(usageKey));
        // None until a first usage has been saved, which differs from a usage of 0 sent.
        if (!kept) return std::nullopt;
        return WaUsage::fromJson(JsonRead::decode(*kept));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
