/*
 * Cleans text for receipt printers in passes that callers choose between. oneLine and paragraph
 * share printerClean and differ only in whether line breaks survive; latin maps each code point
 * through printerReplacement; noMalayalam swaps single characters. Each first looks for anything
 * to change and hands the text back as it came if there is nothing.
 */
#include "printing/printer_text.h"

#include <algorithm>

namespace {

// Printable ASCII and the line break: what passes without a rebuild.
bool printerPlain(QChar c) { return (c.unicode() >= 0x20 && c.unicode() < 0x7F) || c == QLatin1Char('\n'); }

// False for a code point kept as it is; else true with its replacement in out.
bool printerReplacement(char32_t cp, QLatin1StringView& out) {
    switch (cp) {
    case 0x20B9: out = QLatin1StringView("Rs."); return true;
    case 0x2018: case 0x2019: case 0x201A: case 0x2032: out = QLatin1StringView("'"); return true;
    case 0x201C: case 0x201D: case 0x201E: case 0x2033: out = QLatin1StringView("\""); return true;
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212: case 0x00B7:
        out = QLatin1StringView("-");
        return true;
    case 0x2026: out = QLatin1StringView("..."); return true;
    case 0x2022: out = QLatin1StringView("*"); return true;
    case 0x2192: out = QLatin1StringView("->"); return true;
    case 0x00A0: case 0x2009: case 0x202F: case 0x0009: out = QLatin1StringView(" "); return true;
    case 0x200B: case 0x200C: case 0x200D: case 0xFEFF: out = QLatin1StringView(""); return true;
    default: break;
    }
    // The tab never gets this far, as the switch has made it a space. Of the rest, U+00E9 is kept,
    // U+0085 becomes "?" as a control, and U+0100 becomes "?" for lying beyond Latin-1.
    const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    if (cp == U'\n' || (!control && cp <= 0xFF)) return false;
    out = QLatin1StringView("?");
    return true;
}

// Counts "\n" as a control too; printerClean decides what becomes of it.
bool printerControl(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

QString printerClean(const QString& text, bool keepBreaks) {
    if (std::none_of(text.cbegin(), text.cend(), printerControl)) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!printerControl(c)) {
            out += c;
            continue;
        }
        const char16_t u = c.unicode();
        const bool lineBreak = u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
        if (keepBreaks && lineBreak) {
            // Takes the "\n" of a "\r\n" pair along, so "a\r\nb" becomes "a\nb" with one break.
            // Without keepBreaks the two are replaced one by one and leave two spaces.
            if (u == u'\r' && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
            out += QLatin1Char('\n');
        } else {
            out += QLatin1Char(' ');
        }
    }
    return out;
}

}  // namespace

QString PrinterText::oneLine(const QString& text) { return printerClean(text, false); }
QString PrinterText::paragraph(const QString& text) { return printerClean(text, true); }

QString PrinterText::latin(const QString& text) {
    if (std::all_of(text.cbegin(), text.cend(), printerPlain)) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text[i].unicode();
        // A surrogate pair is one code point; a lone surrogate is one too, and becomes "?".
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            // Skips the low half, so that an emoji leaves one "?" and not two.
            ++i;
        }
        QLatin1StringView replacement;
        // A code point that is kept is at most U+00FF, so the cast to one char16_t below loses
        // nothing.
        if (printerReplacement(cp, replacement))
            out += replacement;
        else
            out += QChar(char16_t(cp));
    }
    return out;
}

QString PrinterText::noMalayalam(const QString& text) {
    // The block lies below U+10000, so testing single QChars is enough and surrogates need no
    // care.
    const auto malayalam = [](QChar c) { return c.unicode() >= 0x0D00 && c.unicode() <= 0x0D7F; };
    if (std::none_of(text.cbegin(), text.cend(), malayalam)) return text;
    QString out = text;
    // The non-const loop detaches out from text, so the caller's string stays as it was. The
    // length does not change.
    for (QChar& c : out)
        if (malayalam(c)) c = QLatin1Char('?');
    return out;
}
