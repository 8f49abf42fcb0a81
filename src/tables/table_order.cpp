#include "tables/table_order.h"

#include "data/cart_line_json.h"
#include "data/models/row_read.h"
#include "tables/kot.h"
#include "utils/input_limits.h"
#include "utils/iso_time.h"
#include "utils/json_read.h"

namespace table_order_json {

using TableJson = nlohmann::ordered_json;

enum KotField { kotName, kotMl, kotQty, kotUnit, kotFieldCount };

std::optional<KotField> kotFieldOf(std::string_view key) {
    if (key == "name") return kotName;
    if (key == "ml") return kotMl;
    if (key == "qty") return kotQty;
    if (key == "unit") return kotUnit;
    return std::nullopt;
}

KotEntry kotEntryOf(const std::array<TableJson, kotFieldCount>& fields) {
    KotEntry e;
    e.name = JsonRead::text(fields[kotName]);
    e.nameMl = JsonRead::optText(fields[kotMl]);
    e.qty = JsonRead::real(fields[kotQty], 0);
    e.unit = JsonRead::text(fields[kotUnit], QStringLiteral("pc"));
    return e;
}

// Reads a stored "lines" document as the parser meets it, keeping only what an order
// holds: the answer of decoding the whole document (JsonRead::decode) and reading its
// "items" and "sent", without building the document. As there, a repeated key counts with
// its last value (in "sent", at the place of its first), a document nested deeper than
// InputLimits::maxJsonDepth counts as no document, and a line that cannot be read is
// skipped. A value of a line's field that is a list or an object is built whole, as the
// line's reader takes it.
class LinesReader {
public:
    QList<CartLine> lines;
    QList<std::pair<QString, KotEntry>> sent() const {
        QList<std::pair<QString, KotEntry>> out;
        for (const auto& [key, entry] : m_sent)
            if (entry) out.append({key, *entry});
        return out;
    }

    // Parses the document; false (and nothing read) when it is not JSON or too deep.
    bool parse(const QByteArray& utf8) {
        if (TableJson::sax_parse(utf8.constBegin(), utf8.constEnd(), this)) return true;
        lines.clear();
        m_sent.clear();
        return false;
    }

    // The parser's events.
    bool null() { return value(TableJson()); }
    bool boolean(bool v) { return value(TableJson(v)); }
    bool number_integer(TableJson::number_integer_t v) { return value(TableJson(v)); }
    bool number_unsigned(TableJson::number_unsigned_t v) { return value(TableJson(v)); }
    bool number_float(TableJson::number_float_t v, const std::string&) { return value(TableJson(v)); }
    bool string(std::string& v) { return value(TableJson(std::move(v))); }
    bool binary(TableJson::binary_t&) { return false; }  // never in JSON text
    bool start_object(std::size_t) { return open(TableJson::object()); }
    bool start_array(std::size_t) { return open(TableJson::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
    bool key(std::string& k) {
        switch (m_roles[m_depth - 1]) {
        case Role::top:
            m_at = k == "items" ? At::items : k == "sent" ? At::sent : At::none;
            // The last value of a key is the one read.
            if (m_at == At::items) lines.clear();
            if (m_at == At::sent) m_sent.clear();
            break;
        case Role::sent: {
            QString name = QString::fromStdString(k);
            m_entry = 0;
            while (m_entry < m_sent.size() && m_sent[m_entry].first != name) ++m_entry;
            if (m_entry == m_sent.size()) m_sent.append({std::move(name), std::nullopt});
            break;
        }
        case Role::line:
            m_field = CartLineJson::fieldOf(k).value_or(CartLineJson::fieldCount);
            break;
        case Role::entry:
            m_field = kotFieldOf(k).value_or(kotFieldCount);
            break;
        case Role::build:
            m_key = std::move(k);
            break;
        case Role::items:
        case Role::skip:
            break;
        }
        return true;
    }

private:
    // What an open list or object is to the order.
    enum class Role { top, items, line, sent, entry, build, skip };
    // What the top object's current key is.
    enum class At { none, items, sent };

    std::array<Role, InputLimits::maxJsonDepth> m_roles{};  // of the open lists and objects
    int m_depth = 0;
    At m_at = At::none;
    QList<std::pair<QString, std::optional<KotEntry>>> m_sent;  // in first-met order; none: not an object
    qsizetype m_entry = 0;                                       // the "sent" entry being read
    int m_field = 0;                                             // the field whose value comes next
    std::array<TableJson, CartLineJson::fieldCount> m_line;
    std::array<TableJson, kotFieldCount> m_kot;
    std::vector<TableJson*> m_built;  // the open lists and objects of a field's value
    std::string m_key;                // the key of the next value inside a built object

    // Where a field's value goes; null when nothing reads it.
    TableJson* fieldSlot() {
        const Role at = m_roles[m_depth - 1];
        if (at == Role::line) return m_field < CartLineJson::fieldCount ? &m_line[size_t(m_field)] : nullptr;
        if (at == Role::entry) return m_field < kotFieldCount ? &m_kot[size_t(m_field)] : nullptr;
        return nullptr;
    }

    // Where the next value inside a built value goes.
    TableJson* builtSlot() {
        TableJson& parent = *m_built.back();
        if (parent.is_array()) {
            parent.push_back(TableJson());
            return &parent.back();
        }
        return &parent[m_key];
    }

    bool value(TableJson&& v) {
        if (m_depth == 0) return true;
        switch (m_roles[m_depth - 1]) {
        case Role::line:
        case Role::entry:
            if (TableJson* slot = fieldSlot()) *slot = std::move(v);
            break;
        case Role::build:
            *builtSlot() = std::move(v);
            break;
        case Role::sent:
            m_sent[m_entry].second.reset();
            break;
        case Role::top:
        case Role::items:
        case Role::skip:
            break;
        }
        return true;
    }

    bool open(TableJson&& empty) {
        if (m_depth == InputLimits::maxJsonDepth) return false;
        const bool object = empty.is_object();
        Role role = Role::skip;
        if (m_depth == 0) {
            role = object ? Role::top : Role::skip;
        } else {
            switch (m_roles[m_depth - 1]) {
            case Role::top:
                if (m_at == At::items && !object) role = Role::items;
                if (m_at == At::sent && object) role = Role::sent;
                break;
            case Role::items:
                if (object) {
                    role = Role::line;
                    m_line.fill(TableJson());
                }
                break;
            case Role::sent:
                m_sent[m_entry].second.reset();
                if (object) {
                    role = Role::entry;
                    m_kot.fill(TableJson());
                }
                break;
            case Role::line:
            case Role::entry:
                if (TableJson* slot = fieldSlot()) {
                    *slot = std::move(empty);
                    m_built.push_back(slot);
                    role = Role::build;
                }
                break;
            case Role::build: {
                TableJson* slot = builtSlot();
                *slot = std::move(empty);
                m_built.push_back(slot);
                role = Role::build;
                break;
            }
            case Role::skip:
                break;
            }
        }
        m_roles[m_depth++] = role;
        return true;
    }

    bool close() {
        const Role role = m_roles[--m_depth];
        if (role == Role::build) {
            m_built.pop_back();
        } else if (role == Role::line) {
            CartLineJson::Values values{};
            for (size_t f = 0; f < m_line.size(); ++f) values[f] = &m_line[f];
            try {
                lines.append(CartLineJson::read(values));
            } catch (const CartLineFormatError&) {
                // a line this version cannot read; the rest of the order stays
            }
        } else if (role == Role::entry) {
            m_sent[m_entry].second = kotEntryOf(m_kot);
        }
        return true;
    }
};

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
    TableOrder o;
    o.id = readOptInt(row, "id");
    o.tableKey = readTextOr(row, "table_key", "");
    o.label = readTextOr(row, "label", "");
    o.note = readTextOr(row, "note", "");
    o.kotCount = int(readInt(row, "kot_count"));
    o.createdAt = readTime(row, "created_at");
    o.updatedAt = readTime(row, "updated_at");
    table_order_json::LinesReader reader;
    if (!reader.parse(readTextOr(row, "lines", "").toUtf8())) return o;
    o.lines = std::move(reader.lines);
    o.sent = reader.sent();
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
    // Nothing sent yet (most saves): the document ends so only when its own "sent" is empty.
    if (stored.endsWith(QLatin1String(",\"sent\":{}}"))) return QStringLiteral("{}");
    table_order_json::LinesReader reader;
    reader.parse(stored.toUtf8());
    return JsonRead::encode(table_order_json::sentJson(reader.sent()));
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
