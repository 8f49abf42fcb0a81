/*
 * Makes and checks PIN hash texts. of() draws a salt and withSalt() writes scheme, rounds, salt
 * and key into one text; matches() takes that text apart, derives the key again with the text's
 * own salt and rounds, and compares. Because the rounds travel in the text, hashes made with
 * another count still match after the default changes.
 */
#include "staff/pin_hash.h"

#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace {

// The who is not written into the text, so matches() must be given the same who as of().
QByteArray pinKey(const QString& who, const QString& pin, const QByteArray& salt, int rounds) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, pin.toUtf8(), salt + who.toUtf8(), rounds,
                                              PinHash::keyBytes);
}

bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Gathers the differences of all bytes without leaving early, so the time taken does not tell
    // where the first one is.
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Empty means malformed or not exactly `bytes` long; matches() refuses both.
QByteArray strictBase64(const QString& text, qsizetype bytes) {
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != bytes) return {};
    return decoded.decoded;
}

}  // namespace

namespace PinHash {

QString withSalt(const QString& who, const QString& pin, const QByteArray& salt, int rounds) {
    return QStringLiteral("%1$%2$%3$%4")
        .arg(QLatin1String(scheme))
        .arg(rounds)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(pinKey(who, pin, salt, rounds).toBase64()));
}

QString of(const QString& who, const QString& pin) {
    QByteArray salt(saltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    return withSalt(who, pin, salt);
}

bool matches(const QString& stored, const QString& who, const QString& pin) {
    if (stored.isEmpty() || stored.size() > 200) return false;
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String(scheme)) return false;
    bool ok = false;
    const int rounds = parts[1].toInt(&ok);
    // Comparing with the number written back refuses other spellings that toInt accepts, such as
    // "+30000" or "030000".
    if (!ok || rounds < 1 || rounds > maxIterations || parts[1] != QString::number(rounds)) return false;
    const QByteArray salt = strictBase64(parts[2], saltBytes);
    const QByteArray key = strictBase64(parts[3], keyBytes);
    if (salt.isEmpty() || key.isEmpty()) return false;
    return sameBytes(pinKey(who, pin, salt, rounds), key);
}

bool tooEasy(const QString& pin) {
    if (!pin.isEmpty() && pin.count(pin.front()) == pin.size()) return true;
    // "7890" is found in the first text and "3210" in the second. An empty PIN is easy too, as
    // contains() finds it in both.
    return QStringLiteral("01234567890").contains(pin) || QStringLiteral("09876543210").contains(pin);
}

}  // namespace PinHash
