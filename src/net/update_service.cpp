/*
 * Posts the help screen's contact form as JSON and reduces every outcome to a bool, so the caller
 * has no error to handle.
 */
#include "net/update_service.h"

#include "net/service_envelope.h"
#include "utils/futures.h"
#include "utils/json_read.h"

QFuture<bool> UpdateService::contact(const Contact& c) const {
    using JsonRead::str;
    const nlohmann::ordered_json body{
        {"name", str(c.name)},         {"mobile", str(c.mobile)},
        {"message", str(c.message)},   {"topic", str(c.topic)},
        {"tenantId", str(c.tenantId)}, {"businessName", str(c.businessName)},
        {"source", "app"},
    };
    const QFuture<bool> answered =
        thenHere(m_client.send(ServiceCalls::jsonPost(QString::fromLatin1(contactPath), body, m_timeouts)),
                 [](const ServiceReply& reply) { return reply.status == 200 && ServiceEnvelope::read(reply).isValid(); });
    // A failed request arrives as a failed future and skips the check above; here it becomes
    // false.
    return recoverHere(answered, [] { return false; });
}
