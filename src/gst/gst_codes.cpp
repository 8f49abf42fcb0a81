/*
 * Maps GST codes to the texts a return shows and checks GSTINs, using two constant tables searched
 * from front to back. A place of supply is resolved in steps, first by the GSTIN's digits, then by
 * the state's name, then by a fixed default, so a lookup always yields a text. The unit lookups
 * work in two stages: a shop unit gives its code, and that code, not the unit, gives the long
 * form. Each lookup ends in a fallback instead of an error.
 */
#include "gst/gst_codes.h"

#include <array>

namespace gst_codes_detail {

// Compares against ASCII bounds because QChar::isDigit also accepts the digits of other scripts,
// which a GSTIN cannot hold.
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isAsciiUpper(QChar c) { return c >= u'A' && c <= u'Z'; }

struct Unit {
    const char16_t* unit;
    const char16_t* code;
    const char16_t* longForm;
};

// Both unit lookups take the first match, so units and codes must each stay unique here.
constexpr std::array<Unit, 8> kUnits{{
    {u"kg", u"KGS", u"KGS-KILOGRAMS"},
    {u"g", u"GMS", u"GMS-GRAMMES"},
    {u"L", u"LTR", u"LTR-LITRES"},
    {u"ml", u"MLT", u"MLT-MILILITRE"},
    {u"pkt", u"PAC", u"PAC-PACKS"},
    {u"box", u"BOX", u"BOX-BOX"},
    {u"dozen", u"DOZ", u"DOZ-DOZENS"},
    {u"m", u"MTR", u"MTR-METERS"},
}};

QString placeText(const GstStates::State& s) { return s.code + u'-' + s.name; }

}  // namespace gst_codes_detail

const QList<GstStates::State>& GstStates::all() {
    // Built on the first call and then shared by reference. A position is not a code: the gaps at
    // 25 and 28 shift the later entries, so search by the code field.
    static const QList<State> states{
        {"Jammu and Kashmir", "01"},
        {"Himachal Pradesh", "02"},
        {"Punjab", "03"},
        {"Chandigarh", "04"},
        {"Uttarakhand", "05"},
        {"Haryana", "06"},
        {"Delhi", "07"},
        {"Rajasthan", "08"},
        {"Uttar Pradesh", "09"},
        {"Bihar", "10"},
        {"Sikkim", "11"},
        {"Arunachal Pradesh", "12"},
        {"Nagaland", "13"},
        {"Manipur", "14"},
        {"Mizoram", "15"},
        {"Tripura", "16"},
        {"Meghalaya", "17"},
        {"Assam", "18"},
        {"West Bengal", "19"},
        {"Jharkhand", "20"},
        {"Odisha", "21"},
        {"Chhattisgarh", "22"},
        {"Madhya Pradesh", "23"},
        {"Gujarat", "24"},
        {"Dadra and Nagar Haveli and Daman and Diu", "26"},
        {"Maharashtra", "27"},
        {"Karnataka", "29"},
        {"Goa", "30"},
        {"Lakshadweep", "31"},
        {"Kerala", "32"},
        {"Tamil Nadu", "33"},
        {"Puducherry", "34"},
        {"Andaman and Nicobar Islands", "35"},
        {"Telangana", "36"},
        {"Andhra Pradesh", "37"},
        {"Ladakh", "38"},
    };
    return states;
}

// "Jammu & Kashmir" and "jammu and kashmir" both become "jammuandkashmir", since blanks and
// punctuation are dropped.
QString GstStates::norm(QStringView name) {
    const QString lower = name.toString().toLower();
    QString out;
    out.reserve(lower.size() + 8);
    for (QChar c : lower) {
        if (c == u'&')
            out += QLatin1String("and");
        else if (c >= u'a' && c <= u'z')
            out += c;
    }
    return out;
}

QString GstStates::placeOfSupply(const QString& gstin, const QString& state) {
    using gst_codes_detail::isAsciiDigit;
    const QString id = gstin.trimmed();
    // The size test must come first, as it guards the two index reads. Only the prefix counts
    // here, so an incomplete GSTIN such as "29AB" still gives "29-Karnataka".
    if (id.size() >= 2 && isAsciiDigit(id[0]) && isAsciiDigit(id[1])) {
        const QStringView code = QStringView(id).left(2);
        // Two digits that name no state, such as 25 or 99, fall through to the state name.
        for (const State& s : all())
            if (s.code == code) return gst_codes_detail::placeText(s);
    }
    const QString wanted = norm(state);
    if (!wanted.isEmpty()) {
        for (const State& s : all())
            if (norm(s.name) == wanted) return gst_codes_detail::placeText(s);
    }
    static const QString kerala = QStringLiteral("32-Kerala");
    return kerala;
}

QString GstStates::invalidGstinMessage() {
    return QStringLiteral("This is not a GSTIN. A GSTIN has 15 characters: 2 digits, 5 letters, 4 digits, a letter, then 3 "
                          "more, like 32AAAAA0000A1Z5.");
}

QString GstStates::gstinFieldError() { return QStringLiteral("A GSTIN has 15 characters, like 32ABCDE1234F1Z5"); }

bool GstStates::validGstin(const QString& text) {
    using gst_codes_detail::isAsciiDigit;
    using gst_codes_detail::isAsciiUpper;
    const QString t = text.trimmed();
    if (t.size() != 15) return false;
    QString up(15, Qt::Uninitialized);
    for (int i = 0; i < 15; ++i) {
        const QChar c = t[i];
        // Letters outside a-z stay as they are, so the checks below refuse them. Every position is
        // written, which the uninitialized string needs.
        up[i] = (c >= u'a' && c <= u'z') ? QChar(c.unicode() - 32) : c;  // ASCII letters only
    }
    // Tests the half-open range from `from` up to but not including `to`.
    auto span = [&](int from, int to, bool (*ok)(QChar)) {
        for (int i = from; i < to; ++i)
            if (!ok(up[i])) return false;
        return true;
    };
    auto alnum = [](QChar c) { return isAsciiDigit(c) || isAsciiUpper(c); };
    // In 32AAAAA0000A1Z5 the spans read "32", "AAAAA" and "0000"; then come "A" at index 11, "1"
    // at 12, "Z" at 13 and "5" at 14.
    return span(0, 2, isAsciiDigit) && span(2, 7, isAsciiUpper) && span(7, 11, isAsciiDigit) &&
           isAsciiUpper(up[11]) && alnum(up[12]) && up[12] != u'0' && up[13] == u'Z' && alnum(up[14]);
}

QString GstUnits::uqc(const QString& unit) {
    for (const auto& u : gst_codes_detail::kUnits)
        if (unit == QStringView(u.unit)) return QString::fromUtf16(u.code);
    return QStringLiteral("NOS");
}

// Expects a result of uqc(): "KGS" finds its long form, while the unit "kg" ends at the fallback.
QString GstUnits::uqcLongFor(const QString& code) {
    for (const auto& u : gst_codes_detail::kUnits)
        if (code == QStringView(u.code)) return QString::fromUtf16(u.longForm);
    return QStringLiteral("NOS-NUMBERS");
}
