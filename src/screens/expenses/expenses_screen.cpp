/*
 * Shows one month of the shop's spending or, after an owner check, its profit with a bar for each
 * month read. The state is the month, the view, the stage of the read and the data read; changing
 * month or view, pulling to refresh and saving an expense all go through load(). That clears the
 * old data, renders the placeholder, starts the read and renders again when it ends. render()
 * derives the header, the bottom bar and the block below from that state, so handlers change the
 * state and do not touch those widgets' content directly. A generation counter drops answers that
 * a later load() has overtaken.
 */
#include "screens/expenses/expenses_screen.h"

#include "expenses/expense_providers.h"
#include "expenses/expense_service.h"
#include "screens/common/owner_checks.h"
#include "screens/common/screen_blocks.h"
#include "screens/expenses/expense_form.h"
#include "staff/staff_providers.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chart.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/motion/z_motion_widgets.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <utility>

namespace {

// The least room for the amounts beside the bars; larger amounts take more.
constexpr double kCategoryValueWidth = 84;
constexpr double kMonthValueWidth = 92;

// The three-letter English name of a month ("Jan").
QString shortMonth(QDate month) { return ZFormat::monthYear(month).left(3); }

// Matches the category's exact text. "Other" and the names a shop types itself have no entry and
// get the payments icon.
ZIcon categoryIcon(const QString& category) {
    static const QHash<QString, ZIcon> icons{
        {QStringLiteral("Rent"), ZIcon("home_work")},           {QStringLiteral("Salary"), ZIcon("badge")},
        {QStringLiteral("Electricity"), ZIcon("bolt")},         {QStringLiteral("Transport"), ZIcon("local_shipping")},
        {QStringLiteral("Tea & food"), ZIcon("local_cafe")},    {QStringLiteral("Repairs"), ZIcon("build")},
        {QStringLiteral("Packing"), ZIcon("inventory_2")},      {QStringLiteral("Phone & internet"), ZIcon("wifi")},
        {QStringLiteral("Bank & fees"), ZIcon("account_balance")},
    };
    return icons.value(category, ZIcon("payments"));
}

// Format and style are handed over as functions; the style asks ZTheme for its colours each time
// it is called instead of holding those of the moment it was built.
ZCountUp* bigFigure(double value, double size, ZColors::Slot color) {
    auto* figure = new ZCountUp;
    figure->setFormat([](double v) { return ZFormat::money(v); });
    figure->setStyle([size, color] { return ZTheme::text().figure(size, 800, ZTheme::colors().*color); });
    figure->setValue(value);
    return figure;
}

double net(const ProfitStatement& s) { return s.netProfit(); }

}  // namespace

// load() has to come last: its first render() already uses the segment, the month label, the
// arrow, the holder's column and the page's bottom bar.
ExpensesScreen::ExpensesScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container) {
    setObjectName(QStringLiteral("ExpensesScreen"));
    const QDate today = container.now().date();
    // m_month is kept on the first day of a month. load() takes it as the start of the period, and
    // moving by whole months from day 1 cannot run into a shorter month.
    m_month = QDate(today.year(), today.month(), 1);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::ml);

    m_segment = new ZSegmented({{QStringLiteral("e"), QStringLiteral("Expenses"), ZIcon("receipt_long")},
                                {QStringLiteral("p"), QStringLiteral("Profit"), ZIcon("trending_up")}});
    m_segment->setObjectName(QStringLiteral("expensesView"));
    m_segment->setSelected(QStringLiteral("e"));
    connect(m_segment, &ZSegmented::chosen, this, [this](const QVariant& v) {
        const bool profit = v.toString() == QLatin1String("p");  // before v, the segment's own value, changes
        // The segment shows the view shown until the switch is allowed.
        m_segment->setSelected(m_view == View::profit ? QStringLiteral("p") : QStringLiteral("e"));
        // The owner check may take a while or be refused. The segment is marked for the new view
        // only by render(), after m_view has really changed.
        showProfit(profit);
    });
    column->addWidget(m_segment);

    auto* monthRow = new QHBoxLayout;
    monthRow->setSpacing(ZSpace::s);
    auto* before = new ZIconButton(ZIcon("chevron_left"), QStringLiteral("Month before"));
    before->setObjectName(QStringLiteral("monthBefore"));
    connect(before, &ZControl::clicked, this, [this] { moveMonth(-1); });
    m_after = new ZIconButton(ZIcon("chevron_right"), QStringLiteral("Month after"));
    m_after->setObjectName(QStringLiteral("monthAfter"));
    connect(m_after, &ZControl::clicked, this, [this] { moveMonth(1); });
    m_monthLabel = new ZText(QString(), ZTextKind::h3);
    m_monthLabel->setObjectName(QStringLiteral("monthLabel"));
    m_monthLabel->setAlignment(Qt::AlignHCenter);
    monthRow->addWidget(before);
    monthRow->addWidget(m_monthLabel, 1);
    monthRow->addWidget(m_after);
    column->addLayout(monthRow);

    // A holder of its own, so that render() can swap the block under the month row without
    // touching the rest of the page.
    auto* holder = new QWidget;
    m_column = new QVBoxLayout(holder);
    m_column->setContentsMargins(ZSpace::noMargins);
    column->addWidget(holder);

    auto* add = new ZButton(QStringLiteral("Add expense"), ZButtonVariant::primary, ZButtonSize::lg);
    add->setObjectName(QStringLiteral("addExpense"));
    add->setIcon(ZIcon("add"));
    add->setExpand(true);
    add->setKeyHint(QStringLiteral("Ctrl+N"));
    connect(add, &ZControl::clicked, this, [this] { edit(); });

    ZPageSpec spec;
    spec.title = QStringLiteral("Expenses & profit");
    spec.subtitle = QStringLiteral("What the shop spends, and what is left");
    spec.scrollable = true;
    spec.maxWidth = 720;
    spec.bottomBar = add;
    // Hiding the bottom bar does not by itself switch this action off, so it checks the view and
    // does nothing on the profit side.
    spec.onAdd = [this] {
        if (m_view == View::expenses) edit();
    };
    spec.onRefresh = [this] { return reload(); };
    build(body, spec);
    load();
}

// Works on magnitudes, so a loss gets a bar as long as an equal profit: 50 of 200 gives 0.25, and
// so does -50. The scale is at least 1, which avoids dividing by zero when all values are 0.
// `minimum` lifts very short bars and must not exceed 1, the upper bound of the clamp.
double ExpensesScreen::barFraction(double value, double largest, double minimum) {
    const double scale = std::max(std::abs(largest), 1.0);
    return std::clamp(std::abs(value) / scale, minimum, 1.0);
}

// Asks the clock on each call, so a screen left open into a new month stops treating the old one
// as current.
bool ExpensesScreen::isThisMonth() const {
    const QDate now = m_container.now().date();
    return now.year() == m_month.year() && now.month() == m_month.month();
}

void ExpensesScreen::moveMonth(int months) {
    // Future months cannot be reached: the step forward stops at the current month, while going
    // back has no limit here. The disabled arrow in render() shows the same rule.
    if (months > 0 && isThisMonth()) return;
    m_month = m_month.addMonths(months);
    load();
}

// Going back to the expenses needs no permission; going to the profit asks the owner check first.
// A call for the view already shown returns a finished future and reads nothing.
QFuture<void> ExpensesScreen::showProfit(bool profit) {
    if (!profit) {
        if (m_view != View::expenses) {
            m_view = View::expenses;
            load();
        }
        return readyFuture();
    }
    if (m_view == View::profit) return readyFuture();
    return thenOn(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("see the profit")),
                  [this](bool ok) {
                      // The view is tested again because two taps can each start a check before
                      // either is answered; the second approval then does not cause another read.
                      if (!ok || m_view == View::profit) return;
                      m_view = View::profit;
                      load();
                  });
}

QFuture<void> ExpensesScreen::reload() { return load(); }

// Can be called at any time, even while a read is running. The newest call wins, and its future
// ends once its answer has been handled.
QFuture<void> ExpensesScreen::load() {
    // Each call takes a new number and `finish` remembers it. If load 4 is still reading when the
    // month is changed, load 5 starts; the answer to 4 then finds 5 in m_generation and is
    // dropped, whether it is data or an error.
    const quint64 generation = ++m_generation;
    m_read = Read::loading;
    m_list.clear();
    m_statement.reset();
    m_months.clear();
    // Shows the new month's name and the placeholder at once, before the read starts.
    render();
    const ExpenseService& expenses = m_container.read(expenseServiceProvider);
    const QDateTime from = m_month.startOfDay();
    // The start of the next month: for December this is the start of 1 January of the following
    // year.
    const QDateTime to = m_month.addMonths(1).startOfDay();
    auto finish = [this, generation](const std::exception_ptr& error, const std::function<void()>& apply) {
        if (generation != m_generation) return;  // another month, view or reload took over
        if (error) {
            m_read = Read::failed;
            m_error = describeError(error);
        } else {
            // The data must be in place before the state says ready, because the builders that
            // render() then calls use it without checking the stage again.
            apply();
            m_read = Read::ready;
        }
        render();
    };
    if (m_view == View::profit) {
        const QDate month = m_month;
        auto read = expenses.months(month);
        return thenOn(this, read, [this, finish](QFuture<QList<ProfitStatement>> done) {
            // result() is called inside the lambda, which `finish` runs only if there was no
            // error; on a failed future it would throw.
            finish(errorOf(done), [&] { m_months = done.result(); });
        });
    }
    using Month = std::pair<QList<Expense>, ProfitStatement>;
    // The list and its statement come as one answer, so the rows and the total above them are
    // replaced together.
    auto read = expenses.month(from, to);
    return thenOn(this, read, [this, finish](QFuture<Month> done) {
        finish(errorOf(done), [&] {
            const Month month = done.result();
            m_list = month.first;
            m_statement = month.second;
        });
    });
}

// Safe to repeat: it sets everything from the members and builds the lower block anew each time.
// Widgets inside that block do not survive, so nothing outside should keep pointers to them.
void ExpensesScreen::render() {
    m_segment->setSelected(m_view == View::profit ? QStringLiteral("p") : QStringLiteral("e"));
    m_monthLabel->setText(ZFormat::monthYear(m_month));
    m_after->setEnabled(!isThisMonth());
    setBottomBarShown(m_view == View::expenses);
    // The stage is tested before the view, since both content builders expect a finished read.
    QWidget* next = m_read != Read::ready      ? buildState()
                    : m_view == View::profit ? buildProfit()
                                             : buildExpenses();
    replaceBlock(m_column->parentWidget(), m_view_, next);
}

QWidget* ExpensesScreen::buildState() {
    if (m_read == Read::failed) {
        auto* error = new ZErrorState(m_error);
        error->setObjectName(QStringLiteral("expensesError"));
        error->setAction(QStringLiteral("Try again"));
        // Trying again goes through load(), which replaces this error with the placeholder
        // straight away.
        connect(error, &ZEmptyState::actionTriggered, this, [this] { reload(); });
        return error;
    }
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("expensesLoading"));
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::m);
    l->addWidget(new ZSkeleton(std::nullopt, 120, ZCard::radius));
    for (int i = 0; i < 3; ++i) l->addWidget(new ZSkeletonRow);
    return box;
}

QWidget* ExpensesScreen::buildExpenses() {
    // The empty view returns before the statement is used, and offers the same add action as the
    // bottom bar.
    if (m_list.isEmpty()) {
        auto* empty = new ZEmptyState(ZIcon("receipt_long"), QStringLiteral("No expenses this month"),
                                      QStringLiteral("Add rent, salary, the current bill and the like: Profit then shows "
                                                     "what is really left."),
                                      ZTone::brand);
        empty->setObjectName(QStringLiteral("expensesEmpty"));
        empty->setAction(QStringLiteral("Add expense"));
        connect(empty, &ZEmptyState::actionTriggered, this, [this] { edit(); });
        return empty;
    }
    // Has a value here: in the expenses view the stage becomes ready only after the statement was
    // stored, and each change of view starts a new load.
    const ProfitStatement& s = *m_statement;
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("expensesMonth"));
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::ml);

    auto* total = new ZCard(ZCardTone::plain, 18);
    total->setObjectName(QStringLiteral("spentCard"));
    total->body()->setSpacing(ZSpace::xs);
    total->add(new ZText(QStringLiteral("Spent"), ZTextKind::caption));
    ZCountUp* spent = bigFigure(s.expenses, 28, &ZColors::text);
    spent->setObjectName(QStringLiteral("spentTotal"));
    total->add(spent);
    double largest = 0;
    // Looks through all categories, including those that get no bar, so the scale does not depend
    // on the order of the list.
    for (const auto& [name, amount] : s.byCategory) largest = std::max(largest, amount);
    // The first six categories in the statement's order get a bar; with nine, three are left out.
    // The total above is the statement's own figure and still covers them.
    const qsizetype shown = std::min<qsizetype>(6, s.byCategory.size());
    QStringList amounts;
    for (qsizetype i = 0; i < shown; ++i) amounts << ZFormat::money(s.byCategory[i].second);
    // One width for all lines, found from the formatted amounts before any line is built, so that
    // the bars end at the same place.
    const double amountWidth = ZBarLine::valueWidthFor(amounts, kCategoryValueWidth);
    for (qsizetype i = 0; i < shown; ++i) {
        // A category of 3,000 beside a largest of 12,000 fills a quarter of its bar.
        const auto& [name, amount] = s.byCategory[i];
        auto* line = new ZBarLine({name, 110, barFraction(amount, largest), 8, &ZColors::brand, amounts[i], amountWidth});
        line->setObjectName(QStringLiteral("categoryBar"));
        total->add(line);
    }
    l->addWidget(total);

    auto* list = new ZCard(ZCardTone::plain, 4);
    list->setObjectName(QStringLiteral("expenseList"));
    for (qsizetype i = 0; i < m_list.size(); ++i) {
        const Expense& e = m_list[i];
        // Dividers go between rows only, so the card neither starts nor ends with one.
        if (i > 0) list->add(new ZDivider(0, 12));
        QString subtitle = ZFormat::dateShort(e.spentOn) + QStringLiteral(" · ") + ExpenseForm::methodLabel(e.method);
        if (e.staff && !e.staff->isEmpty()) subtitle += QStringLiteral(" · ") + *e.staff;
        auto* row = new ZListRow(e.note ? e.category + QStringLiteral(" · ") + *e.note : e.category, subtitle);
        row->setObjectName(QStringLiteral("expenseRow"));
        row->setIcon(categoryIcon(e.category), ZTone::neutral);
        auto* amount = new ZText(ZFormat::money(e.amount), ZTextKind::bodyStrong);
        amount->setSize(15);
        amount->setWeight(700);
        row->setTrailing(amount);
        row->setTappable(true);
        // The expense is captured by value because load() clears m_list, and a reference into it
        // could outlive its entry.
        connect(row, &ZControl::clicked, this, [this, e] { edit(e); });
        list->add(row);
    }
    l->addWidget(list);
    return box;
}

// Takes the last entry of m_months as the month in view for the detailed card, and all entries for
// the bars, so the order of that list matters.
QWidget* ExpensesScreen::buildProfit() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("profitView"));
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::ml);
    // Without any month there is no last entry to read, so the view stays blank.
    if (m_months.isEmpty()) return box;
    const ProfitStatement& s = m_months.last();
    const double n = net(s);
    // A net of exactly zero counts as a profit and gets the success colour; the bars below draw
    // the line at the same point.
    const ZColors::Slot tone = n >= 0 ? &ZColors::success : &ZColors::danger;

    auto* card = new ZCard(ZCardTone::plain, 18);
    card->setObjectName(QStringLiteral("netCard"));
    card->body()->setSpacing(ZSpace::s);
    card->add(new ZText(QStringLiteral("Net profit"), ZTextKind::caption));
    ZCountUp* figure = bigFigure(n, 30, tone);
    figure->setObjectName(QStringLiteral("netFigure"));
    card->add(figure);
    // Returns the row so that a caller can style it further, as the net profit line does with its
    // colour.
    auto detail = [card](const QString& label, const QString& value, bool strong = false) {
        auto* row = new ZDetailRow(label, value, strong);
        card->add(row);
        return row;
    };
    detail(QStringLiteral("Sales (before GST)"), ZFormat::money(s.sales));
    // The threshold keeps a tiny leftover of floating-point sums from adding a line for returns.
    if (s.returns > 0.004) detail(QStringLiteral("Returns"), QStringLiteral("-") + ZFormat::money(s.returns));
    // Goods that came back no longer count as cost: 800 sold with 50 returned shows 750. The minus
    // sign is part of the text, not of the value.
    detail(QStringLiteral("What the goods cost"), QStringLiteral("-") + ZFormat::money(s.cost - s.returnCost));
    // The margin is rounded to a whole number for the label only, so 23.5 reads 24%; the amount
    // beside it is formatted from the unrounded gross profit.
    detail(QStringLiteral("Gross profit · ") + QString::number(std::lround(s.margin())) + QStringLiteral("%"),
           ZFormat::money(s.grossProfit()), true);
    detail(QStringLiteral("Expenses"), QStringLiteral("-") + ZFormat::money(s.expenses));
    detail(QStringLiteral("Net profit"), ZFormat::money(n), true)->setValueColor(tone);
    l->addWidget(card);

    // The count also chooses the wording: 1 gives "1 item sold without a cost price", 3 gives "3
    // items sold …".
    if (s.noCost > 0) {
        auto* banner = new ZBanner(QStringLiteral("Their cost counts as ₹0, so the profit shows more than it is. Add cost "
                                                  "prices in Products → edit."),
                                   ZTone::warning,
                                   QString::number(s.noCost) + QStringLiteral(" item") +
                                       (s.noCost == 1 ? QString() : QStringLiteral("s")) +
                                       QStringLiteral(" sold without a cost price"));
        banner->setObjectName(QStringLiteral("noCostBanner"));
        l->addWidget(banner);
    }

    l->addWidget(new ZSectionHeader(QStringLiteral("Month by month"), QStringLiteral("Net profit")));
    auto* bars = new ZCard(ZCardTone::plain, 16);
    bars->setObjectName(QStringLiteral("monthBars"));
    bars->body()->setSpacing(ZSpace::xs);
    double largest = 0;
    QStringList nets;
    for (const ProfitStatement& m : m_months) {
        // The largest magnitude sets the scale, so a heavy loss is not cut off. Nets of 8,000,
        // -10,000 and 2,000 give 10,000, and bars of 0.8, 1 and 0.2.
        largest = std::max(largest, std::abs(net(m)));
        nets << ZFormat::money(net(m));
    }
    const double netWidth = ZBarLine::valueWidthFor(nets, kMonthValueWidth);
    for (const ProfitStatement& m : m_months) {
        const double v = net(m);
        // barFraction() drops the sign, so the colours and the amount's text tell a loss from a
        // profit. The minimum of 0.02 leaves a sliver visible even for a month with a net of 0.
        auto* line = new ZBarLine({shortMonth(m.month.date()), 46, barFraction(v, largest, 0.02), 12,
                                  v >= 0 ? &ZColors::success : &ZColors::danger, ZFormat::money(v), netWidth,
                                  v < 0 ? &ZColors::danger : &ZColors::text, true});
        line->setObjectName(QStringLiteral("monthBar"));
        bars->add(line);
    }
    l->addWidget(bars);
    return box;
}

// Opens the form for the expense given, or for a new one without it. The staff name is fetched
// first, so the sheet appears only after that answer, even if the answer is a failure. For a saved
// expense the form leaves the recorded name alone.
void ExpensesScreen::edit(const std::optional<Expense>& expense) {
    // The signed-in staff member is recorded on a new expense.
    whenDone(this, m_container.read(billedByProvider), [this, expense](QFuture<std::optional<QString>> staff) {
        // A session that cannot be read records no name; the expense itself is unharmed.
        const std::optional<QString> name = valueOf(staff).value_or(std::nullopt);
        auto* form = new ExpenseForm(m_container, expense, name);
        const QString title = expense ? QStringLiteral("Expense") : QStringLiteral("Add expense");
        whenResult(this, ZFeedback::sheet<bool>(this, form, title, {.subtitle = {}, .scrollable = true}),
                   [this](const std::optional<bool>& saved) {
                       // A dismissed sheet brings no value and causes no read. True comes after a
                       // save or a cancellation, and load() then reads the month and view current
                       // at that moment.
                       if (saved && *saved) load();
                   });
    });
}
