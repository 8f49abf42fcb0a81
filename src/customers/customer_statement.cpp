/*
 * Builds a customer's statement for a period and words it as a text message or as rows for a
 * picture. load does the database reads, so the other methods work on the loaded fields alone. The
 * totals are summed from sales and entries on each call, leaving out voided bills, while the
 * balance is the one read from the repository. text and rows share these totals and the balance
 * bands, so their amounts agree, but each has its own limit on the bills it lists.
 */
#include "customers/customer_statement.h"

#include "data/db/executor.h"
#include "data/models/app_settings.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/sales_repository.h"
#include "utils/money.h"
#include "utils/z_format.h"

#include <QSet>
#include <QTextBoundaryFinder>
#include <cmath>
#include <stdexcept>

namespace {

// The balance bands of a party: above 0.009 owed, below -0.009 paid ahead.
bool statementOwed(double v) { return owedAmount(v); }
// Negating lets one threshold serve both sides: -20 becomes 20 and is ahead, while -0.005 becomes
// 0.005 and is neither ahead nor owed.
bool statementAhead(double v) { return owedAmount(-v); }

// The bill's ending of a message or picture line: what it still owes as khata, else how it
// was paid.
QString statementHow(const Sale& s, const QString& khataLead, const QString& methodLead) {
    // A part-paid bill shows only what is left: with 150 due, the ending is the khata lead and
    // that amount, and the payment method is not named.
    const double due = s.remainingDue();
    return statementOwed(due) ? khataLead + ZFormat::money(due) : methodLead + toLabel(s.paymentMethod);
}

QString counted(qint64 n, const QString& noun) {
    return QString::number(n) + noun + (n == 1 ? QString() : QStringLiteral("s"));
}

ColsEl moneyRow(const QString& left, const QString& right, bool bold = false) {
    return ColsEl{{Cell{left, 6, PartAlign::left}, Cell{right, 4, PartAlign::right}}, PartSize::normal, bold};
}

// The longest start of the text of at most `units` UTF-16 units that ends on a boundary
// between user-perceived characters.
QString statementCut(const QString& text, qsizetype units) {
    if (units <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(int(units));
    // An emoji at units 58 and 59 would be split by a cut at 59, so the position steps back to 58
    // and the whole emoji is left out.
    if (!finder.isAtBoundary()) finder.toPreviousBoundary();
    return text.left(std::max(0, int(finder.position())));
}

}  // namespace

QString label(StatementPeriod period) {
    switch (period) {
    case StatementPeriod::all: return QStringLiteral("All time");
    case StatementPeriod::month: return QStringLiteral("This month");
    case StatementPeriod::threeMonths: return QStringLiteral("Last 3 months");
    case StatementPeriod::year: return QStringLiteral("This year");
    }
    return {};
}

std::optional<QDateTime> fromOn(StatementPeriod period, const QDateTime& now) {
    const QDate today = now.toLocalTime().date();
    // Counting back from the first keeps the month arithmetic exact: on 30 April 2025 the three
    // months begin on 1 February, where counting back from the 30th would be clamped to 28
    // February.
    const QDate first(today.year(), today.month(), 1);
    QDate start;
    switch (period) {
    case StatementPeriod::all: return std::nullopt;
    case StatementPeriod::month: start = first; break;
    case StatementPeriod::threeMonths: start = first.addMonths(-2); break;
    case StatementPeriod::year: start = QDate(today.year(), 1, 1); break;
    }
    // Local midnight, to match the local date taken above.
    return QDateTime(start, QTime(0, 0), Qt::LocalTime);
}

CustomerStatement CustomerStatement::load(Executor& ex, const Customer& customer, StatementPeriod period,
                                          const QDateTime& now) {
    // The queries below need the id, so an unsaved customer stops here before any read.
    if (!customer.id) throw std::invalid_argument("a statement needs a saved customer");
    const qint64 id = *customer.id;
    CustomerStatement st;
    st.customer = customer;
    st.madeAt = now;
    st.from = fromOn(period, now);

    st.entries = CustomerRepository::ledgerSince(ex, id, st.from);
    // All time has nothing before it, so balanceBefore is not read then, and text and rows test
    // from before showing it.
    if (st.from) st.balanceBefore = r2(CustomerRepository::balanceBefore(ex, id, *st.from));

    SalesFilter filter;
    filter.customerId = id;
    filter.from = st.from;
    // At most maxBills bills are loaded, so the bill count and the totals taken from bills cover
    // only these.
    st.sales = SalesRepository::list(ex, filter, true, maxBills);

    QList<qint64> saleIds;
    saleIds.reserve(st.sales.size());
    for (const Sale& s : st.sales) {
        saleIds.append(*s.id);
        st.billNos.insert(*s.id, s.billNo);
    }
    QList<qint64> missing;
    // An entry can belong to a bill that was not loaded, such as a credit whose bill fell past
    // maxBills. Its number is fetched separately, so detailsOf can still name the bill.
    for (const CreditEntry& e : st.entries)
        if (e.saleId && !st.billNos.contains(*e.saleId)) missing.append(*e.saleId);
    if (!missing.isEmpty()) st.billNos.insert(SalesRepository::billNosOf(ex, missing));

    // This read takes no period: it covers the whole khata, so it need not equal the period's
    // totals added up.
    st.balance = r2(CustomerRepository::balance(ex, id));
    st.items = SalesRepository::itemsOf(ex, saleIds);
    return st;
}

QList<Sale> CustomerStatement::liveBills() const {
    QList<Sale> out;
    for (const Sale& s : sales)
        if (!s.isVoid()) out.append(s);
    return out;
}

double CustomerStatement::bought() const {
    double sum = 0;
    for (const Sale& s : sales)
        if (!s.isVoid()) sum += s.total;
    return r2(sum);
}

double CustomerStatement::onKhata() const {
    // A credit counts only when its bill is loaded and not voided. With 300 for live bill 7, 200
    // for voided bill 8 and 50 entered without a bill, the result is 300.
    QSet<qint64> live;
    for (const Sale& s : sales)
        if (!s.isVoid() && s.id) live.insert(*s.id);
    double sum = 0;
    for (const CreditEntry& e : entries)
        if (e.type == QLatin1String("credit") && e.saleId && live.contains(*e.saleId)) sum += e.amount;
    return r2(sum);
}

double CustomerStatement::paymentsReceived() const {
    double sum = 0;
    // Any type other than credit and return counts as a payment. detailsOf reads types the same
    // way, so a new entry type has to be handled in both.
    for (const CreditEntry& e : entries)
        if (e.type != QLatin1String("credit") && e.type != QLatin1String("return")) sum += e.amount;
    return r2(sum);
}

double CustomerStatement::goodsReturned() const {
    double sum = 0;
    for (const CreditEntry& e : entries)
        if (e.type == QLatin1String("return")) sum += e.amount;
    return r2(sum);
}

QString CustomerStatement::periodText() const {
    if (!from) return QStringLiteral("All time, to ") + ZFormat::date(madeAt);
    return ZFormat::date(*from) + QStringLiteral(" – ") + ZFormat::date(madeAt);
}

QString CustomerStatement::itemsOf(const Sale& sale, int max) const {
    QString out;
    // A sale without an id and a sale without loaded lines both end up at constEnd and fall back
    // to the item count, such as "3 items".
    const auto it = sale.id ? items.constFind(*sale.id) : items.constEnd();
    if (it == items.constEnd() || it->isEmpty()) {
        out = counted(sale.itemsCount, QStringLiteral(" item"));
    } else {
        QStringList parts;
        for (const SaleItem& line : *it) parts << line.name + QStringLiteral(" ×") + ZFormat::number(line.qty);
        out = parts.join(QStringLiteral(", "));
    }
    // The cut leaves room for the ellipsis: with max 60, at most 59 units of text and 1 for the
    // ellipsis.
    if (out.size() > max) out = statementCut(out, max - 1) + QStringLiteral("…");
    return out;
}

QString CustomerStatement::detailsOf(const CreditEntry& entry) const {
    const QString note = entry.note.value_or(QString()).trimmed();
    if (entry.type == QLatin1String("credit")) {
        // A credit with a known bill number shows that number and not its note; the note is used
        // only when no number is found.
        const QString no = entry.saleId ? billNos.value(*entry.saleId) : QString();
        if (!no.isEmpty()) return QStringLiteral("Bill ") + no + QStringLiteral(" on khata");
        return note.isEmpty() ? QStringLiteral("Credit") : note;
    }
    QString out = entry.type == QLatin1String("return") ? QStringLiteral("Goods returned")
                                                        : QStringLiteral("Payment received");
    if (!note.isEmpty()) out += QStringLiteral(" · ") + note;
    return out;
}

QString CustomerStatement::status() const {
    if (statementOwed(balance)) return QStringLiteral("Balance due ") + ZFormat::money(balance);
    // Reached only when nothing is owed, so this splits the rest: 0.005 is settled, -40 goes on to
    // paid ahead and is shown as 40.
    if (!statementAhead(balance)) return QStringLiteral("All settled");
    return QStringLiteral("Paid ahead ") + ZFormat::money(std::fabs(balance));
}

QString CustomerStatement::text(const AppSettings& settings) const {
    const QList<Sale> live = liveBills();
    const QString shop = settings.profile.businessName.trimmed();
    QStringList lines;
    lines << QStringLiteral("*") + (shop.isEmpty() ? QStringLiteral("Your shop") : shop) + QStringLiteral("*");
    lines << QStringLiteral("Statement for *") + customer.name + QStringLiteral("*");
    lines << periodText();
    lines << QString();
    lines << QStringLiteral("Bills: ") + QString::number(live.size()) + QStringLiteral(" · ") + ZFormat::money(bought());
    if (statementOwed(onKhata())) lines << QStringLiteral("Put on khata from these bills: ") + ZFormat::money(onKhata());
    if (statementOwed(paymentsReceived()))
        lines << QStringLiteral("Payments received: ") + ZFormat::money(paymentsReceived());
    if (statementOwed(goodsReturned())) lines << QStringLiteral("Goods returned: ") + ZFormat::money(goodsReturned());
    // The amount keeps its sign here, so an earlier advance of 40 is passed on as -40, unlike in
    // the status line.
    if (from && (statementOwed(balanceBefore) || statementAhead(balanceBefore)))
        lines << QStringLiteral("Balance before ") + ZFormat::dateShort(*from) + QStringLiteral(": ") +
                     ZFormat::money(balanceBefore);
    lines << QStringLiteral("*") + status() + QStringLiteral("*");
    lines << QString();
    if (!live.isEmpty()) {
        // With 23 live bills the heading is "Last 10 bills:", with 6 it is "Bills:". They are
        // taken from the front, so "Last" depends on the sales being loaded newest first.
        const qsizetype shown = std::min<qsizetype>(live.size(), 10);
        lines << (live.size() > shown ? QStringLiteral("Last %1 bills:").arg(shown) : QStringLiteral("Bills:"));
        for (qsizetype i = 0; i < shown; ++i) {
            const Sale& s = live[i];
            lines << ZFormat::dateShort(s.createdAt) + QStringLiteral(" · ") + s.billNo + QStringLiteral(" · ") +
                         ZFormat::money(s.total) + QStringLiteral(" · ") +
                         statementHow(s, QStringLiteral("khata "), QString());
        }
    }
    // A settled or paid-ahead customer gets no payment line, even when UPI is set up.
    if (settings.upiReady() && statementOwed(balance)) {
        lines << QString();
        lines << QStringLiteral("Pay by UPI to ") + settings.upiId.trimmed();
    }
    if (const QString mobile = settings.profile.mobile.trimmed(); !mobile.isEmpty())
        lines << QStringLiteral("Questions? Call ") + mobile;
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).trimmed();
}

QList<BillEl> CustomerStatement::rows(const AppSettings& settings) const {
    const QList<Sale> live = liveBills();
    const QString shop = settings.profile.businessName.trimmed();
    const QString mobile = settings.profile.mobile.trimmed();
    QList<BillEl> out;
    out << TextEl{shop.isEmpty() ? QStringLiteral("zarvel") : shop, PartAlign::center, PartSize::large, true};
    if (!mobile.isEmpty()) out << TextEl{QStringLiteral("Ph: ") + mobile, PartAlign::center, PartSize::normal, false};
    out << RuleEl{RuleStyle::dashed};
    out << TextEl{QStringLiteral("STATEMENT"), PartAlign::center, PartSize::normal, true};
    out << TextEl{customer.name, PartAlign::center, PartSize::normal, true};
    if (const QString phone = customer.phone.trimmed(); !phone.isEmpty())
        out << TextEl{phone, PartAlign::center, PartSize::normal, false};
    out << TextEl{periodText(), PartAlign::center, PartSize::small, false};
    out << RuleEl{RuleStyle::dashed};

    if (from && (statementOwed(balanceBefore) || statementAhead(balanceBefore)))
        out << moneyRow(QStringLiteral("Balance before"), ZFormat::money(balanceBefore));
    out << moneyRow(QStringLiteral("Bills (%1)").arg(live.size()), ZFormat::money(bought()));
    if (statementOwed(onKhata())) out << moneyRow(QStringLiteral("Put on khata"), ZFormat::money(onKhata()));
    if (statementOwed(paymentsReceived()))
        out << moneyRow(QStringLiteral("Payments received"), ZFormat::money(paymentsReceived()));
    if (statementOwed(goodsReturned())) out << moneyRow(QStringLiteral("Goods returned"), ZFormat::money(goodsReturned()));
    out << RuleEl{RuleStyle::solid};
    // A settled balance is labelled "Balance due" too; the absolute value turns a leftover such as
    // -0.004 into a positive amount.
    out << moneyRow(statementAhead(balance) ? QStringLiteral("Paid ahead") : QStringLiteral("Balance due"),
                    ZFormat::money(std::fabs(balance)), true);
    out << RuleEl{RuleStyle::dashed};

    if (!live.isEmpty()) {
        constexpr qsizetype kPictureBills = 25;
        out << TextEl{QStringLiteral("BILLS"), PartAlign::left, PartSize::normal, true};
        const qsizetype shown = std::min(live.size(), kPictureBills);
        for (qsizetype i = 0; i < shown; ++i) {
            const Sale& s = live[i];
            out << moneyRow(ZFormat::dateShort(s.createdAt) + QLatin1Char(' ') + s.billNo, ZFormat::money(s.total));
            out << TextEl{QStringLiteral("  ") + itemsOf(s, 60) +
                              statementHow(s, QStringLiteral(" · khata "), QStringLiteral(" · ")),
                          PartAlign::left, PartSize::small, false};
        }
        // With 40 live bills, 25 are drawn and this row counts the other 15.
        if (live.size() > shown)
            out << TextEl{QStringLiteral("+ %1 more bills in the PDF").arg(live.size() - shown), PartAlign::left,
                          PartSize::small, false};
        out << RuleEl{RuleStyle::dashed};
    }

    if (!entries.isEmpty()) {
        constexpr qsizetype kPictureEntries = 15;
        out << TextEl{QStringLiteral("KHATA"), PartAlign::left, PartSize::normal, true};
        // Entries are taken from the end of the list, unlike the bills above: 40 entries start at
        // index 25, while 4 would give -11, which max turns into 0.
        for (qsizetype i = std::max<qsizetype>(0, entries.size() - kPictureEntries); i < entries.size(); ++i) {
            const CreditEntry& e = entries[i];
            // Payments and returns both lower what is owed, so anything but a credit gets a minus.
            const QString sign = e.type == QLatin1String("credit") ? QStringLiteral("+") : QStringLiteral("-");
            out << ColsEl{{Cell{ZFormat::dateShort(e.createdAt) + QLatin1Char(' ') + detailsOf(e), 7, PartAlign::left},
                           Cell{sign + ZFormat::money(e.amount), 3, PartAlign::right}},
                          PartSize::small,
                          false};
        }
        out << RuleEl{RuleStyle::dashed};
    }

    if (settings.upiReady() && statementOwed(balance))
        out << TextEl{QStringLiteral("Pay by UPI to ") + settings.upiId.trimmed(), PartAlign::center,
                      PartSize::normal, false};
    out << TextEl{QStringLiteral("Made ") + ZFormat::date(madeAt), PartAlign::center, PartSize::small, false};
    return out;
}
