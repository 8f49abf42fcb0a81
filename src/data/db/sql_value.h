#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <variant>

// One SQLite value, keeping the storage classes apart: null, integer, real, text, blob.
class SqlValue {
public:
    enum class Type { null, integer, real, text, blob };

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    SqlValue(int v) : m_v(qint64(v)) {}
    SqlValue(qint64 v) : m_v(v) {}
    SqlValue(long v) : m_v(qint64(v)) {}
    SqlValue(bool v) : m_v(qint64(v ? 1 : 0)) {}
    SqlValue(double v) : m_v(v) {}
    SqlValue(const QString& v) : m_v(v) {}
    SqlValue(QString&& v) : m_v(std::move(v)) {}
    SqlValue(const char* v) : m_v(QString::fromUtf8(v)) {}
    SqlValue(const QByteArray& v) : m_v(v) {}
    SqlValue(QByteArray&& v) : m_v(std::move(v)) {}
    template <class T>
    SqlValue(const std::optional<T>& v) {
        if (v) *this = SqlValue(*v);
    }

    Type type() const { return Type(m_v.index()); }
    bool isNull() const { return type() == Type::null; }
    bool isInteger() const { return type() == Type::integer; }
    bool isReal() const { return type() == Type::real; }
    bool isText() const { return type() == Type::text; }
    bool isBlob() const { return type() == Type::blob; }

    // Plain conversions in SQLite's own manner (text parsed leniently, null as 0 / "").
    // toInt gives 0 for a real that has no integer (NaN, infinite, beyond 64 bits).
    // Records use the tolerant readers instead, which apply the field defaults.
    qint64 toInt() const;
    double toReal() const;
    QString toText() const;
    QByteArray toBlob() const;
    QVariant toVariant() const;

    const qint64* intIf() const { return std::get_if<qint64>(&m_v); }
    const double* realIf() const { return std::get_if<double>(&m_v); }
    const QString* textIf() const { return std::get_if<QString>(&m_v); }

    friend bool operator==(const SqlValue& a, const SqlValue& b) { return a.m_v == b.m_v; }

private:
    std::variant<std::monostate, qint64, double, QString, QByteArray> m_v;
};

const char* toString(SqlValue::Type t);
