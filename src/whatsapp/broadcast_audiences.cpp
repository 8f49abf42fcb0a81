/*
 * Sorts customers and leads into the groups a broadcast can go to. The calls that give people all
 * end in build(), which takes one flag per audience and returns one list per audience: people()
 * raises a single flag and takes that list, everyAudience() raises them all. Flags, lists and
 * phone sets are arrays indexed by the enumeration's value, so the enumeration and `all` must keep
 * the same order and length. Nothing is kept between calls.
 */
#include "whatsapp/broadcast_audiences.h"

#include "data/models/parties.h"
#include "whatsapp/wa_outbox.h"

#include <optional>

namespace {

// Owes more than rounding dust.
bool owes(const CustomerWithBalance& c) { return c.balance > 0.009; }

// Appends the person unless their phone is already in.
void addOnce(QList<BroadcastPerson>& out, QSet<QString>& phones, BroadcastPerson person) {
    // Comparing sizes tells a new phone from a repeat with a single lookup. When two customers
    // share a phone, the second insert leaves the size unchanged and that person is dropped. The
    // set gets its copy of the phone before the person is moved away.
    const qsizetype before = phones.size();
    phones.insert(person.phone);
    if (phones.size() != before) out.append(std::move(person));
}

using Lists = std::array<QList<BroadcastPerson>, BroadcastAudiences::all.size()>;

// The people of the wanted audiences (the others stay empty), in one pass over the
// customers: each customer's mobile and last visit are worked out once for all of them.
Lists build(const std::array<bool, BroadcastAudiences::all.size()>& wanted, const QList<CustomerWithBalance>& customers,
            const QMap<qint64, QDateTime>& lastBills, const QList<BroadcastPerson>& leads, const QSet<QString>& picked,
            const QDateTime& now) {
    const auto want = [&wanted](BroadcastAudience a) { return wanted[size_t(a)]; };
    // What gets built can be more than what was asked for: picked needs the everyone list as its
    // source.
    std::array<bool, BroadcastAudiences::all.size()> made = wanted;
    // Picked people are those of everyone whose phone was picked.
    if (want(BroadcastAudience::picked) && !picked.isEmpty()) made[size_t(BroadcastAudience::everyone)] = true;
    made[size_t(BroadcastAudience::picked)] = false;
    Lists out;
    std::array<QSet<QString>, BroadcastAudiences::all.size()> phones;
    constexpr BroadcastAudience ofCustomers[] = {BroadcastAudience::customers, BroadcastAudience::dues,
                                                 BroadcastAudience::recent, BroadcastAudience::away,
                                                 BroadcastAudience::everyone};
    bool anyCustomers = false;
    for (BroadcastAudience a : ofCustomers) {
        if (!made[size_t(a)]) continue;
        anyCustomers = true;
        out[size_t(a)].reserve(customers.size());
        phones[size_t(a)].reserve(customers.size());
    }
    // The last visit is worked out only for the two audiences that depend on it. This is why
    // everyone() can pass no bills and an invalid date.
    const bool bySeen = made[size_t(BroadcastAudience::recent)] || made[size_t(BroadcastAudience::away)];
    const QDateTime recentFrom = now.addDays(-30);
    const QDateTime awayFrom = now.addDays(-60);
    if (anyCustomers) {
        for (const CustomerWithBalance& c : customers) {
            std::optional<QString> phone = cleanMobile(c.customer.phone);
            if (!phone) continue;
            const std::optional<QDateTime> seen = bySeen ? Broadcasts::lastSeen(c, lastBills) : std::nullopt;
            for (BroadcastAudience a : ofCustomers) {
                if (!made[size_t(a)]) continue;
                bool keep = true;
                if (a == BroadcastAudience::dues) keep = owes(c);
                // Both limits are strict on the recent side. With now at 31 March 10:00, a visit
                // on 1 March at 10:00 exactly is no longer recent, and one exactly 60 days old is
                // already away. Someone seen 45 days ago is in neither group; someone never seen
                // is away.
                if (a == BroadcastAudience::recent) keep = seen && *seen > recentFrom;
                if (a == BroadcastAudience::away) keep = !seen || !(*seen > awayFrom);
                if (keep) addOnce(out[size_t(a)], phones[size_t(a)], BroadcastPerson{c.customer.name, *phone});
            }
        }
    }
    // Leads come after the customers, so a customer's name wins when a lead has the same phone.
    // Lead phones are compared as they stand and must already be bare numbers, as addLeads()
    // stores them.
    for (BroadcastAudience a : {BroadcastAudience::leads, BroadcastAudience::everyone})
        if (made[size_t(a)])
            for (const BroadcastPerson& lead : leads) addOnce(out[size_t(a)], phones[size_t(a)], lead);
    // The source list holds one person per phone, so no further check for repeats is needed. A
    // picked phone that belongs to nobody adds nothing.
    if (want(BroadcastAudience::picked) && !picked.isEmpty())
        for (const BroadcastPerson& p : out[size_t(BroadcastAudience::everyone)])
            if (picked.contains(p.phone)) out[size_t(BroadcastAudience::picked)].append(p);
    // Empties the list if it was built only to serve picked; this has to follow the filter above.
    if (!want(BroadcastAudience::everyone)) out[size_t(BroadcastAudience::everyone)].clear();
    return out;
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
    // Reached only by a value outside the enumeration. Without a default case, the compiler can
    // warn when a new audience has no label.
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
    // The braces set every flag to false before the one is raised.
    std::array<bool, all.size()> wanted{};
    wanted[size_t(audience)] = true;
    return build(wanted, customers, lastBills, leads, picked, now)[size_t(audience)];
}

std::array<QList<BroadcastPerson>, BroadcastAudiences::all.size()>
BroadcastAudiences::everyAudience(const QList<CustomerWithBalance>& customers, const QMap<qint64, QDateTime>& lastBills,
                                  const QList<BroadcastPerson>& leads, const QSet<QString>& picked, const QDateTime& now) {
    std::array<bool, all.size()> wanted;
    wanted.fill(true);
    return build(wanted, customers, lastBills, leads, picked, now);
}
