/*
 * Runs the expenses screen on a test database with the clock held at 15 January 2025, and checks
 * what it shows against what the repository reads back. A test seeds rows through the database,
 * opens the screen, waits for the loading skeleton to go, then taps and types as a user would.
 * Names of staff, picked days and owner answers are scripted, and have to be set before the step
 * that asks for them. Each change of month or save reads the data again, so checks wait for the
 * new content first.
 */
#include "../page_reading.h"
#include "../shell_fixture.h"
#include "gst/gst_fixtures.h"

#include "data/db/app_database.h"
#include "expenses/expense_repository.h"
#include "screens/app/app_screens.h"
#include "screens/common/screen_routes.h"
#include "screens/expenses/expense_form.h"
#include "screens/expenses/expenses_screen.h"
#include "screens/more/more_screen.h"
#include "staff/staff_providers.h"
#include "support/await.h"
#include "support/scripted_date_picker.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/motion/z_motion_widgets.h"
#include "widgets/date_picker.h"

#include <QLineEdit>

namespace {

// The time of day is dropped: the expense counts from the first moment of `day`. Fields not set
// here, such as the method and the note, keep the defaults of Expense.
Expense expenseOn(QDate day, const char* category, double amount, std::optional<QString> staff = std::nullopt) {
    Expense e;
    e.spentOn = day.startOfDay();
    e.category = QString::fromUtf8(category);
    e.amount = amount;
    e.staff = std::move(staff);
    return e;
}

// The overrides made in SetUp capture the fixture and read its fields when they are called, so a
// test changes what the screen sees by assigning `now`, `billedBy` or `dates`, not by overriding a
// provider again.
class ExpensesTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Reads `now` on each call, so the screen's idea of this month and of the last day allowed
        // follows the field.
        container->setClock([this] { return now; });
        // The shared pointer gets a deleter that does nothing, because `dates` is a member of the
        // fixture. With the usual deleter the last holder to let go would delete an object that
        // was never allocated on its own.
        container->overrideProvider<DatePicker>(datePickerProvider, [this](ProviderContainer&) {
            return std::shared_ptr<DatePicker>(&dates, [](DatePicker*) {});
        });
        // The name is copied into the future when the provider computes, so tests assign
        // `billedBy` before they open the screen.
        container->overrideCompute(billedByProvider, [this](ProviderRef&, const NoKey&) { return readyFuture(billedBy); });
    }

    AppDatabase& db() { return container->database(); }
    // Runs `fn` on the database, blocks until its result is there, then has the database deliver
    // its writes before returning, so a caller can go on to look at the screen. The result is held
    // across that step, which is why callers that only run SQL return a plain 0.
    template <class F>
    auto onDb(F&& fn) {
        auto done = awaitFuture(db().run(std::forward<F>(fn)));
        db().deliverWrites();
        return done;
    }
    // Gives the row's id, which a test needs to look at the row directly once the repository no
    // longer lists it.
    qint64 add(const Expense& e) {
        return onDb([e](Executor& ex) { return ExpenseRepository::save(ex, e); });
    }
    // `first` has to be the first day of a month: 1 January gives the range from 1 January 00:00
    // to 1 February 00:00. A later day would shift both ends.
    QList<Expense> month(QDate first) {
        return onDb([first](Executor& ex) {
            return ExpenseRepository::list(ex, first.startOfDay(), first.addMonths(1).startOfDay());
        });
    }
    // Rows meant to be in the first picture have to be added before this call. The wait is part of
    // opening, so a test can use find() straight away.
    ExpensesScreen* open(int width = 420) {
        screen = show(new ExpensesScreen(*container), width);
        settle();
        return screen;
    }
    // Until the view shows something other than its skeleton.
    void settle() {
        // Only shown children are found, so a skeleton that is hidden but not yet deleted counts
        // as gone. The assertion leaves this function alone when it fails; the calling test
        // carries on with the failure recorded.
        ASSERT_TRUE(spinUntil([this] { return !find("expensesLoading"); }));
        // One more turn of the event loop, for work posted while the skeleton was being replaced.
        QCoreApplication::processEvents();
    }
    // Searches below `screen`, so it needs open() first and does not serve for sheets, which are
    // reached through overlay() and form(). Null for a child that exists but is hidden, which the
    // tests use to check that something is absent.
    template <class W = QWidget>
    W* find(const char* name) const {
        return shownChild<W>(screen, QString::fromLatin1(name));
    }
    template <class W>
    QList<W*> shown(const QString& name = {}) const {
        return shownChildren<W>(screen, name);
    }
    QWidget* overlay() const { return ZFeedback::topOverlay(navigator.get()); }
    // Looks in the top overlay alone. While a question without a form lies over the sheet this is
    // null although the sheet is still open, so a null here does not by itself mean that all
    // sheets have closed.
    ExpenseForm* form() const { return overlay() ? overlay()->findChild<ExpenseForm*>() : nullptr; }
    // A null widget fails the test here instead of crashing in the click, so the result of find()
    // can be passed in unchecked. The assertion returns from tap() only.
    void tap(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    }
    QStringList rowTitles() const {
        QStringList out;
        for (ZListRow* r : shown<ZListRow>(QStringLiteral("expenseRow"))) out << r->spec().title;
        return out;
    }
    // With a row number it opens that expense for editing, counting from 0 in the order of
    // rowTitles(); without one it opens an empty form. The result can be null after a timeout,
    // since a function that returns a value can only use EXPECT.
    ExpenseForm* openForm(std::optional<int> row = std::nullopt) {
        if (row)
            tap(shown<ZListRow>(QStringLiteral("expenseRow")).at(*row));
        else
            tap(find("addExpense"));
        EXPECT_TRUE(spinUntil([this] { return form() != nullptr; }));
        return form();
    }
    // The chips are painted by one widget, so there is no child to click. The category's index
    // among the options picks the matching rectangle, and the click goes to the middle of it.
    void choose(ExpenseForm* f, const QString& category) {
        ZFilterChips* chips = f->categoryChips();
        const int i = int(std::find_if(chips->options().begin(), chips->options().end(),
                                       [&](const ZChoice& c) { return c.value.toString() == category; }) -
                          chips->options().begin());
        // When no option matches, the search ends at the end of the list and the index equals the
        // size: with 10 options it is 10, and 10 < 10 fails here before chipRects() is read out of
        // range.
        ASSERT_LT(i, chips->options().size()) << category.toStdString();
        const QRectF box = chips->chipRects().at(i);
        QTest::mouseClick(chips, Qt::LeftButton, {}, box.center().toPoint());
    }

    // January is chosen by the tests' needs: one step back crosses into another year, and no step
    // forward is allowed.
    QDateTime now = QDateTime(QDate(2025, 1, 15), QTime(11, 0));
    ScriptedDatePicker dates;
    std::optional<QString> billedBy;
    // Null until open() sets it; find(), shown() and settle() all start from it.
    ExpensesScreen* screen = nullptr;
};

}  // namespace

// The label and the button are looked up once and read again after each move, so the test also
// relies on the month row keeping its widgets while the content below is replaced.
TEST_F(ExpensesTest, TheMonthRowStopsAtThisMonthAndCrossesTheYear) {
    open();
    auto* label = find<ZText>("monthLabel");
    auto* after = find<ZIconButton>("monthAfter");
    EXPECT_EQ(label->text(), "January 2025");
    EXPECT_FALSE(after->isEnabled());
    // The button is disabled, so the tap must leave the month alone. Were it to move, the screen
    // would stand at February, a month that has not begun.
    tap(find("monthAfter"));
    EXPECT_EQ(screen->month(), QDate(2025, 1, 1));
    tap(find("monthBefore"));
    settle();
    EXPECT_EQ(label->text(), "December 2024");
    EXPECT_TRUE(after->isEnabled());
    tap(after);
    settle();
    EXPECT_EQ(label->text(), "January 2025");
    EXPECT_FALSE(after->isEnabled());
}

// All months are seeded first and one screen walks back through them. The cases must therefore
// stay in order from newest to oldest, as the loop below never steps forward.
TEST_F(ExpensesTest, TheMonthShowsItsTotalLargestCategoriesAndList) {
    struct Case {
        const char* name;
        QDate month;
        QList<Expense> spent;
        int bars;
        QList<double> fractions;  // of the bars shown, largest first
    };
    const QDate dec(2024, 12, 1), nov(2024, 11, 1), oct(2024, 10, 1);
    // Each fraction is the category's sum over the largest one. In December that is 6000 / 8000 =
    // 0.75 down to 400 / 8000 = 0.05, and the two smallest categories get no bar. In October the
    // two Rent rows make 500, so Other is 250 / 500 = 0.5. In November 0.5 / 0.5 would be 1, yet
    // 0.5 is expected: a largest sum below one rupee is not stretched to a full bar.
    const Case cases[] = {
        {"more than six categories",
         dec,
         {expenseOn(dec, "Rent", 8000), expenseOn(dec.addDays(1), "Salary", 6000), expenseOn(dec.addDays(2), "Electricity", 2000),
          expenseOn(dec.addDays(3), "Transport", 1000), expenseOn(dec.addDays(4), "Tea & food", 800),
          expenseOn(dec.addDays(5), "Repairs", 400), expenseOn(dec.addDays(6), "Packing", 200),
          expenseOn(dec.addDays(7), "Festival decoration", 100)},
         6,
         {1.0, 0.75, 0.25, 0.125, 0.1, 0.05}},
        {"a category under one rupee", nov, {expenseOn(nov, "Bank & fees", 0.5)}, 1, {0.5}},
        {"two of one category sum", oct, {expenseOn(oct, "Rent", 300), expenseOn(oct.addDays(3), "Rent", 200), expenseOn(oct, "Other", 250)},
         2, {1.0, 0.5}},
        {"no expenses", QDate(2024, 9, 1), {}, 0, {}},
    };
    for (const Case& c : cases)
        for (const Expense& e : c.spent) add(e);
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From January the first case takes one tap, and each later case one more. Waiting after
        // each tap keeps the next one from landing while the month is still loading.
        while (screen->month() > c.month) {
            tap(find("monthBefore"));
            settle();
        }
        ASSERT_EQ(screen->month(), c.month);
        // A month without expenses has no card with bars, so the checks further down would go
        // through a null pointer. The `continue` keeps them away from it.
        if (c.spent.isEmpty()) {
            auto* empty = find<ZEmptyState>("expensesEmpty");
            ASSERT_NE(empty, nullptr);
            EXPECT_EQ(empty->title(), "No expenses this month");
            EXPECT_EQ(find("spentCard"), nullptr);
            continue;
        }
        // The expected sums come from the repository for the same month, so the screen is held to
        // the stored rows, while the fractions and the number of bars are held to the table above.
        const ProfitStatement s = onDb([&](Executor& ex) {
            return ExpenseRepository::statement(ex, c.month.startOfDay(), c.month.addMonths(1).startOfDay());
        });
        EXPECT_EQ(find<ZCountUp>("spentTotal")->text(), ZFormat::money(s.expenses));
        const QList<QWidget*> bars = find("spentCard")->findChildren<QWidget*>(QStringLiteral("categoryBar"));
        // Has to be an ASSERT: the loop below indexes `bars` by the expected count.
        ASSERT_EQ(bars.size(), c.bars);
        for (int i = 0; i < c.bars; ++i) {
            // The list of categories starts with the largest sum, and that first entry is the
            // divisor for all bars of the month.
            const double largest = s.byCategory.first().second;
            EXPECT_DOUBLE_EQ(ExpensesScreen::barFraction(s.byCategory[i].second, largest), c.fractions[i]) << i;
            // The name read out for a bar carries its category and sum, which ties the bar at
            // position i to the category at position i.
            EXPECT_EQ(bars[i]->accessibleName(), s.byCategory[i].first + " " + ZFormat::money(s.byCategory[i].second));
        }
        EXPECT_EQ(rowTitles().size(), c.spent.size());  // the list shows every expense
        if (QString(c.name) == "more than six categories") screenshots(screen, QStringLiteral("expenses_month"));
    }
    screenshots(screen, QStringLiteral("expenses_month_short"));
    // Back to this month: nothing spent yet.
    while (screen->month() < QDate(2025, 1, 1)) {
        tap(find("monthAfter"));
        settle();
    }
    screenshots(screen, QStringLiteral("expenses_empty"));
}

// All cases run on one open screen, each with a form of its own. Rows saved by earlier cases stay,
// so later checks count on them.
TEST_F(ExpensesTest, TheFormSavesWhatWasTypedOrWarns) {
    struct Case {
        const char* name;
        QString amount;
        QString category;  // the chip chosen
        QString whatFor;   // typed under "Other"
        QString method;
        QString note;
        std::optional<QString> stored;  // the category stored; none: the warning, nothing saved
    };
    const Case cases[] = {
        {"rent", "8000", "Rent", "", "upi", "October rent", "Rent"},
        {"zero", "0", "Rent", "", "cash", "", std::nullopt},
        {"a lone point", ".", "Salary", "", "cash", "", std::nullopt},
        {"nothing", "", "Salary", "", "cash", "", std::nullopt},
        {"other with a text", "12.5", "Other", "  Festival decoration ", "bank", "", "Festival decoration"},
        {"other without a text", "40", "Other", "", "card", "", "Other"},
    };
    billedBy = QStringLiteral("Meena");
    open();
    // Counts the cases that should have stored a row. All of them are dated today, so January must
    // hold exactly this many after each case, also after a refused one.
    int saved = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpenseForm* f = openForm();
        ASSERT_NE(f, nullptr);
        // The form moves the focus to the amount by itself, and that is part of what is checked.
        // The Escape further down also goes to whichever widget has the focus.
        ASSERT_TRUE(spinUntil([&] { return f->amountField()->lineEdit()->hasFocus(); }));
        // Typed key by key, so the field's own handling of input applies; the other fields are
        // filled with setText, which skips it.
        QTest::keyClicks(f->amountField()->lineEdit(), c.amount);
        choose(f, c.category);
        // The free text field belongs to "Other" alone and has to disappear again for any other
        // chip.
        EXPECT_EQ(f->whatForField()->isVisibleTo(f), c.category == "Other");
        // The blanks around the text in the table are deliberate: the stored category is expected
        // without them. Left empty, "Other" itself is stored.
        if (!c.whatFor.isEmpty()) f->whatForField()->lineEdit()->setText(c.whatFor);
        f->methodChoice()->setSelected(c.method);
        f->noteField()->lineEdit()->setText(c.note);
        if (c.stored) {
            // Enter in the note saves the form.
            QTest::keyClick(f->noteField()->lineEdit(), Qt::Key_Return);
            ASSERT_TRUE(spinUntil([&] { return form() == nullptr; }));
            ++saved;
            settle();
            const QList<Expense> list = month(QDate(2025, 1, 1));
            // Guards the call to first() below, and shows that one save made one row and not two.
            ASSERT_EQ(list.size(), saved);
            // The saved rows share one day, so this relies on the list putting the row saved last
            // ahead of the others of that day.
            const Expense& e = list.first();
            EXPECT_EQ(e.category, *c.stored);
            EXPECT_DOUBLE_EQ(e.amount, c.amount.toDouble());
            EXPECT_EQ(e.method, c.method);
            // An empty note is stored as no note, not as an empty string.
            EXPECT_EQ(e.note, c.note.isEmpty() ? std::nullopt : std::optional<QString>(c.note));
            EXPECT_EQ(e.staff, std::optional<QString>("Meena"));
            EXPECT_EQ(e.spentOn.date(), now.date());
        } else {
            tap(f->saveButton());
            // Nothing is expected to close here, so there is no change to wait for. The short wait
            // gives the warning time to show, and gives a form that closes wrongly time to do so.
            QTest::qWait(20);
            EXPECT_EQ(toastText(), "Type how much was spent");
            EXPECT_EQ(form(), f);  // still open, as typed
            EXPECT_EQ(f->amountField()->text(), c.amount);
            EXPECT_EQ(month(QDate(2025, 1, 1)).size(), saved);
            // Closes the refused form, so that the next case starts from a new one instead of the
            // text left here.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            ASSERT_TRUE(spinUntil([&] { return form() == nullptr; }));
        }
    }
    // A typed category is offered among the chips next time, with the banknotes icon in the list.
    ExpenseForm* f = openForm();
    // The categories used so far reach the form after it has opened, so the chips are watched
    // until the typed one is among them.
    ASSERT_TRUE(spinUntil([&] {
        const auto& o = f->categoryChips()->options();
        return std::any_of(o.begin(), o.end(), [](const ZChoice& c) { return c.value == "Festival decoration"; });
    }));
    // Rent and Other were stored by the cases above as well. A second chip for either would raise
    // the count past 11.
    EXPECT_EQ(f->categoryChips()->options().size(), 11);
    screenshots(screen, QStringLiteral("expenses_form_new"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return form() == nullptr; }));
    for (ZListRow* r : shown<ZListRow>(QStringLiteral("expenseRow"))) {
        if (r->spec().title == "Festival decoration") {
            EXPECT_EQ(r->spec().icon, ZIcon("payments"));
        }
    }
}

// The person at the till and the person on the row differ on purpose: if saving an edit wrote the
// current name, the row would end up with Meena's.
TEST_F(ExpensesTest, AnEditKeepsItsStaffAndTakesThePickedDay) {
    add(expenseOn(QDate(2025, 1, 10), "Rent", 5000, QStringLiteral("Ravi")));
    billedBy = QStringLiteral("Meena");
    // The answer has to be waiting before the date row is tapped, since the picker is asked at
    // that moment.
    dates.answerDay(QDate(2024, 12, 28));
    open();
    ExpenseForm* f = openForm(0);
    ASSERT_NE(f, nullptr);
    // A whole amount is offered without decimals, ready to be typed over.
    EXPECT_EQ(f->amountField()->text(), "5000");
    EXPECT_EQ(f->saveButton()->label(), "Save changes");
    ASSERT_NE(f->cancelButton(), nullptr);
    screenshots(screen, QStringLiteral("expenses_form_edit"));
    tap(f->dateRow());
    // Guards the reads of asked()[0], and shows that one tap asked once.
    ASSERT_EQ(dates.asked().size(), 1);
    // 2024 is a leap year, so 15 January 2023 lies 731 days before today and 730 days back is the
    // 16th.
    EXPECT_EQ(dates.asked()[0].first, QDate(2023, 1, 16));  // 730 days back
    EXPECT_EQ(dates.asked()[0].last, QDate(2025, 1, 15));
    // The picker opens on the expense's own day, not on today.
    EXPECT_EQ(dates.asked()[0].initialDay, QDate(2025, 1, 10));
    // The picked day arrives after the tap. Saving before the row shows it would store the old
    // day.
    ASSERT_TRUE(spinUntil([&] { return f->dateRow()->spec().subtitle == ZFormat::date(QDate(2024, 12, 28)); }));
    f->amountField()->lineEdit()->setText(QStringLiteral("5500"));
    // Saves with Ctrl+S from inside a field, a different way in from the Enter key and the button
    // used in the other tests.
    QTest::keyClick(f->amountField()->lineEdit(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return form() == nullptr; }));
    // It moved to December: gone from January, there with Ravi's name.
    ASSERT_TRUE(spinUntil([&] { return find("expensesEmpty") != nullptr; }));
    EXPECT_TRUE(rowTitles().isEmpty());
    const QList<Expense> dec = month(QDate(2024, 12, 1));
    ASSERT_EQ(dec.size(), 1);
    EXPECT_DOUBLE_EQ(dec[0].amount, 5500);
    EXPECT_EQ(dec[0].staff, std::optional<QString>("Ravi"));
}

// Cancelling keeps the row in the table and marks it, so the test looks at both the screen and the
// stored status.
TEST_F(ExpensesTest, CancellingTakesTheExpenseOffTheMonth) {
    const qint64 id = add(expenseOn(QDate(2025, 1, 3), "Salary", 6000));
    add(expenseOn(QDate(2025, 1, 4), "Rent", 8000));
    open();
    // The later day comes first, so Salary of the 3rd is row 1, the one opened next.
    ASSERT_EQ(rowTitles(), (QStringList{"Rent", "Salary"}));
    ExpenseForm* f = openForm(1);
    tap(f->cancelButton());
    ASSERT_TRUE(spinUntil([&] { return buttonLabelled(overlay(), QStringLiteral("Cancel expense")) != nullptr; }));
    EXPECT_NE(buttonLabelled(overlay(), QStringLiteral("Keep")), nullptr);
    tap(buttonLabelled(overlay(), QStringLiteral("Cancel expense")));
    // form() is already null while the question lies on top of the sheet. Asking for no overlay as
    // well makes sure that both have closed.
    ASSERT_TRUE(spinUntil([&] { return form() == nullptr && overlay() == nullptr; }));
    // The list follows the write a little later than the sheet closes, so it is waited for. The
    // total then drops from 14000 to 8000.
    ASSERT_TRUE(spinUntil([&] { return rowTitles() == QStringList{"Rent"}; })) << rowTitles().join('|').toStdString();
    EXPECT_EQ(find<ZCountUp>("spentTotal")->text(), ZFormat::money(8000));
    // Read with plain SQL, because the cancelled expense is still stored although the screen has
    // dropped it.
    const QString status = onDb([id](Executor& ex) {
        return ex.scalar(QStringLiteral("SELECT status FROM expenses WHERE id = ?"), {id}).toText();
    });
    EXPECT_EQ(status, "void");
}

// The trigger makes SQLite abort each insert into the table while reads go on working, so the
// screen opens as usual and only the save fails.
TEST_F(ExpensesTest, AFailedSaveShowsWhyAndKeepsTheSheet) {
    onDb([](Executor& ex) {
        ex.execute(QStringLiteral("CREATE TRIGGER no_expenses BEFORE INSERT ON expenses BEGIN "
                               "SELECT RAISE(ABORT, 'the disk is full'); END"));
        return 0;
    });
    open();
    ExpenseForm* f = openForm();
    QTest::keyClicks(f->amountField()->lineEdit(), QStringLiteral("250"));
    tap(f->saveButton());
    // The trigger's refusal reads as a constraint the form should have met; its own text stays in the log.
    ASSERT_TRUE(spinUntil(
        [&] {
            return toastText() ==
                   QStringLiteral("A detail is missing or not allowed, so the expense was not saved. Check the details and save again.");
        }))
        << toastText().toStdString();
    // The same form with the same text has to be there, so that the user can try again without
    // typing it anew.
    EXPECT_EQ(form(), f);
    EXPECT_EQ(f->amountField()->text(), "250");
    // A button left busy after the failure would block the second try.
    EXPECT_FALSE(f->saveButton()->isBusy());
    EXPECT_TRUE(month(QDate(2025, 1, 1)).isEmpty());
}

TEST_F(ExpensesTest, ProfitAsksTheOwnerAndShowsTheStatement) {
    using namespace GstSeed;
    // January: one bill of a product without a cost price, 300 spent.
    onDb([](Executor& ex) {
        const Products p(ex);
        // 50 × 4 is the 200 expected as sales below. The bill is made with GST off, and the
        // product has no cost price, which brings up the banner checked further down.
        saveBill(ex, {line(p.rice, "Rice", 50, 4, 5, "kg")}, {.createdAt = "2025-01-10T10:00:00.000", .gst = false});
        return 0;
    });
    add(expenseOn(QDate(2025, 1, 5), "Rent", 300));
    open(1400);

    // Refused: the Expenses view stays, and so does the segment.
    checks.answer = false;
    auto* segment = find<ZSegmented>("expensesView");
    // The control has two halves. Three quarters of the width falls on the profit half, and one
    // quarter, used at the end, on the expenses half.
    QTest::mouseClick(segment, Qt::LeftButton, {}, QPoint(segment->width() * 3 / 4, segment->height() / 2));
    // A refusal changes nothing that could be waited for, so the test allows a short time and then
    // checks that all stayed as it was.
    QTest::qWait(20);
    EXPECT_EQ(checks.asked, QStringList{"see the profit"});
    EXPECT_EQ(screen->view(), ExpensesScreen::View::expenses);
    // The click must not leave the control on the profit side while the view below still shows
    // expenses.
    EXPECT_EQ(segment->selected(), "e");
    EXPECT_TRUE(screen->stickyBar()->isVisible());

    checks.answer = true;
    QTest::mouseClick(segment, Qt::LeftButton, {}, QPoint(segment->width() * 3 / 4, segment->height() / 2));
    // The card exists only in the profit view, so its arrival shows that the answer was taken and
    // the statement read.
    ASSERT_TRUE(spinUntil([&] { return find("netCard") != nullptr; }));
    EXPECT_EQ(screen->view(), ExpensesScreen::View::profit);
    EXPECT_EQ(segment->selected(), "p");
    EXPECT_FALSE(screen->stickyBar()->isVisible());

    const QList<ProfitStatement> months = onDb([](Executor& ex) { return ExpenseRepository::months(ex, QDate(2025, 1, 1)); });
    // The months run from oldest to newest, so the last one is January, the month asked for.
    const ProfitStatement& s = months.last();
    EXPECT_EQ(find<ZCountUp>("netFigure")->text(), ZFormat::money(s.netProfit()));
    QStringList rows;
    for (ZDetailRow* r : find("netCard")->findChildren<ZDetailRow*>()) rows << r->label() + " = " + r->value();
    // 200 of sales less 0 of cost leaves a gross profit of 200, which is 100% of the sales; less
    // 300 of expenses it is -100. The costs carry a minus sign of their own, even in front of 0.
    EXPECT_EQ(rows, (QStringList{"Sales (before GST) = " + ZFormat::money(200), "What the goods cost = -" + ZFormat::money(0),
                                 "Gross profit · 100% = " + ZFormat::money(200), "Expenses = -" + ZFormat::money(300),
                                 "Net profit = " + ZFormat::money(-100)}));
    auto* banner = find<ZBanner>("noCostBanner");
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->findChildren<ZText*>().first()->text(), "1 item sold without a cost price");
    const QList<QWidget*> bars = find("monthBars")->findChildren<QWidget*>(QStringLiteral("monthBar"));
    // Six months that end with the one shown: August to January.
    ASSERT_EQ(bars.size(), 6);
    EXPECT_TRUE(bars.first()->accessibleName().startsWith("Aug ")) << bars.first()->accessibleName().toStdString();
    EXPECT_EQ(bars.last()->accessibleName(), "Jan " + ZFormat::money(-100));
    screenshots(screen, QStringLiteral("expenses_profit"));

    // Moving months keeps the view and asks nothing; a month of nothing has a margin of 0%.
    checks.asked.clear();
    tap(find("monthBefore"));
    // The card of January is on screen already, so its presence alone would pass at once. The
    // month is checked with it.
    ASSERT_TRUE(spinUntil([&] { return find("netCard") != nullptr && screen->month() == QDate(2024, 12, 1); }));
    EXPECT_TRUE(checks.asked.isEmpty());
    EXPECT_EQ(screen->view(), ExpensesScreen::View::profit);
    QStringList labels;
    for (ZDetailRow* r : find("netCard")->findChildren<ZDetailRow*>()) labels << r->label();
    // December has no sales, so the margin would be 0 / 0; it has to read as 0%.
    EXPECT_TRUE(labels.contains("Gross profit · 0%")) << labels.join('|').toStdString();
    EXPECT_EQ(find("noCostBanner"), nullptr);
    // All six at 0: every bar at the least width.
    EXPECT_DOUBLE_EQ(ExpensesScreen::barFraction(0, 0, 0.02), 0.02);

    // Back to Expenses asks nothing.
    QTest::mouseClick(segment, Qt::LeftButton, {}, QPoint(segment->width() / 4, segment->height() / 2));
    settle();
    EXPECT_EQ(screen->view(), ExpensesScreen::View::expenses);
    EXPECT_TRUE(checks.asked.isEmpty());
}

// Renaming the table makes the read fail with a real SQL error, and renaming it back lets the
// second try succeed on the same screen.
TEST_F(ExpensesTest, AFailedReadShowsTheErrorWithTryAgain) {
    onDb([](Executor& ex) {
        ex.execute(QStringLiteral("ALTER TABLE expenses RENAME TO expenses_away"));
        return 0;
    });
    // The wait inside ends for the error view too, since it only asks that the skeleton is gone.
    open();
    auto* error = find<ZErrorState>("expensesError");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->title(), "Could not load");
    EXPECT_EQ(error->message(), QStringLiteral("Something unexpected went wrong with the shop file, so nothing was changed. Try "
                                               "again; if it keeps happening, tell us in More → Help & contact."));
    screenshots(screen, QStringLiteral("expenses_error"));
    onDb([](Executor& ex) {
        ex.execute(QStringLiteral("ALTER TABLE expenses_away RENAME TO expenses"));
        return 0;
    });
    tap(error->actionButton());
    settle();
    // The table came back without rows, so a successful read shows the empty month.
    EXPECT_NE(find("expensesEmpty"), nullptr);
}

// The routes have to be registered before More is used, since its tile opens the screen through
// them.
TEST_F(ExpensesTest, MoreOpensIt) {
    registerAppScreens(container->read(screenRoutesProvider));
    EXPECT_FALSE(container->read(screenRoutesProvider).isComing(QStringLiteral("ExpensesScreen")));
    auto* more = show(new MoreScreen(*container));
    tap(more->tool(QStringLiteral("Expenses & profit")));
    // One level for More and one for the page it opened.
    ASSERT_TRUE(spinUntil([&] { return navigator->depth() == 2; }));
    EXPECT_EQ(top()->objectName(), "ExpensesScreen");
    // Opening the page needs no owner's answer; that is asked for at the profit view.
    EXPECT_TRUE(checks.asked.isEmpty());
}
