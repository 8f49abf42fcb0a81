/*
 * Builds a bill as a flat list of elements by walking the design's parts in their order and
 * letting each one that is switched on add what the sale has for it. Parts write through one
 * Writer, whose steps drop empty text, doubled rules and, in a compact design, gaps, so a part can
 * ask for these without looking at its neighbours. Items, tax and payment have their own methods;
 * tax may be held back until the grand total has been written. The status mark goes in before the
 * loop, and the end is trimmed after it.
 */
#include "printing/bill_layout.h"

#include <algorithm>
#include <cmath>

#include "constants/brand.h"
#include "printing/ml_text.h"
#include "printing/printer_text.h"
#include "printing/receipt_builder.h"
#include "utils/money.h"
#include "utils/z_format.h"

// The list being built with the four steps every part shares.
class BillLayout::Writer {
public:
    Writer(QList<BillEl>& list, const BillDesign& design) : m_list(list), m_design(design) {}

    void add(BillEl el) { m_list.append(std::move(el)); }

    // A rule of the style (the design's by default); none for the style "none" and none
    // straight after another rule.
    void rule(std::optional<RuleStyle> style = std::nullopt) {
        const RuleStyle s = style.value_or(m_design.rules);
        if (s == RuleStyle::none) return;
        // Lets neighbouring parts each ask for a rule on both sides: a title straight before the
        // items gives one line between them, and the rule added first keeps its style.
        if (!m_list.isEmpty() && std::holds_alternative<RuleEl>(m_list.constLast())) return;
        add(RuleEl{s});
    }

    // A blank line, left out by the compact design.
    void gap() {
        if (!m_design.compact) add(GapEl{1});
    }

    // The text trimmed, nothing when empty, in the part's align; size and bold default
    // to the part's.
    void text(const QString& t, const PartStyle& style, std::optional<bool> bold = std::nullopt,
              std::optional<PartSize> size = std::nullopt) {
        // Trimming also strips a leading indent, so indented lines go through add() or pair()
        // instead.
        const QString trimmed = t.trimmed();
        if (trimmed.isEmpty()) return;
        add(TextEl{trimmed, style.align, size.value_or(style.size), bold.value_or(style.bold)});
    }

    // Label on the left (flex 7), value on the right (flex 5).
    void pair(const QString& label, const QString& value, PartSize size, bool bold) {
        // The shares are 7/12 and 5/12 of the line: 28 and 20 characters on a line of 48.
        add(ColsEl{{Cell{label, 7, PartAlign::left}, Cell{value, 5, PartAlign::right}}, size, bold});
    }
    void pair(const QString& label, const QString& value, const PartStyle& style) {
        pair(label, value, style.size, style.bold);
    }

    // The end of a bill is never a rule or a gap.
    void trimEnd() {
        // Loops because rules and gaps can be mixed at the end: text, rule, gap is cut back to the
        // text. A list of nothing else ends up empty.
        while (!m_list.isEmpty() && (std::holds_alternative<RuleEl>(m_list.constLast()) ||
                                     std::holds_alternative<GapEl>(m_list.constLast())))
            m_list.removeLast();
    }

private:
    // Both are references, so the list and the design must outlive the Writer; build() holds the
    // list as a local and only lends the Writer to the part methods.
    QList<BillEl>& m_list;
    const BillDesign& m_design;
};

namespace {

QString layoutMoney(double v) { return ZFormat::money(v); }

}  // namespace

int BillLayout::colsFor(int cols, PartSize size) {
    // Integer division rounds down: 48 columns give 64 small or 24 huge characters, 32 give 42 or
    // 16. Large keeps the full count, like normal.
    switch (size) {
        case PartSize::small: return cols * 4 / 3;
        case PartSize::huge: return cols / 2;
        case PartSize::normal:
        case PartSize::large: break;
    }
    return cols;
}

QList<BillEl> BillLayout::build(const ReceiptData& data, const BillDesign& design, int cols) {
    QList<BillEl> list;
    Writer out(list, design);
    const Sale& s = data.sale;
    const AppSettings& st = data.settings;
    const BusinessProfile& p = data.profile();
    const bool gst = s.gstApplied;

    // A bill that no longer stands says so before anything else, whatever the design.
    const QStringList mark = data.statusMark();
    // The first line of the mark is starred, large and bold, the others are normal size. No mark
    // adds nothing, not even the gap.
    for (qsizetype i = 0; i < mark.size(); ++i)
        out.add(i == 0 ? TextEl{QStringLiteral("*** ") + mark[i] + QStringLiteral(" ***"), PartAlign::center,
                                PartSize::large, true}
                       : TextEl{mark[i], PartAlign::center, PartSize::normal, false});
    if (!mark.isEmpty()) out.gap();

    // Tax the prices included is told after the total, never among the terms above it.
    std::optional<PartStyle> taxAfterTotal;
    // Gives the part's position in the design, or the end of the list when the design doesn't hold
    // it.
    const auto at = [&design](BillPart part) {
        return std::find_if(design.parts.cbegin(), design.parts.cend(),
                            [part](const PartStyle& p) { return p.part == part; });
    };
    // Compares positions in the print order. With tax before the grand total this is true and
    // included tax can wait for the total; with tax after it, or not in the design, it is false
    // and nothing needs to wait. A grand total that is switched off also gives false, since
    // held-back tax would then never be printed.
    const bool totalFollowsTax = design.style(BillPart::grandTotal).on && at(BillPart::grandTotal) > at(BillPart::tax);

    // The order of design.parts is the print order; the switch decides only what each part adds.
    for (const PartStyle& style : design.parts) {
        if (!style.on) continue;
        switch (style.part) {
            case BillPart::logo: {
                if (design.logoPng.isEmpty()) break;
                // Decoding stops at the first invalid character, so a damaged logo is left out and
                // the rest of the bill still prints.
                const auto decoded =
                    QByteArray::fromBase64Encoding(design.logoPng.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                if (decoded && !decoded.decoded.isEmpty()) out.add(ImageEl{*decoded, design.logoWidth, style.align});
                break;
            }
            case BillPart::shopName:
                // Without a business name the product name heads the bill. The Malayalam name,
                // where there is one, follows as its own line in the same style.
                out.text(p.businessName.isEmpty() ? QString::fromLatin1(Brand::productName) : p.businessName, style);
                if (const auto ml = data.shopNameMl()) out.text(*ml, style);
                break;
            case BillPart::address: out.text(p.addressLine(), style); break;
            case BillPart::phone:
                if (!p.mobile.isEmpty()) out.text(QStringLiteral("Ph: ") + p.mobile, style);
                break;
            case BillPart::gstin:
                // The shop's GSTIN depends on the sale having GST applied, not just on the profile
                // holding a number.
                if (gst && !p.gstin.isEmpty()) out.text(QStringLiteral("GSTIN: ") + p.gstin, style);
                break;
            case BillPart::headerNote: out.text(st.receiptHeaderNote, style); break;
            case BillPart::title:
                out.rule();
                out.text(data.title, style);
                // With an empty title this rule directly follows the one above and is dropped,
                // leaving a single line.
                out.rule();
                break;
            case BillPart::billInfo: {
                const QString left = data.docLabel() + QStringLiteral(": ") + s.billNo;
                const QString right = ZFormat::dateShort(s.createdAt) + QLatin1Char(' ') + ZFormat::time(s.createdAt);
                // The two texts share a row only if they fit with one space between them. 16 and
                // 17 characters need 34, so at 32 columns in normal size they go on two lines,
                // while small size holds 42 and keeps one row.
                if (colsFor(cols, style.size) < left.size() + right.size() + 1) {
                    out.text(left, style);
                    out.text(right, style);
                } else {
                    out.add(ColsEl{
                        {Cell{left, 1, PartAlign::left}, Cell{right, 1, PartAlign::right}}, style.size, style.bold});
                }
                break;
            }
            case BillPart::customer:
                out.text(s.customerName.value_or(QString()), style);
                if (const QString phone = data.customerPhone(); !phone.isEmpty())
                    out.text(QStringLiteral("Ph: ") + phone, style);
                if (const QString gstin = data.customerGstin(); !gstin.isEmpty())
                    out.text(QStringLiteral("GSTIN: ") + gstin, style);
                break;
            case BillPart::extraInfo:
                // The table is bold whatever the part's style says; the lines below it follow the
                // style.
                out.text(data.table(), style, true);
                if (const auto against = data.againstBill())
                    out.text(QStringLiteral("Against bill: ") + *against, style);
                if (const auto rates = data.rates()) out.text(QStringLiteral("Rates: ") + *rates, style);
                if (const auto by = data.billedBy()) out.text(data.byLabel() + QStringLiteral(": ") + *by, style);
                break;
            case BillPart::items: items(out, data, design, style, cols); break;
            case BillPart::totals:
                if (data.showsSubtotal()) out.pair(QStringLiteral("Subtotal"), layoutMoney(s.subtotal), style);
                if (shownAmount(s.discount))
                    out.pair(QStringLiteral("Discount"), QStringLiteral("-") + layoutMoney(s.discount), style);
                break;
            case BillPart::tax:
                // Only the style is kept here; the grand total case prints the tax with it. Tax
                // that was not included in the prices is added above the total, where it belongs
                // in the sum.
                if (data.taxIncluded() && totalFollowsTax)
                    taxAfterTotal = style;
                else
                    tax(out, data, style);
                break;
            case BillPart::grandTotal: {
                // The rounding can be below zero, so its size decides whether it is shown. Its
                // line is normal and not bold, whatever the style of the total.
                if (shownAmount(std::fabs(s.roundOff)))
                    out.pair(QStringLiteral("Round off"), ZFormat::money(s.roundOff, true, true), PartSize::normal,
                             false);
                // rule() falls back on the design's style only when given none, so asking for a
                // double rule would draw it even in a design without rules. This check prevents
                // that.
                const bool ruled = design.rules != RuleStyle::none;
                if (ruled) out.rule(RuleStyle::double_);
                // Left align spreads the total over the line, word at the left edge and amount at
                // the right. The other aligns keep both together as one text.
                if (style.align == PartAlign::left)
                    out.add(ColsEl{{Cell{QStringLiteral("TOTAL"), 1, PartAlign::left},
                                    Cell{layoutMoney(s.total), 1, PartAlign::right}},
                                   style.size,
                                   style.bold});
                else
                    out.text(QStringLiteral("TOTAL ") + layoutMoney(s.total), style);
                if (ruled) out.rule(RuleStyle::double_);
                if (taxAfterTotal) {
                    tax(out, data, *taxAfterTotal);
                    // Closes the held-back tax block. If tax() added nothing, the last element is
                    // still the double rule and this one is dropped.
                    out.rule();
                }
                break;
            }
            case BillPart::payment: payment(out, data, style); break;
            case BillPart::itemCount: {
                const qsizetype n = s.items.size();
                out.text(QString::number(n) + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items")), style);
                break;
            }
            case BillPart::upiQr:
                // Needs both a payment URI for this bill and the shop's setting; otherwise the
                // caption, code and UPI ID are all left out.
                if (!data.upiUri || !st.printUpiQr) break;
                out.gap();
                out.add(TextEl{QStringLiteral("Scan to pay by UPI"), style.align, PartSize::normal, true});
                out.add(QrEl{*data.upiUri, design.qrSize, style.align});
                out.text(st.upiId, style);
                break;
            case BillPart::customText:
                // Each line becomes its own element, and text() drops the empty ones, so blank
                // lines in the custom text leave no space on the bill.
                for (const QString& line : design.customText.split(QLatin1Char('\n')))
                    out.text(PrinterText::oneLine(line), style);
                break;
            case BillPart::footer:
                // The gap is added even when the footer is empty; if nothing follows it, trimEnd()
                // takes it away again.
                out.gap();
                out.text(st.receiptFooter, style);
                break;
            case BillPart::poweredBy: out.text(QString::fromLatin1(Brand::billedWith), style); break;
        }
    }
    out.trimEnd();
    return list;
}

// Taxable value, CGST and SGST; where the prices included them, under "GST included"
// with their sum.
void BillLayout::tax(Writer& out, const ReceiptData& data, const PartStyle& style) {
    if (!data.showTax()) return;
    const Sale& s = data.sale;
    const bool included = data.taxIncluded();
    // The indent sets the three lines under their heading. It survives because pair() puts labels
    // in cells untrimmed.
    const QString indent = included ? QStringLiteral("  ") : QString();
    if (included) out.pair(QStringLiteral("GST included"), layoutMoney(r2(s.taxCgst + s.taxSgst)), style);
    out.pair(indent + QStringLiteral("Taxable"), layoutMoney(s.taxableAmount), style);
    out.pair(indent + QStringLiteral("CGST"), layoutMoney(s.taxCgst), style);
    out.pair(indent + QStringLiteral("SGST"), layoutMoney(s.taxSgst), style);
}

// The bill's money lines and points; then, apart and under its own heading, the
// customer's khata; a return's reason last.
void BillLayout::payment(Writer& out, const ReceiptData& data, const PartStyle& style) {
    const Sale& s = data.sale;
    // A line is bold if either the line itself is marked strong or the part's style is bold.
    for (const MoneyLine& m : data.moneyLines())
        out.pair(m.label, layoutMoney(m.amount), style.size, m.strong || style.bold);
    if (const auto advance = data.advanceNote()) out.text(*advance, style, true);
    // Points are counts, so they are written as plain numbers, not money. Their weight is fixed
    // here: points used are never bold, points earned always are.
    if (const double used = data.pointsUsed(); used > 0)
        out.pair(QStringLiteral("Paid with points"), ZFormat::number(used), style.size, false);
    if (const double earned = data.pointsEarned(); earned > 0)
        out.pair(QStringLiteral("Points earned"), QStringLiteral("+") + ZFormat::number(earned), style.size, true);
    if (const QList<MoneyLine> khata = data.khataLines(); !khata.isEmpty()) {
        out.rule();
        out.text(data.khataTitle(), style, true);
        for (const MoneyLine& m : khata) out.pair(m.label, layoutMoney(m.amount), style.size, m.strong || style.bold);
    }
    if (data.isReturn()) out.text(s.note.value_or(QString()), style);
}

// Writes each item in one of two forms. A short label shares one row with quantity and amount,
// with the rate on a line below; a long one gets its own line, and the rate takes the empty first
// cell of the row under it. Further names, GST rate and serial numbers then follow in both forms.
void BillLayout::items(Writer& out, const ReceiptData& data, const BillDesign& design, const PartStyle& style,
                       int cols) {
    const int w = colsFor(cols, style.size);
    const ItemStyle& opt = design.items;
    const AppSettings& st = data.settings;
    out.rule();
    if (opt.header) {
        // The shares 6, 2 and 4 must match those of the item rows below, or the headings no longer
        // stand over their columns.
        out.add(
            ColsEl{{Cell{QStringLiteral("Item"), 6, PartAlign::left}, Cell{QStringLiteral("Qty"), 2, PartAlign::right},
                    Cell{QStringLiteral("Amount"), 4, PartAlign::right}},
                   style.size,
                   true});
        out.rule();
    }
    int n = 0;
    for (const SaleItem& it : data.sale.items) {
        ++n;
        QString qty = ZFormat::number(it.qty);
        // The unit is joined without a space, as in "1.5kg"; pieces ("pc") stay a bare number.
        if (st.showItemUnits && !it.unit.isEmpty() && it.unit != QLatin1String("pc")) qty += it.unit;
        const QString amount = layoutMoney(it.lineTotal);
        const QStringList names = data.namesOf(it);
        // first() needs namesOf() to return at least one name.
        const QString label = (opt.serial ? QString::number(n) + QStringLiteral(". ") : QString()) + names.first();
        // The name column is 6/12 of the line. With w = 48 that is 24, so a label of 23 characters
        // stays in the row and one of 24 gets its own line; in huge size w is 24 and the limit is
        // 12. Length is measured on the Latin form, and a label with Malayalam counts as long at
        // any length.
        const bool isLong = PrinterText::latin(label).size() >= w * 6 / 12 || MlText::has(label);
        const QString rate = QStringLiteral("  @") + layoutMoney(it.unitPrice);
        if (isLong) {
            out.add(TextEl{label, PartAlign::left, style.size, style.bold});
            // Here the rate is shown for a quantity of 1 too, as it costs no extra line. With
            // rates off the cell stays, empty, to hold the columns in place.
            out.add(ColsEl{{Cell{opt.rate ? rate : QString(), 6, PartAlign::left}, Cell{qty, 2, PartAlign::right},
                            Cell{amount, 4, PartAlign::right}},
                           style.size,
                           style.bold});
        } else {
            out.add(ColsEl{
                {Cell{label, 6, PartAlign::left}, Cell{qty, 2, PartAlign::right}, Cell{amount, 4, PartAlign::right}},
                style.size,
                style.bold});
            // A weighed line's rate is per its unit ("@₹58.70/kg"), a counted one's per piece.
            if (opt.rate && it.qty != 1)
                out.add(TextEl{rate + ZFormat::perUnit(it.unit), PartAlign::left,
                               style.size == PartSize::huge ? PartSize::normal : style.size, false});
        }
        for (qsizetype i = 1; i < names.size(); ++i) out.add(TextEl{names[i], PartAlign::left, style.size, false});
        if (opt.gstRate && data.sale.gstApplied)
            out.add(TextEl{QStringLiteral("  GST ") + ZFormat::number(it.gstRate) + QLatin1Char('%'), PartAlign::left,
                           PartSize::small, false});
        if (!it.serials.isEmpty())
            out.add(TextEl{QStringLiteral("  SN: ") + it.serials.join(QStringLiteral(", ")), PartAlign::left,
                           PartSize::small, false});
    }
    out.rule();
}
