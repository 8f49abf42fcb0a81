// The loyalty screen over a real shop: the rules and their prompts, the offers and their
// form, the customers with the most points and the hand adjustment, each behind its owner
// check.
#include "../owner_pages_fixture.h"

#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/loyalty_repository.h"
#include "providers/data_providers.h"
#include "providers/loyalty_providers.h"
#include "screens/loyalty/loyalty_screen.h"
#include "screens/loyalty/offer_form.h"
#include "screens/more/more_screen.h"
#include "ui/components/z_avatar.h"
#include "ui/components/z_button.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "utils/z_format.h"

#include <chrono>

namespace {

// Drives the loyalty screen with real clicks and typed text, then compares what it shows with what
// the shop has stored. Rules and offers live in the settings, points in the loyalty ledger, so a
// test seeds one or both, opens the screen, acts, and reads the screen and the store again. The
// fixture's checks object stands for the owner: its answer allows or refuses the next question,
// and its asked list records which questions came up. Saves and reloads finish later than the
// click that started them, so results are awaited with settle() or eventually() before they are
// compared.
Offer offerOf(const char* id, const char* name, bool pct, double v, double min = 0, bool on = true,
              std::optional<QDate> until = std::nullopt) {
    Offer o;
    o.id = QString::fromLatin1(id);
    o.name = QString::fromUtf8(name);
    o.pct = pct;
    o.v = v;
    o.min = min;
    o.on = on;
    o.until = until;
    return o;
}

class LoyaltyTest : public OwnerPagesTest {
protected:
    // Stores the new screen in the member that holderRow(), holderTitles() and the tests read, so
    // it has to run before any of them.
    LoyaltyScreen* open(int width = 420) { return screen = push(new LoyaltyScreen(*container), width); }
    // Returns a reference to the current settings, so a test that compares before with after takes
    // a copy first.
    const LoyaltySettings& loyalty() { return settings().state().loyalty; }
    // Replaces the whole list of offers and leaves the other loyalty rules alone. The settle lets
    // an open screen redraw its rows before the caller looks one up. It also works before open(),
    // to seed the shop.
    void setOffers(const QList<Offer>& offers) {
        update([&](AppSettings& s) { s.loyalty.offers = offers; });
        settle();
    }

    // Waits for the save and returns the new customer's id, which the ledger helpers and the row
    // lookup take as their key.
    qint64 addCustomer(const QString& name, const QString& phone = {}) {
        Customer c;
        c.name = name;
        c.phone = phone;
        return awaitFuture(container->database().run([c](Executor& ex) { return CustomerRepository::save(ex, c); }));
    }
    // The number is a signed change and not a new balance: 5 followed by -5 leaves the customer at
    // 0.
    void givePoints(qint64 customer, double points) {
        awaitFuture(container->database().run([=](Executor& ex) { LoyaltyRepository::adjust(ex, customer, points); }));
    }
    double balance(qint64 customer) {
        return awaitFuture(container->database().run([=](Executor& ex) { return LoyaltyRepository::balance(ex, customer); }));
    }
    // Counts the entries of all customers together. Tests take the count before and after an
    // action, which tells "nothing written" apart from "a change that adds up to the same
    // balance".
    int ledgerRows() {
        return awaitFuture(container->database().run([](Executor& ex) {
            return int(ex.scalar(QStringLiteral("SELECT COUNT(*) FROM loyalty_entries")).toInt());
        }));
    }
    // Searches the current rows at each call and gives null for a customer who is not listed, so
    // tests also use it to wait for a row to come or go.
    ZListRow* holderRow(qint64 customer) const {
        for (ZListRow* r : screen->holderRows())
            if (r->objectName() == QStringLiteral("holder-%1").arg(customer)) return r;
        return nullptr;
    }
    QStringList holderTitles() const {
        QStringList out;
        for (ZListRow* r : screen->holderRows()) out << r->spec().title;
        return out;
    }
    // The open offer form.
    OfferForm* form() {
        // The form opens only after the owner check has answered, so it may not be there right
        // after the click. Null means that it never came, and callers assert on that before using
        // it.
        if (!eventually([&] { return inOverlay<OfferForm>() != nullptr; })) return nullptr;
        return inOverlay<OfferForm>();
    }

    LoyaltyScreen* screen = nullptr;
};

TEST_F(LoyaltyTest, TheMoreHubOpensIt) {
    show(new MoreScreen(*container));
    auto* more = qobject_cast<MoreScreen*>(top());
    click(more->tool(QStringLiteral("Loyalty & offers")));
    settle();
    ASSERT_TRUE(qobject_cast<LoyaltyScreen*>(top()));
    EXPECT_EQ(topTitle(), "Loyalty points & offers");
    EXPECT_EQ(qobject_cast<ZPage*>(top())->spec().subtitle, "Bring customers back");
}

TEST_F(LoyaltyTest, RuleRowsAndTheExampleFollowTheRules) {
    struct Case {
        double earn, value, min;
        const char* earnText;
        const char* worthText;
        const char* useText;
        const char* example;
    };
    // The example multiplies a ₹1,000 bill through both rules: at 1.5 points per ₹100 it earns 10
    // × 1.5 = 15 points, and 15 × 0.25 = ₹3.75. The last case shows that rounding is for display
    // only: 0.333 reads as 0.33, yet the bill earns 3.33 points worth ₹9.99, where a rate rounded
    // first would give 3.30 and ₹9.90.
    const Case cases[] = {
        {1, 1, 50, "1 point for every ₹100", "1 point = ₹1.00 off a bill", "50 points",
         "A ₹1,000 bill earns 10 points, worth ₹10.00 next time."},
        {1.5, 0.25, 100, "1.50 points for every ₹100", "1 point = ₹0.25 off a bill", "100 points",
         "A ₹1,000 bill earns 15 points, worth ₹3.75 next time."},
        {0, 1, 0, "0 points for every ₹100", "1 point = ₹1.00 off a bill", "0 points",
         "A ₹1,000 bill earns 0 points, worth ₹0.00 next time."},
        {0.333, 3, 2500, "0.33 points for every ₹100", "1 point = ₹3.00 off a bill", "2,500 points",
         "A ₹1,000 bill earns 3.33 points, worth ₹9.99 next time."},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.earnText);
        // The screen is already open, so each case also proves that the rows follow a settings
        // change without being opened again.
        update([&](AppSettings& s) { s.loyalty = s.loyalty.copyWith({.earnPer100 = c.earn, .pointValue = c.value, .minRedeem = c.min}); });
        settle();
        EXPECT_EQ(screen->ruleRow(LoyaltyScreen::Rule::earn)->spec().subtitle, QString::fromUtf8(c.earnText));
        EXPECT_EQ(screen->ruleRow(LoyaltyScreen::Rule::worth)->spec().subtitle, QString::fromUtf8(c.worthText));
        EXPECT_EQ(screen->ruleRow(LoyaltyScreen::Rule::useFrom)->spec().subtitle, QString::fromUtf8(c.useText));
        EXPECT_EQ(screen->exampleCaption()->text(), QString::fromUtf8(c.example));
    }
}

TEST_F(LoyaltyTest, EachRuleAsksItsPromptThenTheOwnerAndARefusalWritesNothing) {
    struct Case {
        LoyaltyScreen::Rule rule;
        const char* title;
        const char* label;
        const char* initial;
        const char* typed;
        // A pointer to the member lets one loop check a different rule in each case.
        double LoyaltySettings::*field;
        double expected;
    };
    // The cases share one shop and run in order, so each initial text is what the shop holds by
    // then: the last case starts at 2.5 because the first one saved it. Reordering them breaks the
    // initial values.
    const Case cases[] = {
        {LoyaltyScreen::Rule::earn, "Points for every ₹100", "Points", "1", "2.5", &LoyaltySettings::earnPer100, 2.5},
        {LoyaltyScreen::Rule::worth, "What 1 point is worth", "₹", "1", "0.25", &LoyaltySettings::pointValue, 0.25},
        {LoyaltyScreen::Rule::useFrom, "Fewest points to pay with", "Points", "50", "100", &LoyaltySettings::minRedeem, 100},
        // 0 is taken: bills then earn nothing.
        {LoyaltyScreen::Rule::earn, "Points for every ₹100", "Points", "2.5", "0", &LoyaltySettings::earnPer100, 0},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The refusal comes first because it must leave the rule as it was, so the allowed pass
        // still finds the same initial text. The other way round, the second prompt would open on
        // the value just saved.
        for (const bool allowed : {false, true}) {
            checks.asked.clear();
            checks.answer = allowed;
            const LoyaltySettings before = loyalty();
            click(screen->ruleRow(c.rule));
            ZTextField* field = promptField();
            ASSERT_TRUE(field);
            EXPECT_TRUE(overlayTexts().contains(QString::fromUtf8(c.title)));
            EXPECT_EQ(field->label(), QString::fromUtf8(c.label));
            EXPECT_EQ(field->text(), QString::fromUtf8(c.initial));
            answer(QString::fromLatin1(c.typed));
            // The owner is asked only once the prompt has been answered, so the question has to be
            // awaited here and not after the click on the row.
            ASSERT_TRUE(eventually([&] { return !checks.asked.isEmpty(); }));
            settle();
            EXPECT_EQ(checks.asked, QStringList{"change loyalty rules"});
            if (allowed) {
                EXPECT_EQ(loyalty().*c.field, c.expected);
            } else {
                // Compares the loyalty settings as a whole, so a refusal that altered another rule
                // or an offer would fail too.
                EXPECT_EQ(loyalty(), before);
            }
        }
    }
    // The amount prompt takes neither a sign nor an 8th digit; a lone point does nothing.
    click(screen->ruleRow(LoyaltyScreen::Rule::useFrom));
    ZTextField* field = promptField();
    ASSERT_TRUE(field);
    type(field, QStringLiteral("-12345678"));
    // The minus sign and the eighth digit are dropped one by one while the rest is kept: -12345678
    // becomes 1234567.
    EXPECT_EQ(field->text(), "1234567");
    checks.asked.clear();
    const LoyaltySettings before = loyalty();
    type(field, QStringLiteral("."));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(checks.asked.isEmpty());
    EXPECT_EQ(loyalty(), before);
    // Return on a lone point may leave the prompt open or close it. Both are accepted, and Escape
    // is sent only if something is still there to close.
    if (overlay()) escape();
    EXPECT_FALSE(overlay());
}

TEST_F(LoyaltyTest, OfferRowsShowSummaryEndAndWhetherTheyRunToday) {
    open();
    EXPECT_TRUE(screen->offersBlock()->findChild<ZEmptyState*>() || qobject_cast<ZEmptyState*>(screen->offersBlock()));
    auto* empty = qobject_cast<ZEmptyState*>(screen->offersBlock());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->title(), "No offers yet");
    EXPECT_EQ(empty->message(), "For example: 5% off above ₹1,000, or ₹50 off above ₹500 this festival week.");

    // The day comes from the container's clock, which the fixture holds at 14 March 2025. The
    // subtitles below spell out 14 Mar and 13 Mar, so they depend on that day.
    const QDate today = container->now().date();
    // One offer for each side of the rule: the end day itself still counts as running, the day
    // after it does not, and an offer without an end is stopped by its switch alone.
    setOffers({offerOf("a", "Onam offer", true, 10, 1000, true, today),
               offerOf("b", "Flat", false, 12.5, 0, true, today.addDays(-1)),
               offerOf("c", "Paused", true, 5, 0, false)});
    ASSERT_EQ(screen->offerRows().size(), 3);
    struct Case {
        const char* id;
        const char* subtitle;
        ZTone tone;
        bool on;
    };
    // A minimum of 0 and a missing end date leave their parts out of the subtitle. Whole amounts
    // show no decimals, while 12.5 is written as 12.50.
    const Case cases[] = {
        {"a", "10% off above ₹1000 · till 14 Mar", ZTone::success, true},
        {"b", "₹12.50 off · till 13 Mar", ZTone::neutral, true},  // ended, switch still on
        {"c", "5% off", ZTone::neutral, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ZListRow* row = screen->offerRow(QString::fromLatin1(c.id));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->spec().subtitle, QString::fromUtf8(c.subtitle));
        EXPECT_EQ(row->spec().tone, c.tone);
        auto* sw = row->findChild<ZSwitch*>();
        ASSERT_TRUE(sw);
        // The switch shows the stored setting and not whether the offer runs today, which is why
        // the ended offer has a neutral tone beside a switch that is on.
        EXPECT_EQ(sw->value(), c.on);
    }
    // Tomorrow the offer ending today has stopped too.
    setNow(QDateTime(today.addDays(1), QTime(0, 0)));
    setOffers(loyalty().offers);
    // Moving the clock changes no setting, and writing the same offers back leaves the settings
    // equal. Raising the minimum by 1 makes them differ, which gives the screen a change to redraw
    // for.
    update([](AppSettings& s) { s.loyalty.minRedeem += 1; });
    settle();
    EXPECT_EQ(screen->offerRow(QStringLiteral("a"))->spec().tone, ZTone::neutral);
}

TEST_F(LoyaltyTest, TheSwitchChangesOnlyItsOfferAndOnlyWhenAllowed) {
    setOffers({offerOf("a", "Onam offer", true, 10), offerOf("b", "Flat", false, 50)});
    open();
    auto switchOf = [&](const char* id) {
        return screen->findChild<QWidget*>(QStringLiteral("offerSwitch-") + QString::fromLatin1(id));
    };
    checks.answer = false;
    click(switchOf("a"));
    settle();
    EXPECT_EQ(checks.asked, QStringList{"change loyalty rules"});
    EXPECT_TRUE(loyalty().offers[0].on);
    // The switch was clicked, so its drawn position is checked as well as the stored one: after a
    // refusal it must not stay flipped.
    EXPECT_TRUE(screen->offerRow(QStringLiteral("a"))->findChild<ZSwitch*>()->value());
    EXPECT_FALSE(overlay());  // the switch does not open the form

    checks.answer = true;
    click(switchOf("a"));
    settle();
    EXPECT_FALSE(loyalty().offers[0].on);
    // The second offer must keep its state, which shows that the change was applied to the clicked
    // offer and not to the list.
    EXPECT_TRUE(loyalty().offers[1].on);
    EXPECT_FALSE(screen->offerRow(QStringLiteral("a"))->findChild<ZSwitch*>()->value());
    EXPECT_EQ(screen->offerRow(QStringLiteral("a"))->spec().tone, ZTone::neutral);
    EXPECT_EQ(loyalty().offers[0].name, "Onam offer");
}

TEST_F(LoyaltyTest, ANewOfferIsNamedFromItsValueWhenLeftUnnamed) {
    open();
    struct Case {
        bool percent;
        const char* value;
        const char* min;
        const char* name;
        double v;
        double minimum;
    };
    // No case types a name, so each expected name is built from the kind and the value, 12.5
    // rupees giving "₹12.50 off". An empty minimum is stored as 0, and a trailing point is
    // accepted, so "1000." becomes 1000.
    const Case cases[] = {
        {true, "10", "", "10% off", 10, 0},
        {false, "12.5", "500", "₹12.50 off", 12.5, 500},
        {true, "150", "1000.", "150% off", 150, 1000},  // above 100 is taken: the checkout caps it
    };
    int added = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        checks.asked.clear();
        click(screen->findChild<QWidget*>(QStringLiteral("newOffer")));
        OfferForm* f = form();
        ASSERT_TRUE(f);
        // For offers the owner is asked before the form opens, the reverse of the rules, whose
        // prompt comes first.
        EXPECT_EQ(checks.asked, QStringList{"change offers"});
        EXPECT_TRUE(overlayTexts().contains("New offer"));
        // A new offer has nothing to delete yet, so the form has no remove button and the getter
        // returns null.
        EXPECT_FALSE(f->removeButton());
        EXPECT_TRUE(eventually([&] { return f->nameField()->isInputFocused(); }));
        // The form starts on percent, and the Right arrow moves the choice to rupees. The label of
        // the value field follows it.
        if (!c.percent) QTest::keyClick(f->kindChoice(), Qt::Key_Right);
        EXPECT_EQ(f->valueField()->label(), c.percent ? "Percent" : "Rupees");
        type(f->valueField(), QString::fromLatin1(c.value));
        type(f->minField(), QString::fromLatin1(c.min));
        // Read from the system clock and not from the container's fixed day, because the id is
        // compared with real time below. It is taken just before the save so that the id cannot be
        // earlier.
        const qint64 before = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::system_clock::now().time_since_epoch()).count();
        QTest::keyClick(f->minField()->lineEdit(), Qt::Key_Return);  // Enter saves
        settle();
        ASSERT_TRUE(eventually([&] { return loyalty().offers.size() == added + 1; }));
        ++added;
        // New offers go to the end of the list, so the last one is the offer just saved.
        const Offer& o = loyalty().offers.last();
        EXPECT_EQ(o.name, QString::fromUtf8(c.name));
        EXPECT_EQ(o.pct, c.percent);
        EXPECT_EQ(o.v, c.v);
        EXPECT_EQ(o.min, c.minimum);
        EXPECT_TRUE(o.on);
        EXPECT_FALSE(o.until);
        // The id: microseconds since the epoch in base 36.
        bool ok = false;
        const qint64 micros = o.id.toLongLong(&ok, 36);
        EXPECT_TRUE(ok) << o.id.toStdString();
        EXPECT_GE(micros, before);
        // The upper bound is 60 seconds in microseconds. It leaves room for a slow run, yet an id
        // counted in another unit or from another day would fall outside the two bounds.
        EXPECT_LT(micros - before, qint64(60) * 1000 * 1000);
    }
    EXPECT_EQ(screen->offerRows().size(), 3);
    // A refused owner check opens no form.
    checks.answer = false;
    click(screen->findChild<QWidget*>(QStringLiteral("newOffer")));
    settle();
    EXPECT_FALSE(overlay());
}

TEST_F(LoyaltyTest, TheFormRefusesNoValueAndRemoveDeletesWhateverTheValueHolds) {
    setOffers({offerOf("a", "Onam offer", true, 10, 1000), offerOf("b", "Flat", false, 50)});
    open();
    click(screen->offerRow(QStringLiteral("a")));
    OfferForm* f = form();
    ASSERT_TRUE(f);
    EXPECT_EQ(checks.asked, QStringList{"change offers"});
    EXPECT_TRUE(overlayTexts().contains("Offer"));
    EXPECT_EQ(f->nameField()->text(), "Onam offer");
    EXPECT_EQ(f->valueField()->text(), "10");
    EXPECT_EQ(f->minField()->text(), "1000");
    EXPECT_EQ(f->valueField()->label(), "Percent");
    // Letters cannot be typed; no value, a lone point and 0 are refused and the sheet stays.
    type(f->valueField(), QStringLiteral("abc"));
    // Typing replaces the old text, so once the letters are dropped the field is empty and does
    // not still hold 10.
    EXPECT_EQ(f->valueField()->text(), "");
    for (const char* typed : {"", ".", "0", "0.0"}) {
        SCOPED_TRACE(typed);
        type(f->valueField(), QString::fromLatin1(typed));
        click(f->saveButton());
        settle();
        EXPECT_EQ(toastText(), "Type how much comes off");
        // The same pointer shows that the form on screen is the one that was open, not a second
        // one opened after the refusal.
        EXPECT_EQ(inOverlay<OfferForm>(), f);
    }
    EXPECT_EQ(loyalty().offers.size(), 2);
    ASSERT_TRUE(f->removeButton());
    // This value is typed but not saved. Removing goes straight to the stored offer and does not
    // depend on the field.
    type(f->valueField(), QStringLiteral("25"));
    click(f->removeButton());
    settle();
    ASSERT_TRUE(eventually([&] { return loyalty().offers.size() == 1; }));
    EXPECT_EQ(loyalty().offers[0].id, "b");
    EXPECT_FALSE(screen->offerRow(QStringLiteral("a")));

    // An edit keeps its id, its place and its switch.
    update([](AppSettings& s) {
        // Placed first and switched off on purpose. A newly made offer goes last and is on, so an
        // edit that deleted and added again would show up in both the place and the switch.
        s.loyalty.offers.prepend(offerOf("z", "Festival", true, 5, 0, false));
    });
    settle();
    click(screen->offerRow(QStringLiteral("z")));
    f = form();
    ASSERT_TRUE(f);
    // The spaces around the name are trimmed on saving, so the stored name is "Diwali".
    type(f->nameField(), QStringLiteral("  Diwali  "));
    type(f->valueField(), QStringLiteral("7.5"));
    // Ctrl+S saves from inside a text field, as Enter did in the minimum field of the new-offer
    // test.
    QTest::keyClick(f->nameField()->lineEdit(), Qt::Key_S, Qt::ControlModifier);
    settle();
    ASSERT_TRUE(eventually([&] { return loyalty().offers[0].name == "Diwali"; }));
    EXPECT_EQ(loyalty().offers.size(), 2);
    EXPECT_EQ(loyalty().offers[0].id, "z");
    EXPECT_EQ(loyalty().offers[0].v, 7.5);
    EXPECT_FALSE(loyalty().offers[0].on);

    // Escape closes the form and changes nothing.
    const LoyaltySettings before = loyalty();
    settle();
    click(screen->offerRow(QStringLiteral("z")));
    ASSERT_TRUE(form());
    // An unsaved change has to exist, or closing with Escape would prove nothing.
    type(form()->valueField(), QStringLiteral("99"));
    escape();
    EXPECT_FALSE(inOverlay<OfferForm>());
    EXPECT_EQ(loyalty(), before);
}

TEST_F(LoyaltyTest, RunsTillPicksADayFromTodayToTwoYearsAhead) {
    const QDate today = container->now().date();
    setOffers({offerOf("old", "Old", true, 10, 0, true, today.addDays(-40))});
    open();

    // A new offer: the picker opens a week ahead; a picked day shows and "No end" clears it.
    click(screen->findChild<QWidget*>(QStringLiteral("newOffer")));
    OfferForm* f = form();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->endRow()->spec().subtitle, "Until switched off");
    EXPECT_FALSE(f->noEndButton()->isVisible());
    // Answers the next date picker only. A picker opened with no answer waiting behaves as
    // cancelled, which the second click on this row relies on.
    dates.answerDay(today.addDays(30));
    click(f->endRow());
    settle();
    ASSERT_EQ(dates.asked().size(), 1);
    EXPECT_EQ(dates.asked()[0].first, today);
    EXPECT_EQ(dates.asked()[0].last, today.addDays(730));
    EXPECT_EQ(dates.asked()[0].initialDay, today.addDays(7));
    EXPECT_EQ(f->endRow()->spec().subtitle, ZFormat::date(today.addDays(30)));
    // The line above would still pass if the date format changed in both places, so the text is
    // also written out. 30 days after 14 March is 13 April.
    EXPECT_EQ(f->endRow()->spec().subtitle, "Apr 13, 2025");
    EXPECT_TRUE(f->noEndButton()->isVisible());
    EXPECT_EQ(f->noEndButton()->toolTip(), "No end");
    // A cancelled picker keeps the day.
    click(f->endRow());
    settle();
    EXPECT_EQ(f->endRow()->spec().subtitle, "Apr 13, 2025");
    click(f->noEndButton());
    settle();
    EXPECT_EQ(f->endRow()->spec().subtitle, "Until switched off");
    // 730 days ahead is the last day the picker offers, so this also checks that the far end of
    // the range can be chosen and saved.
    dates.answerDay(today.addDays(730));
    click(f->endRow());
    settle();
    type(f->valueField(), QStringLiteral("5"));
    click(f->saveButton());
    ASSERT_TRUE(eventually([&] { return loyalty().offers.size() == 2; }));
    EXPECT_EQ(loyalty().offers[1].until, today.addDays(730));

    // An end date already past opens the picker on today.
    click(screen->offerRow(QStringLiteral("old")));
    f = form();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->endRow()->spec().subtitle, ZFormat::date(today.addDays(-40)));
    click(f->endRow());
    settle();
    // The count covers both forms: one answered, one cancelled, one answered for the last day, and
    // this one, whose index is therefore 3.
    ASSERT_EQ(dates.asked().size(), 4);
    // The stored end lies 40 days back, before the first day the picker offered above, so today
    // takes its place as the starting day.
    EXPECT_EQ(dates.asked()[3].initialDay, today);
    escape();
}

TEST_F(LoyaltyTest, MostPointsListsTheThirtyHighestAboveZero) {
    QList<qint64> ids;
    // Customer i gets i × 10 points, so the balances run from 10 to 310 with no ties and the order
    // is certain. ids[k] belongs to customer k + 1. Customer 01 is the lowest and is the one
    // without a phone.
    for (int i = 1; i <= 31; ++i) {
        ids << addCustomer(QStringLiteral("Customer %1").arg(i, 2, 10, QLatin1Char('0')),
                           i == 1 ? QString() : QStringLiteral("98470%1").arg(10000 + i));
        givePoints(ids.last(), i * 10);
    }
    const qint64 none = addCustomer(QStringLiteral("Zero"));
    // This customer has ledger entries that add up to 0, which tests the balance and not merely
    // whether entries exist.
    givePoints(none, 5);
    givePoints(none, -5);
    const qint64 owing = addCustomer(QStringLiteral("Below"));
    givePoints(owing, -20);
    open();
    ASSERT_TRUE(eventually([&] { return screen->holderRows().size() == 30; }));
    QStringList expected;
    // 31 customers have points and 30 are listed, so the names run from 31 down to 02 and Customer
    // 01 is left out. The names are padded to two digits here as they were when saved.
    for (int i = 31; i >= 2; --i) expected << QStringLiteral("Customer %1").arg(i, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(holderTitles(), expected);
    ZListRow* topRow = holderRow(ids[30]);
    ASSERT_TRUE(topRow);
    EXPECT_EQ(topRow->spec().subtitle, "9847010031");
    auto* points = qobject_cast<ZText*>(topRow->trailing());
    ASSERT_TRUE(points);
    EXPECT_EQ(points->text(), "310 pts");
    EXPECT_TRUE(topRow->findChild<ZAvatar*>());

    // A holder taken to 0 leaves, and the next one comes in; one with no phone has no subtitle.
    checks.answer = true;
    // ids[1] is Customer 02, the last one listed, with 20 points. Taking 20 leaves 0, which frees
    // a place for Customer 01 with 10, so the list still has 30 rows.
    click(holderRow(ids[1]));
    answer(QStringLiteral("-20"));
    ASSERT_TRUE(eventually([&] { return !holderRow(ids[1]); }));
    ASSERT_TRUE(eventually([&] { return holderRow(ids[0]) != nullptr; }));
    EXPECT_EQ(holderRow(ids[0])->spec().subtitle, "");
    EXPECT_EQ(screen->holderRows().size(), 30);
}

TEST_F(LoyaltyTest, PointsByHandTakeASignedNumberAndTheCheckoutSeesThem) {
    const qint64 asha = addCustomer(QStringLiteral("Asha"), QStringLiteral("9847012345"));
    givePoints(asha, 40);
    open();
    ASSERT_TRUE(eventually([&] { return holderRow(asha) != nullptr; }));
    // The checkout's balance of this customer, watched as the checkout does.
    std::optional<double> seen;
    QObject watcher;
    auto sub = container->watch(&watcher, loyaltyBalanceProvider, asha, [&](const AsyncValue<double>& v) {
        // Only states that carry a value are recorded, so loading or an error in between leaves
        // the last balance seen in place.
        if (v.hasValue()) seen = v.value();
    });
    // The first balance has to arrive before anything changes, or a later match could not be put
    // down to the change.
    ASSERT_TRUE(eventually([&] { return seen == 40.0; }));

    struct Case {
        const char* typed;
        double change;  // 0: nothing written
    };
    // Spaces around the number and a leading plus are accepted. The words for infinity and
    // not-a-number, and 1e999, which is beyond the range of a double, must write nothing, as must
    // 0 and text that is no number.
    const Case cases[] = {
        {"+20", 20}, {"-20", -20}, {"20", 20}, {" + 2.5 ", 2.5}, {"0", 0}, {"abc", 0},
        {"inf", 0},  {"nan", 0},   {"-inf", 0}, {"1e999", 0},    {"+", 0},
    };
    // Carried from case to case: 40, 60, 40, 60, 62.5, and then 62.5 for all that write nothing.
    // These values are exact in binary, so comparing doubles with == is sound here.
    double expected = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const int rows = ledgerRows();
        checks.asked.clear();
        click(holderRow(asha));
        ZTextField* field = promptField();
        ASSERT_TRUE(field);
        // The owner is asked before the prompt appears, so the question is already recorded while
        // the field is still empty.
        EXPECT_EQ(checks.asked, QStringList{"change points by hand"});
        EXPECT_TRUE(overlayTexts().contains("Points for Asha"));
        EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Has %1. Type +20 to give, -20 to take.").arg(ZFormat::number(expected))));
        EXPECT_EQ(field->label(), "Points");
        EXPECT_EQ(field->text(), "");
        answer(QString::fromLatin1(c.typed));
        expected += c.change;
        if (c.change != 0) {
            ASSERT_TRUE(eventually([&] { return seen == expected; }));
            ASSERT_TRUE(eventually([&] {
                // The row is looked up again at every try, as it may be missing or replaced while
                // the list reloads.
                auto* t = holderRow(asha) ? qobject_cast<ZText*>(holderRow(asha)->trailing()) : nullptr;
                return t && t->text() == ZFormat::count(expected, QStringLiteral("pt"));
            }));
        } else {
            // With no change expected there is no value to wait for, so the settle gives a
            // mistaken write time to show before the rows are counted.
            settle();
        }
        EXPECT_EQ(ledgerRows(), rows + (c.change != 0 ? 1 : 0));
        EXPECT_EQ(balance(asha), expected);
    }
}

TEST_F(LoyaltyTest, ARefusedPinAsksNothingAndAFailedSaveIsShown) {
    const qint64 asha = addCustomer(QStringLiteral("Asha"));
    givePoints(asha, 40);
    open();
    ASSERT_TRUE(eventually([&] { return holderRow(asha) != nullptr; }));
    checks.answer = false;
    click(holderRow(asha));
    settle();
    EXPECT_EQ(checks.asked, QStringList{"change points by hand"});
    EXPECT_FALSE(overlay());

    // A figure the ledger refuses: its sentence after "Could not save: ", nothing written.
    checks.answer = true;
    const int rows = ledgerRows();
    click(holderRow(asha));
    // A plain finite number, so the prompt lets it through and it is the ledger that refuses it.
    answer(QStringLiteral("100000000000"));
    ASSERT_TRUE(eventually([&] { return !toastText().isEmpty(); }));
    EXPECT_TRUE(toastText().startsWith("Could not save: The points is too large")) << toastText().toStdString();
    EXPECT_EQ(ledgerRows(), rows);

    // The settings store failing: the toast, and the rule as it was.
    breakSettingsStore();
    click(screen->ruleRow(LoyaltyScreen::Rule::earn));
    answer(QStringLiteral("3"));
    // The toast from the refused points may still be showing, so this waits for the new text and
    // not merely for some toast.
    ASSERT_TRUE(eventually([&] {
        return toastText().contains(
            QStringLiteral("where the settings file should be, so nothing was changed. Move or rename that folder"));
    }))
        << toastText().toStdString();
    EXPECT_EQ(loyalty().earnPer100, 1);
    EXPECT_EQ(screen->ruleRow(LoyaltyScreen::Rule::earn)->spec().subtitle, "1 point for every ₹100");
}

TEST_F(LoyaltyTest, APointsListThatCannotBeReadSaysSoAndTriesAgain) {
    bool fail = true;
    // Replaces the source of the list before the screen opens. The flag is captured by reference,
    // so clearing it later makes the next computation run the real query.
    container->overrideCompute(pointsLeadersProvider, [&fail](ProviderRef& ref, const NoKey&) {
        if (fail) return failedFuture<QList<PointsHolder>>(std::make_exception_ptr(std::runtime_error("disk I/O error")));
        return ref.db().runWhenFree([](Executor& ex) { return LoyaltyRepository::topHolders(ex, pointsLeadersShown); });
    });
    open();
    ASSERT_TRUE(eventually([&] { return qobject_cast<ZErrorState*>(screen->pointsBlock()) != nullptr; }));
    auto* error = qobject_cast<ZErrorState*>(screen->pointsBlock());
    EXPECT_EQ(error->title(), "Could not load");
    // The screen shows its general sentence, and the text of the exception does not reach the
    // customer list.
    EXPECT_EQ(error->message(), "Something unexpected went wrong, so nothing was changed. Try again; if it keeps happening, "
                                "tell us in More → Help & contact.");
    fail = false;
    click(error->actionButton());
    ASSERT_TRUE(eventually([&] { return qobject_cast<ZText*>(screen->pointsBlock()) != nullptr; }));
    EXPECT_EQ(qobject_cast<ZText*>(screen->pointsBlock())->text(),
              "No customer has points yet. Pick a customer at checkout and the bill earns them.");
}

TEST_F(LoyaltyTest, Screenshots) {
    open();
    // Waits for the points to finish loading, so that the picture shows the empty list and not a
    // loading state.
    ASSERT_TRUE(eventually([&] { return qobject_cast<ZText*>(screen->pointsBlock()) != nullptr; }));
    screenshots(screen, QStringLiteral("loyalty_empty"));
    EXPECT_TRUE(qobject_cast<ZEmptyState*>(screen->offersBlock()));

    const QDate today = container->now().date();
    setOffers({offerOf("a", "Onam offer", true, 10, 1000, true, today.addDays(10)),
               offerOf("b", "Weekend ₹50 off", false, 50, 500),
               offerOf("c", "Last festival", true, 5, 0, true, today.addDays(-3))});
    const char* names[] = {"Asha Menon", "Ravi Kumar", "Fathima Beevi", "Joseph Thomas", "Lakshmi Nair"};
    // The balances fall from 480 in steps of 90.5, giving 389.5, 299, 208.5 and 118, so the
    // picture holds both whole and fractional points in a fixed order.
    for (int i = 0; i < 5; ++i) givePoints(addCustomer(QString::fromUtf8(names[i]), QStringLiteral("98470123%1").arg(40 + i)), 480 - i * 90.5);
    ASSERT_TRUE(eventually([&] { return screen->holderRows().size() == 5; }));
    screenshots(screen, QStringLiteral("loyalty"));
    // Two columns on a desk window: the rules at the left, the rest at the right.
    navigator->resize(1400, 900);
    settle();
    // The two rows may have different parents, so both positions are mapped to the screen before
    // their left edges are compared.
    EXPECT_LT(screen->ruleRow(LoyaltyScreen::Rule::earn)->mapTo(screen, QPoint()).x(),
              screen->offerRow(QStringLiteral("a"))->mapTo(screen, QPoint()).x());
    // Back to the narrow width, so that the form and the prompt are pictured at the size the other
    // tests use.
    navigator->resize(420, 900);
    settle();

    // The offer form with an end date, and the points prompt.
    click(screen->offerRow(QStringLiteral("a")));
    ASSERT_TRUE(form());
    overlayShots(QStringLiteral("loyalty_offer_form"));
    EXPECT_TRUE(form()->noEndButton()->isVisible());
    escape();
    click(screen->holderRows().first());
    ASSERT_TRUE(promptField());
    overlayShots(QStringLiteral("loyalty_points_prompt"));
    escape();
}

}  // namespace
