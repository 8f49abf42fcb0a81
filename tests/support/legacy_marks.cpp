/*
 * Holds one fixed set of sync marks in two forms: the meta entries that store them and the text
 * lines that describe them. metaKeys gives the entries, readBack asks SyncMarks about the same
 * uids, and expected lists the lines that must come out. A changed mark has to be changed in both
 * metaKeys and expected, and the lines follow the order of readBack's loops.
 */
#include "support/legacy_marks.h"

#include "data/journal/sync_marks.h"

namespace LegacyMarks {

namespace {

using Json = nlohmann::ordered_json;

const QString kCustomer = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kEntry = QStringLiteral("legacy_7");  // a uid of no 32 digits, with an underscore
const QString kEdited = QStringLiteral("aaaaaaaaaaaaaaaabbbbbbbbbbbbbbbb");
const QString kEdit = QStringLiteral("ccccccccccccccccdddddddddddddddd");
const QString kDead = QStringLiteral("eeeeeeeeeeeeeeeeffffffffffffffff");
const QString kTea = QStringLiteral("11111111111111112222222222222222");
const QString kRice = QStringLiteral("33333333333333334444444444444444");

std::string str(const QString& s) { return s.toStdString(); }

}  // namespace

Json metaKeys() {
    Json out = Json::object();
    out[str("sync_gone_customers_" + kCustomer)] = Json{{"c", 7}, {"d", "b2b2b2b2b2b2"}};
    // Both the table and the uid contain underscores, so cutting the key at its last one would
    // give "credit_entries_legacy" and "7". The empty device shows in the expected line as "9/".
    out[str("sync_gone_credit_entries_" + kEntry)] = Json{{"c", 9}, {"d", ""}, {"r", true}};
    out[str("sync_fate_" + kEdited)] = Json{{"c", 12}, {"d", "a1a1a1a1a1a1"}, {"by", str(kEdit)}};
    out[str("sync_fate_" + kDead)] = Json{{"c", 0}, {"d", ""}, {"dead", true}};
    // An array keeps the order, and lets the same product appear twice without its changes being
    // summed.
    out[str("sync_moves_" + kEdit)] =
        Json::array({Json{{"p", str(kTea)}, {"d", -2}}, Json{{"p", str(kRice)}, {"d", 1.25}}, Json{{"p", str(kTea)}, {"d", -0.5}}});
    return out;
}

QStringList readBack(Executor& ex) {
    QStringList out;
    const auto stamp = [](const SyncStamp& s) { return QStringLiteral("%1/%2").arg(s.clock).arg(s.device); };
    // The last pair asks for the customer's uid under the other table. No expected line answers
    // it, so a lookup that ignored the table would show up as an extra line.
    for (const auto& [table, uid] : {std::pair{QStringLiteral("customers"), kCustomer}, std::pair{QStringLiteral("credit_entries"), kEntry},
                                     std::pair{QStringLiteral("credit_entries"), kCustomer}})
        if (const auto gone = SyncMarks::gone(ex, table, uid))
            out << QStringLiteral("gone %1 %2 %3%4").arg(table, uid, stamp(*gone),
                                                         SyncMarks::goneByReset(ex, table, uid) ? " by reset" : "");
    for (const QString& uid : {kEdited, kDead, kEdit})
        if (const auto fate = SyncMarks::cancellation(ex, uid))
            out << QStringLiteral("cancelled %1 %2 by %3%4").arg(uid, stamp(fate->stamp), fate->by.value_or("-"),
                                                                  fate->dead ? " dead" : "");
    for (const QString& uid : {kEdited, kEdit})
        for (const SyncMarks::Move& m : SyncMarks::keptMoves(ex, uid))
            out << QStringLiteral("moved %1 %2 %3").arg(uid, m.product).arg(m.delta);
    return out;
}

QStringList expected() {
    return {
        "gone customers " + kCustomer + " 7/b2b2b2b2b2b2",
        "gone credit_entries " + kEntry + " 9/ by reset",
        "cancelled " + kEdited + " 12/a1a1a1a1a1a1 by " + kEdit,
        "cancelled " + kDead + " 0/ by - dead",
        "moved " + kEdit + " " + kTea + " -2",
        "moved " + kEdit + " " + kRice + " 1.25",
        "moved " + kEdit + " " + kTea + " -0.5",
    };
}

}  // namespace LegacyMarks
