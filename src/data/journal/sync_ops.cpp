/*
 * Converts operations to and from JSON, sorts them for replay and looks their types up in the
 * header's lists. A field of the wrong shape becomes an empty value instead of failing the read,
 * so an operation read from JSON may have an empty device or type.
 */
#include "data/journal/sync_ops.h"

#include "utils/json_read.h"

#include <algorithm>
#include <cmath>

namespace {

// 7.9 gives 7, while 1e19 or a text gives 0.
qint64 syncOpWhole(const nlohmann::ordered_json& v) {
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_number_unsigned()) return qint64(std::min<std::uint64_t>(v.get<std::uint64_t>(), std::uint64_t(1) << 62));
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        // The range is tested before the cast, since casting a double that qint64 cannot hold is
        // undefined.
        return std::isfinite(d) && std::abs(d) < 4e18 ? qint64(d) : 0;
    }
    return 0;
}

bool syncOpListed(QStringView type, const auto& list) {
    const QByteArray utf8 = type.toUtf8();
    const std::string_view t(utf8.constData(), size_t(utf8.size()));
    return std::find(list.begin(), list.end(), t) != list.end();
}

}  // namespace

nlohmann::ordered_json SyncOp::toJson() const {
    return {{"d", JsonRead::str(d)}, {"s", s}, {"c", c}, {"t", JsonRead::str(t)}, {"p", p}};
}

SyncOp SyncOp::fromJson(const nlohmann::ordered_json& v) {
    SyncOp op;
    op.d = JsonRead::text(JsonRead::field(v, "d"));
    op.s = syncOpWhole(JsonRead::field(v, "s"));
    op.c = syncOpWhole(JsonRead::field(v, "c"));
    op.t = JsonRead::text(JsonRead::field(v, "t"));
    const nlohmann::ordered_json& p = JsonRead::field(v, "p");
    if (p.is_object()) op.p = p;
    return op;
}

bool SyncOp::before(const SyncOp& a, const SyncOp& b) {
    if (a.c != b.c) return a.c < b.c;
    // Compares code units, not by locale, so devices with different languages sort alike.
    if (const int cmp = QString::compare(a.d, b.d, Qt::CaseSensitive); cmp != 0) return cmp < 0;
    return a.s < b.s;
}

QString SyncOp::key() const { return d + QLatin1Char(':') + QString::number(s); }

bool SyncOp::known(QStringView type) { return syncOpListed(type, all); }

bool SyncOp::replayed(QStringView type) { return syncOpListed(type, replaySet); }
