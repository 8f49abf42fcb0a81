/*
 * Converts a stored value to the type a caller asks for, without throwing on a mismatch: what
 * cannot be read as a number becomes 0. Each method switches on type(), which is the variant's
 * index cast to the enum, so the enum and the variant's alternatives must stay in the same order
 * or std::get would throw.
 */
#include "data/db/sql_value.h"

#include <QLocale>

#include <cmath>

namespace {

// A real truncated toward zero; 0 for NaN, infinities and reals beyond the 64-bit
// range, which a cast would leave undefined.
qint64 sqlRealToInt(double d) {
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(d) || std::fabs(d) >= 9223372036854775808.0) return 0;
    return qint64(d);
}

}  // namespace

qint64 SqlValue::toInt() const {
    switch (type()) {
    case Type::integer: return std::get<qint64>(m_v);
    case Type::real: return sqlRealToInt(std::get<double>(m_v));
    case Type::text: {
        bool ok = false;
        const QString t = std::get<QString>(m_v).trimmed();
        // Whole numbers are tried first because a double would round large ones:
        // "9007199254740993" would come back as 9007199254740992. "12.7" fails here, is read as a
        // real and gives 12; "12abc" fails both and gives 0.
        const qint64 v = t.toLongLong(&ok);
        if (ok) return v;
        const double d = t.toDouble(&ok);
        return ok ? sqlRealToInt(d) : 0;
    }
    default: return 0;
    }
}

double SqlValue::toReal() const {
    switch (type()) {
    case Type::integer: return double(std::get<qint64>(m_v));
    case Type::real: return std::get<double>(m_v);
    case Type::text: {
        bool ok = false;
        const double d = std::get<QString>(m_v).trimmed().toDouble(&ok);
        return ok ? d : 0.0;
    }
    default: return 0.0;
    }
}

QString SqlValue::toText() const {
    switch (type()) {
    case Type::integer: return QString::number(std::get<qint64>(m_v));
    // The shortest digits that read back as the same double: 0.1 gives "0.1", and 2.0 gives "2",
    // without a point.
    case Type::real: return QString::number(std::get<double>(m_v), 'g', QLocale::FloatingPointShortest);
    case Type::text: return std::get<QString>(m_v);
    case Type::blob: return QString::fromUtf8(std::get<QByteArray>(m_v));
    default: return {};
    }
}

QByteArray SqlValue::toBlob() const {
    // A blob's bytes are returned as they are; going through toText() would alter those that are
    // not valid UTF-8.
    if (isBlob()) return std::get<QByteArray>(m_v);
    return toText().toUtf8();
}

QVariant SqlValue::toVariant() const {
    switch (type()) {
    case Type::integer: return QVariant::fromValue(std::get<qint64>(m_v));
    case Type::real: return std::get<double>(m_v);
    case Type::text: return std::get<QString>(m_v);
    case Type::blob: return std::get<QByteArray>(m_v);
    default: return {};
    }
}

const char* toString(SqlValue::Type t) {
    switch (t) {
    case SqlValue::Type::null: return "null";
    case SqlValue::Type::integer: return "integer";
    case SqlValue::Type::real: return "real";
    case SqlValue::Type::text: return "text";
    case SqlValue::Type::blob: return "blob";
    }
    return "?";
}
