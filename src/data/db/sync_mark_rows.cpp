/*
 * Writes the sync marks into their three tables and translates the older meta keys into the same
 * rows. MetaKeys::take() recognises a key by its prefix, checks the shape of its value and passes
 * the parts to putGone(), putCancellation() or putMoves(), so both routes store marks alike. Uids
 * go through UidKey::of() on every write.
 */
#include "data/db/sync_mark_rows.h"

#include "data/db/executor.h"
#include "data/db/uid_key.h"
#include "utils/json_read.h"

#include <algorithm>
#include <cmath>

namespace SyncMarkRows {

namespace {

using Json = nlohmann::ordered_json;

const QString kGone = QStringLiteral("sync_gone_");
const QString kFate = QStringLiteral("sync_fate_");
const QString kMoves = QStringLiteral("sync_moves_");

// Only a JSON true counts; a number or a text such as "true" reads as false.
bool flagOf(const Json& v, const char* key) {
    const Json& f = JsonRead::field(v, key);
    return f.is_boolean() && f.get<bool>();
}

}  // namespace

// 3.0 is stored as the integer 3, while 2.5 stays real. Below 1e15 a double holds whole numbers
// exactly, so the cast loses nothing; NaN and infinities fail the test and stay real.
SqlValue compactNumber(double n) {
    return n == std::trunc(n) && std::fabs(n) < 1e15 ? SqlValue(qint64(n)) : SqlValue(n);
}

// Clocks are not compared here: an older stamp also replaces a newer one, so the caller decides
// which is to stand.
void putGone(Executor& ex, const QString& table, const QString& uid, qint64 clock, const QString& device, bool byReset) {
    ex.execute(QStringLiteral("INSERT OR REPLACE INTO sync_gone (uid, tbl, clock, device, reset) VALUES (?, ?, ?, ?, ?)"),
               {UidKey::of(uid), table, clock, device, byReset ? 1 : 0});
}

void putCancellation(Executor& ex, const QString& uid, qint64 clock, const QString& device, const QString& replacedBy,
                     bool dead) {
    ex.execute(QStringLiteral("INSERT OR REPLACE INTO sync_cancellations (uid, clock, device, replaced_by, dead) "
                              "VALUES (?, ?, ?, ?, ?)"),
               {UidKey::of(uid), clock, device, replacedBy.isEmpty() ? SqlValue() : UidKey::of(replacedBy), dead ? 1 : 0});
}

void putMoves(Executor& ex, const QString& bill, const QList<Move>& moves) {
    const SqlValue key = UidKey::of(bill);
    // The old moves go first, so an empty list leaves the bill with none.
    ex.execute(QStringLiteral("DELETE FROM sync_kept_moves WHERE bill = ?"), {key});
    qint64 seq = 0;
    for (const Move& m : moves)
        if (!m.product.isEmpty() && m.delta != 0)
            ex.execute(QStringLiteral("INSERT INTO sync_kept_moves (bill, seq, product, delta) VALUES (?, ?, ?, ?)"),
                       {key, seq++, UidKey::of(m.product), compactNumber(m.delta)});
}

MetaKeys::MetaKeys(Executor& ex) : m_ex(ex) {
    for (const Row& r : ex.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
        m_tables << r["name"].toText();
    // "sync_gone_purchase_returns_<uid>" is a purchase return's, not a "purchase" table's.
    std::sort(m_tables.begin(), m_tables.end(),
              [](const QString& a, const QString& b) { return a.size() != b.size() ? a.size() > b.size() : a < b; });
}

const QStringList& MetaKeys::prefixes() {
    static const QStringList all{kGone, kFate, kMoves};
    return all;
}

// True means that the key is a mark's, not that a row was written; malformed marks also return
// true.
bool MetaKeys::take(const QString& key, const Json& value) {
    const bool moves = key.startsWith(kMoves);
    if (!(moves || key.startsWith(kGone) || key.startsWith(kFate))) return false;
    // A key that ends in an underscore has no uid after its prefix or table name.
    if (!(moves ? value.is_array() : value.is_object()) || key.endsWith(u'_')) return true;
    if (key.startsWith(kGone)) {
        const Json& c = JsonRead::field(value, "c");
        if (!c.is_number_integer()) return true;
        for (const QString& table : std::as_const(m_tables)) {
            // Where the uid begins: for "sync_gone_sales_ab" it is 10 + 5 + 1 = 16, with the
            // joining underscore at 15 and "ab" after it.
            const qsizetype start = kGone.size() + table.size() + 1;
            if (key.size() > start && key.mid(kGone.size(), table.size()) == table && key[start - 1] == u'_') {
                putGone(m_ex, table, key.mid(start), c.get<qint64>(), JsonRead::text(JsonRead::field(value, "d")),
                        flagOf(value, "r"));
                // The longest matching table wins; going on would let a shorter name claim the
                // same key with a wrong uid.
                break;
            }
        }
        return true;
    }
    if (key.startsWith(kFate)) {
        // A cancellation without a stamp is still one (clock 0: a dead bill's).
        const Json& c = JsonRead::field(value, "c");
        // Without a whole-number clock the device is dropped too, as the two form one stamp.
        putCancellation(m_ex, key.mid(kFate.size()), c.is_number_integer() ? c.get<qint64>() : 0,
                        c.is_number_integer() ? JsonRead::text(JsonRead::field(value, "d")) : QString(),
                        JsonRead::optText(JsonRead::field(value, "by")).value_or(QString()), flagOf(value, "dead"));
        return true;
    }
    // Only a moves key gets this far, and its value is known to be a list.
    QList<Move> list;
    for (const Json& m : value) list.append({JsonRead::text(JsonRead::field(m, "p")), JsonRead::real(JsonRead::field(m, "d"), 0)});
    putMoves(m_ex, key.mid(kMoves.size()), list);
    return true;
}

}  // namespace SyncMarkRows
