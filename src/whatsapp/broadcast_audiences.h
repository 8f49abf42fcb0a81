#pragma once

#include "whatsapp/broadcast.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <array>

struct CustomerWithBalance;

// The groups a broadcast can go to, in the order of the screen's chips.
enum class BroadcastAudience { customers, dues, recent, away, picked, leads, everyone };

namespace BroadcastAudiences {

inline constexpr std::array<BroadcastAudience, 7> all{
    BroadcastAudience::customers, BroadcastAudience::dues,   BroadcastAudience::recent,
    BroadcastAudience::away,      BroadcastAudience::picked, BroadcastAudience::leads,
    BroadcastAudience::everyone};

// The chip's text: "All customers", "Customers who owe", ...
QString label(BroadcastAudience audience);

// The people of an audience: customers (in the order given, by name) whose phone is a
// mobile number, kept by the audience's rule, then for leads and everyone the leads;
// one person per phone, the first met staying. "Bought in 30 days" and "Not seen in 60
// days" are counted back from `now`; picked keeps everyone whose phone is in `picked`.
QList<BroadcastPerson> people(BroadcastAudience audience, const QList<CustomerWithBalance>& customers,
                              const QMap<qint64, QDateTime>& lastBills, const QList<BroadcastPerson>& leads,
                              const QSet<QString>& picked, const QDateTime& now);

// The people of every audience, indexed as `all` (and as the enumeration), as people()
// gives each; one pass over the customers serves them all.
std::array<QList<BroadcastPerson>, all.size()> everyAudience(const QList<CustomerWithBalance>& customers,
                                                             const QMap<qint64, QDateTime>& lastBills,
                                                             const QList<BroadcastPerson>& leads,
                                                             const QSet<QString>& picked, const QDateTime& now);

// Every customer with a mobile number, then the leads, one person per phone.
QList<BroadcastPerson> everyone(const QList<CustomerWithBalance>& customers, const QList<BroadcastPerson>& leads);

}  // namespace BroadcastAudiences
