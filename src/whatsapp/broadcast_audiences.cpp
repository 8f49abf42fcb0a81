#include "whatsapp/broadcast_audiences.h"

#include "data/models/parties.h"
#include "whatsapp/wa_outbox.h"

#include <optional>

namespace {

// Owes more than rounding dust.
bool owes(const CustomerWithBalance& c) { return c.balance > 0.009; }

bool keeps(BroadcastAudience audience, const CustomerWithBalance& c, const QMap<qint64, QDateTime>& lastBills,
           const QDateTime& now) {
    switch (audience) {
    case BroadcastAudience::customers:
    case BroadcastAudience::everyone:
        return true;
    case BroadcastAudience::dues:
        return owes(c);
    case BroadcastAudience::recent: {
        const std::optional<QDateTime> seen = Broadcasts::lastSeen(c, lastBills);
        return seen && *seen > now.addDays(-30);
    }
    case BroadcastAudience::away: {
        const std::optional<QDateTime> seen = Broadcasts::lastSeen(c, lastBills);
        return !seen || !(*seen > now.addDays(-60));
    }
    case BroadcastAudience::picked:
    case BroadcastAudience::leads:
        return false;
    }
    return false;
}

// Appends the person unless their phone is already in.
void addOnce(QList<BroadcastPerson>& out, QSet<QString>& phones, BroadcastPerson person) {
    if (phones.contains(person.phone)) return;
    phones.insert(person.phone);
    out.append(std::move(person));
}

}  // namespace

QString BroadcastAudiences::label(BroadcastAudience audience) {
    switch (audience) {
    case BroadcastAudience::customers: return QStringLiteral("All customers");
    case BroadcastAudience::dues: return QStringLiteral("Customers who owe");
    case BroadcastAudience::recent: return QStringLiteral("Bought in 30 days");
    case BroadcastAudience::away: return QStringLiteral("Not seen in 60 days");
    case BroadcastAudience::picked: return QStringLiteral("Pick people");
    case BroadcastAudience::leads: return QStringLiteral("Leads");
    case BroadcastAudience::everyone: return QStringLiteral("Customers + leads");
    }
    return {};
}

QList<BroadcastPerson> BroadcastAudiences::everyone(const QList<CustomerWithBalance>& customers,
                                                    const QList<BroadcastPerson>& leads) {
    return people(BroadcastAudience::everyone, customers, {}, leads, {}, QDateTime());
}

QList<BroadcastPerson> BroadcastAudiences::people(BroadcastAudience audience,
                                                  const QList<CustomerWithBalance>& customers,
                                                  const QMap<qint64, QDateTime>& lastBills,
                                                  const QList<BroadcastPerson>& leads, const QSet<QString>& picked,
                                                  const QDateTime& now) {
    if (audience == BroadcastAudience::picked) {
        QList<BroadcastPerson> out;
        if (picked.isEmpty()) return out;
        for (BroadcastPerson& p : everyone(customers, leads))
            if (picked.contains(p.phone)) out.append(std::move(p));
        return out;
    }
    QList<BroadcastPerson> out;
    QSet<QString> phones;
    if (audience != BroadcastAudience::leads) {
        out.reserve(customers.size());
        phones.reserve(customers.size());
        for (const CustomerWithBalance& c : customers) {
            if (!keeps(audience, c, lastBills, now)) continue;
            std::optional<QString> phone = cleanMobile(c.customer.phone);
            if (phone) addOnce(out, phones, BroadcastPerson{c.customer.name, std::move(*phone)});
        }
    }
    if (audience == BroadcastAudience::leads || audience == BroadcastAudience::everyone)
        for (const BroadcastPerson& lead : leads) addOnce(out, phones, lead);
    return out;
}
