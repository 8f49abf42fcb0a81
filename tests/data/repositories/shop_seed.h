#pragma once

#include "data/db/executor.h"
#include "data/models/record_refused.h"
#include "support/sync_support.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <functional>
#include <limits>
#include <optional>

// Small raw inserts for repository tests: rows as another part of the app would leave them.
namespace ShopSeed {

inline const QString kAt = QStringLiteral("2025-01-05T09:05:00.000");

inline qint64 product(Executor& ex, const QString& name, bool track, std::optional<double> stock = 10.0,
                      std::optional<double> cost = std::nullopt) {
    return ex.insert(QStringLiteral("products"), Row{{"name", name},
                                                     {"price", 50.0},
                                                     {"cost", cost},
                                                     {"stock_qty", stock},
                                                     {"track_stock", track},
                                                     {"created_at", kAt},
                                                     {"updated_at", kAt}});
}

inline qint64 customer(Executor& ex, const QString& name, const QString& phone = QString()) {
    return ex.insert(QStringLiteral("customers"), Row{{"name", name}, {"phone", phone}, {"created_at", kAt}});
}

inline double stockOf(Executor& ex, qint64 productId) {
    return ex.scalar(QStringLiteral("SELECT stock_qty FROM products WHERE id = ?"), {productId}).toReal();
}

inline qint64 count(Executor& ex, const QString& table) {
    return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
}

// Every journal operation in order: (type, payload).
inline QList<std::pair<QString, nlohmann::ordered_json>> ops(Executor& ex) {
    QList<std::pair<QString, nlohmann::ordered_json>> out;
    for (const JournalOp& op : journalOps(ex)) out.append({op.type, op.payload});
    return out;
}

// The types of the journal's operations in order.
inline QStringList opTypes(Executor& ex) {
    QStringList out;
    for (const JournalOp& op : journalOps(ex)) out << op.type;
    return out;
}

// The uid of a row.
inline QString uidIn(Executor& ex, const char* table, qint64 id) {
    return ex.scalar(QStringLiteral("SELECT uid FROM %1 WHERE id = ?").arg(QLatin1String(table)), {id}).toText();
}

// Figures no record may take.
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();
inline const double kInf = std::numeric_limits<double>::infinity();

// The sentence a write refuses with (RecordRefused); empty when it is not refused.
inline QString refusal(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const RecordRefused& e) {
        return e.message();
    }
    return {};
}

// The keys of a JSON object in their order.
inline std::vector<std::string> keysOf(const nlohmann::ordered_json& obj) {
    std::vector<std::string> out;
    for (auto it = obj.begin(); it != obj.end(); ++it) out.push_back(it.key());
    return out;
}

}  // namespace ShopSeed
