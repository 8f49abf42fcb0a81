#include "tables/table_order.h"

#include "data/models/json_read.h"
#include "data/models/row_read.h"
#include "tables/kot.h"
#include "utils/iso_time.h"

namespace {

using TableJson = nlohmann::ordered_json;

KotEntry kotEntryFromJson(const TableJson& obj) {
    KotEntry e;
    e.name = JsonRead::text(JsonRead::field(obj, "name"));
    e.nameMl = JsonRead::optText(JsonRead::field(obj, "ml"));
    e.qty = JsonRead::real(JsonRead::field(obj, "qty"), 0);
    e.unit = JsonRead::text(JsonRead::field(obj, "unit"), QStringLiteral("pc"));
    return e;
}

}  // namespace

TableOrder TableOrder::fromMap(const Row& row) {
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
    const TableJson& sent = JsonRead::field(doc, "sent");
    if (sent.is_object()) {
        for (auto it = sent.begin(); it != sent.end(); ++it)
            if (it->is_object()) o.sent.append({QString::fromStdString(it.key()), kotEntryFromJson(*it)});
    }
    return o;
}

namespace {

TableJson itemsJson(const QList<CartLine>& lines) {
    TableJson items = TableJson::array();
    for (const CartLine& line : lines) items.push_back(line.toJson());
    return items;
}

}  // namespace

QString TableOrder::itemsText(const QList<CartLine>& lines) { return JsonRead::encode(itemsJson(lines)); }

Row TableOrder::toMap() const {
    TableJson items = itemsJson(lines);
    TableJson sentJson = TableJson::object();
    for (const auto& [key, e] : sent)
        sentJson[key.toStdString()] = TableJson{{"name", JsonRead::str(e.name)},
                                                {"ml", e.nameMl ? JsonRead::str(*e.nameMl) : TableJson()},
                                                {"qty", e.qty},
                                                {"unit", JsonRead::str(e.unit)}};
    const TableJson doc{{"items", std::move(items)}, {"sent", std::move(sentJson)}};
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
