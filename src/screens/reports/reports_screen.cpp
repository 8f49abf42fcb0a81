/*
 * Shows the sales of a chosen period as a headline, a chart and cards, and shares that period as a
 * PDF, a CSV file or a text. Choosing a period starts a watch on the summary of its date range;
 * what the watch reports is kept in m_summary, and render() rebuilds the header and the summary
 * block from it. Crossing the desktop width renders again, because the cards then move between one
 * column and two. The share sheet works with a copy of the summary taken when it opens, while the
 * range and the label are worked out when an action runs.
 */
#include "screens/reports/reports_screen.h"

#include "data/db/app_database.h"
#include "net/whatsapp_service.h"
#include "output/document_share.h"
#include "output/pdf_service.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "screens/bills/sales_history_screen.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/screen_routes.h"
#include "screens/common/share_providers.h"
#include "settings/settings_controller.h"
#include "theme/z_breakpoints.h"
#include "theme/z_spacing.h"
#include "ui/components/z_avatar.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chart.h"
#include "ui/components/z_chart_range.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "utils/enum_names.h"
#include "utils/futures.h"
#include "utils/money.h"
#include "utils/user_error.h"
#include "utils/z_format.h"
#include "widgets/date_picker.h"

#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

constexpr int kButtonRowMaxWidth = 680;

using SalesReport::Period;

// Limit given to SalesReport::pdfLists() for the PDF's lists. The report also receives
// l.billCount, separately from the bills listed.
constexpr int pdfLimit = 3000;

// The noun brings its own leading space and gets an "s" unless n is exactly 1: 0 gives "0 bills",
// 1 gives "1 bill".
QString counted(int n, const QString& noun) { return QString::number(n) + noun + (n == 1 ? QString() : QStringLiteral("s")); }

// The new widget takes ownership of the layout. Its margins are cleared so that nested stacks add
// no space beyond their spacing. The widget itself has no parent yet, so the caller must place it
// in a layout.
QWidget* stack(QBoxLayout* layout, int spacing) {
    auto* w = new QWidget;
    w->setLayout(layout);
    layout->setContentsMargins(ZSpace::noMargins);
    layout->setSpacing(spacing);
    return w;
}

// A card under its section header.
QWidget* section(const char* name, const QString& title, ZCard* card) {
    // The name goes on the card and not on the column returned, so a lookup by name finds the card
    // without its header.
    card->setObjectName(QString::fromLatin1(name));
    auto* column = new QVBoxLayout;
    column->addWidget(new ZSectionHeader(title));
    column->addWidget(card);
    return stack(column, 8);
}

// The amount at the end of a list row.
ZText* amountText(const QString& text) {
    auto* t = new ZText(text, ZTextKind::bodyStrong);
    t->setAlignment(Qt::AlignRight);
    return t;
}

// The order here is the order of the rows in the returns card. The list is built at the first call
// and shared afterwards, hence the reference returned.
const QList<std::pair<RefundMethod, QString>>& refundRows() {
    static const QList<std::pair<RefundMethod, QString>> rows{
        {RefundMethod::cash, QStringLiteral("Refunded in cash")},
        {RefundMethod::upi, QStringLiteral("Refunded by UPI")},
        {RefundMethod::khata, QStringLiteral("Taken off khata")},
        {RefundMethod::exchange, QStringLiteral("Exchanged for other goods")},
    };
    return rows;
}

}  // namespace

ReportsScreen::ReportsScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container) {
    // The base class was constructed as Deferred, so the page gets its content from build()
    // further down, when the column is complete.
    setObjectName(QStringLiteral("ReportsScreen"));
    auto* body = new QWidget;
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(ZSpace::noMargins);
    m_column->setSpacing(ZSpace::l);

    // The header and the summary each get a lasting holder, and render() swaps only what is
    // inside. The chips sit between the two holders and are not rebuilt, so they keep their state
    // and focus.
    m_headerHolder = new QWidget;
    m_headerHolder->setLayout(new QVBoxLayout);
    m_headerHolder->layout()->setContentsMargins(ZSpace::noMargins);

    QList<ZChoice> choices;
    for (const Period p : SalesReport::kPeriods)
        choices.append({QVariant(int(p)), SalesReport::chip(p), p == Period::custom ? ZIcon("date_range") : ZIcon()});
    m_chips = new ZFilterChips(choices);
    m_chips->setObjectName(QStringLiteral("periodChips"));
    m_chips->setSelected(int(Period::today));
    m_chips->installEventFilter(this);
    connect(m_chips, &ZFilterChips::chosen, this, [this](const QVariant& v) {
        // A chip's value is its period as an int, the same cast as in the choices above. "Custom"
        // does not become the period here: the chip of the current period is selected again, so a
        // dismissed picker leaves chips and figures in agreement.
        const auto p = Period(v.toInt());
        if (p == Period::custom) {
            m_chips->setSelected(int(m_period));  // the picker decides
            pickCustom();
        } else {
            choose(p);
        }
    });

    m_summaryHolder = new QWidget;
    m_summaryHolder->setLayout(new QVBoxLayout);
    m_summaryHolder->layout()->setContentsMargins(ZSpace::noMargins);

    auto* bills = new ZButton(QStringLiteral("All bills"), ZButtonVariant::outline);
    bills->setObjectName(QStringLiteral("allBills"));
    bills->setIcon(ZIcon("receipt_long"));
    connect(bills, &ZControl::clicked, this, [this] { push(new SalesHistoryScreen(m_container)); });
    auto* khata = new ZButton(QStringLiteral("Khata book"), ZButtonVariant::outline);
    khata->setObjectName(QStringLiteral("khataBook"));
    khata->setIcon(ZIcon("account_balance_wallet"));
    connect(khata, &ZControl::clicked, this, [this] {
        // The routes provider makes the customers page, so this screen does not depend on that
        // page's class.
        push(m_container.read(screenRoutesProvider).page(m_container, Route::customersScreen,
                                                         QStringLiteral("Customers")));
    });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bills, 1);
    buttons->addWidget(khata, 1);
    QWidget* buttonRow = stack(buttons, 12);
    buttonRow->setMaximumWidth(kButtonRowMaxWidth);
    buttonRow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // At most 680 px wide, centred.
    auto* centred = new QHBoxLayout;
    // The side stretches have factor 0 and the button row has 1, so the row grows first and only
    // the width beyond its maximum goes to the sides. In a column of 1,000 px the row takes 680
    // and each side gets 160.
    centred->addStretch(0);
    centred->addWidget(buttonRow, 1);
    centred->addStretch(0);

    m_column->addWidget(m_headerHolder);
    m_column->addWidget(m_chips);
    m_column->addWidget(m_summaryHolder);
    m_column->addWidget(stack(centred, 0));
    m_column->addStretch(1);

    ZPageSpec spec;
    spec.scrollable = true;
    spec.roomBelow = true;
    spec.entrance = true;
    spec.maxWidth = 1040;
    spec.onRefresh = [this] { return reload(); };
    build(body, spec);
    // This comes last because it renders at once, which fills the two holders made above.
    watchRange();
}

ReportsScreen::~ReportsScreen() = default;

// Worked out from the period, the container's clock and the custom days at each call; nothing here
// caches it. reportPdf() and exportCsv() take it once into a local, so that the file name and the
// rows belong to one range.
SalesReport::Range ReportsScreen::range() const { return SalesReport::range(m_period, m_container.now(), m_custom); }

QString ReportsScreen::periodLabel() const { return SalesReport::label(m_period, m_container.now(), m_custom); }

// The pointer leads into m_summary and holds only until that is assigned again. A caller that
// waits for something must copy the value first, as shareOptions() does.
const PeriodSummary* ReportsScreen::summary() const { return m_summary.hasValue() ? &m_summary.value() : nullptr; }

// A pressed chip and a picked custom range both end here. The period is set before watchRange(),
// which derives the range from it, and the chips are set as well because a custom range arrives
// without its chip selected.
void ReportsScreen::choose(Period period) {
    m_period = period;
    m_chips->setSelected(int(period));
    watchRange();
}

void ReportsScreen::pickCustom() {
    std::optional<DateRange> initial;
    // m_custom holds two days that both count, while a DateRange ends at the start of the day
    // after. The 3rd to the 5th therefore becomes the 3rd at 00:00 up to the 6th at 00:00.
    if (m_custom) initial = DateRange{m_custom->first.startOfDay(), m_custom->second.addDays(1).startOfDay()};
    const QDate today = m_container.now().date();
    whenResult(this, m_container.read(datePickerProvider).pickDateRange(this, firstDay(), today, initial),
               [this](const std::optional<DateRange>& picked) {
                   if (!picked) return;
                   // The picked range is turned back into a first and a last day. m_custom must be
                   // set before choose(), because the new range is worked out from it there.
                   m_custom = SalesReport::Days{picked->from.date(), lastDayOf(*picked)};
                   choose(Period::custom);
               });
}

void ReportsScreen::watchRange() {
    const SalesReport::Range r = range();
    // The previous period's figures are cleared first, so they do not stand under the new label
    // while the new range loads. Assigning m_watch then replaces the subscription to the previous
    // range.
    m_summary = {};
    m_watch = m_container.watch(this, periodSummaryProvider, DateRange{r.from, r.to},
                                [this](const AsyncValue<PeriodSummary>& v) {
                                    // A reload keeps the figures shown until it lands.
                                    const bool kept = v.isLoading() && v.latest() && m_summary.latest();
                                    m_summary = v;
                                    // During a reload the earlier figures are stored as plain
                                    // data, so summary() still returns them and the PDF button
                                    // stays in the header.
                                    if (v.isLoading() && v.latest()) m_summary.setData(*v.latest());
                                    // The rebuild is skipped only when a reload finds figures
                                    // already held. After a change of range m_summary is empty, so
                                    // the first value is rendered even if it is still loading.
                                    if (!kept) render();
                                });
    // Shows the new period's label right away, with whatever state the summary has by now, instead
    // of waiting for the next report of the watch.
    render();
}

void ReportsScreen::resizeEvent(QResizeEvent* event) {
    ZPage::resizeEvent(event);
    // render() records the layout it used in m_twoColumns, so a resize rebuilds the page only when
    // it crosses the desktop limit, not at each step of a drag.
    if (ZLayout::desktop(this) != m_twoColumns) render();
}

bool ReportsScreen::eventFilter(QObject* watched, QEvent* event) {
    // "Custom" opens the picker again while it is the period shown.
    if (watched == m_chips && m_period == Period::custom) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* e = static_cast<QMouseEvent*>(event);
            // The rectangles are compared with the event's position in the chips' own coordinates.
            // Index 3 must be the "Custom" chip and the count must be four, so a change to
            // SalesReport::kPeriods needs a matching change here.
            const QList<QRectF> rects = m_chips->chipRects();
            if (e->button() == Qt::LeftButton && rects.size() == 4 && rects[3].contains(e->position())) {
                pickCustom();
                // Returning true keeps the release from the chips, which would otherwise handle
                // the same click too.
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // A key press has no position to test, so while the custom period is shown Enter or
            // Space on the chips opens the picker.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                pickCustom();
                return true;
            }
        }
    }
    return ZPage::eventFilter(watched, event);
}

void ReportsScreen::renderHeader() {
    QWidget* trailing = nullptr;
    // The button exists only while there are figures, because shareOptions() has nothing to offer
    // without them. During the first load and after an error the header has no button.
    if (summary()) {
        auto* pdf = new ZIconButton(ZIcon("description"), QStringLiteral("PDF report"));
        pdf->setObjectName(QStringLiteral("pdfButton"));
        connect(pdf, &ZControl::clicked, this, &ReportsScreen::shareOptions);
        trailing = pdf;
    }
    auto* header = new ZPageHeader(QStringLiteral("Reports"), {}, periodLabel(), trailing,
        QMargins(ZSpace::none, ZSpace::s, ZSpace::none, ZSpace::none));
    header->setObjectName(QStringLiteral("reportsHeader"));
    replaceBlock(m_headerHolder, m_header, header);
}

void ReportsScreen::render() {
    m_twoColumns = ZLayout::desktop(this);
    // Replacing the header would lose the keyboard focus if it was on a widget inside. The object
    // name of that widget is noted before, and the widget with the same name in the new header
    // gets the focus after. If the new header has none, such as the PDF button when there are no
    // figures, the focus is not restored.
    QString focused;
    if (QWidget* f = focusWidget(); f && m_header && m_header->isAncestorOf(f)) focused = f->objectName();
    renderHeader();
    if (!focused.isEmpty())
        if (auto* again = m_header->findChild<QWidget*>(focused)) again->setFocus(Qt::OtherFocusReason);

    QWidget* next = nullptr;
    // Figures come first, then an error, and skeletons stand in for the rest. Just after a change
    // of range m_summary holds neither value nor error, so the skeletons show.
    if (const PeriodSummary* s = summary()) {
        next = buildSummary(*s);
    } else if (m_summary.hasError()) {
        auto* error = new ZErrorState(m_summary.errorMessage());
        error->setObjectName(QStringLiteral("summaryError"));
        next = error;
    } else {
        auto* l = new QVBoxLayout;
        l->addWidget(new ZSkeleton(std::nullopt, 168, ZCard::radius));
        l->addWidget(new ZSkeleton(std::nullopt, 220, ZCard::radius));
        next = stack(l, 16);
        next->setObjectName(QStringLiteral("summaryLoading"));
    }
    replaceBlock(m_summaryHolder, m_summaryView, next);
}

// ---- The summary view ------------------------------------------------------------------

QWidget* ReportsScreen::buildSummary(const PeriodSummary& s) {
    // A period without bills gets an average of 0 instead of a division by zero. Sales of 1,250
    // over 5 bills give 250.
    const double avg = s.bills > 0 ? s.revenue / s.bills : 0.0;
    ZHeroMetric::Spec hero;
    hero.label = QStringLiteral("Total sales");
    hero.icon = ZIcon("trending_up");
    hero.counted = ZCounted{s.revenue, [](double v) { return ZFormat::money(v); }};
    hero.caption = counted(s.bills, QStringLiteral(" bill")) + QStringLiteral(" · avg ") + ZFormat::moneyShort(avg);
    // The net figure appears from the first return on: sales of 1,250 with returns of 200 add a
    // net of 1,050. Without returns it would only repeat the total.
    if (s.returns.count >= 1) hero.caption += QStringLiteral(" · net ") + ZFormat::moneyShort(s.revenue - s.returns.total);
    QList<ZMetricItem> strip{{QStringLiteral("Collected"), ZFormat::moneyShort(s.collected), s.collected},
                             {QStringLiteral("Khata"), ZFormat::moneyShort(s.due), s.due}};
    // The third place goes to the GST when there is any and to the item count otherwise, so the
    // strip has three cells in both cases.
    if (s.tax > 0)
        strip.append({QStringLiteral("GST"), ZFormat::moneyShort(s.tax), s.tax});
    else
        strip.append({QStringLiteral("Items"), QString::number(s.items), double(s.items)});
    hero.strip = new ZMetricStrip(strip, true);
    hero.strip->setObjectName(QStringLiteral("summaryStrip"));
    auto* headline = new ZHeroMetric(hero);
    headline->setObjectName(QStringLiteral("summaryHero"));
    headline->setAccessibleDescription(hero.caption);  // the caption chip is painted

    // A card builder returns null when the period has nothing for its card. Those are dropped
    // here, so both layouts below can add the others without a check. The order of the calls is
    // the order on the page.
    QList<QWidget*> others;
    for (QWidget* w : {buildPayments(s), buildReturns(s), buildStaff(s), buildTopItems(s)})
        if (w) others << w;

    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("summaryView"));
    // The wide layout puts the headline and the chart on the left and the other cards on the
    // right, at 3 to 2: 1,000 px left after the gap divide into about 600 and 400. Each side ends
    // in a stretch, so the shorter one keeps its cards at the top instead of spreading them.
    if (m_twoColumns) {
        auto* left = new QVBoxLayout;
        left->addWidget(headline);
        left->addWidget(buildChart(s));
        left->addStretch(1);
        auto* right = new QVBoxLayout;
        for (QWidget* w : others) right->addWidget(w);
        right->addStretch(1);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(ZSpace::noMargins);
        row->setSpacing(ZSpace::xxl);
        QWidget* l = stack(left, 16);
        l->setObjectName(QStringLiteral("summaryLeft"));
        QWidget* r = stack(right, 16);
        r->setObjectName(QStringLiteral("summaryRight"));
        row->addWidget(l, 3);
        row->addWidget(r, 2);
    } else {
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(ZSpace::noMargins);
        column->setSpacing(ZSpace::l);
        column->addWidget(headline);
        column->addWidget(buildChart(s));
        for (QWidget* w : others) column->addWidget(w);
    }
    return box;
}

// Turns the rows into bars without gaps: an hour or a period without sales still gets a bar of
// zero, so the axis stays even. No rows at all give no bars, which leaves the chart without data
// instead of with a line of zeros.
QList<ZBarDatum> ReportsScreen::chartBars(const QList<DayTotal>& rows, bool byHour, const SalesReport::Range& range) {
    const auto bills = [](qint64 n) { return ZFormat::count(double(n), QStringLiteral("bill")); };
    const auto bar = [byHour, &bills](const DayTotal& d) {
        ZBarDatum datum;
        datum.value = d.amount;
        if (byHour) {
            bool ok = false;
            // The label "09" becomes "9h" on the axis and "09:00" in the detail. A label that is
            // not a number becomes "0h", and the detail still shows it as it came.
            const int hour = d.label.toInt(&ok);
            datum.label = QString::number(ok ? hour : 0) + QStringLiteral("h");
            datum.detail = d.label + QStringLiteral(":00 · ") + bills(d.bills);
        } else {
            // In a yyyy-MM-dd label the day starts at position 8, so the seventh of a month shows
            // as "07" while the detail keeps the whole date.
            datum.label = d.label.mid(8);
            datum.detail = d.label + QStringLiteral(" · ") + bills(d.bills);
        }
        return datum;
    };
    // The rows as they are: the fall-back when a key is not an hour or a day of the range.
    QList<ZBarDatum> own;
    for (const DayTotal& d : rows) own << bar(d);
    if (rows.isEmpty()) return own;
    QList<ZBarDatum> out;
    if (byHour) {
        QHash<QString, DayTotal> byKey;
        for (const DayTotal& d : rows) byKey.insert(d.label, d);
        // The axis covers at least 8 to 20 and widens for sales outside those hours. Rows at 6 and
        // at 22 give an axis from 6 to 22, which is 17 bars; rows at 10 and 15 leave it at 13.
        constexpr int opens = 8, closes = 20;
        int first = opens, last = closes;
        for (const DayTotal& d : rows) {
            bool ok = false;
            const int h = d.label.toInt(&ok);
            // One label that is not an hour from 0 to 23 is enough to return the plain rows, since
            // it has no place on the axis.
            if (!ok || h < 0 || h > 23) return own;
            first = std::min(first, h);
            last = std::max(last, h);
        }
        for (int h = first; h <= last; ++h) {
            // The lookup key is the hour in two digits, 8 as "08", and the labels of the rows must
            // have the same form to be found. An hour without a row gets an entry with no amount
            // and no bills.
            const QString key = QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0'));
            out << bar(byKey.value(key, DayTotal{key, 0, 0}));
        }
        return out;
    }
    // Days while they fit the chart, else weeks or months: every period of the range.
    const QDate from = range.from.date(), last = range.to.addMSecs(-1).date();
    const QList<ZChartRange::Period> periods = ZChartRange::periods(from, last);
    // These two lists run parallel to periods, one slot for each, and start at zero. Rows that
    // fall in the same period add up: with weekly bars, days of 300 and 200 in one week make a bar
    // of 500.
    QList<double> amounts(periods.size(), 0);
    QList<qint64> counts(periods.size(), 0);
    for (const DayTotal& d : rows) {
        const qsizetype at = ZChartRange::indexOf(periods, QDate::fromString(d.label, Qt::ISODate));
        // A negative index means that the label is no ISO date or that its day lies in none of the
        // periods. The plain rows are returned then, rather than a chart whose bars leave out an
        // amount.
        if (at < 0) return own;
        amounts[at] += d.amount;
        counts[at] += d.bills;
    }
    // Tells the labels whether the range touches two calendar years, where a day or a month alone
    // could be ambiguous.
    const bool years = from.year() != last.year();
    for (qsizetype i = 0; i < periods.size(); ++i)
        out << ZBarDatum{ZChartRange::label(periods[i], years), amounts[i],
                         ZChartRange::name(periods[i]) + QStringLiteral(" · ") + bills(counts[i])};
    return out;
}

QString ReportsScreen::chartHeading(bool byHour, const SalesReport::Range& range) {
    if (byHour) return QStringLiteral("By hour");
    // The range ends at the first moment after its last day, so a millisecond is taken off before
    // the date is read: an end on the 6th at 00:00 gives the 5th.
    const QDate from = range.from.date(), last = range.to.addMSecs(-1).date();
    // The step is asked for only when both dates are valid and in order. Otherwise the heading is
    // the one for daily bars.
    return ZChartRange::heading(from.isValid() && last.isValid() && from <= last ? ZChartRange::stepFor(from, last)
                                                                                  : ZChartRange::Step::day);
}

QWidget* ReportsScreen::buildChart(const PeriodSummary& s) {
    // Only the "today" period is drawn by hour. The same flag picks the rows, the bars and the
    // heading, so the three agree.
    const bool byHour = m_period == Period::today;
    const QList<ZBarDatum> data = chartBars(byHour ? s.byHour : s.byDay, byHour, range());
    auto* chart = new ZBarChart;
    chart->setObjectName(QStringLiteral("salesChart"));
    chart->setPlotHeight(168);
    chart->setValueLabel([](double v) { return ZFormat::money(v); });
    chart->setAxisLabel([](double v) { return ZFormat::moneyCompact(v); });
    chart->setEmptyText(QStringLiteral("No sales in this period"));
    chart->setData(data);
    auto* card = new ZCard(ZCardTone::plain, 16);
    card->add(new ZSectionHeader(chartHeading(byHour, range())));
    card->add(chart);
    card->setObjectName(QStringLiteral("chartCard"));
    return card;
}

QWidget* ReportsScreen::buildPayments(const PeriodSummary& s) {
    if (s.byMethod.isEmpty()) return nullptr;
    auto* card = new ZCard(ZCardTone::plain, 16);
    card->body()->setSpacing(ZSpace::ml);
    for (const MethodTotal& m : s.byMethod) {
        auto* row = new QVBoxLayout;
        auto* line = new QHBoxLayout;
        auto* label = new ZText(toLabel(m.method) + QStringLiteral(" · ") + QString::number(m.bills), ZTextKind::body);
        label->setObjectName(QStringLiteral("payment_") + toName(m.method));
        line->addWidget(label, 1);
        line->addWidget(amountText(ZFormat::money(m.amount)));
        row->addWidget(stack(line, 8));
        // The bar shows this method's share of the total sales: 300 out of 1,200 fills a quarter.
        // Without revenue it stays empty instead of dividing by zero.
        auto* bar = new ZProgressBar(s.revenue > 0 ? m.amount / s.revenue : 0.0);
        bar->setBarHeight(6);
        bar->setColor(m.method == PaymentMethod::credit ? ZColorRef(&ZColors::warning) : ZColorRef(&ZColors::brand));
        row->addWidget(bar);
        card->add(stack(row, 6));
    }
    return section("paymentsCard", QStringLiteral("By payment"), card);
}

QWidget* ReportsScreen::buildReturns(const PeriodSummary& s) {
    const ReturnTotals& r = s.returns;
    if (r.count <= 0) return nullptr;
    auto* card = new ZCard(ZCardTone::plain, 16);
    card->body()->setSpacing(ZSpace::sm);
    auto* goods = new ZDetailRow(QStringLiteral("Goods returned · ") + QString::number(r.count),
                                 QStringLiteral("-") + ZFormat::money(r.total));
    goods->setValueColor(&ZColors::danger);
    card->add(goods);
    // Only refund methods whose amount passes shownAmount() get a row, as does the GST below, so
    // the card does not fill up with zero lines.
    for (const auto& [method, label] : refundRows())
        if (shownAmount(r.of(method))) card->add(new ZDetailRow(label, ZFormat::money(r.of(method))));
    if (shownAmount(r.tax)) card->add(new ZDetailRow(QStringLiteral("GST in returns"), ZFormat::money(r.tax)));
    card->add(new ZDivider);
    // The two results take off different amounts. Net sales is revenue less the full value of the
    // returned goods, and the row after it is the money collected less paidOut(). With revenue
    // 1,000, collected 800, returns 200 and 150 paid out they read 800 and 650.
    card->add(new ZDetailRow(QStringLiteral("Net sales"), ZFormat::money(s.revenue - r.total), true));
    card->add(new ZDetailRow(QStringLiteral("Money in, less refunds"), ZFormat::money(s.collected - r.paidOut())));
    return section("returnsCard", QStringLiteral("Returns"), card);
}

QWidget* ReportsScreen::buildStaff(const PeriodSummary& s) {
    if (s.byStaff.isEmpty()) return nullptr;
    auto* card = new ZCard(ZCardTone::plain, 4);
    bool first = true;
    // The staff totals reuse DayTotal, whose label here holds the name of the staff member and not
    // a day.
    for (const DayTotal& d : s.byStaff) {
        // The divider goes before each row except the first, so the card neither starts nor ends
        // with a line.
        if (!first) card->add(new ZDivider);
        first = false;
        auto* row = new ZListRow(d.label, counted(d.bills, QStringLiteral(" bill")));
        row->setLeading(new ZAvatar(d.label, 32));
        row->setTrailing(amountText(ZFormat::money(d.amount)));
        card->add(row);
    }
    return section("staffCard", QStringLiteral("By staff"), card);
}

QWidget* ReportsScreen::buildTopItems(const PeriodSummary& s) {
    if (s.topItems.isEmpty()) return nullptr;
    auto* card = new ZCard(ZCardTone::plain, 4);
    // The number on the tile follows the order of topItems. Nothing is sorted here, so the list
    // must arrive in ranking order.
    int rank = 0;
    for (const ProductTotal& p : s.topItems) {
        if (rank > 0) card->add(new ZDivider);
        ++rank;
        auto* row = new ZListRow(p.name, ZFormat::number(p.qty) + QStringLiteral(" sold"));
        auto* tile = new ZAvatar(QString::number(rank), 32);
        row->setLeading(tile);
        row->setTrailing(amountText(ZFormat::money(p.amount)));
        card->add(row);
    }
    return section("topItemsCard", QStringLiteral("Top items"), card);
}

// ---- Sharing ---------------------------------------------------------------------------

void ReportsScreen::shareOptions() {
    const PeriodSummary* shown = summary();
    if (!shown) return;
    // The pointer leads into m_summary, which a reload or a new period can replace while the sheet
    // is open. The copy keeps the figures as they were when the sheet opened.
    const PeriodSummary s = *shown;
    struct Option {
        const char* name;
        QString title;
        QString subtitle;
        ZIcon icon;
        ZTone tone;
    };
    // An option is known by its position in this list: the clicked row closes the sheet with its
    // index, and the switch at the end acts on that number. Adding or moving an option means
    // changing the cases too.
    const QList<Option> options{
        {"pdfWhatsApp", QStringLiteral("PDF on WhatsApp"), QStringLiteral("Summary, payments, top items and every bill"),
         ZIcon("whatsapp"), ZTone::success},
        {"pdfShare", QStringLiteral("Share PDF"), QStringLiteral("Gmail, Drive, print…"), ZIcon("description"), ZTone::brand},
        {"gstReports", QStringLiteral("GST reports for your accountant"),
         QStringLiteral("GSTR-1 workbook, HSN summary, Tally import"), ZIcon("account_balance"), ZTone::accent},
        {"csvFile", QStringLiteral("Excel / CSV file"), QStringLiteral("Every bill as a row — opens in Excel or Google Sheets"),
         ZIcon("table_chart"), ZTone::success},
        {"textSummary", QStringLiteral("Short text summary"), QStringLiteral("Totals only, as a message"), ZIcon("sms"),
         ZTone::neutral},
    };
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("shareSheet"));
    auto* l = new QVBoxLayout(content);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::xxxs);
    for (int i = 0; i < options.size(); ++i) {
        const Option& o = options[i];
        auto* row = new ZListRow(o.title, o.subtitle);
        row->setObjectName(QString::fromLatin1(o.name));
        row->setIcon(o.icon, o.tone);
        row->setTappable(true);
        row->setChevron(true);
        connect(row, &ZControl::clicked, row, [row, i] { ZFeedback::closeSheet(row, i); });
        l->addWidget(row);
    }
    ZSheetOptions sheet;
    sheet.subtitle = periodLabel();
    whenResult(this, ZFeedback::sheet<int>(this, content, QStringLiteral("Share report"), sheet),
               [this, s](const std::optional<int>& picked) {
                   if (!picked) return;
                   switch (*picked) {
                   case 0: pdfToWhatsApp(s); break;
                   case 1: sharePdf(s); break;
                   case 2:
                       push(m_container.read(screenRoutesProvider).page(m_container, Route::gstReportsScreen,
                                                                        QStringLiteral("GST reports")));
                       break;
                   case 3: exportCsv(); break;
                   case 4: shareText(s); break;
                   default: break;
                   }
               });
}

QFuture<std::optional<SharedFile>> ReportsScreen::reportPdf(const PeriodSummary& summary) {
    // The range, the label, the settings and the file name are copied into locals before the work
    // starts. The later steps run on the read connection and on a worker, so they use these copies
    // and do not touch the page.
    const SalesReport::Range r = range();
    const QString label = periodLabel();
    // The same rule as in buildChart(): "today" goes by hour and the other periods by day.
    const bool byDay = m_period != Period::today;
    const AppSettings settings = m_container.read(settingsProvider).state();
    const DocumentShare docs = shopDocuments(m_container);
    const QString name = QStringLiteral("Sales-report-") + SalesReport::fileStem(r) + QStringLiteral(".pdf");
    // Only the pointer is copied into the steps below, so the database must outlive the read.
    AppDatabase* db = &m_container.database();
    auto make = [db, r, label, byDay, settings, docs, name, summary]() -> QFuture<SharedFile> {
        // The lists on the read connection, in one read: bills go on meanwhile.
        QFuture<SalesReport::PdfLists> lists = db->read([r](Executor& ex) { return SalesReport::pdfLists(ex, r, pdfLimit); });
        // The document is laid out on a worker.
        return chainHere(lists, [label, byDay, settings, docs, name, summary](const SalesReport::PdfLists& l) {
            return inBackground([l, label, byDay, settings, docs, name, summary] {
                const QByteArray bytes =
                    PdfService().report(settings, summary, label, byDay, l.bills, l.billCount, l.returns);
                return docs.write(name, bytes);
            });
        });
    };
    auto promise = startedPromise<std::optional<SharedFile>>();
    whenDone(this, ZFeedback::withBlocking<SharedFile>(this, QStringLiteral("Making the PDF…"), make),
             [this, promise](QFuture<SharedFile> done) {
                 // A failure is shown to the user here and then becomes an empty optional, not a
                 // failed future. Callers only have to test for a file and need no message of
                 // their own for this step.
                 if (ZFailure::failed(this, done, QStringLiteral("Could not make the PDF: ")))
                     return settle(promise, [] { return std::optional<SharedFile>(); });
                 settle(promise, [&] { return std::optional<SharedFile>(done.result()); });
             });
    return promise->future();
}

QFuture<void> ReportsScreen::pdfToWhatsApp(const PeriodSummary& summary) {
    // The text is fixed before the PDF is made. If the user changes the period meanwhile, the
    // message still names the period that the file covers.
    const QString text = QStringLiteral("Sales report · ") + periodLabel();
    return chainOn(this, reportPdf(summary), [this, text](const std::optional<SharedFile>& file) -> QFuture<void> {
        // Without a file the user has already seen the reason, so the chain ends quietly.
        if (!file) return readyFuture();
        return shopDocuments(m_container).whatsapp(*file, text);
    });
}

QFuture<void> ReportsScreen::sharePdf(const PeriodSummary& summary) {
    // Works like pdfToWhatsApp(), with the text taken just as early, but hands the file to the
    // general share action.
    const QString text = QStringLiteral("Sales report · ") + periodLabel();
    return chainOn(this, reportPdf(summary), [this, text](const std::optional<SharedFile>& file) -> QFuture<void> {
        if (!file) return readyFuture();
        return shopDocuments(m_container).share(*file, text);
    });
}

QFuture<void> ReportsScreen::exportCsv() {
    // The CSV is written from the database and not from the summary on the page. The range and the
    // label are taken now, so a later change of period does not affect the file or its text.
    const SalesReport::Range r = range();
    const QString text = QStringLiteral("Sales · ") + periodLabel();
    const DocumentShare docs = shopDocuments(m_container);
    // One read task on the read connection: its pages neither skip nor repeat a bill.
    QFuture<SharedFile> made = m_container.database().read(
        [r, docs](Executor& ex) { return docs.write(SalesReport::csvFileName(r), SalesReport::csv(ex, r)); });
    // The document helper and the text are captured by value, so this step reads nothing from the
    // page.
    QFuture<void> shared = chainOn(this, made, [docs, text](const SharedFile& file) {
        return docs.share(file, text, QStringLiteral("text/csv"));
    });
    // One recovery at the end of the chain covers both the making of the file and the sharing, so
    // a failure in either gives one message.
    return recoverOn(this, shared, [this] {
        ZFailure::showCurrent(this, QStringLiteral("Could not make the file: "));
    });
}

QFuture<void> ReportsScreen::shareText(const PeriodSummary& summary) {
    const QString text = SalesReport::text(summary, m_container.read(settingsProvider).state().profile.businessName,
                                           periodLabel());
    QFuture<bool> shared = m_container.read(whatsAppServiceProvider).share(text, QStringLiteral("Sales report"));
    // Sharing can fail in two ways, with the answer false or with a failed future. This step
    // handles the first and the recovery below the second, both with the same message.
    QFuture<void> out = thenOn(this, shared, [this](bool ok) {
        if (!ok) ZFeedback::error(this, QStringLiteral("Could not open the share sheet"));
    });
    return recoverOn(this, out, [this] { ZFeedback::error(this, QStringLiteral("Could not open the share sheet")); });
}

QFuture<void> ReportsScreen::reload() {
    // Invalidating comes first, so that the read below does not settle for the figures already
    // held. The value read is dropped, because the page draws what its own watch reports; the
    // future only tells the refresh when to end.
    m_container.invalidate(periodSummaryProvider);
    const SalesReport::Range r = range();
    // The empty recovery lets the refresh end normally after a failed read too.
    return recoverHere(thenHere(m_container.read(periodSummaryProvider, DateRange{r.from, r.to}),
                                [](const PeriodSummary&) {}),
                       [] {});
}

// Takes over the page it is given. Without a navigator nobody else would own the page, so it is
// deleted here instead of leaking.
void ReportsScreen::push(QWidget* page) {
    if (ZNavigator* nav = ZNavigator::of(this))
        nav->push(page);
    else
        delete page;
}
