// The WhatsApp messages screen over a real shop and the stand-in service: usage, the
// owner check on every change, the schedules, "Remind all who owe" and the outbox list.
#include "screens/whatsapp/wa_screen.h"

#include "screens/app/app_screens.h"
#include "screens/common/screen_routes.h"
#include "screens/more/more_screen.h"
#include "wa_fixture.h"

namespace {

using Json = nlohmann::ordered_json;

// Opens the screen and reaches its controls by their short keys, such as "bill" or "qFrom". Clicks
// go through real mouse events, so each change takes the same path as a user's, owner check
// included.
class WaScreenTest : public WaTest {
protected:
    WaScreen* open(int width = 420) {
        auto* page = show(new WaScreen(*container), width);
        // Waits for the message list alone. The usage figure is fetched separately and may still
        // be missing when this returns.
        eventually([&] { return page->messageView()->state() != ZAsyncView::State::loading; });
        return page;
    }
    void setWa(const std::function<void(WaSettings&)>& change) {
        update([&](AppSettings& s) { change(s.wa); });
    }
    static QVariant chosen(WaScreen* page, const char* key) { return page->chips(QString::fromLatin1(key))->selected(); }
    // Looks at the chips' parent, since the row is hidden as a whole. isVisibleTo answers for the
    // page's own layout, whether or not the page itself is on screen.
    static bool rowShown(WaScreen* page, const char* key) {
        return page->chips(QString::fromLatin1(key))->parentWidget()->isVisibleTo(page);
    }
    // Clicks the chip with that label in a chip row.
    static void chip(WaScreen* page, const char* key, const QString& label) {
        ZFilterChips* chips = page->chips(QString::fromLatin1(key));
        // The rectangles run in the same order as the options, so one index serves both.
        const QList<QRectF> rects = chips->chipRects();
        for (int i = 0; i < chips->options().size(); ++i)
            if (chips->options()[i].label == label) {
                QTest::mouseClick(chips, Qt::LeftButton, {}, rects[i].center().toPoint());
                return;
            }
        // Reached when no label matched. The failure is recorded without ending the test, so later
        // checks may fail as a result.
        ADD_FAILURE() << "no chip " << label.toStdString();
    }
};

TEST_F(WaScreenTest, UsageColourFollowsWhatIsLeft) {
    WaScreen* page = open();
    // Nothing read yet (the service has no usage for the shop before the page asks).
    struct Case {
        int sent;
        QString text;
        // A pointer to a member of ZColors, so the colour is taken from the current theme when the
        // check runs.
        QColor ZColors::*colour;
    };
    // With 285 of 300 sent, 15 are left and the bar warns; with 270 sent, 30 are left and it still
    // shows the success colour.
    for (const Case& c : {Case{285, "285 of 300 sent", &ZColors::warning}, Case{270, "270 of 300 sent", &ZColors::success}}) {
        standin::whatsapp::setUsage(standIn.server(), kStandInShop, c.sent, 300, QDateTime::currentDateTime());
        // The page may still be busy with a refresh of its own, and the next line needs refresh()
        // to accept the request. The new figure is set before that, so the refresh started here
        // reads it.
        ASSERT_TRUE(eventually([&] { return !page->isRefreshing(); }));
        ASSERT_TRUE(page->refresh());
        ASSERT_TRUE(eventually([&] { return page->usageText() == c.text; })) << page->usageText().toStdString();
        // The pixel lies close to the left edge, inside the filled part at both 95% and 90%.
        EXPECT_EQ(page->usageBar()->grab().toImage().pixelColor(2, 3).rgb(),
                  (ZTheme::colors().*(c.colour)).rgb());
        EXPECT_NEAR(page->usageBar()->value(), c.sent / 300.0, 1e-9);
    }
}

TEST_F(WaScreenTest, NoUsageShowsTheDash) {
    // The fault must be in place before the page opens, because opening it already asks for the
    // usage. The limit of 300 is still shown without an answer.
    standIn.server().inject(WaService::usagePath, standin::Fault::drop());
    WaScreen* page = open();
    EXPECT_EQ(page->usageText(), QStringLiteral("— of 300 sent"));
    EXPECT_EQ(page->usageBar()->value(), 0.0);
    // The figure names what it counts: this month's automatic messages, not broadcasts.
    EXPECT_TRUE(shownTexts(page->findChild<QWidget*>(QStringLiteral("waUsage")))
                    .contains(QStringLiteral("Automatic messages this month")));
    screenshots(page, QStringLiteral("wa_usage_no_answer"));
}

TEST_F(WaScreenTest, RefusedOwnerCheckKeepsTheStoredSettings) {
    checks.lock = true;
    checks.user = BillingUser{QStringLiteral("a1b2c3d4"), QStringLiteral("Ravi")};
    checks.answer = false;
    WaScreen* page = open();
    // A copy, not a reference, so that the comparison at the end is with the settings as they were
    // before the clicks.
    const AppSettings before = stored();
    ZToggleRow* bill = page->toggle("bill");
    ASSERT_TRUE(bill->value());
    click(bill);
    QCoreApplication::processEvents();
    // The list holds one entry, so the click asked once and for this reason.
    EXPECT_EQ(checks.asked, QStringList{QStringLiteral("change settings")});
    EXPECT_TRUE(bill->value());
    chip(page, "qFrom", QStringLiteral("11 pm"));
    QCoreApplication::processEvents();
    // The chip for 11 pm was clicked, but the selection must stay at 21, which is 9 pm on the
    // 24-hour clock. A chip row that moved before the answer would show an hour that was not
    // stored.
    EXPECT_EQ(chosen(page, "qFrom").toInt(), 21);
    page->language()->setFocus();
    // The arrow key changes the choice without a mouse, and this path has to pass the owner check
    // as well.
    QTest::keyClick(page->language(), Qt::Key_Right);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->language()->selected().toBool(), false);
    EXPECT_EQ(stored().wa, before.wa);

    // The same click now goes through, which shows that the refusal, and not a dead switch, held
    // the setting before.
    checks.answer = true;
    click(bill);
    ASSERT_TRUE(eventually([&] { return !stored().wa.billAfterSale; }));
    EXPECT_FALSE(bill->value());
}

TEST_F(WaScreenTest, DayEndSwitchStoresTheSummaryDayFirst) {
    checks.answer = false;
    WaScreen* page = open();
    // With the key removed, a value found after the click can only have been written by that
    // click.
    container->storage().remove(QString::fromLatin1(WaController::summaryDayKey));
    click(page->toggle("end"));
    QCoreApplication::processEvents();
    // Refused, yet the summary day is recorded: the first summary is of a day to come.
    EXPECT_FALSE(container->storage().getString(QString::fromLatin1(WaController::summaryDayKey)).value_or("").isEmpty());
    EXPECT_FALSE(stored().wa.dayEnd);
    EXPECT_FALSE(page->toggle("end")->value());
    checks.answer = true;
    click(page->toggle("end"));
    ASSERT_TRUE(eventually([&] { return stored().wa.dayEnd; }));
    // No number anywhere: the shop phone, at 9 pm.
    EXPECT_EQ(page->toggle("end")->spec().subtitle, QStringLiteral("At 9 pm to the shop phone: sales, cash/UPI, khata"));
}

// Follows one page through the three ways to repeat: each shows the row it needs and hides the
// others. The settings are made before the page opens, and later changes come from clicks.
TEST_F(WaScreenTest, ChipRowsFollowHowOften) {
    setWa([](WaSettings& w) {
        w.dueReminders = true;
        w.everyDays = 12;  // set by another device: no chip of its own
    });
    WaScreen* page = open();
    EXPECT_TRUE(rowShown(page, "day"));
    EXPECT_FALSE(rowShown(page, "every"));
    EXPECT_FALSE(rowShown(page, "mday"));
    chip(page, "rep", QStringLiteral("Every few days"));
    ASSERT_TRUE(eventually([&] { return stored().wa.repeat == WaRepeat::days; }));
    EXPECT_FALSE(rowShown(page, "day"));
    EXPECT_TRUE(rowShown(page, "every"));
    // 12 is not among the offered days, so no chip is selected; -1 says so. The stored 12 is left
    // alone until the user picks a chip, here 15.
    EXPECT_EQ(page->chips("every")->selectedIndex(), -1);
    chip(page, "every", QStringLiteral("15 days"));
    ASSERT_TRUE(eventually([&] { return stored().wa.everyDays == 15; }));
    EXPECT_EQ(chosen(page, "every").toInt(), 15);
    chip(page, "rep", QStringLiteral("Every month"));
    ASSERT_TRUE(eventually([&] { return rowShown(page, "mday"); }));
    EXPECT_FALSE(rowShown(page, "every"));
    chip(page, "min", QStringLiteral("₹500"));
    ASSERT_TRUE(eventually([&] { return stored().wa.minDue == 500; }));
    // The subtitle is built from the stored schedule text plus the smallest debt, so it has to
    // follow both chip rows.
    EXPECT_EQ(page->toggle("due")->spec().subtitle, stored().wa.scheduleText() + QStringLiteral(" · owing ₹500 or more"));
    // Reminders off: their section goes.
    click(page->toggle("due"));
    ASSERT_TRUE(eventually([&] { return !rowShown(page, "rep"); }));
    // Quiet hours off: "From" and "Until" go.
    EXPECT_TRUE(rowShown(page, "qFrom"));
    click(page->toggle("quiet"));
    ASSERT_TRUE(eventually([&] { return !rowShown(page, "qFrom") && !rowShown(page, "qTo"); }));
}

// The field accepts a number as people write it: "+91 98765-43210" is stored as the twelve digits
// 919876543210, while the text on screen keeps its plus, space and dash so that typing is not
// disturbed.
TEST_F(WaScreenTest, NumberFieldStoresDigitsOnly) {
    setWa([](WaSettings& w) { w.dayEnd = true; });
    WaScreen* page = open();
    QLineEdit* line = page->numberField()->lineEdit();
    line->setFocus();
    QTest::keyClicks(line, QStringLiteral("+91 98765-43210"));
    ASSERT_TRUE(eventually([&] { return stored().wa.dayEndTo == QStringLiteral("919876543210"); }));
    EXPECT_EQ(line->text(), QStringLiteral("+91 98765-43210"));
    // Equal counts mean that each owner check gave the same reason. How many checks the typing
    // caused is left open.
    EXPECT_EQ(checks.asked.size(), checks.asked.count(QStringLiteral("change settings")));
}

// Goes from nobody owing, through a confirmed sending, to a second try on the same day.
TEST_F(WaScreenTest, RemindAllCountsOnlyValidMobiles) {
    WaScreen* page = open();
    click(page->remindAllButton());
    EXPECT_TRUE(toastShows(QStringLiteral("Nobody owes anything right now")));

    addCustomer(QStringLiteral("Anu"), QStringLiteral("98470 12345"), 300);
    addCustomer(QStringLiteral("Babu"), QStringLiteral("+91 80890-12345"), 120);
    // Chitra owes money too, but five digits are no mobile number, so the question below speaks of
    // 2 customers and not 3.
    addCustomer(QStringLiteral("Chitra"), QStringLiteral("12345"), 50);
    click(page->remindAllButton());
    ASSERT_TRUE(eventually([&] { return overlay() != nullptr; }));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral(
        "A WhatsApp reminder to each of the 2 customers with dues and a number, with what they owe and your shop's "
        "phone number. Once a day at most for each.")));
    answer(true, QStringLiteral("Send reminders"));
    EXPECT_TRUE(toastShows(QStringLiteral("2 reminders on the way")));
    // The toast speaks of reminders on the way, so their arrival at the service is awaited
    // separately.
    ASSERT_TRUE(eventually([&] { return standin::whatsapp::sent(standIn.server(), kStandInShop).size() == 2; }));

    // The clock has not moved, so it is still the same day. The question opens again all the same,
    // and the daily limit shows after the confirmation.
    click(page->remindAllButton());
    answer(true, QStringLiteral("Send reminders"));
    EXPECT_TRUE(toastShows(QStringLiteral("Already reminded today")));
}

// Checks the row texts through static functions on messages built in memory, so no screen or
// database is needed.
TEST_F(WaScreenTest, MessageRowsByKindAndState) {
    struct Case {
        WaKind kind;
        WaStatus status;
        Json payload;
        QString name;
        QString title;
        QString subtitle;
        QString pill;
    };
    // The second case has no name and falls back to the phone number as title. The last has an
    // empty payload: the bill number becomes empty text, which leaves two spaces, and the amount
    // reads ₹0.00. A failed message adds its error on a second line.
    const QList<Case> cases{
        {WaKind::bill, WaStatus::sent, Json{{"billNo", "B-0042"}, {"amount", 1234.5}}, "Ravi", "Ravi",
         "Bill B-0042 · ₹1,234.50 · 5m ago", "Sent"},
        {WaKind::paid, WaStatus::waiting, Json{{"amount", 200}}, "", "9847012345", "Payment ₹200.00 · 5m ago", "Waiting"},
        {WaKind::due, WaStatus::failed, Json{{"amount", 75.25}}, "Anu", "Anu",
         "Reminder · owes ₹75.25 · 5m ago\nNot a WhatsApp number", "Not sent"},
        {WaKind::sum, WaStatus::sent, Json{{"date", "2025-01-14"}, {"sales", 15000}}, "Me", "Me",
         "Day summary 2025-01-14 · sales ₹15,000.00 · 5m ago", "Sent"},
        {WaKind::bill, WaStatus::sent, Json::object(), "Ravi", "Ravi", "Bill  · ₹0.00 · 5m ago", "Sent"},
    };
    for (const Case& c : cases) {
        WaMessage m;
        m.kind = c.kind;
        m.status = c.status;
        m.payload = c.payload;
        m.name = c.name;
        m.toPhone = QStringLiteral("9847012345");
        m.error = c.status == WaStatus::failed ? std::optional<QString>(QStringLiteral("Not a WhatsApp number")) : std::nullopt;
        // 300 seconds before the given now, which the subtitles show as "5m ago".
        m.createdAt = timers.now().addSecs(-300);
        EXPECT_EQ(WaMessageRows::titleOf(m), c.title);
        EXPECT_EQ(WaMessageRows::subtitleOf(m, timers.now()), c.subtitle);
        EXPECT_EQ(WaMessageRows::stateText(m.status), c.pill);
    }
}

// Two failed messages and a sent one stand in the list, so a retry that took the wrong row, or all
// failed rows, would show at the service.
TEST_F(WaScreenTest, FailedRowRetriesItsOwnMessage) {
    addMessage(WaKind::bill, WaStatus::sent, QStringLiteral("bill-1"), Json{{"billNo", "B-1"}, {"amount", 10}});
    const qint64 failed = addMessage(WaKind::due, WaStatus::failed, QStringLiteral("due-1"), Json{{"amount", 75}},
                                     QStringLiteral("Anu"), QStringLiteral("The service refused it"));
    addMessage(WaKind::due, WaStatus::failed, QStringLiteral("due-2"), Json{{"amount", 80}}, QStringLiteral("Babu"),
               QStringLiteral("The service refused it"));
    WaScreen* page = open();
    WaMessageRows* rows = page->messageRows();
    ASSERT_EQ(rows->messages().size(), 3);
    // The header's action is offered while a failed message is left; the end of the test sees it
    // go.
    EXPECT_TRUE(page->messagesHeader()->actionButton()->isVisibleTo(page));
    // Newest first: Babu's, then Anu's.
    ASSERT_EQ(rows->messages()[1].id, failed);
    QTest::mouseClick(rows, Qt::LeftButton, {}, rows->rowRect(1).center().toPoint());
    // One message with the key due-1 must arrive. A second would mean that Babu's failed row or
    // the sent bill had gone along.
    ASSERT_TRUE(eventually([&] {
        const Json sent = standin::whatsapp::sent(standIn.server(), kStandInShop);
        return sent.size() == 1 && sent[0]["key"] == "due-1";
    })) << standin::whatsapp::sent(standIn.server(), kStandInShop).dump();
    ASSERT_TRUE(eventually([&] { return rows->messages().size() == 3 && rows->messages()[1].status == WaStatus::sent; }));
    EXPECT_EQ(rows->messages()[0].status, WaStatus::failed);
    // The keyboard reaches the other failed row and retries it with Enter.
    ASSERT_TRUE(eventually([&] { return !container->read(waControllerProvider).flushing(); }));
    rows->setFocus();
    // The click left row 1 current, so Up moves to row 0, the failed row that remains.
    QTest::keyClick(rows, Qt::Key_Up);
    QTest::keyClick(rows, Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return standin::whatsapp::sent(standIn.server(), kStandInShop).size() == 2; }));
    ASSERT_TRUE(eventually([&] { return !page->messagesHeader()->actionButton()->isVisibleTo(page); }));
}

TEST_F(WaScreenTest, MoreHubOpensBothScreens) {
    // The hub opens screens through the registered routes, so these must exist before a tool is
    // clicked.
    registerAppScreens(container->read(screenRoutesProvider));
    auto* more = show(new MoreScreen(*container), 420);
    navigator->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    for (const char* tool : {"WhatsApp", "Broadcast"}) {
        SCOPED_TRACE(tool);
        ASSERT_TRUE(more->tool(QString::fromLatin1(tool)));
        QTest::mouseClick(more->tool(QString::fromLatin1(tool)), Qt::LeftButton);
        // Depth 1 is the hub alone and 2 is the hub with the opened screen. Waiting for 1 again
        // after Esc makes the second tool start from the same place as the first.
        ASSERT_TRUE(eventually([&] { return navigator->depth() == 2; }));
        QTest::qWait(100);
        EXPECT_TRUE(QString::fromLatin1(tool) == u"WhatsApp" ? qobject_cast<WaScreen*>(top()) != nullptr
                                                             : top()->objectName() == u"BroadcastScreen");
        // Esc leaves the page.
        navigator->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
        QTest::keyClick(top(), Qt::Key_Escape);
        ASSERT_TRUE(eventually([&] { return navigator->depth() == 1; }));
    }
}

TEST_F(WaScreenTest, Screenshots) {
    setWa([](WaSettings& w) {
        w.dueReminders = true;
        w.dayEnd = true;
    });
    update([](AppSettings& s) { s.profile.mobile = QStringLiteral("98470 12345"); });
    standin::whatsapp::setUsage(standIn.server(), kStandInShop, 285, 300, QDateTime::currentDateTime());
    WaScreen* empty = open(420);
    // open() waits for the messages only, so the usage needs its own wait or the picture could be
    // taken without it.
    ASSERT_TRUE(eventually([&] { return empty->usageText() == QStringLiteral("285 of 300 sent"); }));
    EXPECT_EQ(empty->messageView()->state(), ZAsyncView::State::empty);
    screenshots(empty, QStringLiteral("wa_messages_empty"));

    addMessage(WaKind::bill, WaStatus::sent, QStringLiteral("b1"), Json{{"billNo", "B-0042"}, {"amount", 1234.5}});
    addMessage(WaKind::paid, WaStatus::waiting, QStringLiteral("p1"), Json{{"amount", 200}}, QStringLiteral("Anu"));
    addMessage(WaKind::due, WaStatus::failed, QStringLiteral("d1"), Json{{"amount", 75.25}}, QStringLiteral("Babu"),
               QStringLiteral("Not a WhatsApp number"));
    // The rows are written to the database behind the page's back, and the open page must pick
    // them up by itself. It is the same page as before, now with content.
    ASSERT_TRUE(eventually([&] { return empty->messageRows()->messages().size() == 3; }));
    EXPECT_EQ(empty->messageView()->state(), ZAsyncView::State::content);
    screenshots(empty, QStringLiteral("wa_messages"));
}

}  // namespace
