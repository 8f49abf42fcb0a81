/*
 * Tests the screen that lists stock by expiry date, with today fixed at 14 March 2025. Products
 * and batches are written straight to the database, and the screen is judged mainly by the texts
 * of its rows, headings included, in order. What a batch still holds is worked out from the
 * product's stock, so a test sets both. Stock-in and batch actions return futures that finish once
 * their sheets have been answered, so a test starts one, answers its sheets in turn, then waits
 * for it and reads the database again.
 */
#include "data/product_images.h"
#include "data/repositories/batch_repository.h"
#include "data/repositories/product_repository.h"
#include "providers/core_providers.h"
#include "screens/expiry/expiry_screen.h"
#include "screens/products/product_editor.h"
#include "screens/more/more_screen.h"
#include "screens/owner_pages_fixture.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "utils/z_format.h"
#include "widgets/product_picker_sheet.h"

#include <QListView>

namespace {

// Rows are compared as whole lists of text, so a change in wording, order or grouping shows up in
// many tests at once.
class ExpiryTest : public OwnerPagesTest {
protected:
    void SetUp() override {
        OwnerPagesTest::SetUp();
        // Comes after the base SetUp and uses the same `today` that the batches are dated from, so
        // the days in a test and the days on the screen are counted from one date.
        setNow(QDateTime(today, QTime(11, 0)));
    }
    template <class F>
    auto onDb(F fn) {
        auto r = awaitFuture(container->database().run(std::move(fn)));
        deliverWrites();
        return r;
    }
    // Gives notices of a write a few milliseconds of event loop to arrive, so that a screen
    // already open can take in the change. Checks on the screen still wait with eventually(), as
    // its own read may take longer.
    void deliverWrites() {
        QTest::qWait(5);
        QCoreApplication::processEvents();
    }
    // An expiry-tracked product with that stock.
    qint64 product(const QString& name, double stock, bool tracked = true, const QString& unit = QStringLiteral("pc")) {
        // The provider is read here, and the database job gets only the pointer, so the job does
        // not touch the container. The pointer stays good because onDb waits for the job to end.
        const ProductImages* photos = &container->read(productImagesProvider);
        return onDb([=](Executor& ex) {
            Product p;
            p.name = name;
            p.price = 10;
            p.unit = unit;
            p.trackStock = tracked;
            // One flag sets both kinds of tracking. Passing false gives a product that the
            // stock-in has to switch to tracking itself.
            p.trackExpiry = tracked;
            p.stockQty = stock;
            return ProductRepository::save(ex, p, *photos);
        });
    }
    // A batch of qty received `daysAgo` days before today, expiring `days` from today.
    qint64 batch(qint64 productId, double qty, std::optional<int> days, int daysAgo = 1, const QString& no = {}) {
        // A local copy, so that the job captures the date and not the fixture.
        const QDate t = today;
        return onDb([=](Executor& ex) {
            StockBatch b;
            b.productId = productId;
            b.qty = qty;
            // Without `days` the batch has no expiry at all, which the screen lists as "No date".
            if (days) b.expiry = t.addDays(*days);
            if (!no.isEmpty()) b.batchNo = no;
            // A larger `daysAgo` makes an older batch. Age matters because sold stock is counted
            // against the oldest batch first.
            b.receivedAt = QDateTime(t.addDays(-daysAgo), QTime(9, 0));
            return BatchRepository::insertIn(ex, b);
        });
    }
    // Read anew on each call, so a test compares the row before and after a step. Empty when the
    // product does not exist, which callers have to rule out before they use it.
    std::optional<Product> stored(qint64 id) {
        return onDb([id](Executor& ex) { return ProductRepository::byId(ex, id); });
    }
    QList<BatchLeft> open() {
        return onDb([](Executor& ex) { return BatchRepository::openBatches(ex); });
    }
    ExpiryScreen* openScreen(int width = 420) {
        auto* s = push(new ExpiryScreen(*container), width);
        // Empty, filled and other states all count as loaded; a test that needs a particular one
        // checks shown() itself.
        EXPECT_TRUE(eventually([&] { return s->shown() != ExpiryScreen::Shown::loading; }));
        settle();
        return s;
    }
    // Waits until the screen shows `rows`.
    bool shows(ExpiryScreen* s, const QStringList& rows) {
        // Waits for the exact list, order included. When the time runs out, the comparison below
        // prints both lists line by line, which a bare false would not.
        const bool ok = eventually([&] { return s->rowTexts() == rows; });
        EXPECT_EQ(s->rowTexts().join("\n").toStdString(), rows.join("\n").toStdString());
        return ok;
    }
    // "label / value / caption".
    std::string tile(ZStatTile* t) const {
        // The first text is the label and the second the caption; the value is asked from the
        // tile. A missing text becomes an empty string and shows up as a gap in the result.
        const QStringList texts = shownTexts(t);
        return (texts.value(0) + " / " + t->value() + " / " + texts.value(1)).toStdString();
    }
    // Waits for the prompt to open, and gives null when it does not, so callers assert on the
    // result or check it.
    ZPromptForm* form() {
        eventually([&] { return inOverlay<ZPromptForm>() != nullptr; });
        return inOverlay<ZPromptForm>();
    }
    // Fills the open batch prompt and submits it; gives the message it shows, if any.
    QString fill(const QString& qty, const QString& exp, const QString& no = {}) {
        // A prompt that was answered may be deleted while settle() runs the event loop. The
        // guarded pointer turns null then, where a plain one would dangle.
        QPointer<ZPromptForm> f = form();
        if (!f) return QStringLiteral("no prompt");
        // The inputs stand in a fixed order: quantity, date, batch number.
        f->inputs()[0]->setText(qty);
        f->inputs()[1]->setText(exp);
        f->inputs()[2]->setText(no);
        f->submit();
        settle();
        // Gone, hidden or no longer visible in its window all count as answered, since a closing
        // sheet can live on for a while.
        if (!f || f->isHidden() || !f->isVisibleTo(f->window())) return {};  // answered: the sheet went
        // Gives the first message in the order of the fields. An empty result can also mean a
        // prompt that stays open without a message, so tests go on to check that the future has
        // finished.
        for (ZTextField* field : f->inputs())
            if (!field->error().isEmpty()) return field->error();
        return {};
    }
    // The title has to match in full, quantity and unit included. Null after a timeout.
    ZListRow* overlayRow(const QString& title) {
        ZListRow* found = nullptr;
        eventually([&] {
            if (overlay())
                for (ZListRow* r : overlay()->findChildren<ZListRow*>())
                    if (r->spec().title == title) found = r;
            return found != nullptr;
        });
        return found;
    }
    // The number counts headings too, and so can be used as a row of the list's model. -1 when no
    // row starts that way.
    int rowOf(ExpiryScreen* s, const QString& start) {
        const QStringList rows = s->rowTexts();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].startsWith(start)) return i;
        return -1;
    }

    const QDate today{2025, 3, 14};
};

TEST_F(ExpiryTest, GroupsTilesAndPillsFollowTheDaysLeftAndTheAlertDays) {
    // The days sit on both sides of each limit: 0 and -1 around expired, 9 and 31 around the alert
    // days of 7, 10 and 30. At 40 days the pill changes from a count to the date: 17 days to the
    // end of March and 23 more make 23 April.
    const struct {
        const char* name;
        std::optional<int> days;
        QString pill;
    } batches[] = {
        {"Long past", -10, "Expired 10 days ago"}, {"Yesterday", -1, "Expired yesterday"},
        {"Today", 0, "Expires today"},            {"Tomorrow", 1, "Expires tomorrow"},
        {"In 9", 9, "In 9 days"},                 {"In 31", 31, "In 31 days"},
        {"In 40", 40, ZFormat::date(QDate(2025, 4, 23))}, {"Undated", std::nullopt, "No date"},
    };
    // Stock and batch quantity are both 3, so each batch is still full and none is hidden for
    // being empty.
    for (const auto& b : batches) batch(product(QLatin1String(b.name), 3), 3, b.days);
    auto* s = openScreen();
    // Builds the expected list for one setting of the alert days. The expired group is the same
    // each time; the other two are filled in the order of the table, which runs by date with the
    // undated batch last.
    const auto rows = [&](const QString& soon, const QStringList& within, const QStringList& later) {
        QStringList out{"# Expired | "};
        for (const char* n : {"Long past", "Yesterday"})
            for (const auto& b : batches)
                if (QLatin1String(b.name) == QLatin1String(n)) out << QStringLiteral("%1 | About 3 pc left | %2").arg(n, b.pill);
        out << QStringLiteral("# ") + soon + QStringLiteral(" | ");
        for (const auto& b : batches)
            if (within.contains(QLatin1String(b.name))) out << QStringLiteral("%1 | About 3 pc left | %2").arg(b.name, b.pill);
        out << "# Later | ";
        for (const auto& b : batches)
            if (later.contains(QLatin1String(b.name))) out << QStringLiteral("%1 | About 3 pc left | %2").arg(b.name, b.pill);
        return out;
    };
    // Alert days 7 (the default).
    shows(s, rows("Within 7 days", {"Today", "Tomorrow"}, {"In 9", "In 31", "In 40", "Undated"}));
    EXPECT_EQ(tile(s->expiredTile()), "Expired / 2 / Take off the shelf");
    EXPECT_EQ(tile(s->soonTile()), "Within 7 days / 2 / Sell these first");
    // Choosing 30 stores it and regroups.
    s->alertControl()->setSelected(30);
    // setSelected() only moves the control here; the signal stands in for the user's tap that
    // makes the screen store the choice.
    emit s->alertControl()->chosen(30);
    ASSERT_TRUE(eventually([&] { return s->alertDays() == 30; }));
    // 9 days now fall within the limit, while 31 lies one day beyond it.
    shows(s, rows("Within 30 days", {"Today", "Tomorrow", "In 9"}, {"In 31", "In 40", "Undated"}));
    // A stored value that is not one of the four: the label says it, the control shows 7.
    update([](AppSettings& a) { a.expiryAlertDays = 10; });
    settle();
    shows(s, rows("Within 10 days", {"Today", "Tomorrow", "In 9"}, {"In 31", "In 40", "Undated"}));
    // The tiles and headings go by the stored 10, so the control's 7 is a matter of display and
    // must not be taken for the number in use.
    EXPECT_EQ(s->alertControl()->selected().toInt(), 7);
    EXPECT_EQ(tile(s->soonTile()), "Within 10 days / 3 / Sell these first");
    screenshots(s, QStringLiteral("expiry_groups"));
}

TEST_F(ExpiryTest, EmptyBatchesHideAndStockWithoutADateGetsItsDate) {
    // Stock 5 over batches of 10 (older) and 5 (newer): the older holds nothing now.
    const qint64 milk = product(QStringLiteral("Milk"), 5);
    // 15 came in and 5 are left, so 10 were sold. They are counted against this batch, received
    // first, and use it up although its date is the nearer one.
    batch(milk, 10, 3, 5);
    batch(milk, 5, 6, 1, QStringLiteral("B7"));
    // Stock 12 over open batches of 10: 2 without a date.
    const qint64 curd = product(QStringLiteral("Curd"), 12, true, QStringLiteral("kg"));
    // The stock of 12 is 2 more than the open batches hold, and those 2 become the row that asks
    // for a date.
    batch(curd, 10, 20, 1);
    auto* s = openScreen();
    shows(s, {"# Within 7 days | ", "Milk | Batch B7 · About 5 pc left | In 6 days", "# Later | ",
              "Curd | About 10 kg left | In 20 days",
              "# Stock without a date | Came in before dates were kept — add its date once",
              "Curd | 2 kg without a date | Add date"});
    EXPECT_EQ(tile(s->expiredTile()), "Expired / 0 / Nothing on the shelf");
    // "Add date", with the keys: the quantity is offered, the batch counts as the oldest.
    s->list()->setFocus();
    // Sets the row by its place among all rows, headings included, and opens it with the Return
    // key instead of a click.
    s->list()->setCurrentIndex(s->list()->model()->index(rowOf(s, "Curd | 2 kg"), 0));
    QTest::keyClick(s->list(), Qt::Key_Return);
    ASSERT_NE(form(), nullptr);
    EXPECT_TRUE(overlayTexts().contains("Date for stock you have"));
    EXPECT_EQ(form()->inputs()[0]->text(), "2");
    // A date with a month and a year only means the last day of that month, so 05/25 is stored as
    // 31 May 2025.
    EXPECT_EQ(fill("2", "05/25"), QString());
    shows(s, {"# Within 7 days | ", "Milk | Batch B7 · About 5 pc left | In 6 days", "# Later | ",
              "Curd | About 10 kg left | In 20 days",
              "Curd | About 2 kg left | " + ZFormat::date(QDate(2025, 5, 31))});
    // Dating stock that is already on the shelf adds a batch but no stock. Were it treated as
    // goods coming in, this would read 14.
    EXPECT_EQ(stored(curd)->stockQty, 12);
    // What a sale takes now comes from the dated-on-hand batch first.
    const QList<BatchLeft> left = open();
    // Stock dated this way is given 1 January 2000 as the day it came in, which puts it before the
    // batches received since, so sales use it up first.
    const auto oldest = std::find_if(left.begin(), left.end(), [](const BatchLeft& b) {
        return b.batch.receivedAt.date() == QDate(2000, 1, 1);
    });
    ASSERT_NE(oldest, left.end());
    EXPECT_DOUBLE_EQ(oldest->batch.qty, 2);
}

// A refused answer must leave the prompt open with its message, and the future unfinished, so that
// the caller never gets half an answer.
TEST_F(ExpiryTest, TheBatchPromptChecksInOrder) {
    const qint64 id = product(QStringLiteral("Bread"), 0, false);
    const Product bread = *stored(id);
    // 31/02/27 has the right form but names a day that does not exist, and 13/27 a month that does
    // not; both get the same message as a text that is no date.
    const struct {
        QString qty, exp, message;
    } cases[] = {
        {"0", "08/27", "Enter the quantity"},
        {"2", "  ", "Required"},  // the form's own check comes first
        {"2", "31/02/27", "Write the date like 08/27 or 15/08/27"},
        {"2", "13/27", "Write the date like 08/27 or 15/08/27"},
    };
    // The prompt opens over the navigator, which needs a page in it; a plain widget will do.
    show(new QWidget, 420);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exp.toStdString());
        QFuture<std::optional<BatchAnswer>> asked = askBatch(navigator.get(), bread);
        EXPECT_EQ(fill(c.qty, c.exp).toStdString(), c.message.toStdString());
        EXPECT_FALSE(asked.isFinished());
        // Dismissing the prompt has to finish the future as well, or a caller would wait for good.
        // It also clears the way for the next case, as form() takes the prompt it finds.
        escape();
        EXPECT_TRUE(eventually([&] { return asked.isFinished(); }));
    }
    QFuture<std::optional<BatchAnswer>> asked = askBatch(navigator.get(), bread);
    EXPECT_TRUE(overlayTexts().contains("Stock in with a date"));
    EXPECT_TRUE(overlayTexts().contains("Bread"));
    // The blanks around the date and the batch number are there to be cut off: 08/27 becomes 31
    // August 2027.
    EXPECT_EQ(fill("2.5", " 08/27 ", " b12 "), QString());
    ASSERT_TRUE(eventually([&] { return asked.isFinished(); }));
    const std::optional<BatchAnswer> a = asked.result();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->expiry, QDate(2027, 8, 31));
    EXPECT_DOUBLE_EQ(a->qty, 2.5);
    // Compared in capitals, so the test does not settle whether the prompt or a later step changes
    // the case.
    EXPECT_EQ(a->batchNo.toUpper(), "B12");
    EXPECT_EQ(expiryWords(QDate(2025, 3, 11), today), "Expired 3 days ago");
}

TEST_F(ExpiryTest, StockInTurnsTrackingOnAndRaisesTheStock) {
    const qint64 id = product(QStringLiteral("Paneer"), 0, false, QStringLiteral("kg"));
    // Sold elsewhere after the picker showed it: the stock-in works on the row as it is now.
    auto* s = openScreen();
    EXPECT_EQ(s->shown(), ExpiryScreen::Shown::empty);
    EXPECT_NE(s->findChild<ZEmptyState*>("expiryEmpty"), nullptr);
    // Returns while the picker is still to be answered; the future finishes after the product and
    // its batch prompt are both done.
    QFuture<void> done = s->stockIn();
    ProductPickerList* picker = nullptr;
    ASSERT_TRUE(eventually([&] { return (picker = inOverlay<ProductPickerList>()) != nullptr; }));
    EXPECT_TRUE(overlayTexts().contains("Which product came in?"));
    // Taken before the rename below, so it carries the old name and stands for what the picker had
    // on show.
    Product shown = *stored(id);
    onDb([id](Executor& ex) {
        ex.execute(QStringLiteral("UPDATE products SET name = 'Paneer fresh' WHERE id = ?"), {id});
        return 0;
    });
    emit picker->picked(shown);
    ASSERT_NE(form(), nullptr);
    EXPECT_EQ(fill("4", "20/03/25", "p1"), QString());
    ASSERT_TRUE(eventually([&] { return done.isFinished(); }));
    const Product after = *stored(id);
    // The product was made with both kinds of tracking off, so these flags and the stock of 4 all
    // come from the stock-in.
    EXPECT_TRUE(after.trackExpiry);
    EXPECT_TRUE(after.trackStock);
    EXPECT_EQ(after.stockQty, 4);
    EXPECT_EQ(after.name, "Paneer fresh");  // the row read afresh, not the picker's copy
    // The message still uses the name that was picked, while the stored row and the list show the
    // new one.
    EXPECT_TRUE(toastShows("Paneer: 4 kg in, expires " + ZFormat::date(QDate(2025, 3, 20))));
    shows(s, {"# Within 7 days | ", "Paneer fresh | Batch p1 · About 4 kg left | In 6 days"});
}

TEST_F(ExpiryTest, StockInOfANewProductMakesItThenTakesItsDate) {
    auto* s = openScreen();
    QFuture<void> done = s->stockIn();
    ProductPickerList* picker = nullptr;
    ASSERT_TRUE(eventually([&] { return (picker = inOverlay<ProductPickerList>()) != nullptr; }));
    ASSERT_NE(picker->newProductRow(), nullptr);
    overlayShots(QStringLiteral("expiry_stock_in_picker"));
    // The name looked for and not found carries into the new product, as with customers.
    QTest::keyClicks(picker->searchField()->lineEdit(), QStringLiteral("Curd 400 g"));
    // The list follows the typing with a delay. The row for a new product takes its name from the
    // query, so clicking it earlier could carry over an unfinished name.
    ASSERT_TRUE(eventually([&] { return picker->shownQuery() == QStringLiteral("Curd 400 g"); }));
    EXPECT_EQ(picker->newProductRow()->spec().title, "Add \"Curd 400 g\"");
    click(picker->newProductRow());
    ProductEditor* e = nullptr;
    ASSERT_TRUE(eventually([&] { return (e = inOverlay<ProductEditor>()) != nullptr; }));
    EXPECT_EQ(e->field(QStringLiteral("name"))->text(), "Curd 400 g");
    type(e->field(QStringLiteral("price")), QStringLiteral("35"));
    click(e->saveButton());
    // Saving the product goes straight on to the batch prompt, without a return to the picker.
    ASSERT_NE(form(), nullptr);
    EXPECT_EQ(fill("12", "20/03/25"), QString());
    ASSERT_TRUE(eventually([&] { return done.isFinished(); }));
    const QList<BatchLeft> batches = open();
    ASSERT_EQ(batches.size(), 1);
    // The id comes from the one open batch, which shows that the batch was written for the product
    // just made.
    const Product made = *stored(batches[0].batch.productId);
    EXPECT_EQ(made.name, "Curd 400 g");
    EXPECT_TRUE(made.trackExpiry);
    // The new product starts without stock, so the 12 are those of the batch alone.
    EXPECT_EQ(made.stockQty, 12);
    shows(s, {"# Within 7 days | ", "Curd 400 g | About 12 pc left | In 6 days"});
}

// Runs the batch actions one after another on the same screen, reading the open batches anew
// before each. A step relies on the one before having closed or deleted its batch, so that first()
// is the one meant.
TEST_F(ExpiryTest, BatchActionsAskTheOwnerAndChangeOnlyTheirBatch) {
    const qint64 jam = product(QStringLiteral("Jam"), 6);
    const qint64 b1 = batch(jam, 6, -2, 3, QStringLiteral("J1"));
    auto* s = openScreen();
    shows(s, {"# Expired | ", "Jam | Batch J1 · About 6 pc left | Expired 2 days ago"});
    // "Remove", refused by the owner's PIN: nothing changes.
    checks.answer = false;
    QFuture<void> done = s->actions(open().first());
    EXPECT_TRUE(overlayTexts().contains("Batch J1 · Expires " + ZFormat::date(today.addDays(-2)) + " · About 6 pc left"));
    overlayShots(QStringLiteral("expiry_batch_sheet"));
    click(overlayRow("Remove 6 pc from stock"));
    // The future finishes after a refusal too, so this wait says nothing about the outcome; the
    // checks below do.
    ASSERT_TRUE(eventually([&] { return done.isFinished(); }));
    EXPECT_EQ(checks.asked, QStringList{"take stock out"});
    // Both the stock and the batch have to be untouched. Changing one alone would leave the two
    // out of step.
    EXPECT_EQ(stored(jam)->stockQty, 6);
    EXPECT_EQ(open().size(), 1);
    // Allowed: the stock goes down and the batch closes.
    checks.answer = true;
    done = s->actions(open().first());
    click(overlayRow("Remove 6 pc from stock"));
    ASSERT_TRUE(eventually([&] { return done.isFinished(); }));
    EXPECT_TRUE(toastShows("6 pc of Jam taken out of stock"));
    EXPECT_EQ(stored(jam)->stockQty, 0);
    EXPECT_TRUE(open().isEmpty());

    // "All sold": closed, stock stays.
    const qint64 ghee = product(QStringLiteral("Ghee"), 5);
    batch(ghee, 5, 30, 2);
    ASSERT_TRUE(eventually([&] { return open().size() == 1; }));
    done = s->actions(open().first());
    // Closes the batch without taking stock out, unlike "Remove" above: the 5 stay on the product.
    click(overlayRow("All sold — done with this batch"));
    ASSERT_TRUE(eventually([&] { return done.isFinished(); }));
    EXPECT_TRUE(open().isEmpty());
    EXPECT_EQ(stored(ghee)->stockQty, 5);

    // Change, then delete.
    const qint64 b3 = batch(ghee, 5, 40, 1, QStringLiteral("G1"));
    done = s->actions(open().first());
    click(overlayRow("Change the date or quantity"));
    ASSERT_NE(form(), nullptr);
    EXPECT_TRUE(overlayTexts().contains("Change this batch"));
    EXPECT_EQ(form()->inputs()[0]->text(), "5");
    // The prompt offers the date in a form that it also accepts, so an unchanged date can be
    // submitted as it stands. Here it is 23/04/2025.
    EXPECT_EQ(form()->inputs()[1]->text(), today.addDays(40).toString("dd/MM/yyyy"));
    EXPECT_EQ(form()->inputs()[2]->text(), "G1");
    // The date is accepted with the year first as well.
    EXPECT_EQ(fill("4", "2025-06-01", "G2"), QString());
    ASSERT_TRUE(eventually([&] { return done.isFinished(); }));
    QList<BatchLeft> now = open();
    ASSERT_EQ(now.size(), 1);
    // The same id shows that the batch was changed in place, not closed and replaced by a new one.
    EXPECT_EQ(now[0].batch.id, b3);
    EXPECT_EQ(now[0].batch.expiry, QDate(2025, 6, 1));
    EXPECT_EQ(now[0].batch.batchNo, "G2");
    EXPECT_DOUBLE_EQ(now[0].batch.qty, 4);
    done = s->actions(now[0]);
    click(overlayRow("Delete this batch"));
    ASSERT_TRUE(eventually([&] { return done.isFinished(); }));
    EXPECT_TRUE(open().isEmpty());
    EXPECT_EQ(stored(ghee)->stockQty, 5);
    (void)b1;

    // A failing write says so and changes nothing.
    const qint64 b4 = batch(ghee, 5, 40, 1);
    // Set up after the batch exists and aimed at updates only, so reading goes on working and just
    // the closing of the batch fails.
    onDb([](Executor& ex) {
        ex.execute(QStringLiteral("CREATE TRIGGER no_clear BEFORE UPDATE ON stock_batches "
                                  "BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
        return 0;
    });
    done = s->actions(open().first());
    click(overlayRow("All sold — done with this batch"));
    ASSERT_TRUE(eventually([&] { return done.isFinished(); }));
    // Only the start is compared, since the text after it comes from the database error.
    EXPECT_TRUE(eventually([&] { return toastText().startsWith("Could not close the batch: "); })) << toastText().toStdString();
    // The batch is still open, so the screen and the stored data agree after the failure.
    EXPECT_EQ(open().first().batch.id, b4);
}

TEST_F(ExpiryTest, MoreOpensItAndPullRefreshes) {
    EXPECT_FALSE(container->read(screenRoutesProvider).isComing(QStringLiteral("ExpiryScreen")));
    auto* more = show(new MoreScreen(*container));
    click(more->tool(QStringLiteral("Expiry dates")));
    ASSERT_TRUE(eventually([&] { return qobject_cast<ExpiryScreen*>(top()) != nullptr; }));
    auto* s = qobject_cast<ExpiryScreen*>(top());
    ASSERT_TRUE(eventually([&] { return s->shown() == ExpiryScreen::Shown::empty; }));
    screenshots(s, QStringLiteral("expiry_empty"));
    // Called directly in place of the pull gesture; what matters here is that the future finishes,
    // as the gesture would otherwise keep waiting.
    QFuture<void> refreshed = s->reload();
    EXPECT_TRUE(eventually([&] { return refreshed.isFinished(); }));
    // The prompt, over the page.
    const qint64 id = product(QStringLiteral("Butter"), 0, true);
    // The answer is not needed, so the future is dropped and the prompt stays open for the
    // picture.
    askBatch(s, *stored(id));
    ASSERT_NE(form(), nullptr);
    overlayShots(QStringLiteral("expiry_prompt"));
}

}  // namespace
