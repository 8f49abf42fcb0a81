// The PDF of a 100-line bill of a GST shop in both languages, every line with a Malayalam
// name, after a first warm-up document (fonts loaded). Against it, a raw baseline: the
// same texts, Malayalam pictures, code and rules drawn straight with QPainter on a
// QPdfWriter (measured in a first pass for the page height, drawn in a second), without
// the PDF layer. Goal on one core: under 150 ms.
#include "output/pdf_service.h"
#include "printing/ml_text.h"
#include "printing/qr_matrix.h"
#include "utils/z_format.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <benchmark/benchmark.h>
#include <cstdio>

#include "bench_main.h"
#include "big_bill.h"

namespace bench_bill_pdf {

// Built once, on the first call, and shared by both benchmarks. Each makes its first call in the
// warm-up document, so building the bill stays out of the timed loops.
const ReceiptData& pdfBenchBill() {
    static const ReceiptData data = [] {
        ReceiptData d = benchBigBill();
        d.sale.items = d.sale.items.mid(0, 100);
        // The index makes each name a different text, so rawBill's map of pictures, keyed by text,
        // cannot merge two lines into one entry.
        for (int i = 0; i < d.sale.items.size(); ++i)
            d.sale.items[i].nameMl = QStringLiteral("അരി പച്ചരി %1").arg(i);
        d.settings.businessNameMl = QStringLiteral("ശ്രീ സ്റ്റോഴ്സ്");
        return d;
    }();
    return data;
}

// The same page drawn with plain QPainter calls: run once without a painter to measure,
// once with it to draw.
double rawBillScript(QPainter* p, const ReceiptData& d, const PdfFonts& fonts, const QHash<QString, QImage>& pics,
                     const QPainterPath& qr) {
    // y is the running top edge. Each block must advance it by the same amount with and without a
    // painter, or the page height measured in the first pass would not fit what the second draws.
    const double m = PdfService::billMargin, W = PdfService::billWidth - 2 * m;
    double y = m;
    const auto text = [&](const QString& s, double size, bool bold, QRgb color, int flags, double x, double w,
                          double top) {
        // Gives the height of the wrapped text, drawn or not. The 1e6 high box leaves the height
        // unbounded while w forces the wrapping; drawing then reuses the same flags and width with
        // the measured height.
        const QFont font = fonts.font(size, bold);
        const QRectF box = QFontMetricsF(font).boundingRect(QRectF(x, top, w, 1e6), flags | Qt::TextWordWrap, s);
        if (p) {
            p->setFont(font);
            p->setPen(QColor::fromRgba(color));
            p->drawText(QRectF(x, top, w, box.height()), flags | Qt::TextWordWrap, s);
        }
        return box.height();
    };
    const auto picOrText = [&](const QString& s, double size, bool bold, int flags, double x, double w, double top) {
        // A text without an entry in pics is drawn as ordinary ink text. Otherwise its picture,
        // rendered at MlText::pngFontSize, is scaled to the wanted size: half that font size gives
        // k = 0.5. Pictures are centred or set at the left edge, and are not wrapped to w.
        const auto it = pics.constFind(s);
        if (it == pics.constEnd()) return text(s, size, bold, PdfColors::ink, flags, x, w, top);
        const double k = size / MlText::pngFontSize, pw = it->width() * k, ph = it->height() * k;
        if (p) p->drawImage(QRectF(flags & Qt::AlignHCenter ? x + (w - pw) / 2 : x, top, pw, ph), *it);
        return ph;
    };
    const auto kv = [&](const QString& label, const QString& value, double size, bool bold) {
        // Only the value's height moves y, so labels have to fit on one line. The 2.4 added is the
        // 1.2 above the row and as much below.
        const double h = text(value, size, bold, PdfColors::ink, Qt::AlignRight, m, W, y + 1.2);
        text(label, size, bold, PdfColors::muted, Qt::AlignLeft, m, W - 60, y + 1.2);
        y += h + 2.4;
    };
    const auto dashed = [&] {
        if (p) {
            QPen pen(QColor::fromRgba(PdfColors::muted), 0.6, Qt::CustomDashLine, Qt::FlatCap);
            // Qt counts dash lengths in pen widths, so 5 at a width of 0.6 is a dash of 3 points
            // and a gap of 3.
            pen.setDashPattern({5, 5});
            p->setPen(pen);
            p->drawLine(QPointF(m, y + 5.3), QPointF(m + W, y + 5.3));
        }
        // Advances outside the painter check, so the measuring pass counts the rule too; the line
        // sits halfway down this 10.6 band.
        y += 10.6;
    };
    const Sale& s = d.sale;
    y += text(PdfService::shop(d.profile()), 13, true, PdfColors::ink, Qt::AlignHCenter, m, W, y);
    y += picOrText(d.settings.businessNameMl, 12, true, Qt::AlignHCenter, m, W, y);
    y += text(d.profile().addressLine(), 8, false, PdfColors::muted, Qt::AlignHCenter, m, W, y);
    y += text(QStringLiteral("Ph: ") + d.profile().mobile, 8, false, PdfColors::muted, Qt::AlignHCenter, m, W, y);
    y += text(QStringLiteral("GSTIN: ") + d.profile().gstin, 8, true, PdfColors::ink, Qt::AlignHCenter, m, W, y) + 6;
    // The tinted band goes down before the title so that the title lies on top of it. No y changes
    // here, as the band takes its room from the title's own step below.
    if (p) {
        p->setPen(Qt::NoPen);
        p->setBrush(QColor::fromRgba(PdfColors::accentTint));
        p->drawRoundedRect(QRectF(m, y, W, 17), 3, 3);
    }
    // The title starts 3 below the band's top; the 6 covers that and 3 beneath it, and the 5 is
    // the gap before the rows. A title 11 high fills the band of 17 exactly.
    y += text(d.title, 9, true, PdfColors::accent, Qt::AlignHCenter, m, W, y + 3) + 6 + 5;
    kv(QStringLiteral("Bill no"), s.billNo, 8.5, false);
    kv(QStringLiteral("Date"), ZFormat::date(s.createdAt) + QStringLiteral(", ") + ZFormat::time(s.createdAt), 8.5, false);
    kv(QStringLiteral("Customer"), s.customerName.value_or(QString()), 8.5, false);
    dashed();
    // The 94 is the quantity column of 44 plus the amount column of 50, so the amounts end at the
    // right margin. Changing one column means changing this and the offsets below.
    const double iw = W - 94;
    text(QStringLiteral("Item"), 8, true, PdfColors::muted, Qt::AlignLeft, m, iw, y);
    text(QStringLiteral("Qty × Rate"), 8, true, PdfColors::muted, Qt::AlignRight, m + iw, 44, y);
    // The three headings share one y; it moves on only after the last of them is placed.
    y += text(QStringLiteral("Amount"), 8, true, PdfColors::muted, Qt::AlignRight, m + iw + 44, 50, y) + 3;
    for (const SaleItem& it : s.items) {
        double h = 0;
        // Names stack in the item column: h is the height used so far, and each name starts below
        // the one before. The GST line then continues from the same h.
        for (const QString& name : d.namesOf(it)) h += picOrText(name, 8.5, false, Qt::AlignLeft, m, iw, y + 2 + h);
        if (it.gstRate > 0)
            h += text(QStringLiteral("GST ") + ZFormat::number(it.gstRate) + QLatin1Char('%'), 7, false,
                      PdfColors::muted, Qt::AlignLeft, m, iw, y + 2 + h);
        // Pieces show no unit, so a loose quantity reads "1.25 kg × 10" while a counted one reads
        // "3 × 10".
        const QString unit = it.unit != QLatin1String("pc") ? QLatin1Char(' ') + it.unit : QString();
        const double q = text(ZFormat::number(it.qty) + unit + QStringLiteral(" × ") + ZFormat::number(it.unitPrice),
                              7.5, false, PdfColors::muted, Qt::AlignRight, m + iw, 44, y + 2);
        const double a = text(ZFormat::money(it.lineTotal), 8.5, false, PdfColors::ink, Qt::AlignRight, m + iw + 44,
                              50, y + 2);
        // The tallest of the three columns sets the row height, since either side column may wrap
        // as well. The 4 is the 2 above the row and 2 below.
        y += std::max({h, q, a}) + 4;
    }
    dashed();
    kv(QStringLiteral("Subtotal"), ZFormat::money(s.subtotal), 8.5, false);
    kv(QStringLiteral("Taxable value"), ZFormat::money(s.taxableAmount), 8.5, false);
    kv(QStringLiteral("CGST"), ZFormat::money(s.taxCgst), 8.5, false);
    kv(QStringLiteral("SGST"), ZFormat::money(s.taxSgst), 8.5, false);
    y += 3;
    kv(QStringLiteral("TOTAL"), ZFormat::money(s.total), 12, true);
    y += 3;
    for (const MoneyLine& line : d.moneyLines()) kv(line.label, ZFormat::money(line.amount), 8.5, line.strong);
    dashed();
    if (p) {
        // The code's modules are drawn with hard edges, without blending along their borders;
        // smoothing is switched back on for what follows.
        p->setRenderHint(QPainter::Antialiasing, false);
        p->fillPath(qr.translated(m + (W - PdfService::billQrSide) / 2, y), Qt::black);
        p->setRenderHint(QPainter::Antialiasing);
    }
    y += PdfService::billQrSide + 4;
    y += text(QStringLiteral("Scan to pay ") + ZFormat::money(s.total) + QStringLiteral(" by UPI"), 8.5, true,
              PdfColors::ink, Qt::AlignHCenter, m, W, y);
    y += text(d.settings.upiId, 8, false, PdfColors::muted, Qt::AlignHCenter, m, W, y);
    dashed();
    y += picOrText(d.settings.receiptFooter, 8.5, false, Qt::AlignHCenter, m, W, y) + 3;
    y += text(QStringLiteral("Billed with zarvel"), 7, false, PdfColors::muted, Qt::AlignHCenter, m, W, y);
    // The top margin is already in y, so adding the bottom one gives the full page height.
    return y + m;
}

// Pictures and the payment code are made anew on each call, so their cost is part of the timed
// baseline. They must be ready before the measuring pass, which needs the picture heights.
QByteArray rawBill(const ReceiptData& d, const PdfFonts& fonts) {
    QHash<QString, QImage> pics;
    const auto picture = [&pics](const QString& s, bool bold) {
        // Text without Malayalam gets no entry, which is what sends it down the plain text path in
        // picOrText. A repeated name is rendered once.
        if (pics.contains(s) || !MlText::has(s)) return;
        pics.insert(s, MlText::picture(s, bold));
    };
    picture(d.settings.businessNameMl, true);
    for (const SaleItem& it : d.sale.items)
        for (const QString& name : d.namesOf(it)) picture(name, false);
    const std::optional<QrMatrix> qr = QrMatrix::encode(d.upiUri.value_or(QStringLiteral("upi://pay")));
    // Dividing the side by the module count gives the side of one module, so the code fills
    // billQrSide whatever its size.
    const QPainterPath modules = qr->path(PdfService::billQrSide / qr->size);

    // The height has to be known first because the page size is set before the painter starts on
    // the writer.
    const double height = rawBillScript(nullptr, d, fonts, pics, modules);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setTitle(QStringLiteral("Bill ") + d.sale.billNo);
    writer.setCreator(QStringLiteral("zarvel"));
    // The height is rounded up so the last line is not cut: 812.3 becomes 813 points. ExactMatch
    // keeps Qt from swapping in a standard page size close to this one.
    writer.setPageSize(QPageSize(QSize(255, int(std::ceil(height))), QString(), QPageSize::ExactMatch));
    // The script adds its own margins, so the page must have none or the content would be shifted
    // twice.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    QPainter p(&writer);
    // The script works in points, 72 to the inch, while the writer counts in its own resolution:
    // at 1200 dots per inch k is about 16.7.
    const double k = writer.resolution() / 72.0;
    p.scale(k, k);
    p.setRenderHint(QPainter::Antialiasing);
    rawBillScript(&p, d, fonts, pics, modules);
    // Ending the painter completes the document in the buffer; returning out before that would
    // give an unfinished PDF.
    p.end();
    return out;
}

void BM_BillPdf(benchmark::State& state) {
    const PdfService pdfs;
    benchmark::DoNotOptimize(pdfs.bill(pdfBenchBill()));  // warm-up document
    std::size_t bytes = 0;
    for (auto _ : state) {
        QByteArray out = pdfs.bill(pdfBenchBill());
        bytes = std::size_t(out.size());
        benchmark::DoNotOptimize(out);
    }
    // The size of the last document made, set beside the raw side's counter of the same name.
    state.counters["bytes"] = double(bytes);
}

void BM_BillPdfRaw(benchmark::State& state) {
    // Fetched once outside the loop, from the service itself, so the raw side draws with the same
    // fonts and loading them is not timed.
    const PdfFonts fonts = PdfService().fonts();
    benchmark::DoNotOptimize(rawBill(pdfBenchBill(), fonts));  // warm-up document
    std::size_t bytes = 0;
    for (auto _ : state) {
        QByteArray out = rawBill(pdfBenchBill(), fonts);
        bytes = std::size_t(out.size());
        benchmark::DoNotOptimize(out);
    }
    state.counters["bytes"] = double(bytes);
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    // Nothing is printed unless both benchmarks gave a time, as when a filter picks just one. With
    // 90 ms against 60 ms the ratio reads 1.50; exactly 150 ms counts as missed.
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_BillPdf", "BM_BillPdfRaw", ours, raw))
        std::printf("PDF of a 100-line bill with Malayalam names: %.1f ms (raw QPainter %.1f ms, ratio %.2f); goal under "
                    "150 ms on one core: %s\n",
                    ours, raw, ours / raw, ours < 150 ? "met" : "MISSED");
}


// The summary compares with 150 and prints "ms", and the reporter keeps times in each benchmark's
// own unit, so both must stay in milliseconds. The function names are also the keys summary looks
// up.
ZARVEL_BENCHMARK(bill_pdf, BM_BillPdf)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(bill_pdf, BM_BillPdfRaw)->Unit(benchmark::kMillisecond);

ZARVEL_BENCH_PROGRAM(bill_pdf, {.after = summary});

}  // namespace bench_bill_pdf
