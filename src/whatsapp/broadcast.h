#pragma once

#include "utils/user_error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>

struct CustomerWithBalance;

// The templates of a broadcast, in the order of the screen's chips. A kind travels by
// its code only ("new_stock" for newStock).
enum class BroadcastKind { offer, newStock, festival, notice, message };

namespace BroadcastKinds {

inline constexpr std::array<BroadcastKind, 5> all{BroadcastKind::offer, BroadcastKind::newStock,
                                                  BroadcastKind::festival, BroadcastKind::notice,
                                                  BroadcastKind::message};

// The code sent to the service and read back from it.
QString templateCode(BroadcastKind kind);
// The chip's text.
QString label(BroadcastKind kind);
// The sample line: the text field's hint and the preview's line while it is empty.
QString sample(BroadcastKind kind);
// The kind whose code is the value as text; offer for anything else, null included.
BroadcastKind parse(const nlohmann::ordered_json& value);
BroadcastKind parse(const QString& code);
// The message as the service words it, for the owner to see before sending (never
// sent): the trimmed line (the sample when blank) as one paragraph, inside the kind's
// template in English or Malayalam.
QString preview(BroadcastKind kind, const QString& line, bool malayalam, const QString& name, const QString& phone,
                const QString& shop);

}  // namespace BroadcastKinds

// The one failure of broadcasts: a finished sentence for the user.
class BroadcastException : public UserError {
public:
    using UserError::UserError;
};

// One past broadcast as the service's overview gives it.
struct BroadcastRecord {
    BroadcastKind kind = BroadcastKind::offer;  // "template"
    QString line;
    int count = 0;
    int sent = 0;
    int failed = 0;
    int optedOut = 0;
    bool done = false;  // "status" is "done"
    QDateTime createdAt;
    QString mediaType;  // "image", "document" or ""

    // Tolerant of every member: unknown template gives offer, counts 0, an unreadable
    // "createdAt" the current time.
    static BroadcastRecord fromJson(const nlohmann::ordered_json& v);
};

// A recipient or a lead: a name (may be "") and a bare 10-digit mobile number.
struct BroadcastPerson {
    QString name;
    QString phone;

    // {"name", "phone"}.
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const BroadcastPerson&, const BroadcastPerson&) = default;
};

// An attachment the service holds.
struct BroadcastMedia {
    QString url;
    QString type;
    QString filename;

    // {"url", "type", "filename"}.
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const BroadcastMedia&, const BroadcastMedia&) = default;
};

// An attachment picked on this device, not yet uploaded: for a photo the shrunk JPEG;
// the name is the picked file's, unchanged.
struct BroadcastFile {
    QByteArray bytes;
    QString name;
    bool pdf = false;
};

namespace Broadcasts {

// The largest PDF sent (8 MiB); photos are shrunk instead.
inline constexpr qint64 maxPdfBytes = qint64(8) << 20;
// The longest side of a shrunk photo, and its JPEG quality.
inline constexpr int photoSide = 1280;
inline constexpr int photoQuality = 80;

// People from the rows of a sheet: a header row naming the phone column ("phone",
// "mobile", "number", "whatsapp") and the name column ("name") is skipped; without one
// the phone column is the first cell of the first row that is a mobile number. Rows
// without a usable number are passed over; repeats are kept.
QList<BroadcastPerson> leadsFromRows(const QList<QStringList>& rows);
// "1 person", "1,00,000 people".
QString countText(qint64 n);
// The photo upright, at most photoSide on its longest side, over white, as a JPEG of
// photoQuality; none when the bytes are not a picture this build reads. Pure: runs on
// any thread.
std::optional<QByteArray> shrinkPhoto(const QByteArray& bytes);
// The later of the customer's latest bill and latest khata entry; none without either.
std::optional<QDateTime> lastSeen(const CustomerWithBalance& customer, const QMap<qint64, QDateTime>& lastBills);

}  // namespace Broadcasts
