/*
 * Reads, writes and describes the layout of a weighing scale's labels. fromJson forces values into
 * range, while fromStored also keeps the original object beside the result. storedJson then picks
 * between that object and a fresh toJson, so reading and saving without an edit does not rewrite
 * the stored data.
 */
#include "data/models/settings/scale_format.h"

#include "utils/json_read.h"

#include <QHashFunctions>
#include <algorithm>

namespace {

// The size is tested before any character is read, so an empty flag is safe to pass. "2" and "27"
// are accepted; "30", "2x" and "275" are not.
bool isScaleFlag(const QString& flag) {
    return (flag.size() == 1 || flag.size() == 2) && flag[0] == QLatin1Char('2') &&
           (flag.size() == 1 || (flag[1] >= QLatin1Char('0') && flag[1] <= QLatin1Char('9')));
}

}  // namespace

// The object as it was stored, with the format it gave when read. Copies of a ScaleFormat share
// one instance, which is const and so cannot change under them.
struct ScaleFormat::Stored {
    nlohmann::ordered_json json;
    ScaleFormat readAs;
};

ScaleFormat ScaleFormat::fromJson(const nlohmann::ordered_json& v) {
    using namespace JsonRead;
    ScaleFormat f;
    if (!v.is_object()) return f;
    // Both counts are checked before anything is taken.
    const std::optional<int> code = strictWhole(v, "code");
    const std::optional<int> dec = strictWhole(v, "dec");
    f.codeDigits = std::clamp(code.value_or(5), 4, 6);
    f.value = fromName(textOnly(field(v, "value")), ScaleValue::price);
    const QString flag = text(field(v, "flag"), f.flag);
    f.flag = isScaleFlag(flag) ? flag : QStringLiteral("2");
    // The value kind must be read before this line because the default depends on it: 3 decimals
    // for weight, 2 for price. A given 7 is held to 3.
    f.decimals = std::clamp(dec.value_or(f.value == ScaleValue::weight ? 3 : 2), 0, 3);
    return f;
}

nlohmann::ordered_json ScaleFormat::toJson() const {
    return nlohmann::ordered_json{
        {"flag", JsonRead::str(flag)}, {"code", codeDigits}, {"value", JsonRead::str(toName(value))}, {"dec", decimals}};
}

ScaleFormat ScaleFormat::fromStored(const nlohmann::ordered_json& v) {
    ScaleFormat f;
    try {
        f = fromJson(v);
    } catch (const JsonTypeError&) {
        // The defaults stand; the stored object is still kept below.
    }
    // f is copied into Stored before its own m_stored is set, so the remembered format holds no
    // pointer back to the object.
    if (v.is_object()) f.m_stored = std::make_shared<const Stored>(Stored{v, f});
    return f;
}

nlohmann::ordered_json ScaleFormat::storedJson() const {
    // A stored "code" of 9 reads as 6. Left unedited, 9 is written back; once a field differs,
    // toJson writes 6.
    if (m_stored && m_stored->readAs == *this) return m_stored->json;
    return toJson();
}

QString ScaleFormat::summary() const {
    const QString prefix = flag.size() == 2 ? flag : QStringLiteral("20\u201329");
    QString description;
    if (value == ScaleValue::price) {
        description = decimals != 0 ? QStringLiteral("price in paise") : QStringLiteral("price in rupees");
    } else {
        // Decimals are of a kilogram, so one decimal is a step of 100 g and three are grams.
        switch (decimals) {
            case 0: description = QStringLiteral("weight (whole kg)"); break;
            case 1: description = QStringLiteral("weight (100 g steps)"); break;
            case 2: description = QStringLiteral("weight (10 g steps)"); break;
            default: description = QStringLiteral("weight in grams"); break;
        }
    }
    return QStringLiteral("%1 \u00b7 %2-digit item code \u00b7 %3").arg(prefix).arg(codeDigits).arg(description);
}

// Hashes just the fields operator== compares. Adding m_stored would give equal formats different
// hashes.
size_t qHash(const ScaleFormat& f, size_t seed) noexcept {
    return qHashMulti(seed, f.flag, f.codeDigits, int(f.value), f.decimals);
}
