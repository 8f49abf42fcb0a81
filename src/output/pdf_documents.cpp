/*
 * Lays out three kinds of PDF: a customer's statement, a period's sales report and the sheets of
 * table QR cards. statement() and report() fill one PdfColumn from top to bottom and hand it to
 * a4(), so the order of the calls is the order on paper. tableQrs() first builds a small column
 * for each table, then lets pages() draw them six to a page. Most figures arrive worked out by the
 * models; the running khata balance, the average bill, the payment shares and the net sales are
 * computed here.
 */
#include "output/pdf_service.h"

#include "constants/brand.h"
#include "customers/customer_statement.h"
#include "data/models/app_settings.h"
#include "data/models/sales_figures.h"
#include "printing/qr_matrix.h"
#include "utils/enum_names.h"
#include "utils/money.h"
#include "utils/user_error.h"
#include "utils/z_format.h"

#include <QPainter>
#include <QPainterPath>
#include <QFontMetricsF>
#include <cmath>
#include <vector>

namespace {

// "5 Jan 2025".
QString pdfDayYear(const QDateTime& at) { return ZFormat::dateShort(at) + QLatin1Char(' ') + QString::number(at.date().year()); }

// "5 Jan 9:05 AM".
QString pdfDayTime(const QDateTime& at) { return ZFormat::dateShort(at) + QLatin1Char(' ') + ZFormat::time(at); }

// What paid the part of a bill that was paid: "Cash", "UPI" or "Cash + UPI" from its
// amounts; a bill without them names its method (the part paid on khata is cash).
QString pdfPaidWith(const Sale& s) {
    QStringList parts;
    // The amounts are tested separately, so a bill paid 200 in cash and 300 by UPI gives "Cash +
    // UPI", whatever its payment method says.
    if (owedAmount(s.cashAmount)) parts << toLabel(PaymentMethod::cash);
    if (owedAmount(s.upiAmount)) parts << toLabel(PaymentMethod::upi);
    // Without amounts, credit and mixed cannot name what was handed over, so they read as cash;
    // another method names itself.
    if (parts.isEmpty())
        parts << toLabel(s.paymentMethod == PaymentMethod::credit || s.paymentMethod == PaymentMethod::mixed
                             ? PaymentMethod::cash
                             : s.paymentMethod);
    return parts.join(QStringLiteral(" + "));
}

// For table cells that may be blank: the dash shows that there is no value, where an empty cell
// could look like a printing gap.
QString pdfOrDash(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("—") : trimmed;
}

PdfTableColumn pdfCol(const char* head, double width, bool right = false) {
    return PdfTableColumn{QString::fromUtf8(head), width, false, right};
}

}  // namespace

// ---- customer statement

QByteArray PdfService::statement(const AppSettings& settings, const CustomerStatement& st) const {
    PdfColumn col(fonts(), a4Width - 2 * a4Side);
    const double W = col.width();
    const auto money = [](double v) { return ZFormat::money(v); };
    a4Header(col, settings, QStringLiteral("Customer statement"), st.periodText());

    // The customer and the balance box.
    {
        constexpr double boxPadX = 14, boxPadY = 10, gap = 16, radius = 6;
        const bool owes = owedAmount(st.balance);
        // The sign of the balance picks the words and the box shows its size without the sign: 250
        // reads "Balance due", -250 reads "Advance with shop", and a balance not owed in either
        // direction reads "All settled".
        const QString closing = owes ? QStringLiteral("Balance due")
                                     : owedAmount(-st.balance) ? QStringLiteral("Advance with shop")
                                                               : QStringLiteral("All settled");
        const QString amount = money(std::fabs(st.balance));
        // The box is sized by the wider of its two lines, measured in the same font sizes and
        // weights as the blocks below. Change a size in both places, or the text may no longer fit
        // its box. The extra 1 gives slightly more room than measured.
        const double inner =
            std::max(QFontMetricsF(col.fonts().font(8.5, false)).horizontalAdvance(closing),
                     QFontMetricsF(col.fonts().font(16, true)).horizontalAdvance(amount)) + 1;
        // The text may take at most half the column, so a very long amount cannot squeeze out the
        // customer's details. With W at 500 and a text 300 wide, the box is 250 + 28 = 278.
        const double boxWidth = std::min(inner, W / 2) + 2 * boxPadX;
        const PdfBlock label = col.textBlock(closing, t(8.5, false, PdfColors::muted), boxWidth - 2 * boxPadX, Qt::AlignRight);
        const PdfBlock value = col.textBlock(amount, t(16, true, owes ? PdfColors::warning : PdfColors::success),
                                             boxWidth - 2 * boxPadX, Qt::AlignRight);
        const double boxHeight = label.height + value.height + 2 * boxPadY;

        // The floor of 1 keeps the text width positive even if the box and gap were to fill the
        // column.
        const double leftWidth = std::max(1.0, W - boxWidth - gap);
        QList<PdfBlock> left;
        left << col.textBlock(QStringLiteral("Customer"), t(8, false, PdfColors::muted), leftWidth);
        left << col.textBlock(st.customer.name, t(13, true), leftWidth);
        if (const QString phone = st.customer.phone.trimmed(); !phone.isEmpty())
            left << col.textBlock(phone, t(9, false, PdfColors::muted), leftWidth);
        if (const QString address = st.customer.address.value_or(QString()).trimmed(); !address.isEmpty())
            left << col.textBlock(address, t(9, false, PdfColors::muted), leftWidth);
        double leftHeight = 0;
        for (const PdfBlock& b : left) leftHeight += b.height;
        const QRgb fill = owes ? PdfColors::warningTint : PdfColors::accentTint;
        // The name side and the box are drawn next to each other as one block, as high as the
        // taller of the two. The lambda copies the blocks and sizes because a4() receives the
        // column only after this scope has closed.
        col.add(PdfBlock{std::max(leftHeight, boxHeight),
                         [=](QPainter& p, QPointF at) {
                             double y = at.y();
                             for (const PdfBlock& b : left) {
                                 b.paint(p, QPointF(at.x(), y));
                                 y += b.height;
                             }
                             const double x = at.x() + W - boxWidth;
                             p.setPen(Qt::NoPen);
                             p.setBrush(QColor::fromRgba(fill));
                             p.drawRoundedRect(QRectF(x, at.y(), boxWidth, boxHeight), radius, radius);
                             label.paint(p, QPointF(x + boxPadX, at.y() + boxPadY));
                             value.paint(p, QPointF(x + boxPadX, at.y() + boxPadY + label.height));
                         }});
    }
    col.space(10);

    // The figure counts liveBills(), while the table below goes through st.sales and shows
    // cancelled bills too, so the two numbers can differ.
    const QList<Sale> live = st.liveBills();
    QList<std::pair<QString, QString>> figures{{QStringLiteral("Bills"), QString::number(live.size())},
                                               {QStringLiteral("Bought"), money(st.bought())},
                                               {QStringLiteral("Put on khata"), money(st.onKhata())},
                                               {QStringLiteral("Payments received"), money(st.paymentsReceived())}};
    if (owedAmount(st.goodsReturned())) figures.append({QStringLiteral("Goods returned"), money(st.goodsReturned())});
    col.statGrid(figures);

    // Bills.
    col.section(QStringLiteral("Bills"));
    if (st.sales.isEmpty()) {
        col.text(QStringLiteral("No bills in this period."), t(9, false, PdfColors::muted), Qt::AlignLeft);
    } else {
        QList<QStringList> rows;
        rows.reserve(st.sales.size());
        for (const Sale& s : st.sales) {
            const double due = s.remainingDue();
            QString paidBy;
            // The order of the tests matters: a cancelled bill is labelled before its due is
            // looked at. With 200 paid in cash and 300 still due the cell reads "Cash + khata";
            // with nothing paid it reads "Khata"; a settled mixed bill names what paid it.
            if (s.isVoid())
                paidBy = QStringLiteral("Cancelled");
            else if (!owedAmount(due))
                paidBy = s.paymentMethod == PaymentMethod::mixed ? pdfPaidWith(s) : toLabel(s.paymentMethod);
            else if (owedAmount(s.paidAmount))
                paidBy = pdfPaidWith(s) + QStringLiteral(" + khata");
            else
                paidBy = QStringLiteral("Khata");
            // The due is left blank for cancelled and settled bills, so the last column holds only
            // amounts still owed.
            rows << QStringList{pdfDayYear(s.createdAt), s.billNo, st.itemsOf(s, 110), paidBy, money(s.total),
                                !s.isVoid() && owedAmount(due) ? money(due) : QString()};
        }
        // The colour function goes by column position and by the word "Cancelled" in column 3.
        // Moving a column or rewording that cell means changing the function as well. It refers to
        // rows by reference, so it is valid only inside this block.
        col.table({pdfCol("Date", 1.3), pdfCol("Bill", 1.3), pdfCol("Items", 4), pdfCol("Paid by", 1.4),
                   pdfCol("Amount", 1.3, true), pdfCol("On khata", 1.2, true)},
                  rows, [&rows](int row, int column) -> std::optional<QRgb> {
                      if (column == 3 && rows[row][3] == QLatin1String("Cancelled")) return PdfColors::muted;
                      if (column == 5) return PdfColors::warning;
                      return std::nullopt;
                  });
    }

    // Khata.
    col.section(QStringLiteral("Khata"));
    QList<QStringList> khata;
    // The balance carries on from the one before the period. From 100, a credit of 50 gives 150
    // and a payment of 30 then gives 120, so the entries must come in the order they are to be
    // read.
    double running = st.balanceBefore;
    // Only a statement with a start date gets this opening row. The "No khata entries" text
    // further down therefore appears only when there is neither a start date nor an entry.
    if (st.from)
        khata << QStringList{pdfDayYear(*st.from), QStringLiteral("Balance before"), QString(), QString(),
                             money(st.balanceBefore)};
    for (const CreditEntry& e : st.entries) {
        // Only "credit" raises the balance and fills the Given column; an entry of another type
        // lowers it and goes under Received.
        const bool credit = e.type == QLatin1String("credit");
        running = r2(credit ? running + e.amount : running - e.amount);
        khata << QStringList{pdfDayYear(e.createdAt), st.detailsOf(e), credit ? money(e.amount) : QString(),
                             credit ? QString() : money(e.amount), money(running)};
    }
    if (khata.isEmpty()) {
        col.text(QStringLiteral("No khata entries in this period."), t(9, false, PdfColors::muted), Qt::AlignLeft);
    } else {
        col.table({pdfCol("Date", 1.5), pdfCol("Details", 3.5), pdfCol("Given", 1.4, true),
                   pdfCol("Received", 1.4, true), pdfCol("Balance", 1.5, true)},
                  khata, [](int, int column) -> std::optional<QRgb> {
                      if (column == 2) return PdfColors::warning;
                      if (column == 3) return PdfColors::success;
                      return std::nullopt;
                  });
    }

    // The payment line needs both a usable UPI setup and a balance owed to the shop, so a customer
    // with an advance is not asked to pay.
    if (settings.upiReady() && owedAmount(st.balance)) {
        col.space(16);
        col.text(QStringLiteral("Pay by UPI to ") + settings.upiId.trimmed(), t(9.5, true), Qt::AlignLeft);
    }

    const PdfInfo info{QStringLiteral("Statement ") + st.customer.name, shop(settings.profile),
                       QString::fromLatin1(Brand::productName)};
    return a4(col, info);
}

// ---- sales report

QByteArray PdfService::report(const AppSettings& settings, const PeriodSummary& summary, const QString& periodLabel,
                              bool byDay, const QList<Sale>& bills, qint64 billCount,
                              const QList<SaleReturn>& returns) const {
    PdfColumn col(fonts(), a4Width - 2 * a4Side);
    const auto money = [](double v) { return ZFormat::money(v); };
    a4Header(col, settings, QStringLiteral("Sales report"), periodLabel);

    // The average is divided only when there are bills, so an empty period shows an average of 0
    // instead of dividing by zero.
    QList<std::pair<QString, QString>> figures{
        {QStringLiteral("Total sales"), money(summary.revenue)},
        {QStringLiteral("Bills"), QString::number(summary.bills)},
        {QStringLiteral("Average bill"), money(summary.bills > 0 ? summary.revenue / summary.bills : 0)},
        {QStringLiteral("Collected"), money(summary.collected)},
        {QStringLiteral("On khata"), money(summary.due)},
        {QStringLiteral("Items sold"), QString::number(summary.items)}};
    // From here on the figures are optional, and the grid grows only by those that apply to the
    // period.
    if (summary.discount > 0) figures.append({QStringLiteral("Discounts"), money(summary.discount)});
    if (summary.tax > 0) figures.append({QStringLiteral("GST collected"), money(summary.tax)});
    // Total sales above stays gross. With sales of 10,000 and returns of 400, this adds the
    // returns with a minus sign and net sales of 9,600. Refunds paid is a figure of its own, read
    // from paidOut() and not from the returns' total.
    if (summary.returns.count > 0) {
        figures.append({QStringLiteral("Returns (%1)").arg(summary.returns.count),
                        QLatin1Char('-') + money(summary.returns.total)});
        figures.append({QStringLiteral("Net sales"), money(summary.revenue - summary.returns.total)});
        figures.append({QStringLiteral("Refunds paid"), money(summary.returns.paidOut())});
    }
    col.statGrid(figures);

    if (!summary.byMethod.isEmpty()) {
        col.section(QStringLiteral("By payment"));
        QList<QStringList> rows;
        for (const MethodTotal& m : summary.byMethod) {
            // A share needs a positive, finite revenue to divide by; otherwise the cell shows a
            // dash. 2,500 of 10,000 is 25 percent, given to one decimal.
            const QString share = summary.revenue > 0 && std::isfinite(summary.revenue)
                                      ? ZFormat::fixed(m.amount / summary.revenue * 100, 1) + QLatin1Char('%')
                                      : QStringLiteral("—");
            rows << QStringList{toLabel(m.method), QString::number(m.bills), money(m.amount), share};
        }
        col.table({pdfCol("Payment", 3), pdfCol("Bills", 1, true), pdfCol("Amount", 2, true), pdfCol("Share", 1, true)},
                  rows);
    }

    // A single day would only repeat the total sales, so the table needs at least two.
    if (byDay && summary.byDay.size() >= 2) {
        col.section(QStringLiteral("By day"));
        QList<QStringList> rows;
        // The day's label must be an ISO date such as 2025-01-05; other text would parse to an
        // invalid date.
        for (const DayTotal& d : summary.byDay)
            rows << QStringList{ZFormat::date(QDate::fromString(d.label, Qt::ISODate)), QString::number(d.bills),
                                money(d.amount)};
        col.table({pdfCol("Date", 3), pdfCol("Bills", 1, true), pdfCol("Sales", 2, true)}, rows);
    }

    if (!summary.topItems.isEmpty()) {
        col.section(QStringLiteral("Top items"));
        QList<QStringList> rows;
        for (qsizetype i = 0; i < summary.topItems.size(); ++i) {
            const ProductTotal& it = summary.topItems[i];
            rows << QStringList{QString::number(i + 1), it.name, ZFormat::number(it.qty), money(it.amount)};
        }
        col.table({PdfTableColumn{QStringLiteral("#"), 24, true, false}, pdfCol("Item", 4), pdfCol("Qty", 1, true),
                   pdfCol("Amount", 2, true)},
                  rows);
    }

    if (!returns.isEmpty()) {
        col.section(QStringLiteral("Returns (%1)").arg(returns.size()));
        QList<QStringList> rows;
        // Runs in step with rows: each return adds one entry to both lists, because the colour
        // function looks up its flag by row number. Skipping a return in only one of them would
        // grey the wrong lines.
        QList<bool> cancelled;
        rows.reserve(returns.size());
        for (const SaleReturn& r : returns) {
            const bool isVoid = r.status == QLatin1String("void");
            cancelled << isVoid;
            rows << QStringList{r.returnNo, pdfDayTime(r.createdAt), pdfOrDash(r.billNo.value_or(QString())),
                                isVoid ? QStringLiteral("Cancelled") : toLabel(r.refundMethod), money(r.total)};
        }
        col.table({pdfCol("Return", 1.5), pdfCol("Date & time", 2), pdfCol("From bill", 1.6), pdfCol("Refund", 1.4),
                   pdfCol("Amount", 1.6, true)},
                  rows, [&cancelled](int row, int) -> std::optional<QRgb> {
                      if (cancelled[row]) return PdfColors::muted;
                      return std::nullopt;
                  });
    }

    // The caller may pass only part of the period's bills, with billCount as the full number. The
    // heading then says the newest are shown, so the caller must pass exactly those. When the list
    // is complete the heading is just its size.
    const bool cut = bills.size() < billCount;
    col.section(cut ? QStringLiteral("Bills (newest ") + ZFormat::number(double(bills.size())) + QStringLiteral(" of ") +
                          ZFormat::number(double(billCount)) + QStringLiteral(" · the CSV export has all)")
                    : QStringLiteral("Bills (%1)").arg(bills.size()));
    if (bills.isEmpty()) {
        col.text(QStringLiteral("No bills in this period."), t(9, false, PdfColors::muted), Qt::AlignLeft);
    } else {
        QList<QStringList> rows;
        QList<bool> cancelled;
        rows.reserve(bills.size());
        for (const Sale& s : bills) {
            const double due = s.remainingDue();
            cancelled << s.isVoid();
            rows << QStringList{s.billNo, pdfDayTime(s.createdAt), pdfOrDash(s.customerName.value_or(QString())),
                                s.isVoid() ? QStringLiteral("Cancelled") : toLabel(s.paymentMethod), money(s.total),
                                !s.isVoid() && owedAmount(due) ? money(due) : QString()};
        }
        col.table({pdfCol("Bill", 1.5), pdfCol("Date & time", 2), pdfCol("Customer", 2.4), pdfCol("Paid by", 1.4),
                   pdfCol("Total", 1.6, true), pdfCol("Due", 1.4, true)},
                  rows, [&cancelled](int row, int column) -> std::optional<QRgb> {
                      // The cancelled test comes first so that the whole row is muted; the due
                      // column takes its warning colour only in the other rows.
                      if (cancelled[row]) return PdfColors::muted;
                      if (column == 5) return PdfColors::warning;
                      return std::nullopt;
                  });
    }

    const QString shopName = shop(settings.profile);
    const PdfInfo info{QStringLiteral("Sales report ") + periodLabel, shopName, QString::fromLatin1(Brand::productName)};
    return a4(col, info, shopName + QStringLiteral(" · Sales report · ") + periodLabel);
}

// ---- table cards

QString PdfService::cardLink(const QString& link) {
    // Shortens the link for the printed line only; the QR code is made from the full link. The
    // match is case-sensitive, and at most one scheme is removed.
    for (const QLatin1StringView scheme : {QLatin1StringView("https://"), QLatin1StringView("http://")})
        if (link.startsWith(scheme)) return link.mid(scheme.size());
    return link;
}

QByteArray PdfService::tableQrs(const AppSettings& settings, int tables, bool tableOrders,
                                const std::function<QString(int)>& linkFor) const {
    // Both limits are checked before any work. A negative count would also turn into a huge size
    // in reserve() below.
    if (tables < 1) throw UserError(QStringLiteral("Add a table first: there are no tables to make cards for."));
    if (tables > maxTables) throw UserError(QStringLiteral("Cards can be made for at most %1 tables.").arg(maxTables));
    constexpr double cellMargin = 6, pad = 12, border = 1, radius = 10;
    const PdfFonts fontSet = fonts();
    // A page is a grid of two columns and three rows inside the margins. The 6 in the page count
    // and in the slot arithmetic below comes from this grid, so they must change together.
    const double cellW = (a4Width - 2 * cardMargin) / 2, cellH = (a4Height - 2 * cardMargin) / 3;
    // Margin and padding apply on both sides: 2 × 6 + 2 × 12 leaves the contents 36 narrower than
    // the cell.
    const double innerW = cellW - 2 * cellMargin - 2 * pad;
    PdfColumn col(fontSet, innerW);

    // Every card's contents, as one column of blocks each.
    const PdfBlock name = col.textBlock(shop(settings.profile), t(12, true), innerW, Qt::AlignHCenter, true);
    // The shop's name and this caption are the same on each card, so they are laid out once and
    // added to every column.
    const PdfBlock caption =
        col.textBlock(tableOrders ? QStringLiteral("Scan to see the menu and order") : QStringLiteral("Scan to see the menu"),
                      t(10.5, true), innerW, Qt::AlignHCenter);
    std::vector<PdfColumn> cards;
    cards.reserve(tables);
    for (int n = 1; n <= tables; ++n) {
        const QString link = linkFor ? linkFor(n) : QString();
        // One link that cannot be encoded fails the whole document, and it does so before a page
        // is drawn, so no partial set of cards comes out.
        const std::optional<QrMatrix> qr = QrMatrix::encode(link);
        if (!qr || qr->size <= 0)
            throw UserError(QStringLiteral("The link of table %1 is too long for a QR code.").arg(n));
        PdfColumn card(fontSet, innerW);
        card.add(name);
        card.space(4);
        card.text(QStringLiteral("Table %1").arg(n), t(26, true, PdfColors::accent));
        card.space(8);
        // The module size is the fixed side divided by the module count, so codes come out equally
        // large on paper; a longer link with more modules only makes them finer.
        const QPainterPath modules = qr->path(cardQrSide / qr->size);
        card.add(PdfBlock{cardQrSide, [modules, left = (innerW - cardQrSide) / 2](QPainter& p, QPointF at) {
                              // Smoothing would blur the edges between modules and can leave thin
                              // light seams. The hint stays off until the restore() at the end of
                              // the card.
                              p.setRenderHint(QPainter::Antialiasing, false);
                              p.fillPath(modules.translated(at.x() + left, at.y()), Qt::black);
                          }});
        card.space(8);
        card.add(caption);
        card.space(2);
        card.text(cardLink(link), t(7.5, false, PdfColors::muted));
        cards.push_back(std::move(card));
    }

    // Rounds up to whole pages: 6 tables give 11 / 6 = 1 page, and 7 give 12 / 6 = 2.
    const int pageCount = (tables + 5) / 6;
    const PdfInfo info{QStringLiteral("Table QR codes"), shop(settings.profile), QString::fromLatin1(Brand::productName)};
    return pages(QSizeF(a4Width, a4Height), info, pageCount, [&](QPainter& p, int page) {
        for (int slot = 0; slot < 6; ++slot) {
            // Pages and slots count from 0. Page 1, slot 3 is index 9, the card of table 10, in
            // the right column of the middle row.
            const int index = page * 6 + slot;
            // The last page may be partly filled: with 8 tables, page 1 draws slots 0 and 1 and
            // stops here.
            if (std::size_t(index) >= cards.size()) break;
            const QRectF cell(cardMargin + (slot % 2) * cellW, cardMargin + (slot / 2) * cellH, cellW, cellH);
            const QRectF card = cell.adjusted(cellMargin, cellMargin, -cellMargin, -cellMargin);
            p.save();
            p.setPen(QPen(QColor::fromRgba(PdfColors::hairline), border));
            p.setBrush(Qt::NoBrush);
            // A line is drawn centred on its path, so moving the path in by half the border, 0.5,
            // keeps the outline inside the card.
            p.drawRoundedRect(card.adjusted(border / 2, border / 2, -border / 2, -border / 2), radius, radius);
            const QRectF inner = card.adjusted(pad, pad, -pad, -pad);
            // Contents taller than the card are cut at its edge instead of running into a
            // neighbour. The clip lasts until restore(), so the next card starts without it.
            p.setClipRect(card);
            const PdfColumn& c = cards[std::size_t(index)];
            // Centres the contents by height. If they are taller than the inner area the offset
            // turns negative and they overhang equally at top and bottom.
            c.paint(p, QPointF(inner.x(), inner.y() + (inner.height() - c.height()) / 2));
            p.restore();
        }
    });
}
