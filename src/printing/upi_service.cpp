#include "printing/upi_service.h"

#include <QStringList>
#include <algorithm>

#include "utils/z_format.h"

namespace {

bool upiUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// A query component: unreserved bytes as they are, a space as "+", the rest "%XX".
QString upiQueryEncode(const QString& value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = value.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        // char may be signed, so a byte above 0x7F could be negative and b >> 4 would index before
        // hex. As unsigned, the rupee sign's bytes E2 82 B9 become "%E2%82%B9".
        const auto b = static_cast<unsigned char>(c);
        if (upiUnreserved(c)) {
            out += QLatin1Char(c);
        } else if (c == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0xF]);
        }
    }
    return out;
}

bool upiIdChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' ||
           u == u'-';
}

bool upiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

}  // namespace

QString UpiService::paymentUri(const UpiPayment& payment) {
    const QString payee = payment.payee.trimmed();
    QStringList params{
        QStringLiteral("pa=") + upiQueryEncode(payment.upiId.trimmed()),
        QStringLiteral("pn=") + upiQueryEncode(payee.isEmpty() ? QStringLiteral("Shop") : payee),
        QStringLiteral("am=") + ZFormat::fixed(payment.amount, 2),
        QStringLiteral("cu=INR"),
    };
    if (const QString n = payment.note.trimmed(); !n.isEmpty()) params << QStringLiteral("tn=") + upiQueryEncode(n);
    if (const QString r = payment.reference.value_or(QString()).trimmed(); !r.isEmpty()) {
        // "INV/24 7" is kept as "INV247". The kept characters are all unreserved, so "tr" needs no
        // encoding.
        QString kept;
        for (const QChar c : r)
            if (upiLetter(c) || (c >= u'0' && c <= u'9') || c == u'-') kept += c;
        params << QStringLiteral("tr=") + kept;
    }
    return QStringLiteral("upi://pay?") + params.join(QLatin1Char('&'));
}

bool UpiService::looksLikeVpa(const QString& text) {
    const QString t = text.trimmed();
    const qsizetype at = t.indexOf(QLatin1Char('@'));
    // Without an "@", at is -1 and fails here too. "ab@cd" just passes: at is 2, and 5 - 2 - 1
    // leaves 2.
    if (at < 2 || t.size() - at - 1 < 2) return false;
    const QStringView user = QStringView(t).left(at), bank = QStringView(t).mid(at + 1);
    return std::all_of(user.begin(), user.end(), upiIdChar) && std::all_of(bank.begin(), bank.end(), upiLetter);
}
