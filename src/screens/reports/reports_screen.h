#pragma once

#include "data/models/sales_figures.h"
#include "platform/share_sink.h"
#include "providers/provider_container.h"
#include "providers/provider_keys.h"
#include "reports/sales_report.h"
#include "ui/layout/z_page.h"

#include <QFuture>
#include <QString>
#include <optional>

class QVBoxLayout;
class ZFilterChips;
struct ZBarDatum;

// "Reports": the shop's sales of today, the last 7 days, this month or a range of days,
// with the headline, a chart by hour or day, payments, returns, staff and top items, and
// the report shared as a PDF, a CSV file of every bill or a short text. Ranges of today,
// the week and the month follow the clock at every use.
class ReportsScreen : public ZPage {
    Q_OBJECT
public:
    // The earliest day the range picker offers.
    static QDate firstDay() { return QDate(2024, 1, 1); }

    explicit ReportsScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~ReportsScreen() override;

    SalesReport::Period period() const { return m_period; }
    const std::optional<SalesReport::Days>& customDays() const { return m_custom; }
    SalesReport::Range range() const;
    // The chart's bars of the summary's rows by hour (for today) or by day: the period's
    // whole axis, with 0 where there were no bills. Hours run 8h to 20h, widened to the
    // first and last hour with bills; a range runs by day while its days fit the chart,
    // else by week or by month (ZChartRange), every period a bar.
    static QList<ZBarDatum> chartBars(const QList<DayTotal>& rows, bool byHour, const SalesReport::Range& range);
    // The chart card's header: "By hour", "By day", "By week" or "By month".
    static QString chartHeading(bool byHour, const SalesReport::Range& range);
    QString periodLabel() const;
    // The summary shown; none while it loads or after a failure.
    const PeriodSummary* summary() const;
    bool isTwoColumns() const { return m_twoColumns; }

    // What the chips, buttons and sheet rows run.
    void choose(SalesReport::Period period);
    void pickCustom();
    void shareOptions();
    // The PDF of the range, written; none (after the error toast) when it failed.
    QFuture<std::optional<SharedFile>> reportPdf(const PeriodSummary& summary);
    QFuture<void> pdfToWhatsApp(const PeriodSummary& summary);
    QFuture<void> sharePdf(const PeriodSummary& summary);
    QFuture<void> exportCsv();
    QFuture<void> shareText(const PeriodSummary& summary);
    // Pull to refresh: every period read again.
    QFuture<void> reload();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchRange();
    void render();
    void renderHeader();
    QWidget* buildSummary(const PeriodSummary& s);
    QWidget* buildChart(const PeriodSummary& s);
    QWidget* buildPayments(const PeriodSummary& s);
    QWidget* buildReturns(const PeriodSummary& s);
    QWidget* buildStaff(const PeriodSummary& s);
    QWidget* buildTopItems(const PeriodSummary& s);
    QFuture<void> shareFile(std::function<QFuture<void>(const SharedFile&)> share, const QFuture<SharedFile>& made);
    void push(QWidget* page);

    ProviderContainer& m_container;
    SalesReport::Period m_period = SalesReport::Period::today;
    std::optional<SalesReport::Days> m_custom;
    AsyncValue<PeriodSummary> m_summary;
    ProviderSubscription m_watch;
    bool m_twoColumns = false;

    QVBoxLayout* m_column = nullptr;
    QWidget* m_headerHolder = nullptr;
    QWidget* m_header = nullptr;
    ZFilterChips* m_chips = nullptr;
    QWidget* m_summaryHolder = nullptr;
    QWidget* m_summaryView = nullptr;
};
