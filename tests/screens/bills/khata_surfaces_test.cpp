#include "bills_fixture.h"
#include "customers/customer_statement.h"
#include "data/repositories/khata_histories.h"
#include "output/pdf_service.h"
#include "reports/sales_report.h"
#include "screens/bills/bill_figures.h"
#include "screens/bills/sale_rows.h"
#include "support/pdf_support.h"
#include "utils/z_format.h"

namespace {

// What one history left: its bills by label and its customer.
struct Written {
    QMap<QString, qint64> bills;
    std::optional<qint64> customerId;
};

// The first line of a text (a page's, its layout kept) that holds the bill number, or that
// starts with it.
QString lineOf(const QString& text, const QString& billNo, bool starting = false) {
    for (const QString& line : text.split(u'\n'))
        if (starting ? line.simplified().startsWith(billNo) : line.contains(billNo)) return line.simplified();
    return {};
}

}  // namespace

// Every history of the table, and each of its bills on every surface that shows what a bill
// still owes: its page, the Bills list's pill and Khata figure, the customer's page, the
// sales report's CSV and PDF, Home's and the reports' khata figure, the customer's
// statement as a message, a picture and a PDF; each agrees with the table, and with the
// customer's balance.
TEST_F(BillsTest, EveryBillOwesTheSameOnEverySurfaceAsItsCustomersKhataSays) {
    const SalesReport::Range days{SalesSeed::at("2025-02-01T00:00:00.000"), SalesSeed::at("2025-04-01T00:00:00.000")};
    const AppSettings settings = container->read(settingsProvider).state();
    double everyDue = 0;
    QMap<QString, double> dueOn;  // by bill number
    int n = 0;
    for (const KhataHistories::Case& c : KhataHistories::cases()) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("Customer %1").arg(++n);
        const Written w = run([&c, name](Executor& ex) {
            KhataHistories::Script s(ex, name, c.withCustomer);
            c.write(s);
            return Written{s.bills, s.customerId};
        });
        double dues = 0;
        QMap<QString, Sale> read;  // by label
        for (auto it = w.bills.cbegin(); it != w.bills.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            const double due = c.dues.value(it.key());
            const Sale bill = *run([id = *it](Executor& ex) { return SalesRepository::byId(ex, id); });
            const QList<SaleReturn> returns = run([id = *it](Executor& ex) { return ReturnRepository::forSale(ex, id); });
            // The bill's page: its due card.
            EXPECT_DOUBLE_EQ(BillFigures::of(bill, returns).due, due);
            EXPECT_EQ(BillFigures::of(bill, returns).hasDue(), due > 0);
            read.insert(it.key(), bill);
            dues += due;
            dueOn.insert(bill.billNo, due);
        }
        everyDue += dues;

        // The Bills list of the customer (the customer's page reads the same), or of the
        // walk-in bill's number typed in: the pill and the Khata figure.
        SalesFilter filter;
        filter.customerId = w.customerId;
        if (!w.customerId) filter.search = read.first().billNo;
        const auto [listed, totals] = run([filter](Executor& ex) {
            return std::make_pair(SalesRepository::list(ex, filter, true, 50, 0), SalesRepository::totalsOf(ex, filter));
        });
        EXPECT_DOUBLE_EQ(totals.credit, dues);
        for (const Sale& s : listed) {
            SCOPED_TRACE(s.billNo.toStdString());
            const double due = dueOn.value(s.billNo);
            const QString pill = s.isVoid() ? QStringLiteral("Cancelled")
                                 : due > 0  ? QStringLiteral("Due ") + ZFormat::moneyShort(due)
                                            : BillTexts::methodLabel(s.paymentMethod);
            EXPECT_EQ(BillPill::of(s, true).text, pill);
            EXPECT_EQ(SaleRow::icon(s).second, due > 0 ? ZTone::warning : s.isVoid() ? ZTone::neutral : ZTone::brand);
        }

        if (!w.customerId) continue;
        const double balance = run([id = *w.customerId](Executor& ex) { return CustomerRepository::balance(ex, id); });
        EXPECT_DOUBLE_EQ(r2(balance), c.balance);
        EXPECT_LE(dues, std::max(balance, 0.0) + 1e-9);

        // The statement: each live bill's line in the message and the picture, and its row
        // in the PDF, names what it still owes (how it was paid when nothing).
        Customer customer;
        customer.id = w.customerId;
        customer.name = name;
        const CustomerStatement st = run([customer](Executor& ex) {
            return CustomerStatement::load(ex, customer, StatementPeriod::all, SalesSeed::at("2025-04-01T00:00:00.000"));
        });
        const QString message = st.text(settings);
        QStringList picture;
        for (const BillEl& el : st.rows(settings)) picture << describe(el);
        const QString pdf = PdfFile(PdfService().statement(settings, st)).layoutText();
        for (const Sale& s : st.liveBills()) {
            SCOPED_TRACE(s.billNo.toStdString());
            const double due = dueOn.value(s.billNo);
            const QString ending = due > 0 ? QStringLiteral("khata ") + ZFormat::money(due) : BillTexts::methodLabel(s.paymentMethod);
            EXPECT_TRUE(lineOf(message, s.billNo).endsWith(ending)) << lineOf(message, s.billNo).toStdString();
            // The picture: the bill's row, then its items and how it stands.
            qsizetype row = 0;
            while (row < picture.size() && !picture[row].contains(s.billNo)) ++row;
            ASSERT_LT(row, picture.size());
            EXPECT_TRUE(picture.value(row + 1).endsWith(QStringLiteral(" · ") + ending + u'"')) << picture.value(row + 1).toStdString();
            EXPECT_EQ(lineOf(pdf, s.billNo).endsWith(ZFormat::money(s.total) + u' ' + ZFormat::money(due)), due > 0)
                << lineOf(pdf, s.billNo).toStdString();
        }
    }

    // The sales report of the days: the CSV's Balance and the PDF's Due of each bill.
    const QString csv = QString::fromUtf8(run([days](Executor& ex) { return SalesReport::csv(ex, days); }));
    const auto [lists, summary] = run([days](Executor& ex) {
        return std::make_pair(SalesReport::pdfLists(ex, days, 3000), SalesRepository::summary(ex, days.from, days.to));
    });
    const QString report = PdfFile(PdfService().report(settings, summary, QStringLiteral("March"), true, lists.bills,
                                                        lists.billCount, lists.returns))
                               .layoutText();
    for (auto it = dueOn.cbegin(); it != dueOn.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QStringList fields = lineOf(csv, it.key()).split(u',');
        ASSERT_GT(fields.size(), 12);
        EXPECT_EQ(fields[12], QString::number(*it, 'f', 2));
        EXPECT_EQ(lineOf(report, it.key(), true).endsWith(u' ' + ZFormat::money(*it)), *it > 0)
            << lineOf(report, it.key(), true).toStdString();
    }
    // Home's Khata and the reports' Khata: what the period's bills still owe.
    EXPECT_DOUBLE_EQ(summary.due, r2(everyDue));
}
