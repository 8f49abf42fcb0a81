#include "tables/table_order.h"

#include "data/models/row_read.h"
#include "tables/kot.h"
#include "utils/iso_time.h"
#include "utils/json_read.h"

namespace table_order_json {

using TableJson = nlohmann::ordered_json;

KotEntry kotEntryFromJson(const TableJson& obj) {
    KotEntry e;
    e.name = JsonRead::text(JsonRead::field(obj, "name"));
    e.nameMl = JsonRead::optText(JsonRead::field(obj, "ml"));
    e.qty = JsonRead::real(JsonRead::field(obj, "qty"), 0);
    e.unit = JsonRead::text(JsonRead::field(obj, "unit"), QStringLiteral("pc"));
    return e;
}

QList<std::pair<QString, KotEntry>> sentOf(const TableJson& doc) {
    QList<std::pair<QString, KotEntry>> out;
    const TableJson& sent = JsonRead::field(doc, "sent");
    if (sent.is_object()) {
        for (auto it = sent.begin(); it != sent.end(); ++it)
            if (it->is_object()) out.append({QString::fromStdString(it.key()), kotEntryFromJson(*it)});
    }
    return out;
}

TableJson sentJson(const QList<std::pair<QString, KotEntry>>& sent) {
    TableJson out = TableJson::object();
    for (const auto& [key, e] : sent)
        out[key.toStdString()] = TableJson{{"name", JsonRead::str(e.name)},
                                           {"ml", e.nameMl ? JsonRead::str(*e.nameMl) : TableJson()},
                                           {"qty", e.qty},
                                           {"unit", JsonRead::str(e.unit)}};
    return out;
}

}  // namespace table_order_json

TableOrder TableOrder::fromMap(const Row& row) {
    using table_order_json::TableJson;
    TableOrder o;
    o.id = readOptInt(row, "id");
    o.tableKey = readTextOr(row, "table_key", "");
    o.label = readTextOr(row, "label", "");
    o.note = readTextOr(row, "note", "");
    o.kotCount = int(readInt(row, "kot_count"));
    o.createdAt = readTime(row, "created_at");
    o.updatedAt = readTime(row, "updated_at");
    const TableJson doc = JsonRead::decode(readTextOr(row, "lines", ""));
    if (!doc.is_object()) return o;
    const TableJson& items = JsonRead::field(doc, "items");
    if (items.is_array()) {
        for (const TableJson& item : items) {
            if (!item.is_object()) continue;
            try {
                o.lines.append(CartLine::fromJson(item));
            } catch (const CartLineFormatError&) {
                // a line this version cannot read; the rest of the order stays
            }
        }
    }
    o.sent = table_order_json::sentOf(doc);
    return o;
}

namespace table_order_json {

TableJson itemsJson(const QList<CartLine>& lines) {
    TableJson items = TableJson::array();
    for (const CartLine& line : lines) items.push_back(line.toJson());
    return items;
}

}  // namespace table_order_json

QString TableOrder::sentText(const QString& stored) {
    using table_order_json::TableJson;
    // Nothing sent yet (most saves): the document ends so only when its own "sent" is empty.
    if (stored.endsWith(QLatin1String(",\"sent\":{}}"))) return QStringLiteral("{}");
    const TableJson doc = JsonRead::decode(stored);
    return JsonRead::encode(table_order_json::sentJson(doc.is_object() ? table_order_json::sentOf(doc) : QList<std::pair<QString, KotEntry>>()));
}

QString TableOrder::itemsText(const QList<CartLine>& lines) { return JsonRead::encode(table_order_json::itemsJson(lines)); }

Row TableOrder::toMap() const {
    using table_order_json::TableJson;
    TableJson items = table_order_json::itemsJson(lines);
    const TableJson doc{{"items", std::move(items)}, {"sent", table_order_json::sentJson(sent)}};
    return Row{{"table_key", tableKey},
               {"label", label},
               {"lines", JsonRead::encode(doc)},
               {"note", note},
               {"kot_count", kotCount},
               {"created_at", isoString(createdAt)},
               {"updated_at", isoString(updatedAt)}};
}

double TableOrder::total() const {
    double sum = 0;
    for (const CartLine& line : lines) sum += line.lineTotal();
    return sum;
}

bool TableOrder::kotPending() const { return !Kot::changes(*this).isEmpty(); }

bool TableOrder::worthKeeping() const { return !lines.isEmpty() || kotPending(); }

const KotEntry* TableOrder::sentEntry(const QString& key) const {
    for (const auto& [k, e] : sent)
        if (k == key) return &e;
    return nullptr;
}
