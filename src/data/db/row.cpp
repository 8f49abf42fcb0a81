#include "data/db/row.h"

#include <cstring>
#include <type_traits>

namespace {

const SqlValue kNullValue;

// FNV-1a over code units: a Latin-1 byte is the UTF-16 unit of the same value, so a name
// hashes alike whichever way it is spelled.
template <class Unit>
quint32 fnv1a(const Unit* units, qsizetype n) {
    quint32 h = 2166136261u;
    for (qsizetype i = 0; i < n; ++i) {
        h ^= quint32(units[i]);
        h *= 16777619u;
    }
    return h;
}

// A name as UTF-16 or Latin-1 units; UTF-8 beyond ASCII (never a column name in this
// app, but possible) is converted once.
struct NameKey {
    QString converted;
    QStringView utf16;
    QLatin1StringView latin1;
    bool isLatin1 = false;
    quint32 hash = 0;

    explicit NameKey(QAnyStringView name) {
        name.visit([this](auto view) {
            using View = decltype(view);
            if constexpr (std::is_same_v<View, QStringView>) {
                utf16 = view;
            } else {
                const auto* bytes = reinterpret_cast<const uchar*>(view.data());
                const qsizetype n = view.size();
                // Hash and look for bytes beyond ASCII in one pass.
                quint32 h = 2166136261u;
                uchar high = 0;
                for (qsizetype i = 0; i < n; ++i) {
                    high |= bytes[i];
                    h = (h ^ bytes[i]) * 16777619u;
                }
                if (std::is_same_v<View, QLatin1StringView> || high < 0x80) {
                    isLatin1 = true;
                    latin1 = QLatin1StringView(reinterpret_cast<const char*>(bytes), n);
                    hash = h;
                    return;
                }
                converted = view.toString();
                utf16 = converted;
            }
            hash = fnv1a(utf16.utf16(), utf16.size());
        });
    }

    bool matches(const QString& s) const {
        if (!isLatin1) return QStringView(s) == utf16;
        if (s.size() != latin1.size()) return false;
        const char16_t* units = reinterpret_cast<const char16_t*>(s.utf16());
        const char* bytes = latin1.data();
        for (qsizetype i = 0; i < latin1.size(); ++i)
            if (units[i] != uchar(bytes[i])) return false;
        return true;
    }
};

quint32 hashOf(const QString& s) { return fnv1a(s.utf16(), s.size()); }

// A name's bytes when every unit fits in one (Latin-1), for comparing 8-bit spellings.
RowColumns::Bytes bytesOf(const QString& name) {
    RowColumns::Bytes out;
    for (const QChar c : name) {
        if (c.unicode() > 0xff) return {};
        out.ascii = out.ascii && c.unicode() < 0x80;
        out.bytes.push_back(char(c.unicode()));
    }
    out.latin1 = true;
    return out;
}

const QSharedDataPointer<RowColumns>& emptyColumns() {
    static const QSharedDataPointer<RowColumns> empty(new RowColumns);
    return empty;
}

}  // namespace

RowColumns::RowColumns() { rebuild(); }

RowColumns::RowColumns(QStringList names) : m_names(std::move(names)) { rebuild(); }

// A copy is about to change: it starts with an empty memo.
RowColumns::RowColumns(const RowColumns& other)
    : QSharedData(other), m_names(other.m_names), m_bytes(other.m_bytes), m_slots(other.m_slots) {}

void RowColumns::rebuild() {
    for (auto& data : m_memoData) data.store(nullptr, std::memory_order_relaxed);
    m_bytes.clear();
    m_bytes.reserve(size_t(m_names.size()));
    for (const QString& name : m_names) m_bytes.push_back(bytesOf(name));
    size_t capacity = 8;
    while (capacity < size_t(m_names.size()) * 2) capacity *= 2;
    m_slots.assign(capacity, 0);
    // In reverse, so that of two equal names the first one ends up in the table.
    for (qsizetype i = m_names.size() - 1; i >= 0; --i) {
        const size_t mask = capacity - 1;
        size_t slot = hashOf(m_names[i]) & mask;
        while (m_slots[slot] != 0 && m_names[m_slots[slot] - 1] != m_names[i]) slot = (slot + 1) & mask;
        m_slots[slot] = qint32(i + 1);
    }
}

// Records read the same few names from the rows of one statement over and over, by the
// same literals: the position found for a name's address is kept. A kept position is
// trusted only after the name there is compared with the one asked for, so entries
// written by two threads at once, or for a name whose memory now holds another, only
// cost a full lookup.
qsizetype RowColumns::indexOf(QAnyStringView name) const {
    const auto address = quintptr(name.data());
    // Literals lie a few bytes apart: every bit of the address counts (Fibonacci hashing).
    const size_t slot = size_t((quint64(address) * 0x9E3779B97F4A7C15ull) >> 58);
    static_assert(std::tuple_size_v<decltype(m_memoData)> == 64);
    if (m_memoData[slot].load(std::memory_order_relaxed) == name.data()) {
        const qint32 i = m_memoIndex[slot].load(std::memory_order_relaxed);
        if (i >= 0 && i < m_names.size() && equalAt(i, name)) return i;
    }
    const qsizetype i = find(name);
    if (i >= 0) {
        m_memoIndex[slot].store(qint32(i), std::memory_order_relaxed);
        m_memoData[slot].store(name.data(), std::memory_order_relaxed);
    }
    return i;
}

bool RowColumns::equalAt(qsizetype i, QAnyStringView name) const {
    return name.visit([this, i](auto view) {
        using View = decltype(view);
        if constexpr (std::is_same_v<View, QStringView>) {
            return QStringView(m_names[i]) == view;
        } else {
            // Byte for byte: Latin-1 against names of 8-bit units, UTF-8 against ASCII names.
            const Bytes& b = m_bytes[size_t(i)];
            if (!(std::is_same_v<View, QLatin1StringView> ? b.latin1 : b.ascii)) return false;
            return b.bytes.size() == size_t(view.size()) &&
                   std::memcmp(b.bytes.data(), view.data(), b.bytes.size()) == 0;
        }
    });
}

qsizetype RowColumns::find(QAnyStringView name) const {
    if (m_names.isEmpty()) return -1;
    const NameKey key(name);
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = key.hash & mask; m_slots[slot] != 0; slot = (slot + 1) & mask) {
        const qsizetype i = m_slots[slot] - 1;
        if (key.matches(m_names[i])) return i;
    }
    return -1;
}

void RowColumns::append(const QString& name) {
    m_names.append(name);
    if (size_t(m_names.size()) * 2 > m_slots.size()) {
        rebuild();
        return;
    }
    m_bytes.push_back(bytesOf(name));
    const size_t mask = m_slots.size() - 1;
    size_t slot = hashOf(name) & mask;
    while (m_slots[slot] != 0) {
        if (m_names[m_slots[slot] - 1] == name) return;  // an earlier column keeps the name
        slot = (slot + 1) & mask;
    }
    m_slots[slot] = qint32(m_names.size());
}

void RowColumns::removeAt(qsizetype i) {
    m_names.removeAt(i);
    rebuild();
}

Row::Row() : m_columns(emptyColumns()) {}

Row::Row(std::initializer_list<Column> cols) : m_columns(emptyColumns()) {
    QStringList names;
    names.reserve(qsizetype(cols.size()));
    m_values.reserve(qsizetype(cols.size()));
    for (const auto& [name, value] : cols) {
        names.append(name);
        m_values.append(value);
    }
    m_columns = QSharedDataPointer<RowColumns>(new RowColumns(std::move(names)));
}

Row::Row(QSharedDataPointer<RowColumns> columns, QList<SqlValue> values)
    : m_columns(std::move(columns)), m_values(std::move(values)) {
    // Through a const pointer: the non-const -> would detach, giving each row a copy of the
    // statement's columns (and an empty memo) in every build that checks assertions.
    Q_ASSERT(m_columns.constData()->size() == m_values.size());
}

void Row::set(const QString& column, SqlValue value) {
    const qsizetype i = indexOf(column);
    if (i >= 0) {
        m_values[i] = std::move(value);
        return;
    }
    m_columns->append(column);  // detaches from rows that share the columns
    m_values.append(std::move(value));
}

void Row::remove(QAnyStringView column) {
    const qsizetype i = indexOf(column);
    if (i < 0) return;
    m_columns->removeAt(i);
    m_values.removeAt(i);
}

const SqlValue& Row::value(QAnyStringView column) const {
    const qsizetype i = m_columns->indexOf(column);
    return i >= 0 ? m_values[i] : kNullValue;
}

bool operator==(const Row& a, const Row& b) {
    if (a.m_values != b.m_values) return false;
    return a.m_columns == b.m_columns || a.m_columns->names() == b.m_columns->names();
}
