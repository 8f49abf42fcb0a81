#include "../owner_pages_fixture.h"
#include "../page_reading.h"

#include "data/db/app_database.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/sales_seed.h"
#include "providers/core_providers.h"
#include "screens/bills/sale_rows.h"
#include "screens/common/danger_confirm.h"
#include "output/document_share.h"
#include "screens/common/file_handover.h"
#include "screens/bills/sales_history_screen.h"
#include "screens/customers/customer_detail_screen.h"
#include "screens/customers/customer_rows.h"
#include "screens/customers/customer_sheets.h"
#include "screens/customers/customers_screen.h"
#include "screens/customers/statement_sheet.h"
#include "support/fake_files.h"
#include "support/screenshots.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "ui/components/z_table.h"
#include "utils/z_format.h"
#include "widgets/selection.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>

namespace {

class CustomersTest : public OwnerPagesTest {
protected:
    void SetUp() override {
        OwnerPagesTest::SetUp();
        // Shared files land in the fixture's list instead of leaving the app. The empty deleter is
        // needed because the sink is a member, not a heap object.
        container->overrideProvider<ShareSink>(shareSinkProvider, [this](ProviderContainer&) {
            return std::shared_ptr<ShareSink>(&sink, [](ShareSink*) {});
        });
    }
    AppDatabase& db() { return container->database(); }
    template <class F>
    auto onDb(F&& fn) {
        // Waits for the work, so a test can rely on the rows at once. The result is kept in a
        // variable, so the function passed in must return something; that is why callers with
        // nothing to say return 0.
        auto done = awaitFuture(db().run(std::forward<F>(fn)));
        db().deliverWrites();
        return done;
    }
    // A customer owing `balance` (paid ahead when negative).
    Customer customer(const QString& name, double balance = 0, const QString& phone = {}) {
        Customer c;
        c.name = name;
        c.phone = phone;
        // A fixed creation date keeps the customer independent of the day the tests run.
        c.createdAt = QDateTime(QDate(2025, 1, 5), QTime(9, 0));
        c.id = onDb([c, balance](Executor& ex) {
            const qint64 id = CustomerRepository::save(ex, c);
            // A debt is written as a credit entry and an advance as a payment with the sign
            // turned: -200 becomes a payment of 200. A balance of 0 writes no entry at all.
            if (balance > 0) CustomerRepository::addCredit(ex, id, std::nullopt, balance);
            if (balance < 0) CustomerRepository::addPayment(ex, id, std::nullopt, -balance);
            return id;
        });
        return c;
    }
    // Reads the balance from the database, not from the page, so a test can tell what was stored
    // from what is shown.
    double balanceOf(qint64 id) {
        return onDb([id](Executor& ex) { return CustomerRepository::balance(ex, id); });
    }
    // Meant for counts: the value passes through an int.
    qint64 scalar(const QString& sql) {
        return onDb([sql](Executor& ex) { return ex.scalar(sql).toInt(); });
    }
    // Makes each later insert into the table fail with the given message, to play a database that
    // refuses a write. The trigger is called fail_ plus the table's name, which a test needs to
    // drop it again.
    void trigger(const QString& table, const QString& message) {
        onDb([table, message](Executor& ex) {
            ex.execute(QStringLiteral("CREATE TRIGGER fail_%1 BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, '%2'); END")
                           .arg(table, message));
            return 0;
        });
    }

    CustomersScreen* openBook(int width = 420) {
        auto* s = push(new CustomersScreen(*container), width);
        waitBook(s);
        return s;
    }
    void waitBook(CustomersScreen* s) {
        // The total comes first; an empty optional means the count has not been read yet.
        EXPECT_TRUE(eventually([s] { return s->total().has_value(); }));
        EXPECT_TRUE(eventually([s] {
            // Rows load separately from the count, so this waits for the last row among the first
            // 50. With 4 customers that is row 3, with 120 it is row 49, and with none there is
            // nothing to wait for.
            const int n = s->total().value_or(0);
            return n == 0 || (s->model()->rowCount() > 0 && s->rowAt(std::min(n, 50) - 1));
        }));
        settle();
    }
    QStringList names(CustomersScreen* s) {
        QStringList out;
        // Rows that are not loaded yet have no customer and are left out, so call this after
        // waitBook.
        for (int i = 0; i < s->model()->rowCount(); ++i)
            if (const auto* c = s->rowAt(i)) out << c->customer.name;
        return out;
    }
    // A new search brings a new count and new rows; waiting here keeps a test from reading the
    // list of the search before.
    void typeSearch(CustomersScreen* s, const QString& text) {
        type(s->searchField(), text);
        waitBook(s);
    }
    static void clickRow(QListView* list, int row, Qt::MouseButton button = Qt::LeftButton) {
        // The click goes to the viewport, which is where a list view takes its mouse events and
        // what visualRect is measured in. A row that does not exist has no valid rectangle and
        // stops the helper.
        const QRect r = list->visualRect(list->model()->index(row, 0));
        ASSERT_TRUE(r.isValid()) << row;
        QTest::mouseClick(list->viewport(), button, {}, r.center());
    }
    // Null while no overlay is open or the label is not on it, so it can be polled.
    ZButton* overlayButton(const QString& label) { return overlay() ? buttonLabelled(overlay(), label) : nullptr; }
    void tapOverlay(const QString& label) {
        ASSERT_TRUE(eventually([&] { return overlayButton(label) != nullptr; })) << qPrintable(label);
        click(overlayButton(label));
        settle();
    }
    // Waits for the row to turn up in the opened menu and gives null when it never does.
    ZListRow* menuRow(const QString& name) {
        ZListRow* row = nullptr;
        eventually([&] { return (row = overlay() ? overlay()->findChild<ZListRow*>(name) : nullptr) != nullptr; });
        return row;
    }
    CustomerDetailScreen* openKhata(const Customer& c, int width = 420) {
        auto* page = push(new CustomerDetailScreen(*container, c), width);
        // The balance card appears once the khata has been read, so its presence marks the page as
        // loaded.
        EXPECT_TRUE(eventually([&] { return shownChild(page, QStringLiteral("khataBalance")) != nullptr; }));
        settle();
        return page;
    }
    // Empty when there is no prompt or no field complains, which makes an accepted input and a
    // closed prompt look the same here.
    QString promptError() {
        QString out;
        if (auto* form = inOverlay<ZPromptForm>())
            for (ZTextField* f : form->inputs())
                if (f->hasError()) out = f->error();
        return out;
    }
    void submitPrompt() {
        ASSERT_TRUE(inOverlay<ZPromptForm>());
        // Submits through the form itself, so the result does not depend on the label of its
        // button.
        inOverlay<ZPromptForm>()->submit();
        settle();
    }
    // Counts the messages waiting to go out on WhatsApp, which shows whether a thank-you was
    // queued.
    int waRows() { return int(scalar(QStringLiteral("SELECT COUNT(*) FROM wa_outbox"))); }

    RecordingShareSink sink;
};

// ---- The book --------------------------------------------------------------------------

TEST_F(CustomersTest, BandsOrderSearchAndTheTotalCard) {
    // The balances sit on both sides of the line between settled and due: 0.009 still counts as
    // settled, 0.0091 is a due, and the same amount below zero is an advance.
    const Customer edge = customer(QStringLiteral("Edge"), 0.009, QStringLiteral("9800011111"));
    customer(QStringLiteral("Just"), 0.0091);
    customer(QStringLiteral("ahead"), -0.0091);
    customer(QStringLiteral("Big"), 300, QStringLiteral("9847012345"));
    CustomersScreen* s = openBook();
    // Name order ignores case, or "ahead" would come last.
    EXPECT_EQ(names(s), (QStringList{"ahead", "Big", "Edge", "Just"}));
    struct Band {
        double balance;
        QString amount, pill;
    };
    // Amounts are shown without a sign, so an advance of 0.0091 also reads ₹0.01 and the pill
    // tells the two apart.
    for (const Band& b : {Band{0.009, "—", "Settled"}, Band{0.0091, "₹0.01", "Due"}, Band{-0.0091, "₹0.01", "Advance"}}) {
        EXPECT_EQ(CustomerTexts::amount(b.balance), b.amount);
        EXPECT_EQ(CustomerTexts::pill(b.balance), b.pill);
    }
    // The total counts 0.009 and 0.0091 and ignores the advance.
    auto* total = shownChild<ZHeroMetric>(s, QStringLiteral("customersTotal"));
    ASSERT_TRUE(total);
    // 300 + 0.009 + 0.0091 = 300.0181. Taking off the advance would give 300.0090 instead.
    EXPECT_EQ(total->figureText(), ZFormat::money(300.0181));
    EXPECT_EQ(total->accessibleDescription(), "Click a customer to collect");

    // "With dues": largest first; part of a phone finds; spaces list everyone.
    QTest::mouseClick(s->filter(), Qt::LeftButton, {}, QPoint(s->filter()->width() * 3 / 4, s->filter()->height() / 2));
    // The click falls at three quarters of the filter's width, inside its right half, which is the
    // choice for dues.
    waitBook(s);
    EXPECT_TRUE(s->query().duesOnly);
    EXPECT_EQ(names(s), (QStringList{"Big", "Just"}));
    // The search works within the dues filter. Edge exists but is settled, so nothing is left, and
    // the page speaks of dues and not of a failed search.
    typeSearch(s, QStringLiteral("Edge"));
    EXPECT_EQ(s->total(), 0);
    EXPECT_TRUE(shownTexts(s->stateView()).contains("No dues pending"));
    s->setDuesOnly(false);
    waitBook(s);
    // These digits lie inside 9800011111 and not in 9847012345, so a match anywhere in the number
    // is enough.
    typeSearch(s, QStringLiteral("0111"));
    EXPECT_EQ(names(s), (QStringList{"Edge"}));
    typeSearch(s, QStringLiteral("   "));
    EXPECT_EQ(s->total(), 4);
    typeSearch(s, QStringLiteral("zzz"));
    EXPECT_TRUE(shownTexts(s->stateView()).contains("Nothing matches"));
    (void)edge;
}

TEST_F(CustomersTest, AnEmptyBookOffersToAddAndSaysNothingPending) {
    CustomersScreen* s = openBook();
    EXPECT_TRUE(shownTexts(s->stateView()).contains("No customers yet"));
    // The card is looked up again on each try, as it may not be there when the page first shows.
    EXPECT_TRUE(eventually([&] {
        auto* total = shownChild<ZHeroMetric>(s, QStringLiteral("customersTotal"));
        return total && total->accessibleDescription() == "Nothing pending";
    }));
    ASSERT_TRUE(buttonLabelled(s->stateView(), QStringLiteral("Add a customer")));
    click(buttonLabelled(s->stateView(), QStringLiteral("Add a customer")));
    ASSERT_TRUE(eventually([&] { return inOverlay<PartyForm>() != nullptr; }));
}

TEST_F(CustomersTest, TheWideBookIsATableAndARowOpensTheKhataPage) {
    customer(QStringLiteral("Kavya"), 120, QStringLiteral("9847012345"));
    CustomersScreen* s = openBook(1400);
    // The width decides the layout: at 1400 the book is a table with a header, at the usual 420 it
    // shows cards.
    EXPECT_TRUE(s->rows()->isTable());
    EXPECT_TRUE(s->tableHeader()->isVisible());
    clickRow(s->list(), 0);
    auto* page = qobject_cast<CustomerDetailScreen*>(navigator->top());
    // The page opens some time after the click, so the top of the navigator is asked again until
    // it is a khata page.
    ASSERT_TRUE(eventually([&] { return (page = qobject_cast<CustomerDetailScreen*>(navigator->top())) != nullptr; }));
    EXPECT_EQ(page->customer().name, "Kavya");
}

// ---- Selection -------------------------------------------------------------------------

TEST_F(CustomersTest, PickingSaysWhatIsStillDueAndBackOnlyStopsSelecting) {
    // Sorted by name the rows are Asha 0, Bala 1 and Chitra 2, and the clicks below count on that.
    // Only Bala owes nothing.
    const Customer asha = customer(QStringLiteral("Asha"), 300);
    const Customer bala = customer(QStringLiteral("Bala"));
    const Customer chitra = customer(QStringLiteral("Chitra"), 200);
    CustomersScreen* s = openBook();
    clickRow(s->list(), 0, Qt::RightButton);  // a long press picks Asha
    ASSERT_TRUE(s->isSelecting());
    EXPECT_EQ(s->selectionBar()->title(), "1 selected");
    auto* action = qobject_cast<ZButton*>(s->selectionActions()->controls().value(0));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->label(), "Delete 1 customer");

    // One pick who owes: the count, never "all of them".
    click(action);
    EXPECT_TRUE(eventually([&] { return overlayTexts().join('|').contains("₹300.00 is still due from 1 customer — that khata goes too."); }))
        << overlayTexts().join('|').toStdString();
    escape();
    // Two of whom one owes ₹300.
    clickRow(s->list(), 1);
    // Escape closed the question but left the selection alone, so the next click adds Bala to
    // Asha.
    EXPECT_EQ(s->picked(), (QSet<qint64>{*asha.id, *bala.id}));
    action = qobject_cast<ZButton*>(s->selectionActions()->controls().value(0));
    click(action);
    EXPECT_TRUE(eventually([&] {
        return overlayTexts().join('|').contains("₹300.00 is still due from 1 customer — that khata goes too. Their khata "
                                                 "entries are removed; bills keep their names. This cannot be undone.");
    })) << overlayTexts().join('|').toStdString();
    // A second click on row 1 takes Bala out again and row 2 adds Chitra, which makes 300 + 200 =
    // 500 due from both who are picked.
    escape();
    // Two who both owe: "all of them".
    clickRow(s->list(), 1);
    clickRow(s->list(), 2);
    action = qobject_cast<ZButton*>(s->selectionActions()->controls().value(0));
    click(action);
    EXPECT_TRUE(eventually([&] { return overlayTexts().join('|').contains("₹500.00 is still due from all of them"); }));
    tapOverlay(QStringLiteral("Delete"));
    EXPECT_TRUE(toastShows(QStringLiteral("Deleted 2 customers")));
    EXPECT_FALSE(s->isSelecting());
    // Bala is the one left.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")), 1);
    // Three questions were opened and one was confirmed, so the PIN is asked when the question is
    // called for, not at the final tap.
    EXPECT_EQ(checks.asked, (QStringList{"delete customers", "delete customers", "delete customers"}));

    // Back while picked keeps the screen and ends the selection.
    waitBook(s);
    clickRow(s->list(), 0, Qt::RightButton);
    ASSERT_TRUE(s->isSelecting());
    // The first step back is spent on the selection; the book has to stay on top.
    navigator->maybePop();
    settle();
    EXPECT_EQ(navigator->top(), s);
    EXPECT_FALSE(s->isSelecting());
    (void)chitra;
}

TEST_F(CustomersTest, SelectAllAfterASearchPicksTheRowsShown) {
    // Three of the four names contain "ravi", Ravindra among them, and Asha does not.
    for (const char* name : {"Ravi Kumar", "Ravi Nair", "Asha", "Ravindra"}) customer(QString::fromLatin1(name));
    CustomersScreen* s = openBook();
    s->startSelecting();
    typeSearch(s, QStringLiteral("ravi"));
    s->selectAll();
    ASSERT_TRUE(eventually([&] { return s->picked().size() == 3; }));
    EXPECT_EQ(s->selectionBar()->title(), "3 selected");
    typeSearch(s, QStringLiteral("ravi k"));
    // Narrowing the search to "ravi k" leaves one of the three picks in view, and the title counts
    // what can be seen.
    EXPECT_TRUE(eventually([&] { return s->selectionBar()->title() == "1 selected"; })) << s->selectionBar()->title().toStdString();
    EXPECT_EQ(s->pickedShown().size(), 1);
    // Escape ends the selection as on the bills list.
    s->list()->setFocus();
    // The key goes to the list itself, which needs the focus first.
    QTest::keyClick(s->list(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(s->isSelecting());
}

TEST_F(CustomersTest, AStaffPhoneHasNoMenu) {
    customer(QStringLiteral("Asha"));
    // A staff user is now the one billing. The menu button goes and a right click picks nothing,
    // while adding a customer stays possible.
    checks.set(true, BillingUser{QStringLiteral("s1"), QStringLiteral("Sara")}, true);
    CustomersScreen* s = openBook();
    EXPECT_FALSE(shownChild(s, QStringLiteral("customersMore")));
    EXPECT_TRUE(shownChild(s, QStringLiteral("addCustomer")));
    clickRow(s->list(), 0, Qt::RightButton);
    EXPECT_FALSE(s->isSelecting());
}

// ---- The menu --------------------------------------------------------------------------

TEST_F(CustomersTest, DeleteAllKeepsEverythingWhenTheSafetyCopyFails) {
    CustomersScreen* s = openBook();
    // With nobody in the book no question is asked; the toast comes at once.
    s->deleteAll();
    EXPECT_TRUE(toastShows(QStringLiteral("There are no customers to delete")));

    customer(QStringLiteral("Asha"), 100);
    customer(QStringLiteral("Bala"));
    waitBook(s);
    const QString backups = QDir(container->dataDir()).filePath(QStringLiteral("backups"));
    // An ordinary file takes the name of the backups folder, so no copy can be written into it.
    // The folder has to be removed first, since both cannot have the same name.
    QDir(backups).removeRecursively();
    QFile blocker(backups);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    click(shownChild(s, QStringLiteral("customersMore")));
    click(menuRow(QStringLiteral("menuDeleteAll")));
    ASSERT_TRUE(eventually([&] { return inOverlay<DangerForm>() != nullptr; }));
    EXPECT_TRUE(overlayTexts().join('|').contains("₹100.00 is still due from 1 customer — it will not be in the app any more."))
        << overlayTexts().join('|').toStdString();
    // The word to type is accepted in small letters and with spaces around it.
    type(inOverlay<DangerForm>()->field(), QStringLiteral(" delete "));
    click(inOverlay<DangerForm>()->confirmButton());
    EXPECT_TRUE(eventually([&] { return toastText().startsWith("Could not save a copy first"); })) << toastText().toStdString();
    // The copy comes before the delete, and as it failed both customers are still there.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")), 2);
}

TEST_F(CustomersTest, RemindAllSaysHowManyAreOnTheWay) {
    update([](AppSettings& s) { s.wa.skipPaidDays = 0; });
    CustomersScreen* s = openBook();
    // Opens the menu afresh for each round, since choosing a row ends it.
    const auto remind = [&] {
        click(shownChild(s, QStringLiteral("customersMore")));
        click(menuRow(QStringLiteral("menuRemind")));
    };
    // The book is still empty, so there is nobody to write to.
    remind();
    EXPECT_TRUE(toastShows(QStringLiteral("Nobody new to remind today")));
    customer(QStringLiteral("Asha"), 100, QStringLiteral("9847012345"));
    remind();
    EXPECT_TRUE(toastShows(QStringLiteral("1 reminder on the way")));
    customer(QStringLiteral("Bala"), 100, QStringLiteral("9847012346"));
    customer(QStringLiteral("Chitra"), 100, QStringLiteral("9847012347"));
    customer(QStringLiteral("Dev"), 100, QStringLiteral("9847012348"));
    // Four customers now owe money but the toast says 3: Asha was reminded in the round before and
    // is not counted again.
    remind();
    EXPECT_TRUE(toastShows(QStringLiteral("3 reminders on the way")));
}

// ---- The khata page --------------------------------------------------------------------

TEST_F(CustomersTest, TheKhataPageShowsTheNewestEntriesAndBills) {
    const Customer kavya = customer(QStringLiteral("Kavya"), 0, QStringLiteral("9847012345"));
    onDb([&](Executor& ex) {
        // The page lists the newest 100 of 120 entries, which leaves the 20 named in the note. The
        // 51 bills do not raise that figure, so here they add no khata entries of their own. One
        // bill more than the 50 shown makes the header give both numbers.
        for (int i = 0; i < 120; ++i) CustomerRepository::addCredit(ex, *kavya.id, std::nullopt, 1);
        for (int i = 0; i < 51; ++i)
            SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, "Rice", 40, 1)}, kavya.id));
        return 0;
    });
    CustomerDetailScreen* page = openKhata(kavya);
    ASSERT_TRUE(eventually([&] { return shownChild(page, QStringLiteral("olderEntries")) != nullptr; }));
    EXPECT_EQ(shownChild<ZText>(page, QStringLiteral("olderEntries"))->text(),
              "20 older entries are in the statement (top right).");
    auto* ledger = shownChild(page, QStringLiteral("khataLedger"));
    EXPECT_EQ(shownChildren<ZListRow>(ledger).size(), 100);
    ASSERT_TRUE(eventually([&] {
        auto* h = shownChild<ZSectionHeader>(page, QStringLiteral("billsHeader"));
        return h && h->subtitle() == "Newest 50 of 51";
    }));
    EXPECT_EQ(shownChildren<SaleRowView>(shownChild(page, QStringLiteral("customerBills"))).size(), 50);
    auto* header = shownChild<ZSectionHeader>(page, QStringLiteral("billsHeader"));
    ASSERT_TRUE(header->actionButton());
    // The header's action leads to the sales history, where the bills beyond the newest 50 can be
    // reached.
    click(header->actionButton());
    ASSERT_TRUE(eventually([&] { return qobject_cast<SalesHistoryScreen*>(navigator->top()) != nullptr; }));
}

TEST_F(CustomersTest, CollectingPrefillsTheDueAndLeavesAnAdvance) {
    const Customer ravi = customer(QStringLiteral("Ravi"), 500, QStringLiteral("9847012345"));
    CustomerDetailScreen* page = openKhata(ravi);
    // The amount in the prompt is taken from the balance, so that must have arrived before the
    // button is pressed.
    ASSERT_TRUE(eventually([&] { return page->balance() == 500; }));
    click(shownChild(page, QStringLiteral("collect")));
    ZTextField* amount = promptField();
    ASSERT_TRUE(amount);
    EXPECT_EQ(amount->text(), "500");
    EXPECT_TRUE(overlayTexts().contains("Ravi owes ₹500.00"));
    // Zero is refused with its own message and the prompt stays open for the next try.
    type(amount, QStringLiteral("0"));
    submitPrompt();
    EXPECT_EQ(promptError(), "Enter the amount received");
    // More than the due may be paid: 500 - 700 = -200, which the khata then carries as an advance.
    type(amount, QStringLiteral("700"));
    submitPrompt();
    EXPECT_TRUE(toastShows(QStringLiteral("Recorded ₹700.00 from Ravi")));
    EXPECT_DOUBLE_EQ(balanceOf(*ravi.id), -200);
    // One message is queued for the payment; it is written after the toast may already show, so
    // this polls.
    EXPECT_TRUE(eventually([&] { return waRows() == 1; }));
    EXPECT_TRUE(checks.asked.isEmpty());  // collecting asks no PIN

    // An advance: an empty amount, and the advance named as such.
    ASSERT_TRUE(eventually([&] { return page->balance() == -200; }));
    EXPECT_TRUE(eventually([&] { return shownTexts(page).contains("Advance with you"); }));
    click(shownChild(page, QStringLiteral("collect")));
    amount = promptField();
    ASSERT_TRUE(amount);
    EXPECT_EQ(amount->text(), "");
    EXPECT_TRUE(overlayTexts().contains("Ravi · ₹200.00 paid ahead")) << overlayTexts().join('|').toStdString();
    // An empty field gives "Required", a different message from the one for a typed zero.
    submitPrompt();
    EXPECT_EQ(promptError(), "Required");
    escape();
}

TEST_F(CustomersTest, AFailedPaymentIsShownAndSendsNoThanks) {
    const Customer ravi = customer(QStringLiteral("Ravi"), 500, QStringLiteral("9847012345"));
    CustomerDetailScreen* page = openKhata(ravi);
    // Set after the customer is made, because the opening 500 is itself an insert into this table
    // and would fail too.
    trigger(QStringLiteral("credit_entries"), QStringLiteral("disk full"));
    click(shownChild(page, QStringLiteral("collect")));
    ASSERT_TRUE(promptField());
    // The prompt is sent with the amount it was filled with, the full 500.
    submitPrompt();
    // The database's own words stay in the log.
    EXPECT_TRUE(eventually([&] {
        return toastText() == "A detail is missing or not allowed, so the payment was not saved. Check the details and save again.";
    })) << toastText().toStdString();
    // The thank-you depends on the payment being stored: no message is queued and the due is
    // unchanged.
    EXPECT_EQ(waRows(), 0);
    EXPECT_DOUBLE_EQ(balanceOf(*ravi.id), 500);
}

TEST_F(CustomersTest, AddingToKhataAsksThePinAndRefusesNothing) {
    const Customer ravi = customer(QStringLiteral("Ravi"));
    CustomerDetailScreen* page = openKhata(ravi);
    click(shownChild(page, QStringLiteral("addCredit")));
    ZTextField* amount = promptField();
    ASSERT_TRUE(amount);
    // The question is put once, before the prompt appears, and not again when the amount is sent.
    EXPECT_EQ(checks.asked, QStringList{"add to khata without a bill"});
    type(amount, QStringLiteral("0"));
    submitPrompt();
    EXPECT_EQ(promptError(), "Enter an amount");
    type(amount, QStringLiteral("250"));
    // The second field gets nothing but spaces. The ledger then shows the plain word "Credit", so
    // blank text is treated as none.
    type(inOverlay<ZPromptForm>()->inputs()[1], QStringLiteral("   "));
    submitPrompt();
    EXPECT_TRUE(toastShows(QStringLiteral("Added ₹250.00 to Ravi's khata")));
    EXPECT_DOUBLE_EQ(balanceOf(*ravi.id), 250);
    EXPECT_TRUE(eventually([&] { return shownChild(page, QStringLiteral("khataLedger")) &&
                                        shownTexts(shownChild(page, QStringLiteral("khataLedger"))).contains("Credit"); }));
}

TEST_F(CustomersTest, TheReminderTextWithAndWithoutUpi) {
    Customer ravi;
    ravi.name = QStringLiteral("Ravi");
    // Untouched settings: without a business name the text says "our shop", and without UPI the
    // line on how to pay is left out.
    AppSettings settings;
    EXPECT_EQ(KhataTexts::reminder(ravi, settings, 1234.5),
              "Hello Ravi,\nThis is a gentle reminder from *our shop*. Your pending balance is *₹1,234.50*.\nThank you!\n");
    settings.profile.businessName = QStringLiteral("Anand Stores");
    // Both the switch and an id are set here, and the payment line appears.
    settings.upiEnabled = true;
    settings.upiId = QStringLiteral("anand@upi");
    EXPECT_EQ(KhataTexts::reminder(ravi, settings, 80),
              "Hello Ravi,\nThis is a gentle reminder from *Anand Stores*. Your pending balance is *₹80.00*.\nYou can pay "
              "by UPI to anand@upi.\nThank you!\n");

    // A settled customer's page: no reminder, no call without a phone, "No phone".
    const Customer settled = customer(QStringLiteral("Settled"), 0.009);
    // 0.009 is inside the settled band, so the page offers no reminder although the stored balance
    // is not exactly zero.
    CustomerDetailScreen* page = openKhata(settled);
    EXPECT_EQ(shownChild(page, QStringLiteral("khataBalance"))->accessibleDescription(), "All settled");
    EXPECT_FALSE(shownChild<ZButton>(page, QStringLiteral("remind"))->isEnabled());
    EXPECT_FALSE(shownChild(page, QStringLiteral("call")));
    EXPECT_EQ(page->page()->spec().title, "Settled");
    EXPECT_EQ(page->page()->spec().subtitle, "No phone");
}

TEST_F(CustomersTest, DeletingFromTheKhataPageAsksThePinAndCloses) {
    const Customer ravi = customer(QStringLiteral("Ravi"), 40);
    CustomerDetailScreen* page = openKhata(ravi);
    click(shownChild(page, QStringLiteral("deleteCustomer")));
    tapOverlay(QStringLiteral("Delete"));
    // The page closes itself after the delete, as its customer no longer exists.
    EXPECT_TRUE(eventually([&] { return navigator->top() != page; }));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")), 0);
    EXPECT_EQ(checks.asked, QStringList{"delete customers"});
}

// ---- Editor and picker -----------------------------------------------------------------

TEST_F(CustomersTest, TheEditorSavesOldDuesWithTheCustomerOrNothing) {
    // A new customer has no GSTIN yet, so the field shows because GST is on.
    update([](AppSettings& s) { s.gstEnabled = true; });
    auto* host = push(new ZPage(new QWidget, ZPageSpec{}));
    // The future stays open as long as the sheet does; a refused or failed save must not finish
    // it.
    QFuture<std::optional<Customer>> added = showCustomerEditor(host, *container);
    PartyForm* form = nullptr;
    ASSERT_TRUE(eventually([&] { return (form = inOverlay<PartyForm>()) != nullptr; }));
    ASSERT_TRUE(form->gstinField());
    ASSERT_TRUE(form->priceList());
    type(form->nameField(), QStringLiteral("  Ravi  "));
    // One character short: 2 + 5 + 4 + 3 = 14 where 15 are needed.
    type(form->gstinField(), QStringLiteral("32abcde1234f1z"));
    click(form->saveButton());
    EXPECT_EQ(form->gstinField()->error(), "A GSTIN has 15 characters, like 32ABCDE1234F1Z5");
    type(form->gstinField(), QStringLiteral("32abcde1234f1z5"));
    type(form->openingField(), QStringLiteral("12345678.999"));
    // The field itself limits what can be typed to seven digits before the point and two after, so
    // the 8 and the last 9 never get in.
    EXPECT_EQ(form->openingField()->text(), "1234567.99");
    type(form->openingField(), QStringLiteral("1500.5"));

    // A failing khata write leaves neither the customer nor the entry, and the sheet.
    trigger(QStringLiteral("credit_entries"), QStringLiteral("disk full"));
    click(form->saveButton());
    EXPECT_TRUE(eventually([&] {
        return toastText() == "A detail is missing or not allowed, so the customer was not saved. Check the details and save again.";
    })) << toastText().toStdString();
    // No customer without its old dues: the two writes stand or fall together, so trying again
    // cannot make a double.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")), 0);
    EXPECT_EQ(inOverlay<PartyForm>(), form);
    onDb([](Executor& ex) { ex.execute(QStringLiteral("DROP TRIGGER fail_credit_entries")); return 0; });
    // The same form is sent a second time without retyping, which shows that its fields kept their
    // contents.
    click(form->saveButton());
    ASSERT_TRUE(eventually([&] { return added.isFinished(); }));
    const std::optional<Customer> saved = added.result();
    ASSERT_TRUE(saved && saved->id);
    // The spaces around the name are gone, and the GSTIN below is stored in capitals.
    EXPECT_EQ(saved->name, "Ravi");
    EXPECT_EQ(saved->gstin, "32ABCDE1234F1Z5");
    EXPECT_DOUBLE_EQ(balanceOf(*saved->id), 1500.5);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM credit_entries WHERE type = 'credit' AND note = 'Opening balance'")), 1);
}

TEST_F(CustomersTest, TheEditorHidesGstinAndPriceListWhereTheyDoNotBelong) {
    auto* host = push(new ZPage(new QWidget, ZPageSpec{}));
    showCustomerEditor(host, *container);
    PartyForm* form = nullptr;
    ASSERT_TRUE(eventually([&] { return (form = inOverlay<PartyForm>()) != nullptr; }));
    // GST stays at its default here, and a new customer brings no number that would call for the
    // field.
    EXPECT_FALSE(form->gstinField());
    // The first sheet must leave before the second opens, or the wait below would find the old
    // form.
    escape();
    Customer withGstin = customer(QStringLiteral("Trader"));
    // Set on the struct and never saved: the editor goes by the customer it is handed.
    withGstin.gstin = QStringLiteral("32ABCDE1234F1Z5");
    // The staff view (an owner PIN, the owner not signed in) has no price list.
    update([](AppSettings& s) { s.ownerPin = QStringLiteral("hash"); });
    showCustomerEditor(host, *container, withGstin);
    ASSERT_TRUE(eventually([&] { return (form = inOverlay<PartyForm>()) != nullptr; }));
    EXPECT_TRUE(form->gstinField());
    // Opening dues belong to a new customer; one that exists already has a khata.
    EXPECT_FALSE(form->openingField());
    EXPECT_FALSE(form->priceList());
}

TEST_F(CustomersTest, ThePickerAddsAndReturnsTheNewCustomerAtOnce) {
    customer(QStringLiteral("Asha"), 1234.56);
    customer(QStringLiteral("Bala"));
    // The picker rounds to whole rupees, 1234.56 to 1,235, and gives no pill for an amount in the
    // settled band.
    EXPECT_EQ(CustomerPicker::lookOf(CustomerWithBalance{Customer{}, 1234.56, {}}).pill->text, "Due ₹1,235");
    EXPECT_FALSE(CustomerPicker::lookOf(CustomerWithBalance{Customer{}, 0.009, {}}).pill);
    auto* host = push(new ZPage(new QWidget, ZPageSpec{}));
    QFuture<std::optional<Customer>> picked = showCustomerPicker(host, *container);
    CustomerPicker* picker = nullptr;
    ASSERT_TRUE(eventually([&] { return (picker = inOverlay<CustomerPicker>()) != nullptr; }));
    ASSERT_TRUE(eventually([&] { return picker->shownRows().size() == 2; }));
    QTest::keyClicks(picker->searchField()->lineEdit(), QStringLiteral("Ravi"));
    // The list follows the typing with a delay, so the label and the texts are read after the
    // query has caught up.
    ASSERT_TRUE(eventually([&] { return picker->shownQuery() == "Ravi"; }));
    EXPECT_EQ(picker->addButton()->label(), "Add \"Ravi\"");
    EXPECT_TRUE(shownTexts(picker).contains("No customers yet"));
    click(picker->addButton());
    PartyForm* form = nullptr;
    ASSERT_TRUE(eventually([&] { return (form = inOverlay<PartyForm>()) != nullptr; }));
    // What was searched for is carried over into the form as the name.
    EXPECT_EQ(form->nameField()->text(), "Ravi");
    click(form->saveButton());
    // Saving the new customer ends the picker as well; there is no second step to choose them from
    // the list.
    ASSERT_TRUE(eventually([&] { return picked.isFinished(); }));
    ASSERT_TRUE(picked.result());
    EXPECT_EQ(picked.result()->name, "Ravi");
    EXPECT_TRUE(picked.result()->id.has_value());
}

// ---- The statement sheet ---------------------------------------------------------------

TEST_F(CustomersTest, TheStatementSheetMakesEachFormUnderItsName) {
    const Customer kavya = customer(QStringLiteral("Kavya"), 300, QStringLiteral("9847012345"));
    auto* host = push(new ZPage(new QWidget, ZPageSpec{}));
    struct Case {
        StatementWay way;
        QString file;
        QString mime;
    };
    // A fixed day, not today's: the file names match because the test shell's clock stands on it.
    const QString today = QStringLiteral("2025-03-14");
    for (const Case& c : {Case{StatementWay::pdfOnWhatsApp, "Statement-Kavya-" + today + ".pdf", "application/pdf"},
                          Case{StatementWay::pictureOnWhatsApp, "Statement-Kavya-" + today + ".png", "image/png"},
                          Case{StatementWay::sharePdf, "Statement-Kavya-" + today + ".pdf", "application/pdf"}}) {
        // The sink keeps what earlier rounds shared, so each round looks for one more than before.
        const int before = int(sink.shared.size());
        showStatementSheet(host, *container, kavya);
        StatementChoices* choices = nullptr;
        ASSERT_TRUE(eventually([&] { return (choices = inOverlay<StatementChoices>()) != nullptr; }));
        choices->chips()->setSelected(int(StatementPeriod::month));
        // Setting the chip only moves the mark here; the signal is sent by hand so that the sheet
        // takes the period as chosen.
        emit choices->chips()->chosen(int(StatementPeriod::month));
        click(choices->row(c.way));
        ASSERT_TRUE(eventually([&] { return sink.shared.size() == before + 1; }));
        const auto& shared = sink.shared.last();
        EXPECT_EQ(shared.file.name(), c.file);
        EXPECT_EQ(shared.file.mime, c.mime);
        EXPECT_EQ(shared.text, "Statement · Kavya");
        // Guards against a file that has the right name but no contents.
        EXPECT_GT(QFileInfo(shared.file.path).size(), 100);
    }
    // The text goes to the customer's chat.
    showStatementSheet(host, *container, kavya);
    ASSERT_TRUE(eventually([&] { return inOverlay<StatementChoices>() != nullptr; }));
    click(inOverlay<StatementChoices>()->row(StatementWay::textOnWhatsApp));
    ASSERT_TRUE(eventually([&] { return !opener.opened.isEmpty(); }));
    // The ten-digit number gets the country code 91 in front for the chat link.
    EXPECT_TRUE(opener.opened.last().toString().contains("919847012345"));

    // A load that fails: the toast, nothing shared.
    const int before = int(sink.shared.size());
    // With the table renamed the entries cannot be read, so making the statement fails before
    // there is a file to share.
    onDb([](Executor& ex) { ex.execute(QStringLiteral("ALTER TABLE credit_entries RENAME TO credit_entries_gone")); return 0; });
    showStatementSheet(host, *container, kavya);
    ASSERT_TRUE(eventually([&] { return inOverlay<StatementChoices>() != nullptr; }));
    click(inOverlay<StatementChoices>()->row(StatementWay::pdfOnWhatsApp));
    EXPECT_TRUE(eventually([&] { return toastText().startsWith("Could not make the PDF: "); })) << toastText().toStdString();
    EXPECT_EQ(sink.shared.size(), before);
}

TEST_F(CustomersTest, OnThisComputerTheStatementIsSavedWhereTheOwnerSays) {
    FakeFileSaver saver;
    // The real desktop sink with a fake dialog behind it. It asks for the window through a
    // function, each time it needs one.
    SavingShareSink saving(saver, opener, [this] { return navigator.get(); });
    // Takes the place of the recording sink from SetUp, for this test alone.
    container->overrideProvider<ShareSink>(shareSinkProvider, [&](ProviderContainer&) {
        return std::shared_ptr<ShareSink>(&saving, [](ShareSink*) {});
    });
    const Customer kavya = customer(QStringLiteral("Kavya Nair"), 300);
    auto* host = push(new ZPage(new QWidget, ZPageSpec{}));
    QTemporaryDir out;
    // First a cancelled dialog, then an answered one, so the first round can check that the folder
    // is still empty.
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered);
        const int asked = saver.asked;
        saver.answer = answered ? std::optional<QString>(QDir(out.path()).filePath("kavya")) : std::nullopt;
        showStatementSheet(host, *container, kavya);
        ASSERT_TRUE(eventually([&] { return inOverlay<StatementChoices>() != nullptr; }));
        click(inOverlay<StatementChoices>()->row(StatementWay::sharePdf));
        ASSERT_TRUE(eventually([&] { return saver.asked == asked + 1; }));
        // The space in the customer's name turns into an underscore.
        EXPECT_EQ(saver.suggestedName, "Statement-Kavya_Nair-2025-03-14.pdf");
        EXPECT_EQ(saver.title, "Save the PDF");
        // The working copy goes after a cancel just as after a save.
        ASSERT_TRUE(eventually([&] {
            return QDir(DocumentShare::folderFor(container->dataDir())).entryList(QDir::Files).isEmpty();
        }));
        if (!answered) {
            EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());
            continue;
        }
        EXPECT_TRUE(eventually([&] { return toastText() == "Saved kavya.pdf"; })) << toastText().toStdString();
        // The owner typed "kavya" without an ending, and the file carries .pdf.
        QFile pdf(QDir(out.path()).filePath("kavya.pdf"));
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        // A PDF file begins with these characters, so this tells a real document from an empty or
        // wrong one.
        EXPECT_TRUE(pdf.readAll().startsWith("%PDF-"));
    }
}

// ---- Screenshots ----------------------------------------------------------------------

TEST_F(CustomersTest, ScreenshotsOfTheBookTheKhataPageAndTheSheets) {
    const Customer kavya = customer(QStringLiteral("Kavya Menon"), 1250.5, QStringLiteral("9847012345"));
    const Customer ravi = customer(QStringLiteral("Ravi Kumar"), -200);
    for (const char* name : {"Anil Das", "Bala Nair", "Deepa Thomas", "Fathima Khan"}) customer(QString::fromLatin1(name));
    onDb([&](Executor& ex) {
        // Three bills of 400, each with 100 paid, leave 300 apiece on the khata: 900 in all.
        for (int i = 0; i < 3; ++i)
            SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, "Rice", 400, 1)}, kavya.id, 100.0));
        return 0;
    });
    CustomersScreen* book = openBook();
    screenshots(book, QStringLiteral("customers_book"));
    // The same screen is made wide and then narrow again: the layout has to follow the width while
    // the page is open, not just when it is built.
    book->resize(1400, 900);
    navigator->resize(1400, 900);
    settle();
    EXPECT_TRUE(book->rows()->isTable());
    EXPECT_TRUE(book->tableHeader()->isVisible());
    navigator->resize(420, 900);
    settle();
    EXPECT_FALSE(book->rows()->isTable());
    EXPECT_EQ(book->list()->visualRect(book->model()->index(0)).height(), int(CustomerCard::rowHeight));
    clickRow(book->list(), 0, Qt::RightButton);
    ASSERT_TRUE(book->isSelecting());
    screenshots(book, QStringLiteral("customers_selecting"));
    EXPECT_EQ(book->selectionBar()->title(), "1 selected");
    // Selecting ends first, so the picture of the empty search shows the ordinary page.
    book->stopSelecting();
    typeSearch(book, QStringLiteral("nobody"));
    screenshots(book, QStringLiteral("customers_empty"));
    EXPECT_TRUE(shownTexts(book->stateView()).contains("Nothing matches"));

    CustomerDetailScreen* due = openKhata(kavya);
    ASSERT_TRUE(eventually([&] { return shownChild(due, QStringLiteral("customerBills")) != nullptr; }));
    screenshots(due, QStringLiteral("customers_khata_due"));
    EXPECT_TRUE(shownTexts(due).contains("Balance due"));
    // The bills count on top of the opening balance: 1250.5 + 900 = 2150.5.
    EXPECT_EQ(shownChild<ZHeroMetric>(due, QStringLiteral("khataBalance"))->figureText(), ZFormat::money(1250.5 + 900));
    CustomerDetailScreen* ahead = openKhata(ravi);
    screenshots(ahead, QStringLiteral("customers_khata_advance"));
    EXPECT_TRUE(shownTexts(ahead).contains("Advance with you"));

    showCustomerEditor(ahead, *container);
    ASSERT_TRUE(eventually([&] { return inOverlay<PartyForm>() != nullptr; }));
    overlayShots(QStringLiteral("customers_editor"));
    EXPECT_TRUE(overlayTexts().contains("New customer"));
    escape();
    showCustomerPicker(ahead, *container);
    // Waits for all six customers, two with a balance and four without, so the picture is not
    // taken of a half-filled list.
    ASSERT_TRUE(eventually([&] { return inOverlay<CustomerPicker>() && inOverlay<CustomerPicker>()->shownRows().size() == 6; }));
    overlayShots(QStringLiteral("customers_picker"));
    escape();
    showStatementSheet(ahead, *container, kavya);
    ASSERT_TRUE(eventually([&] { return inOverlay<StatementChoices>() != nullptr; }));
    overlayShots(QStringLiteral("customers_statement"));
    EXPECT_EQ(inOverlay<StatementChoices>()->row(StatementWay::pdfOnWhatsApp)->spec().subtitle,
              "Every bill and khata entry · to 9847012345");
}

}  // namespace
