// The A4 documents on big inputs, after a warm-up document (fonts loaded): the sales
// report of a month with 3,000 bills and 3,000 returns, and the statement of a customer
// with 1,000 bills of 3 lines and 2,000 khata entries. Against each, a raw baseline: the
// same tables (every cell laid out with QTextLayout in the same fonts, rows filled and
// ruled, paginated with the head row repeated), the same header texts and the same
// footers with "Page N of M", drawn with plain QPainter calls on a QPdfWriter, without
// the PDF layer. Goals on one core: the report under 2 s, the statement under 1 s.
#include "customers/customer_statement.h"
#include "data/models/app_settings.h"
#include "data/models/sales_figures.h"
#include "output/pdf_service.h"
#include "utils/enum_names.h"
#include "utils/z_format.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

#include "bench_main.h"

namespace bench_a4_pdf {

// These three counts feed both the loops that make the data and the printed summary, so the
// summary names the amounts that were really drawn.
const int kReportBills = zarvel_bench::sized(3000, 100);  // and as many returns
const int kStatementBills = zarvel_bench::sized(1000, 50);
const int kStatementEntries = zarvel_bench::sized(2000, 100);

// One fixed moment stands in for the clock, both for the made-up dates and for the PDF service, so
// the output does not depend on the day of the run. The raw footer spells the same moment out as
// text, so the two have to change together.
const QDateTime& a4BenchNow() {
    static const QDateTime now(QDate(2025, 1, 31), QTime(18, 0));
    return now;
}

AppSettings a4BenchShop() {
    AppSettings s;
    s.profile.businessName = QStringLiteral("Sree Stores");
    s.profile.mobile = QStringLiteral("9847012345");
    s.profile.addressLine1 = QStringLiteral("MG Road, Kochi");
    return s;
}

// The input of both report benchmarks: the PDF layer and the raw side read the same object, so
// they draw the same rows.
struct A4BenchReport {
    PeriodSummary summary;
    QList<Sale> bills;
    QList<SaleReturn> returns;
};

// Built once, on the first call. That call comes from the warm-up document in a4Run at the latest,
// so making the data is not timed.
const A4BenchReport& a4BenchReport() {
    static const A4BenchReport r = [] {
        A4BenchReport out;
        const QStringList names{"Ravi", "Asha Menon", "", "Joseph K", "Fathima"};
        for (int i = 0; i < kReportBills; ++i) {
            Sale s;
            s.billNo = QStringLiteral("INV-%1").arg(10000 + i);
            // Bills go back in steps of 800 s, newest first. With 3,000 of them the last lies
            // 2,399,200 s (about 27.8 days) before the end, on Jan 3, so all stay within the
            // reported month.
            s.createdAt = a4BenchNow().addSecs(-i * 800);
            s.customerName = names[i % names.size()];
            s.total = 120 + (i % 37) * 13.5;
            // Every seventh bill is left 50 short, which gives the Due column something to show:
            // bill 0 has a total of 120, 70 paid and 50 due.
            s.paidAmount = i % 7 == 0 ? s.total - 50 : s.total;
            s.paymentMethod = PaymentMethod(i % 4);
            // With 3,000 bills this marks 31 of them, numbers 0, 97 and so on up to 2910.
            if (i % 97 == 0) s.status = QStringLiteral("void");
            out.bills << s;
            SaleReturn r;
            r.returnNo = QStringLiteral("RET-%1").arg(5000 + i);
            r.billNo = s.billNo;
            r.createdAt = s.createdAt.addSecs(600);
            r.total = 10 + i % 50;
            r.refundMethod = RefundMethod(i % 4);
            out.returns << r;
        }
        // The summary figures are set by hand and not added up from the rows above. At full size
        // the payment methods still agree with the totals: 1500 + 1000 + 500 bills and 500000 +
        // 400000 + 100000 of revenue.
        PeriodSummary& sum = out.summary;
        sum.bills = kReportBills;
        sum.revenue = 1000000;
        sum.collected = 900000;
        sum.credit = 100000;
        sum.items = 9000;
        sum.tax = 50000;
        sum.byMethod = {{PaymentMethod::cash, 1500, 500000}, {PaymentMethod::upi, 1000, 400000},
                        {PaymentMethod::credit, 500, 100000}};
        for (int i = 0; i < 10; ++i) sum.topItems << ProductTotal{QStringLiteral("Product %1").arg(i), 100.0 - i, 5000.0 - i};
        // The label has to be an ISO date, because a4RawReport parses it back with Qt::ISODate
        // before formatting it for the table.
        for (int d = 1; d <= 31; ++d)
            sum.byDay << DayTotal{ZFormat::iso(QDate(2025, 1, d)), 100, 32000};
        sum.returns.count = kReportBills;
        sum.returns.total = 100000;
        return out;
    }();
    return r;
}

// Built once like the report's data, and shared by both statement benchmarks.
const CustomerStatement& a4BenchStatement() {
    static const CustomerStatement st = [] {
        CustomerStatement s;
        s.customer.id = 1;
        s.customer.name = QStringLiteral("Asha Menon");
        s.customer.phone = QStringLiteral("9847000001");
        s.madeAt = a4BenchNow();
        for (int i = 0; i < kStatementBills; ++i) {
            Sale b;
            b.id = i + 1;
            b.billNo = QStringLiteral("INV-%1").arg(10000 + i);
            b.createdAt = a4BenchNow().addSecs(-i * 3000);
            b.total = 300;
            // Every third bill has 100 of its 300 paid, so 200 is due and the raw table adds "+
            // khata" to its payment method.
            b.paidAmount = i % 3 == 0 ? 100 : 300;
            s.sales << b;
            // Bill numbers and item lists are keyed by the bill's id, the same id that the credit
            // entries below carry in saleId.
            s.billNos.insert(*b.id, b.billNo);
            QList<SaleItem> lines;
            for (int k = 0; k < 3; ++k) {
                SaleItem it;
                it.name = QStringLiteral("Item %1-%2").arg(i).arg(k);
                it.qty = 1 + k;
                lines << it;
            }
            s.items.insert(*b.id, lines);
        }
        for (int i = 0; i < kStatementEntries; ++i) {
            CreditEntry e;
            e.id = i + 1;
            e.type = i % 2 ? QStringLiteral("payment") : QStringLiteral("credit");
            e.amount = 100;
            // Credits sit at the even positions and point at bills in turn: entry 0 at bill 1,
            // entry 2 at bill 2, entry 1998 at bill 1000. That needs no more than two entries per
            // bill, or the ids would run past the last bill. Payments point at none.
            e.saleId = i % 2 ? std::nullopt : std::optional<qint64>(i / 2 + 1);
            // Oldest first, unlike the bills: the raw statement adds up its running balance in
            // list order. Entry 0 lies 3,000,000 s back, on Dec 28, 2024, and the last one 1,500 s
            // back.
            e.createdAt = a4BenchNow().addSecs(-(kStatementEntries - i) * 1500);
            s.entries << e;
        }
        // Set on its own: the raw statement adds up its Balance column from the entries and does
        // not read this value.
        s.balance = 20000;
        return s;
    }();
    return st;
}

// ---- raw baseline

struct A4RawCell {
    // QTextLayout cannot be copied, so the cell shares it by pointer. Cells, rows and tables can
    // then be copied between lists without laying the text out again.
    std::shared_ptr<QTextLayout> layout;
    double height = 0;
};

// Lays the text out once, in points, and stacks its lines from y = 0 while adding up the height.
// The result can be measured for pagination first and drawn later at any position.
A4RawCell a4RawCell(const QFont& font, const QString& text, double width, Qt::Alignment align) {
    A4RawCell c;
    c.layout = std::make_shared<QTextLayout>(text, font);
    QTextOption opt(align);
    // A word wider than its column is broken inside the word instead of running into the next
    // cell.
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    opt.setUseDesignMetrics(true);
    c.layout->setTextOption(opt);
    c.layout->beginLayout();
    // Lines can only be created between beginLayout and endLayout. The width has to be set before
    // the ascent and descent are read, since it decides which text, and so which fonts, the line
    // holds. Each line adds 1.5 points of spacing, the last one too: two lines of 8 + 2 points
    // make 23.
    for (QTextLine line = c.layout->createLine(); line.isValid(); line = c.layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, c.height));
        c.height += line.ascent() + line.descent() + 1.5;
    }
    c.layout->endLayout();
    return c;
}

// A row's height is that of its tallest cell plus the padding above and below.
struct A4RawRow {
    QList<A4RawCell> cells;
    double height = 0;
    bool head = false;
};

// The left edges in xs are measured from the table's own left side; the page margin is added when
// drawing.
struct A4RawTable {
    A4RawRow head;
    QList<A4RawRow> rows;
    QList<double> xs;
};

// Shares are relative widths, scaled so that the columns fill the whole width: shares 3, 1, 2 over
// 480 points give widths 240, 80, 160 and left edges 0, 240, 320. The list named right holds the
// indexes of right-aligned columns. No row may have more texts than there are shares, because each
// text looks up its column's width.
A4RawTable a4RawTable(const PdfFonts& fonts, const QStringList& heads, const QList<double>& shares,
                      const QList<int>& right, const QList<QStringList>& rows, double width) {
    A4RawTable t;
    double sum = 0;
    for (double s : shares) sum += s;
    QList<double> ws;
    double x = 0;
    for (double s : shares) {
        t.xs << x;
        ws << width * s / sum;
        x += width * s / sum;
    }
    const QFont bold = fonts.font(8.5, true), normal = fonts.font(8.5, false);
    const auto row = [&](const QStringList& texts, const QFont& font, double pad) {
        A4RawRow r;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // The 12 points are an inset of 6 on each side; the drawing pass adds the left 6 to
            // the cell's x.
            r.cells << a4RawCell(font, texts[i], ws[i] - 12, right.contains(int(i)) ? Qt::AlignRight : Qt::AlignLeft);
            r.height = std::max(r.height, r.cells.last().height);
        }
        r.height += 2 * pad;
        return r;
    };
    t.head = row(heads, bold, 5);
    t.head.head = true;
    for (const QStringList& texts : rows) t.rows << row(texts, normal, 4);
    return t;
}

// Works in two passes, because every footer names the number of pages, which is known only once
// all rows are placed.
QByteArray a4RawDocument(const PdfFonts& fonts, const QList<A4RawTable>& tables, const QStringList& headerTexts) {
    const double W = PdfService::a4Width - 2 * PdfService::a4Side;
    // Rows end 20 points above the bottom margin; the footer is drawn inside that strip, 10 points
    // below this limit.
    const double bottom = PdfService::a4Height - PdfService::a4Bottom - 20;
    // Pass 1: pages.
    struct Placed {
        // Both pointers lead into the caller's tables, which must stay unchanged until drawing
        // ends. The index is the row's number in its table, or -1 for a head.
        const A4RawRow* row;
        const A4RawTable* table;
        double y;
        int index;
    };
    QList<QList<Placed>> pages(1);
    // The first page keeps 120 points for the header texts. Their height is not measured here, so
    // they have to fit into that space.
    double y = PdfService::a4Top + 120;
    for (const A4RawTable& t : tables) {
        y += 20;
        if (y + t.head.height > bottom) {
            pages.append(QList<Placed>());
            y = PdfService::a4Top;
        }
        pages.last() << Placed{&t.head, &t, y, -1};
        y += t.head.height;
        for (qsizetype i = 0; i < t.rows.size(); ++i) {
            // A row that does not fit moves whole to a new page, below a repeated head. It is then
            // placed without a second check, so a row taller than a page cannot cause endless page
            // breaks.
            if (y + t.rows[i].height > bottom) {
                pages.append(QList<Placed>());
                y = PdfService::a4Top;
                pages.last() << Placed{&t.head, &t, y, -1};
                y += t.head.height;
            }
            pages.last() << Placed{&t.rows[i], &t, y, int(i)};
            y += t.rows[i].height;
        }
    }
    // Pass 2: draw.
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QSize(595, 842), QString(), QPageSize::ExactMatch));
    // The margins are zero because every position below already includes them. Size and margins
    // are set before the painter starts, so that the first page has them too.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    QPainter p(&writer);
    // Turns points into the writer's units, so the positions from pass 1 can be used as they are.
    // At 1200 dots per inch the factor is about 16.67.
    const double k = writer.resolution() / 72.0;
    p.scale(k, k);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont foot = fonts.font(8, false);
    for (qsizetype pg = 0; pg < pages.size(); ++pg) {
        // The painter starts on a first page of its own, so a new one is asked for only between
        // pages.
        if (pg > 0) writer.newPage();
        if (pg == 0) {
            double hy = PdfService::a4Top;
            for (const QString& text : headerTexts) {
                const A4RawCell c = a4RawCell(fonts.font(12, true), text, W, Qt::AlignLeft);
                c.layout->draw(&p, QPointF(PdfService::a4Side, hy));
                hy += c.height;
            }
        }
        for (const Placed& pl : pages[pg]) {
            const double x0 = PdfService::a4Side;
            // The background goes down before the text, which would otherwise be covered. Stripes
            // follow the row's number in its table, so they carry on across a page break. Even
            // rows get a half-point line along their lower edge instead.
            if (pl.row->head)
                p.fillRect(QRectF(x0, pl.y, W, pl.row->height), QColor::fromRgba(PdfColors::accent));
            else if (pl.index % 2)
                p.fillRect(QRectF(x0, pl.y, W, pl.row->height), QColor::fromRgba(PdfColors::stripe));
            else
                p.fillRect(QRectF(x0, pl.y + pl.row->height - 0.5, W, 0.5), QColor::fromRgba(PdfColors::hairline));
            p.setPen(pl.row->head ? Qt::white : QColor::fromRgba(PdfColors::ink));
            // These have to match the paddings a4RawTable passes when it measures head and rows,
            // or the text no longer sits centred in its row.
            const double pad = pl.row->head ? 5 : 4;
            for (qsizetype i = 0; i < pl.row->cells.size(); ++i)
                pl.row->cells[i].layout->draw(&p, QPointF(x0 + pl.table->xs[i] + 6, pl.y + pad));
        }
        // The footer needs its own pen, as the last row drawn left its text colour set.
        p.setPen(QColor::fromRgba(PdfColors::muted));
        a4RawCell(foot, QStringLiteral("Generated Jan 31, 2025, 6:00 PM · zarvel"), W, Qt::AlignLeft)
            .layout->draw(&p, QPointF(PdfService::a4Side, bottom + 10));
        // Laid out over the full width and aligned right, so it shares one line with the text on
        // the left.
        a4RawCell(foot, QStringLiteral("Page %1 of %2").arg(pg + 1).arg(pages.size()), W, Qt::AlignRight)
            .layout->draw(&p, QPointF(PdfService::a4Side, bottom + 10));
    }
    // Ending the painter writes the closing part of the PDF into the buffer. Left to the
    // destructor, that would happen only after the return value had been taken, and the returned
    // bytes would be incomplete.
    p.end();
    return out;
}

// The cell texts are formatted anew on each call, so the baseline's time includes formatting as
// well as layout and drawing.
QByteArray a4RawReport(const PdfFonts& fonts) {
    const A4BenchReport& r = a4BenchReport();
    const double W = PdfService::a4Width - 2 * PdfService::a4Side;
    QList<QStringList> returns, bills;
    for (const SaleReturn& x : r.returns)
        returns << QStringList{x.returnNo, ZFormat::dateShort(x.createdAt) + ' ' + ZFormat::time(x.createdAt),
                               x.billNo.value_or(QString()), toLabel(x.refundMethod), ZFormat::money(x.total)};
    for (const Sale& s : r.bills) {
        // An overpaid bill counts as nothing due, and the 0.009 limit below keeps tiny remainders
        // of floating-point subtraction from showing as a debt.
        const double due = std::max(0.0, s.total - s.paidAmount);
        bills << QStringList{s.billNo, ZFormat::dateShort(s.createdAt) + ' ' + ZFormat::time(s.createdAt),
                             s.customerName.value_or(QString()).trimmed(),
                             s.isVoid() ? QStringLiteral("Cancelled") : toLabel(s.paymentMethod), ZFormat::money(s.total),
                             due > 0.009 ? ZFormat::money(due) : QString()};
    }
    QList<QStringList> days;
    for (const DayTotal& d : r.summary.byDay)
        days << QStringList{ZFormat::date(QDate::fromString(d.label, Qt::ISODate)), QString::number(d.bills),
                            ZFormat::money(d.amount)};
    const QList<A4RawTable> tables{
        a4RawTable(fonts, {"Date", "Bills", "Sales"}, {3, 1, 2}, {1, 2}, days, W),
        a4RawTable(fonts, {"Return", "Date & time", "From bill", "Refund", "Amount"}, {1.5, 2, 1.6, 1.4, 1.6}, {4},
                   returns, W),
        a4RawTable(fonts, {"Bill", "Date & time", "Customer", "Paid by", "Total", "Due"}, {1.5, 2, 2.4, 1.4, 1.6, 1.4},
                   {4, 5}, bills, W)};
    return a4RawDocument(fonts, tables, {"Sree Stores", "Sales report", "January 2025"});
}

QByteArray a4RawStatement(const PdfFonts& fonts) {
    const CustomerStatement& st = a4BenchStatement();
    const double W = PdfService::a4Width - 2 * PdfService::a4Side;
    // The year is written out because the statement's dates run from December 2024 into January
    // 2025.
    const auto day = [](const QDateTime& t) { return ZFormat::dateShort(t) + ' ' + QString::number(t.date().year()); };
    QList<QStringList> bills, khata;
    for (const Sale& s : st.sales) {
        const double due = std::max(0.0, s.total - s.paidAmount);
        bills << QStringList{day(s.createdAt), s.billNo, st.itemsOf(s, 110),
                             due > 0.009 ? toLabel(s.paymentMethod) + QStringLiteral(" + khata") : toLabel(s.paymentMethod),
                             ZFormat::money(s.total), due > 0.009 ? ZFormat::money(due) : QString()};
    }
    // The balance after each entry: a credit raises it and a payment lowers it, so the first two
    // entries give 100 and then 0.
    double running = 0;
    for (const CreditEntry& e : st.entries) {
        const bool credit = e.type == QLatin1String("credit");
        running += credit ? e.amount : -e.amount;
        khata << QStringList{day(e.createdAt), st.detailsOf(e), credit ? ZFormat::money(e.amount) : QString(),
                             credit ? QString() : ZFormat::money(e.amount), ZFormat::money(running)};
    }
    const QList<A4RawTable> tables{
        a4RawTable(fonts, {"Date", "Bill", "Items", "Paid by", "Amount", "On khata"}, {1.3, 1.3, 4, 1.4, 1.3, 1.2},
                   {4, 5}, bills, W),
        a4RawTable(fonts, {"Date", "Details", "Given", "Received", "Balance"}, {1.5, 3.5, 1.4, 1.4, 1.5}, {2, 3, 4},
                   khata, W)};
    return a4RawDocument(fonts, tables, {"Sree Stores", "Customer statement", st.periodText(), st.customer.name});
}

// ---- benchmarks

const PdfService& a4BenchPdfs() {
    // One service serves all four benchmarks, and the raw ones take their fonts from it. Its clock
    // is the fixed moment of the test data.
    static const PdfService pdfs(QStringLiteral(":/fonts"), [] { return a4BenchNow(); });
    return pdfs;
}

QByteArray a4OurReport() {
    const A4BenchReport& r = a4BenchReport();
    return a4BenchPdfs().report(a4BenchShop(), r.summary, QStringLiteral("January 2025"), true, r.bills, 4512,
                                r.returns);
}

// Runs any callable that returns the finished document as bytes. The first call stays outside the
// timed loop and also builds whatever static data the callable uses.
template <typename Make>
void a4Run(benchmark::State& state, Make make) {
    benchmark::DoNotOptimize(make());  // warm-up document
    std::size_t bytes = 0;
    for (auto _ : state) {
        QByteArray out = make();
        bytes = std::size_t(out.size());
        benchmark::DoNotOptimize(out);
    }
    // The size of the last document made, reported beside the time so that the outputs of the two
    // sides can be compared.
    state.counters["bytes"] = double(bytes);
}

void BM_A4Report(benchmark::State& state) { a4Run(state, a4OurReport); }
void BM_A4ReportRaw(benchmark::State& state) {
    // Fetched before the timing starts. The lambda may hold it by reference because a4Run returns
    // before it goes out of scope.
    const PdfFonts fonts = a4BenchPdfs().fonts();
    a4Run(state, [&] { return a4RawReport(fonts); });
}
void BM_A4Statement(benchmark::State& state) {
    a4Run(state, [] { return a4BenchPdfs().statement(a4BenchShop(), a4BenchStatement()); });
}
void BM_A4StatementRaw(benchmark::State& state) {
    const PdfFonts fonts = a4BenchPdfs().fonts();
    a4Run(state, [&] { return a4RawStatement(fonts); });
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    // The names passed to ratio have to be those of the benchmark functions registered below. The
    // goals are checked against the unrounded time, so 1999.6 ms prints as 2000 and still counts
    // as met.
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_A4Report", "BM_A4ReportRaw", ours, raw))
        std::printf("Sales report of %d bills and %d returns: %.0f ms (raw QPainter %.0f ms, ratio %.2f); goal "
                    "under 2 s on one core: %s\n",
                    kReportBills, kReportBills, ours, raw, ours / raw, ours < 2000 ? "met" : "MISSED");
    if (reporter.ratio("BM_A4Statement", "BM_A4StatementRaw", ours, raw))
        std::printf("Statement of %d bills and %d khata entries: %.0f ms (raw QPainter %.0f ms, ratio %.2f); goal "
                    "under 1 s on one core: %s\n",
                    kStatementBills, kStatementEntries, ours, raw, ours / raw, ours < 1000 ? "met" : "MISSED");
}


ZARVEL_BENCHMARK(a4_pdf, BM_A4Report)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(a4_pdf, BM_A4ReportRaw)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(a4_pdf, BM_A4Statement)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(a4_pdf, BM_A4StatementRaw)->Unit(benchmark::kMillisecond);

ZARVEL_BENCH_PROGRAM(a4_pdf, {.after = summary});

}  // namespace bench_a4_pdf
