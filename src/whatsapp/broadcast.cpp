/*
 * Words the five kinds of broadcast message and prepares the data around them. One table, reached
 * through broadcastTexts, supplies the code, label, sample and sentence pieces of a kind;
 * preview() joins the pieces, and parse() turns a code back into its kind when a record is read
 * from JSON. The remaining helpers work on their arguments alone: they pick people out of table
 * rows, re-encode a photo as JPEG and find when a customer was last active.
 */
#include "whatsapp/broadcast.h"

#include "data/models/parties.h"
#include "platform/picture_reader.h"
#include "utils/json_read.h"
#include "utils/z_format.h"
#include "whatsapp/wa_outbox.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

using Json = nlohmann::ordered_json;

namespace {

// The texts are UTF-8 bytes and have to be read with fromUtf8. The greeting and the STOP sentence
// are the same for each kind, so they are in preview() and not here.
struct BroadcastTexts {
    const char* code;
    const char* label;
    const char* sample;
    // English pieces A to D around shop, line and phone; then the Malayalam B to D.
    const char* a;
    const char* b;
    const char* c;
    const char* d;
    const char* mlB;
    const char* mlC;
    const char* mlD;
};

// Rows are found by the number of the enum value, so they must stand in the order in which
// BroadcastKind declares its values, and a new kind needs its row at the matching place. Records
// are read back by code: after a code is changed here, a record holding the old one is taken for
// an offer.
const BroadcastTexts& broadcastTexts(BroadcastKind kind) {
    static const std::array<BroadcastTexts, 5> texts{{
        {"offer", "Offer", "10% off on all rice this week", ", ", " has an offer for you: ", ". Visit us or call ",
         ". ", " ൽ നിങ്ങൾക്കായി ഒരു ഓഫർ: ", ". കടയിൽ വരൂ, അല്ലെങ്കിൽ ", " ൽ വിളിക്കൂ. "},
        {"new_stock", "New stock", "Fresh Kashmiri apples and dates", ", new at ", ": ", ". Visit us or call ", ". ",
         " ൽ പുതിയതായി എത്തിയത്: ", ". കടയിൽ വരൂ, അല്ലെങ്കിൽ ", " ൽ വിളിക്കൂ. "},
        {"festival", "Festival wish", "Happy Onam to you and your family.", ", warm wishes from ", "! ",
         " Call us on ", ". ", " ന്റെ ആശംസകൾ! ", " വിളിക്കൂ: ", ". "},
        {"notice", "Shop notice", "We are closed on Sunday 9 Nov", ", a note from ", ": ", ". Questions? Call ", ". ",
         " ൽ നിന്നുള്ള അറിയിപ്പ്: ", ". സംശയങ്ങൾക്ക് ", " ൽ വിളിക്കൂ. "},
        {"message", "My own words", "Our new shop opens on Friday. Come and see us.", ", a message from ", ":\n\n",
         "\n\nVisit us or call ", ". ", " ൽ നിന്നുള്ള സന്ദേശം:\n\n", "\n\nകടയിൽ വരൂ, അല്ലെങ്കിൽ ",
         " ൽ വിളിക്കൂ. "},
    }};
    return texts[std::size_t(kind)];
}

}  // namespace

// ---- BroadcastKinds

QString BroadcastKinds::templateCode(BroadcastKind kind) { return QString::fromUtf8(broadcastTexts(kind).code); }
QString BroadcastKinds::label(BroadcastKind kind) { return QString::fromUtf8(broadcastTexts(kind).label); }
QString BroadcastKinds::sample(BroadcastKind kind) { return QString::fromUtf8(broadcastTexts(kind).sample); }

BroadcastKind BroadcastKinds::parse(const QString& code) {
    for (BroadcastKind k : all)
        if (templateCode(k) == code) return k;
    // An unknown code is no error; it counts as an offer.
    return BroadcastKind::offer;
}

BroadcastKind BroadcastKinds::parse(const Json& value) {
    if (value.is_null()) return BroadcastKind::offer;
    return parse(JsonRead::text(value));
}

// Joins greeting, name, A, shop, B, line, C, phone, D and the STOP sentence. An offer to Ravi from
// City Mart with a blank line starts "Hello Ravi, City Mart has an offer for you: 10% off on all
// rice this week. Visit us or call ". In Malayalam a fixed comma takes the place of piece A.
QString BroadcastKinds::preview(BroadcastKind kind, const QString& line, bool malayalam, const QString& name,
                                const QString& phone, const QString& shop) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QString shown = line.trimmed();
    // Tested after trimming, so a line of spaces alone also shows the sample.
    if (shown.isEmpty()) shown = sample(kind);
    // Line breaks count as space too, so a text typed over several lines is shown as one.
    shown.replace(space, QStringLiteral(" "));
    const BroadcastTexts& t = broadcastTexts(kind);
    const auto u = [](const char* s) { return QString::fromUtf8(s); };
    if (malayalam)
        return u("നമസ്കാരം ") + name + u(", ") + shop + u(t.mlB) + shown + u(t.mlC) + phone + u(t.mlD) +
               u("ഇനി ഈ സന്ദേശങ്ങൾ വേണ്ടെങ്കിൽ STOP എന്ന് മറുപടി അയക്കുക.");
    return u("Hello ") + name + u(t.a) + shop + u(t.b) + shown + u(t.c) + phone + u(t.d) +
           u("Reply STOP to stop these messages.");
}

// ---- records

BroadcastRecord BroadcastRecord::fromJson(const Json& v) {
    BroadcastRecord r;
    r.kind = BroadcastKinds::parse(JsonRead::field(v, "template"));
    r.line = JsonRead::text(JsonRead::field(v, "line"));
    r.count = JsonRead::whole(JsonRead::field(v, "count"), 0);
    r.sent = JsonRead::whole(JsonRead::field(v, "sent"), 0);
    r.failed = JsonRead::whole(JsonRead::field(v, "failed"), 0);
    r.optedOut = JsonRead::whole(JsonRead::field(v, "optedOut"), 0);
    // Any status other than exactly "done" leaves the record not done.
    r.done = JsonRead::textOnly(JsonRead::field(v, "status")) == QStringLiteral("done");
    const QDateTime at = QDateTime::fromString(JsonRead::text(JsonRead::field(v, "createdAt")), Qt::ISODateWithMs);
    // A missing or unreadable time becomes the present moment, so createdAt is valid in each
    // record returned here.
    r.createdAt = at.isValid() ? at.toLocalTime() : QDateTime::currentDateTime();
    r.mediaType = JsonRead::text(JsonRead::field(v, "mediaType"));
    return r;
}

Json BroadcastPerson::toJson() const { return Json{{"name", JsonRead::str(name)}, {"phone", JsonRead::str(phone)}}; }

Json BroadcastMedia::toJson() const {
    return Json{{"url", JsonRead::str(url)}, {"type", JsonRead::str(type)}, {"filename", JsonRead::str(filename)}};
}

// ---- pure helpers

QList<BroadcastPerson> Broadcasts::leadsFromRows(const QList<QStringList>& rows) {
    // The first row decides the columns for all rows. If one of its cells names a phone column, it
    // is a header and people start at the second row. Otherwise the first cell that cleanMobile
    // accepts sets the phone column, and the row itself is already a person; with no such cell the
    // result is empty.
    if (rows.isEmpty()) return {};
    const QStringList& first = rows.first();
    int phoneCol = -1;
    int nameCol = -1;
    for (int i = 0; i < first.size(); ++i) {
        const QString cell = first[i].toLower();
        if (phoneCol < 0 && (cell.contains(u"phone") || cell.contains(u"mobile") || cell.contains(u"number") ||
                             cell.contains(u"whatsapp")))
            phoneCol = i;
        if (nameCol < 0 && cell.contains(u"name")) nameCol = i;
    }
    const bool header = phoneCol >= 0;
    if (!header) {
        for (int i = 0; i < first.size() && phoneCol < 0; ++i)
            if (cleanMobile(first[i])) phoneCol = i;
        if (phoneCol < 0) return {};
        // Replaces what the header search may have found, since "name" inside a data cell means
        // nothing. The name is taken from the first column or, when the phone is there, from the
        // second: a row of mobile and name gives phoneCol 0 and nameCol 1.
        nameCol = phoneCol != 0 ? 0 : (first.size() >= 2 ? 1 : -1);
    }
    QList<BroadcastPerson> people;
    for (qsizetype r = header ? 1 : 0; r < rows.size(); ++r) {
        const QStringList& row = rows[r];
        // Rows can differ in length; one that ends before the phone column is skipped, as is one
        // whose number is refused below. A number that occurs twice gives two people.
        if (phoneCol >= row.size()) continue;
        const std::optional<QString> phone = cleanMobile(row[phoneCol]);
        if (!phone) continue;
        // A heading such as "Mobile name" matches both searches; the last test then keeps the
        // number from being used as a name.
        const bool named = nameCol >= 0 && nameCol < row.size() && nameCol != phoneCol;
        people.append({named ? row[nameCol] : QString(), *phone});
    }
    return people;
}

QString Broadcasts::countText(qint64 n) {
    return ZFormat::count(double(n), QStringLiteral("person"), QStringLiteral("people"));
}

std::optional<QByteArray> Broadcasts::shrinkPhoto(const QByteArray& bytes) {
    // Camera photos pass the bill pictures' side limit; QImageReader's allocation limit
    // still refuses a picture too large to hold.
    const std::optional<QImage> read = PictureReader::readWithin(bytes, photoSide, PictureReader::maxScaledSide);
    if (!read) return std::nullopt;
    const QImage& img = *read;
    // JPEG has no transparency, so the picture is painted on white; see-through parts would
    // otherwise have no defined colour of their own.
    QImage out(img.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    {
        // The block ends the painter before out is saved.
        QPainter painter(&out);
        painter.drawImage(0, 0, img);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!out.save(&buffer, "JPG", photoQuality)) return std::nullopt;
    // Copies just the bytes written, without spare room the buffer may have reserved while
    // growing.
    return QByteArray(jpeg.constData(), jpeg.size());
}

std::optional<QDateTime> Broadcasts::lastSeen(const CustomerWithBalance& customer,
                                             const QMap<qint64, QDateTime>& lastBills) {
    std::optional<QDateTime> bill;
    // A customer without an id cannot be looked up in lastBills, so lastActivity alone counts; an
    // invalid bill time is passed over too.
    if (customer.customer.id) {
        const auto it = lastBills.constFind(*customer.customer.id);
        if (it != lastBills.constEnd() && it->isValid()) bill = *it;
    }
    const std::optional<QDateTime>& activity = customer.lastActivity;
    // Both are known, so the later one wins; with neither, the result is empty.
    if (bill && activity) return *bill > *activity ? *bill : *activity;
    if (bill) return bill;
    return activity;
}
