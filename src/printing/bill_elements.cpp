/*
 * Turns one bill element into a single readable line: a visitor picks the branch for the element's
 * kind, and each branch writes that kind's word followed by its fields in a fixed order.
 */
#include "printing/bill_elements.h"
#include "utils/overloaded.h"

#include <QStringList>

namespace {

QString quotedForDump(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

// Bold adds a word only when set: a large plain part gives "large", a large bold one "large bold".
QString dumpSizeAndBold(PartSize size, bool bold) { return toName(size) + (bold ? QStringLiteral(" bold") : QString()); }

}  // namespace

QString describe(const BillEl& el) {
    // The visitor has no catch-all branch, so a kind added to BillEl doesn't compile until it is
    // described here.
    return std::visit(
        Overloaded{
            [](const TextEl& e) {
                return QStringLiteral("text ") + toName(e.align) + QLatin1Char(' ') + dumpSizeAndBold(e.size, e.bold) +
                       QLatin1Char(' ') + quotedForDump(e.text);
            },
            [](const ColsEl& e) {
                QStringList cells;
                for (const Cell& c : e.cells)
                    cells << quotedForDump(c.text) + QLatin1Char(' ') + QString::number(c.flex) + QLatin1Char(' ') +
                                 toName(c.align);
                return QStringLiteral("cols ") + dumpSizeAndBold(e.size, e.bold) + QStringLiteral(" [") +
                       cells.join(QLatin1String(" | ")) + QLatin1Char(']');
            },
            [](const RuleEl& e) { return QStringLiteral("rule ") + toName(e.style); },
            [](const GapEl& e) { return QStringLiteral("gap ") + QString::number(e.lines); },
            [](const QrEl& e) {
                return QStringLiteral("qr ") + toName(e.size) + QLatin1Char(' ') + toName(e.align) + QLatin1Char(' ') +
                       quotedForDump(e.data);
            },
            [](const ImageEl& e) {
                // Only the byte count stands for the picture, so different pictures of equal
                // length, width and align give the same line.
                return QStringLiteral("image %1 %2% %3 bytes").arg(toName(e.align)).arg(e.width).arg(e.bytes.size());
            },
        },
        el);
}
