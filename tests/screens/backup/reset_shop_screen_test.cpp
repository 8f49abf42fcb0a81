// The reset screen over a real shop: what goes for each scope, the nothing-to-clear
// refusal, the full reset with its safety copy, the devices of a syncing shop, and every
// way the reset stops with the shop as it was.
#include "backup_screens_fixture.h"
#include "screens/backup/reset_shop_screen.h"
#include "support/file_size_limit.h"

namespace {

// A bill, a customer who owes on khata, a purchase, a product in a category.
void resetShop(Executor& ex, double due = 60) {
    // The customer comes first because the bill and the khata entry below both carry his id.
    const qint64 ravi = ArchiveSeed::customer(ex, QStringLiteral("Ravi"));
    // The bill's 100 is split by due: with the default of 60, 40 is passed as paid. The khata
    // entry for the same 60 points at this sale, so the bill and the khata tell one story and the
    // screen can read "Khata of 1 customer" with 60 due.
    const qint64 sale = ArchiveSeed::bill(ex, QStringLiteral("B-0001"), QStringLiteral("2025-03-01T10:00:00.000"), 100,
                                          100 - due, QStringLiteral("completed"), ravi);
    ArchiveSeed::credit(ex, ravi, QStringLiteral("credit"), due, QStringLiteral("2025-03-01T10:00:00.000"), sale);
    // The purchase is seeded without a supplier entry, so its row reads plainly "1 purchase".
    // Adding an entry here would turn the row into "1 purchase and supplier accounts" and break
    // the tests that compare it.
    ArchiveSeed::purchase(ex, ArchiveSeed::supplier(ex, QStringLiteral("Mehta")), QStringLiteral("2025-03-02T10:00:00.000"), 500);
    // The category is what makes the later row read "1 product in 1 category".
    const qint64 cat = ex.insert("categories", Row{{"name", "Tea"}});
    ArchiveSeed::product(ex, QStringLiteral("Tea"), QStringLiteral("2025-01-01T10:00:00.000"), std::nullopt, cat);
}

// One record of every kind a reset clears, and a deleted product.
void everyKind(Executor& ex) {
    // The ids returned by these inserts are passed on to the rows that refer to them, so customer,
    // sale, supplier, purchase and product must each be made before their dependants.
    const qint64 ravi = ArchiveSeed::customer(ex, QStringLiteral("Ravi"));
    // A bill of 300 with 100 paid leaves the 200 that the khata entry below records and that the
    // question later shows as due.
    const qint64 sale = ArchiveSeed::bill(ex, QStringLiteral("B-0001"), QStringLiteral("2025-03-01T10:00:00.000"), 300, 100,
                                          QStringLiteral("completed"), ravi);
    ArchiveSeed::credit(ex, ravi, QStringLiteral("credit"), 200, QStringLiteral("2025-03-01T10:00:00.000"), sale);
    ArchiveSeed::points(ex, ravi, QStringLiteral("earn"), 3, QStringLiteral("2025-03-01T10:00:00.000"), sale);
    ArchiveSeed::saleReturn(ex, QStringLiteral("R-0001"), QStringLiteral("2025-03-02T10:00:00.000"), sale);
    const qint64 mehta = ArchiveSeed::supplier(ex, QStringLiteral("Mehta"));
    const qint64 bought = ArchiveSeed::purchase(ex, mehta, QStringLiteral("2025-03-02T10:00:00.000"), 500);
    // This entry is what adds "supplier accounts" to the purchase row; a purchase alone does not.
    ArchiveSeed::supplierEntry(ex, mehta, QStringLiteral("purchase"), 500, QStringLiteral("2025-03-02T10:00:00.000"), bought);
    ArchiveSeed::purchaseReturn(ex, QStringLiteral("PR-0001"), bought, QStringLiteral("2025-03-03T10:00:00.000"));
    ArchiveSeed::expense(ex, QStringLiteral("2025-03-04T10:00:00.000"), 700);
    const qint64 cat = ex.insert("categories", Row{{"name", "Tea"}});
    const qint64 tea = ArchiveSeed::product(ex, QStringLiteral("Tea"), QStringLiteral("2025-01-01T10:00:00.000"), std::nullopt, cat);
    // The last argument, false, makes this the deleted product. It is counted apart from the live
    // one, so the row reads "1 product in 1 category, with 1 deleted product" and not "2
    // products".
    ArchiveSeed::product(ex, QStringLiteral("Old"), QStringLiteral("2025-01-01T10:00:00.000"), std::nullopt, std::nullopt, false);
    // The batch hangs on the live product and is a record of its own: a reset of the bills must
    // leave it, as stock stays as it is, while erasing everything removes it.
    ex.insert("stock_batches", Row{{"product_id", tea},
                                   {"qty", 4.0},
                                   {"received_at", "2025-03-02T10:00:00.000"},
                                   {"created_at", "2025-03-02T10:00:00.000"}});
    // An open order belongs to neither bills nor khata, so it goes with the scope "all" and stays
    // with "sales".
    ex.insert("table_orders", Row{{"table_key", "t1"},
                                  {"label", "Table 1"},
                                  {"created_at", "2025-03-05T10:00:00.000"},
                                  {"updated_at", "2025-03-05T10:00:00.000"}});
}

}  // namespace

// Adds to the shared backup fixture what these tests repeat: opening the screen with its counts
// loaded, reading the rows of what goes, and counting the local copies by tag.
class ResetShopScreenTest : public BackupScreensTest {
protected:
    // The counts arrive after the screen is shown, so this waits for them; goesTexts dereferences
    // them. A timeout is recorded as a failure, yet the page is still returned.
    ResetShopScreen* open(ResetScope scope = ResetScope::sales, int width = 420) {
        auto* page = push(new ResetShopScreen(*container, scope), width);
        EXPECT_TRUE(eventually([&] { return page->counts().has_value(); }));
        return page;
    }
    // Builds the rows from the page's own counts and current scope, keeping just the text of each
    // pair. It needs a page whose counts have loaded, as open leaves it.
    QStringList goesTexts(ResetShopScreen* page) const {
        QStringList out;
        for (const auto& row : ResetShopScreen::goes(*page->counts(), page->scope())) out << row.second;
        return out;
    }
    // Each comparison adds 1 for a copy with this tag and 0 for another, so copies made for other
    // reasons do not disturb the number.
    int copies(const QString& tag) {
        int n = 0;
        for (const LocalCopy& c : backup().localCopies()) n += c.tag == tag;
        return n;
    }
};

// Works on hand-made counts with no shop behind them, so wording and row order are checked apart
// from the queries that fill the counts.
TEST_F(ResetShopScreenTest, TheRowsOfWhatGoesFollowTheCountsAndTheScope) {
    // Zero takes the plural and one the singular. A plural that is not just an added "s" has to be
    // passed in, as with "categories".
    EXPECT_EQ(ResetShopScreen::n(0, QStringLiteral("bill")), "0 bills");
    EXPECT_EQ(ResetShopScreen::n(1, QStringLiteral("bill")), "1 bill");
    EXPECT_EQ(ResetShopScreen::n(2, QStringLiteral("category"), QStringLiteral("categories")), "2 categories");

    // Sets the kinds given and leaves the rest at their defaults, so a case lists just what
    // matters to it.
    const auto counts = [](std::initializer_list<std::pair<ResetKind, int>> records, int khataCustomers = 0, double due = 0) {
        ResetCounts c;
        for (const auto& [kind, n] : records) c.set(kind, n);
        c.khataCustomers = khataCustomers;
        c.due = due;
        return c;
    };
    // The khata kind holds 4 entries while 2 customers owe. The expected row says "2 customers",
    // which proves that it counts people and not entries.
    ResetCounts full = counts({{ResetKind::bills, 3}, {ResetKind::returns, 1}, {ResetKind::khata, 4}, {ResetKind::purchases, 1},
                               {ResetKind::supplierAccounts, 2}, {ResetKind::products, 4}, {ResetKind::categories, 1},
                               {ResetKind::customers, 5}, {ResetKind::suppliers, 2}},
                              2, 150.5);
    // Adds to the full counts the kinds that were left out, so that comparing the two shows which
    // text appears with a record and is absent without one.
    ResetCounts more = full;
    more.set(ResetKind::loyalty, 6);
    // Again people and not entries: 6 loyalty records of 3 customers must read "Loyalty points of
    // 3 customers".
    more.loyaltyCustomers = 3;
    more.set(ResetKind::expenses, 2);
    more.set(ResetKind::purchaseReturns, 1);
    more.set(ResetKind::stockBatches, 7);
    more.set(ResetKind::tableOrders, 2);
    more.deletedProducts = 1;
    const QString khata = QStringLiteral("Khata of 2 customers · ") + ZFormat::money(150.5) + " due";
    struct Case {
        ResetCounts counts;
        ResetScope scope;
        QStringList rows;
    };
    // Bills and khata have a row even at zero, and so do products and customers when everything
    // goes. Suppliers, loyalty, purchases, expenses and table orders get one when there is
    // something to clear. The lists are compared whole, so an extra row or a changed order fails
    // too.
    const Case cases[] = {
        {ResetCounts{}, ResetScope::sales, {"0 bills", "No khata"}},
        {ResetCounts{}, ResetScope::all, {"0 bills", "No khata", "0 products", "0 customers"}},
        {full, ResetScope::sales, {"3 bills and 1 return", khata, "1 purchase and supplier accounts"}},
        {full, ResetScope::all,
         {"3 bills and 1 return", khata, "1 purchase and supplier accounts", "4 products in 1 category", "5 customers",
          "2 suppliers"}},
        {more, ResetScope::sales,
         {"3 bills and 1 return", khata, "Loyalty points of 3 customers",
          "1 purchase, 1 return to a supplier and supplier accounts", "2 expenses"}},
        {more, ResetScope::all,
         {"3 bills and 1 return", khata, "Loyalty points of 3 customers",
          "1 purchase, 1 return to a supplier and supplier accounts", "2 expenses",
          "4 products in 1 category, with 1 deleted product and 7 stock batches", "5 customers", "2 suppliers",
          "2 open table and parcel orders"}},
        // A supplier paid without a purchase still has an account that goes.
        {counts({{ResetKind::supplierAccounts, 1}}), ResetScope::sales, {"0 bills", "No khata", "supplier accounts"}},
        // No due at 0.009 or less.
        {counts({{ResetKind::bills, 1}}, 1, 0.009), ResetScope::sales, {"1 bill", "Khata of 1 customer"}},
        {counts({{ResetKind::bills, 1}}, 1, 0.01), ResetScope::sales,
         {"1 bill", QStringLiteral("Khata of 1 customer · ") + ZFormat::money(0.01) + " due"}},
    };
    for (const Case& c : cases) {
        QStringList rows;
        for (const auto& row : ResetShopScreen::goes(c.counts, c.scope)) rows << row.second;
        EXPECT_EQ(rows, c.rows);
    }
    // The choices name what each clears, from the same list.
    EXPECT_EQ(ResetShopScreen::clears(ResetScope::sales),
              "Bills, returns, khata, loyalty points, purchases, returns to suppliers, supplier accounts and expenses. "
              "Reports start from zero; bill numbers start again at 1.");
    EXPECT_EQ(ResetShopScreen::clears(ResetScope::all),
              "All of that, and products, stock batches, categories, customers, suppliers and open table and parcel "
              "orders.");
}

// The refusal comes on the press and not through a disabled button: the button stays enabled, a
// toast explains, and no question opens.
TEST_F(ResetShopScreenTest, AnEmptyShopHasNothingToClearInEitherScope) {
    ResetShopScreen* page = open();
    EXPECT_TRUE(page->resetButton()->isEnabled());
    for (ResetScope scope : {ResetScope::sales, ResetScope::all}) {
        // The choice is changed on the open page, so this also checks that the scope and the
        // button's label follow the click.
        click(page->option(scope));
        EXPECT_EQ(page->scope(), scope);
        EXPECT_EQ(page->resetButton()->label(),
                  scope == ResetScope::all ? QStringLiteral("Erase everything…") : QStringLiteral("Clear bills and accounts…"));
        click(page->resetButton());
        EXPECT_TRUE(toastShows(QStringLiteral("There is nothing to clear")));
        // No overlay means the flow ended before the confirmation, so an owner is not asked to
        // type a word for nothing.
        EXPECT_EQ(overlay(), nullptr);
    }
    // The "This stays" text and the copy note as the owner reads them.
    const QStringList texts = shownTexts(page);
    EXPECT_TRUE(texts.contains(ResetShopScreen::stays(ResetScope::all)));
    // Sync was not set up in this test, so there are no devices to tell about.
    EXPECT_FALSE(page->syncBlock()->isVisibleTo(page));
}

// Runs both scopes one after the other on one shop, so the second starts from exactly what the
// first left behind.
TEST_F(ResetShopScreenTest, ClearingBillsKeepsTheCartAndErasingEverythingEmptiesIt) {
    seed([](Executor& ex) { resetShop(ex); });
    // The cart is held by reference and read again after each reset, so the checks below see the
    // same controller that the resets act on.
    CartController& cart = container->read(cartProvider);
    cart.addOpenItem(QStringLiteral("Chai"), 10, 1);
    ASSERT_EQ(cart.state().lines.size(), 1);

    ResetShopScreen* page = open();
    EXPECT_EQ(goesTexts(page), (QStringList{"1 bill", QStringLiteral("Khata of 1 customer · ") + ZFormat::money(60) + " due",
                                            "1 purchase"}));
    // The pointer turns null when the page is destroyed, which lets the test see the screen close
    // without touching a deleted object.
    QPointer<ResetShopScreen> alive(page);
    // The flow halts at the question, so its future must be kept and waited for after the word is
    // typed. Waiting here would hang until the timeout.
    QFuture<void> flow = page->reset();
    ASSERT_TRUE(eventually([&] { return inOverlay<DangerForm>() != nullptr; }));
    const QStringList lines = dangerLines();
    EXPECT_TRUE(lines.contains("1 bill"));
    EXPECT_TRUE(lines.contains("Bill numbers start again at 1. Stock stays as it is now."));
    // Without sync there are no other devices, so the question must not speak of them.
    EXPECT_FALSE(lines.join('|').contains("next sync"));
    // Typed in small letters here and in capitals further down: both are accepted.
    confirmWord(QStringLiteral("reset"));
    ASSERT_TRUE(ended(flow));
    EXPECT_TRUE(toastShows(QStringLiteral("Bills and accounts cleared. The next bill is number 1.")));
    EXPECT_TRUE(eventually([&] { return alive.isNull(); })) << "the screen closes after a reset";
    EXPECT_EQ(count("sales"), 0);
    EXPECT_EQ(count("credit_entries"), 0);
    EXPECT_EQ(count("purchases"), 0);
    // Clearing bills and accounts leaves the product list alone, while the three tables above are
    // empty.
    EXPECT_EQ(count("products"), 1);
    EXPECT_EQ(copies(QStringLiteral("before-reset")), 1);
    EXPECT_EQ(cart.state().lines.size(), 1) << "a reset of the bills keeps the open cart";

    ResetShopScreen* all = open(ResetScope::all);
    // The rows now show what the first reset kept: no bills or khata, but the product, its
    // category, the customer and the supplier.
    EXPECT_EQ(goesTexts(all), (QStringList{"0 bills", "No khata", "1 product in 1 category", "1 customer", "1 supplier"}));
    QFuture<void> erase = all->reset();
    ASSERT_TRUE(eventually([&] { return inOverlay<DangerForm>() != nullptr; }));
    // The line about bill numbers and stock belongs to the smaller reset. With the products gone
    // too, a promise that stock stays would be false.
    EXPECT_FALSE(dangerLines().contains("Bill numbers start again at 1. Stock stays as it is now."));
    confirmWord(QStringLiteral("RESET"));
    ASSERT_TRUE(ended(erase));
    EXPECT_TRUE(toastShows(QStringLiteral("Everything is erased. A copy is on this computer.")));
    EXPECT_EQ(count("products"), 0);
    EXPECT_EQ(count("customers"), 0);
    EXPECT_TRUE(cart.state().lines.isEmpty()) << "erasing everything empties the cart";
    // A copy of the same minute takes the same name: the newer one.
    EXPECT_EQ(copies(QStringLiteral("before-reset")), 1);
}

// Over a shop with a record of every kind: the question of each choice names each kind it
// clears, and exactly those tables are empty afterwards.
TEST_F(ResetShopScreenTest, TheQuestionNamesEveryKindOfRecordItsChoiceClears) {
    // 300 billed less 100 paid in everyKind gives the 200 due.
    const QString khata = QStringLiteral("Khata of 1 customer · ") + ZFormat::money(200) + " due";
    // These lines open the question for both scopes and are compared as an ordered list, so their
    // order counts as well as their words.
    const QStringList billsAndAccounts = {"1 bill and 1 return", khata, "Loyalty points of 1 customer",
                                          "1 purchase, 1 return to a supplier and supplier accounts", "1 expense"};
    struct Case {
        ResetScope scope;
        QStringList lines;
        QStringList cleared, kept;
    };
    // Each case pairs the lines of the question with the tables that must be empty afterwards and
    // those that must still hold rows. A kind cleared without being named, or named without being
    // cleared, fails one of the two.
    const Case cases[] = {
        {ResetScope::sales, billsAndAccounts + QStringList{"Bill numbers start again at 1. Stock stays as it is now."},
         {"sales", "sale_items", "returns", "credit_entries", "loyalty_entries", "purchases", "purchase_returns",
          "supplier_entries", "expenses"},
         {"products", "categories", "stock_batches", "customers", "suppliers", "table_orders"}},
        {ResetScope::all,
         billsAndAccounts + QStringList{"1 product in 1 category, with 1 deleted product and 1 stock batch", "1 customer",
                                        "1 supplier", "1 open table or parcel order"},
         {"sales", "sale_items", "returns", "credit_entries", "loyalty_entries", "purchases", "purchase_returns",
          "supplier_entries", "expenses", "products", "categories", "stock_batches", "customers", "suppliers",
          "table_orders"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toName(c.scope).toStdString());
        // The first case leaves products, customers and more behind. Without emptying the tables,
        // the second seeding would add to them and the question would read "2 customers" where 1
        // is expected.
        seed([](Executor& ex) {
            for (const char* t : {"sale_items", "sales", "returns", "credit_entries", "loyalty_entries", "supplier_entries",
                                  "purchase_returns", "purchases", "expenses", "stock_batches", "products", "categories",
                                  "customers", "suppliers", "table_orders"})
                ex.execute(QStringLiteral("DELETE FROM ") + QLatin1String(t));
            everyKind(ex);
        });
        ResetShopScreen* page = open(c.scope);
        QFuture<void> flow = page->reset();
        ASSERT_TRUE(eventually([&] { return inOverlay<DangerForm>() != nullptr; }));
        QStringList lines = dangerLines();
        // The question may go on with further lines, so just its beginning is compared. The
        // minimum keeps first() within the list: if too few lines are shown, the comparison below
        // fails instead of the call.
        lines = lines.first(std::min<qsizetype>(lines.size(), c.lines.size()));
        EXPECT_EQ(lines, c.lines);
        confirmWord(QStringLiteral("RESET"));
        ASSERT_TRUE(ended(flow));
        for (const QString& t : c.cleared) EXPECT_EQ(count(t), 0) << t.toStdString();
        for (const QString& t : c.kept) EXPECT_GT(count(t), 0) << t.toStdString();
    }
}

// Counter 1 is this computer and Counter 2 the other one. Both run versions below 1.0.0, so
// leaving Counter 1 out of the texts is down to which device it is and not to its version.
TEST_F(ResetShopScreenTest, ASyncingShopNamesItsDevicesAndThoseThatMustUpdate) {
    syncWith(nlohmann::ordered_json::array({device("aaaaaaaaaaaa", "Counter 1", "0.1.0"),
                                            device("bbbbbbbbbbbb", "Counter 2", "0.9.2")}));
    ResetShopScreen* page = open();
    // The device list is waited for separately, since open waits for the counts alone.
    ASSERT_TRUE(eventually([&] { return page->syncBlock()->isVisibleTo(page); }));
    auto* devices = page->syncBlock()->findChild<ZBanner*>(QStringLiteral("devicesBanner"));
    ASSERT_TRUE(devices);
    const QStringList texts = shownTexts(page->syncBlock());
    // The total of 2 includes this computer, while the sentence after it names just the others.
    EXPECT_TRUE(texts.contains("All 2 devices of the shop"));
    EXPECT_TRUE(texts.contains("It clears Counter 2 too, when they next sync. Best done while they are online and nobody is "
                               "billing."));
    // This device is never named, whatever it runs.
    EXPECT_TRUE(texts.contains("Update zarvel on Counter 2"));
    EXPECT_FALSE(texts.join('|').contains("Counter 1"));
}

TEST_F(ResetShopScreenTest, DecliningToResetWithoutTheOtherDevicesLeavesTheShop) {
    // With the cloud down the other devices cannot be reached, which brings up the second question
    // after the word has been typed.
    cloudDown = true;
    seed([](Executor& ex) { resetShop(ex); });
    syncWith(nlohmann::ordered_json::array({device("aaaaaaaaaaaa", "Counter 1", "1.0.0"),
                                            device("bbbbbbbbbbbb", "Counter 2", "1.2.0")}));
    ResetShopScreen* page = open();
    QFuture<void> flow = page->reset();
    ASSERT_TRUE(eventually([&] { return inOverlay<DangerForm>() != nullptr; }));
    EXPECT_TRUE(dangerLines().contains("Counter 2 is cleared too, when it next syncs."));
    confirmWord(QStringLiteral("RESET"));
    ASSERT_TRUE(eventually([&] { return overlayTexts().contains("Could not reach your other devices"); }));
    EXPECT_TRUE(overlayTexts().join('|').contains("Reset anyway? The other devices clear the same when this computer syncs "
                                                  "again."));
    // Cancelling must end the flow before anything is written: the sale is still there, no safety
    // copy was made, and the screen stays on top.
    press(QStringLiteral("Cancel"));
    ASSERT_TRUE(ended(flow));
    EXPECT_EQ(count("sales"), 1);
    EXPECT_EQ(copies(QStringLiteral("before-reset")), 0);
    EXPECT_EQ(top(), page);
}

TEST_F(ResetShopScreenTest, AFailedResetOrSafetyCopyLeavesTheShopAndTheScreen) {
    seed([](Executor& ex) { resetShop(ex); });
    // The reset's delete refused by the database itself.
    seed([](Executor& ex) {
        // The trigger aborts each delete on sales, so the reset fails inside the database after it
        // has passed its question.
        ex.execute(QStringLiteral("CREATE TRIGGER keep_bills BEFORE DELETE ON sales BEGIN "
                                  "SELECT RAISE(ABORT, 'bills are locked'); END"));
    });
    ResetShopScreen* page = open();
    QFuture<void> flow = page->reset();
    confirmWord(QStringLiteral("RESET"));
    ASSERT_TRUE(ended(flow));
    // The owner reads a general sentence for a refused change; the trigger's own text, "bills are
    // locked", does not reach the toast.
    EXPECT_TRUE(eventually([&] { return toastText() == "Could not reset: a detail is missing or not allowed. Check the details and try again."; }))
        << toastText().toStdString();
    EXPECT_EQ(top(), page);
    EXPECT_EQ(count("sales"), 1);
    // The khata entry must survive along with the bill. A reset that cleared other tables before
    // failing on sales would leave a shop half cleared.
    EXPECT_EQ(count("credit_entries"), 1);
    // The button works again after the failure, and the same page is used for the second attempt
    // below.
    EXPECT_TRUE(page->resetButton()->isEnabled());

    // No safety copy: nothing is reset at all.
    seed([](Executor& ex) { ex.execute(QStringLiteral("DROP TRIGGER keep_bills")); });
    for (const LocalCopy& c : backup().localCopies()) QFile::remove(c.file);
    const QString folder = QDir(container->dataDir()).filePath(QStringLiteral("backups"));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // A plain file now has the folder's name, so no folder can be made there and the safety copy
    // has nowhere to go.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QFuture<void> again = page->reset();
    confirmWord(QStringLiteral("RESET"));
    ASSERT_TRUE(ended(again));
    // Just the start of the toast is compared; what follows it is left open, and is printed if the
    // check fails.
    EXPECT_TRUE(eventually([&] { return toastText().startsWith("Could not save a copy first, so nothing was deleted."); }))
        << toastText().toStdString();
    EXPECT_EQ(count("sales"), 1);
    EXPECT_EQ(top(), page);
}

TEST_F(ResetShopScreenTest, OnAFullDiskTheResetStopsAtItsSafetyCopy) {
    seed([](Executor& ex) { resetShop(ex); });
    ResetShopScreen* page = open();
    const QStringList tables = {"sales", "credit_entries", "purchases", "products", "categories", "customers"};
    // The counts are taken before and after in the same table order, so one comparison covers both
    // the tables a reset clears and those it keeps.
    QList<qint64> before;
    for (const QString& t : tables) before << count(t);
    {
        // The limit lasts as long as this object. The block ends it once the flow has finished, so
        // the checks below run without it.
        FileSizeLimit full(512);
        QFuture<void> flow = page->reset();
        confirmWord(QStringLiteral("RESET"));
        ASSERT_TRUE(ended(flow));
    }
    EXPECT_TRUE(eventually([&] {
        return toastText() == "The disk is full, so the safety copy was not saved and nothing was changed. Free some space "
                              "on this computer and try again.";
    })) << toastText().toStdString();
    QList<qint64> after;
    for (const QString& t : tables) after << count(t);
    EXPECT_EQ(after, before);
    EXPECT_EQ(copies(QStringLiteral("before-reset")), 0);
    // Hidden files are listed too, so a half-written or temporary copy left in the folder would
    // also fail the test.
    EXPECT_TRUE(QDir(QDir(container->dataDir()).filePath(QStringLiteral("backups"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(top(), page);
}
