/*
 * Drives the real return editor the way a shopkeeper would and checks what it shows, what it asks
 * and what it leaves in the database. A test seeds products, customers, bills and earlier returns
 * through repositories, opens the editor on a navigator, then clicks, types and tabs through its
 * steppers, chips and sheets. Expectations are read from widget texts, from the editor's state
 * and, after a save, from the returns, stock and khata tables. Reading and saving finish later
 * than the click that starts them, so most steps poll for a condition before the next one relies
 * on it.
 */
#include "../bills/bills_fixture.h"
#include "screens/discard_question.h"
#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "data/repositories/khata_histories.h"
#include "data/repositories/product_repository.h"
#include "screens/bills/return_detail_screen.h"
#include "screens/bills/sale_detail_screen.h"
#include "screens/common/scanner_screen.h"
#include "screens/returns/return_editor_screen.h"
#include "screens/returns/return_lines.h"
#include "support/await.h"
#include "support/loopback_printer.h"
#include "widgets/bill_view.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stepper.h"
#include "ui/feedback/z_prompt.h"
#include "utils/z_format.h"
#include "widgets/paged.h"

#include <QLineEdit>
#include <QApplication>
#include <QHash>

namespace {

// The bill pages of the bills tests, with the real return editor.
class EditorBillPages : public RecordingBillPages {
public:
    using RecordingBillPages::RecordingBillPages;
    // Adds an entry to the opened log, the bill number or "none", and then builds the real screen.
    // No parent is passed to the new page, so the caller is expected to push it on the navigator
    // at once.
    QWidget* returnEditor(const std::optional<Sale>& bill) override {
        opened << QStringLiteral("ReturnEditor ") + (bill ? bill->billNo : QStringLiteral("none"));
        return new ReturnEditorScreen(m_container, bill);
    }
};

// Finds the chip by its visible label and clicks the centre of its rectangle, relying on
// chipRects() having the same order as options(). ASSERT_TRUE and FAIL leave only this helper, so
// after a missing chip the calling test is marked failed but carries on.
void clickChip(ZFilterChips* chips, const QString& label) {
    ASSERT_TRUE(chips);
    for (int i = 0; i < chips->options().size(); ++i)
        if (chips->options()[i].label == label) {
            QTest::mouseClick(chips, Qt::LeftButton, {}, chips->chipRects()[i].center().toPoint());
            return;
        }
    FAIL() << "no chip " << qPrintable(label);
}

// Labels in display order, for asking whether a method such as Khata is on offer at all, which
// differs from asking whether it is selected.
QStringList chipLabels(ZFilterChips* chips) {
    QStringList out;
    for (const ZChoice& c : chips->options()) out << c.label;
    return out;
}

}  // namespace

// The bills fixture with the real editor behind the bill pages provider. Its helpers come in three
// groups: some write rows straight to the database, some open the editor and wait until it is
// usable, and some work the prompts and sheets above it.
class ReturnEditorTest : public BillsTest {
protected:
    void SetUp() override {
        BillsTest::SetUp();
        // The override fills pages with a plain pointer when the provider builds its object; until
        // then openEditor has to go through billPages(). The shared pointer handed back to the
        // container is what keeps the object alive.
        container->overrideProvider<BillPages>(billPagesProvider, [this](ProviderContainer& c) {
            auto made = std::make_shared<EditorBillPages>(c);
            pages = made.get();
            return made;
        });
        // With rounding off, totals stay at the sums a reader can work out from the lines, such as
        // 1.5 × 50 + 2 × 40 = 155.
        update([](AppSettings& s) { s.roundOffTotals = false; });
    }
    void TearDown() override {
        // The camera override is set through a free function and not through the container, so it
        // is cleared here to keep one test's camera from reaching the next.
        setScannerCameraOverride(std::nullopt);
        BillsTest::TearDown();
    }

    // Inserts a product row directly and returns its id. track decides whether the editor offers a
    // stock choice for the product's line, and an empty barcode is stored as no barcode instead of
    // as an empty text.
    qint64 product(const QString& name, double price, bool track, double stock = 20, const QString& barcode = {},
                   const QString& unit = QStringLiteral("pc")) {
        return run([=](Executor& ex) {
            const QString at = QStringLiteral("2025-01-05T09:05:00.000");
            return ex.insert(QStringLiteral("products"),
                             Row{{"name", name},
                                 {"price", price},
                                 {"unit", unit},
                                 {"barcode", barcode.isEmpty() ? std::optional<QString>() : std::optional<QString>(barcode)},
                                 {"stock_qty", stock},
                                 {"track_stock", track},
                                 {"created_at", at},
                                 {"updated_at", at}});
        });
    }
    // Reads the shelf quantity from the table itself, so it shows what was saved and not what a
    // page believes.
    double stockOf(qint64 id) {
        return run([id](Executor& ex) { return ex.scalar(QStringLiteral("SELECT stock_qty FROM products WHERE id = ?"), {id}).toReal(); });
    }
    Sale saveBill(const Sale& draft) {
        return run([draft](Executor& ex) { return SalesSeed::saveBill(ex, draft); });
    }
    // Saves a return without going through the editor. Tests use it for goods that came back
    // earlier, and for a return that lands while the editor is already open.
    SaleReturn saveReturn(const SaleReturn& draft) {
        return run([draft](Executor& ex) { return ReturnRepository::create(ex, draft, SalesSeed::plainSettings()); });
    }

    // The editor on top of a root page, once its data is read.
    ReturnEditorScreen* openEditor(const std::optional<Sale>& bill, int width = 420) {
        show(placeholderPage(QStringLiteral("Home")), width, 900);
        // Both branches end in EditorBillPages::returnEditor; the second covers the first call,
        // when the provider has not yet been read and pages is still unset.
        navigator->push(pages ? pages->returnEditor(bill) : billPages().returnEditor(bill));
        return readyEditor();
    }
    // The editor opened the way a user opens it: the bill's page, then its return button.
    ReturnEditorScreen* openFromBill(const Sale& b) {
        // Only the id is used from b, so the page reads the bill afresh. A Sale held since before
        // a later payment can therefore be passed in without showing its old due.
        navigator->push(new SaleDetailScreen(*container, *b.id));
        ZButton* returnButton = nullptr;
        // EXPECT is used because ASSERT cannot return from a function with a result. The null
        // return below takes its place, and callers check the pointer before using it.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return (returnButton = top()->findChild<ZButton*>(QStringLiteral("returnButton"))); }, kHungWaitMs));
        if (!returnButton) return nullptr;
        QTest::mouseClick(returnButton, Qt::LeftButton);
        return readyEditor();
    }
    // Waits until the top page is an editor whose bottom button is visible and has a label, which
    // is taken as the sign that its data has been read. Gives null when another page is on top at
    // the timeout; a timeout with an editor on top still returns it, with the failure recorded.
    ReturnEditorScreen* readyEditor() {
        ReturnEditorScreen* e = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // top() is asked again at every poll because the editor may be pushed only after
                // the wait has begun, as it is after a click on the bill's return button.
                e = qobject_cast<ReturnEditorScreen*>(top());
                return e && e->bottomButton() && !e->bottomButton()->label().isEmpty() && e->bottomButton()->isVisible();
            }, kHungWaitMs));
        QCoreApplication::processEvents();  // the page laid out
        return e;
    }
    // The chip rows are looked up by object name inside page(), so they can be asked for only once
    // the page has been built. An unknown name gives null, which clickChip turns into a failure.
    ZFilterChips* chips(ReturnEditorScreen* e, const char* name) {
        return e->page()->findChild<ZFilterChips*>(QString::fromLatin1(name));
    }
    // The text under the refund methods, which says where the money goes and, for the khata, what
    // is still due and what becomes an advance. It changes with quantity and method, so it is read
    // anew at each call.
    QString hint(ReturnEditorScreen* e) { return e->page()->findChild<ZText*>(QStringLiteral("methodHint"))->text(); }
    QString label(ReturnEditorScreen* e) { return e->bottomButton()->label(); }
    // Types into the one-field prompt now open and submits it.
    void typeInPrompt(const QString& text) {
        QLineEdit* input = nullptr;
        // The overlay opens after the click that asked for it, so both it and its input are polled
        // for. The first line edit found is used, which is why this suits prompts with one field.
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && (input = overlay()->findChild<QLineEdit*>()); }, kHungWaitMs));
        // A prompt may open with the current value already in it; without clearing, the typed
        // digits would join that value.
        input->clear();
        QTest::keyClicks(input, text);
        QTest::keyClick(input, Qt::Key_Return);
    }
    // Closes the open sheet with Escape, discarding what was typed in it.
    void closeOverlay() {
        // Escape goes to the widget that holds the sheet's focus, as it would from a real
        // keyboard, and to the sheet itself if none does.
        if (QWidget* o = overlay()) QTest::keyClick(o->focusWidget() ? o->focusWidget() : o, Qt::Key_Escape);
        // Typed text makes the sheet ask before it is thrown away. Unless that question is
        // answered the sheet stays up and the wait below runs out.
        if (discardQuestion(navigator.get())) EXPECT_TRUE(answerDiscard(navigator.get()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, kHungWaitMs));
    }
    // The sheet now open, over the page, at 420 and 1400 px, light and dark.
    void screenshotsOfSheet(const QString& prefix) {
        for (const bool isDark : {false, true}) {
            dark(isDark);
            for (const int width : {420, 1400}) {
                navigator->resize(width, 900);
                // Gives the sheet time to lay itself out at the new width before it is grabbed.
                QTest::qWait(60);
                navigator->grab().save(
                    screenshotPath(QStringLiteral("%1_%2_%3.png").arg(prefix).arg(width).arg(isDark ? "dark" : "light")));
            }
        }
        // Puts the light theme and the narrow width back, because the tests go on clicking in the
        // same window after the pictures are taken.
        dark(false);
        navigator->resize(420, 900);
        QTest::qWait(30);
    }
    // A short fixed wait for the cases with no condition to poll for, such as checking that
    // nothing happened, that a refused form stayed open or that a layout has come to rest.
    void settle() {
        QTest::qWait(30);
        QCoreApplication::processEvents();
    }
};

// Follows a partial return from the bill's page to the saved rows. The bill is 2 × 50 + 3 × 40 + 5
// × 10 = 270 with 100 paid, so 170 is due; 1.5 kg of rice and 2 soaps come back, 75 + 80 = 155,
// which fits inside that due and so makes no advance.
TEST_F(ReturnEditorTest, PartOfADueBillComesBackOnTheKhataFromTheBillDetail) {
    const qint64 kavya = customer(QStringLiteral("Kavya"), QStringLiteral("9876543210"));
    const qint64 rice = product(QStringLiteral("Rice"), 50, true, 20, {}, QStringLiteral("kg"));
    const qint64 soap = product(QStringLiteral("Soap"), 40, true, 10);
    const qint64 pen = product(QStringLiteral("Pen"), 10, false);
    SaleItem riceLine = SalesSeed::billLine(rice, QStringLiteral("Rice"), 50, 2);
    riceLine.unit = QStringLiteral("kg");
    const Sale b = saveBill(SalesSeed::billDraft(
        {riceLine, SalesSeed::billLine(soap, QStringLiteral("Soap"), 40, 3), SalesSeed::billLine(pen, QStringLiteral("Pen"), 10, 5)},
        kavya, 100));
    // Selling 2 of the 20 kg took the rice to 18. This is the starting point for the later check
    // that damaged rice leaves the stock alone.
    ASSERT_EQ(stockOf(rice), 18);

    show(placeholderPage(QStringLiteral("Home")), 420, 900);
    ReturnEditorScreen* e = openFromBill(b);
    ASSERT_TRUE(e);
    // One line widget per bill line, in the bill's order, so the indexes below are 0 for rice, 1
    // for soap and 2 for pen.
    ASSERT_EQ(e->billLines().size(), 3);
    EXPECT_EQ(label(e), QStringLiteral("Choose what came back"));
    EXPECT_EQ(e->page()->spec().title, QStringLiteral("Return items"));

    // Two clicks on the soap's "More", 1.5 typed for the rice.
    ZStepper* soapStepper = e->billLines()[1]->stepper();
    // centreOf gives the point of one part of the stepper, since less, value and more are areas of
    // a single widget and not buttons of their own.
    QTest::mouseClick(soapStepper, Qt::LeftButton, {}, soapStepper->centreOf(ZStepper::Part::more));
    QTest::mouseClick(soapStepper, Qt::LeftButton, {}, soapStepper->centreOf(ZStepper::Part::more));
    EXPECT_EQ(soapStepper->value(), 2);
    ZStepper* riceStepper = e->billLines()[0]->stepper();
    QTest::mouseClick(riceStepper, Qt::LeftButton, {}, riceStepper->centreOf(ZStepper::Part::value));
    // The prompt names the most that can come back, here the 2 kg sold. Waiting for that text also
    // makes sure the prompt is up before typing starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayTexts().contains(QStringLiteral("Up to 2")); }, kHungWaitMs));
    typeInPrompt(QStringLiteral("1.5"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return riceStepper->value() == 1.5; }, kHungWaitMs));

    // Damaged keeps both off the shelf; the soap is put back.
    clickChip(chips(e, "reasonChips"), QStringLiteral("Damaged"));
    ASSERT_TRUE(e->billLines()[0]->stockChoice()->isVisible());
    EXPECT_TRUE(e->billLines()[0]->stockChoice()->notBack());
    EXPECT_TRUE(e->billLines()[1]->stockChoice()->notBack());
    EXPECT_EQ(e->billLines()[2]->stockChoice(), nullptr);  // the pen keeps no stock
    // A click on one line's stock choice overrides the reason for that line alone; the rice below
    // must keep its mark.
    QTest::mouseClick(e->billLines()[1]->stockChoice(), Qt::LeftButton);
    EXPECT_FALSE(e->billLines()[1]->stockChoice()->notBack());
    EXPECT_TRUE(e->billLines()[0]->stockChoice()->notBack());

    // The khata is the default: the bill still has 170 due.
    EXPECT_EQ(hint(e), QStringLiteral("₹155.00 comes off Kavya's khata (this bill still has ₹170.00 due)."));
    EXPECT_EQ(label(e), QStringLiteral("Take ₹155.00 off khata"));
    EXPECT_EQ(e->page()->spec().subtitle.isEmpty(), false);
    screenshots(e, QStringLiteral("return_editor_bill"));

    QTest::mouseClick(e->bottomButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayTexts().contains(QStringLiteral("Take ₹155.00 off Kavya's khata?")); }, kHungWaitMs));
    // The question counts lines and not units: 1.5 kg and 2 soaps are "2 items", and the 2 soaps
    // going to the shelf are "1 back into stock".
    EXPECT_TRUE(overlayTexts().contains(
        QStringLiteral("2 items coming back · 1 back into stock. A saved return can only be cancelled.")))
        << qPrintable(overlayTexts().join('|'));
    answer(QStringLiteral("Save return"));
    // Saving a return passes one permission check, recorded under this name, and the list shows
    // that nothing else was asked on the way.
    EXPECT_EQ(checks.asked, QStringList{QStringLiteral("take goods back")});

    ReturnDetailScreen* detail = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (detail = qobject_cast<ReturnDetailScreen*>(top())); }, kHungWaitMs));
    const auto saved = run([](Executor& ex) {
        return ex.queryFirst(QStringLiteral("SELECT id, uid, return_no, total, refund_method FROM returns")).value();
    });
    // Ties the page now on top to the row just written, so a page for some other return would not
    // pass.
    EXPECT_EQ(detail->returnId(), saved["id"].toInt());
    waitToast(saved["return_no"].toText() + QStringLiteral(" saved"));
    EXPECT_EQ(saved["total"].toReal(), 155);
    EXPECT_EQ(saved["refund_method"].toText(), QStringLiteral("khata"));
    // Back leads to the bill, not to the editor.
    EXPECT_EQ(navigator->depth(), 3);

    const auto lines = run([](Executor& ex) {
        QStringList out;
        for (const Row& r : ex.query(QStringLiteral("SELECT sale_line, qty, stock_delta FROM return_items ORDER BY sale_line")))
            out << QStringLiteral("%1:%2:%3").arg(r["sale_line"].toInt()).arg(r["qty"].toReal()).arg(r["stock_delta"].toReal());
        return out;
    });
    // Each entry reads sale_line:qty:stock_delta. The rice came back as 1.5 with nothing added to
    // stock, the soap as 2 with 2 added, and the pen, left at 0, has no row.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("0:1.5:0"), QStringLiteral("1:2:2")}));
    EXPECT_EQ(stockOf(rice), 18);
    // 10 in stock, less 3 sold, plus 2 put back, gives 9.
    EXPECT_EQ(stockOf(soap), 9);
    const auto khata = run([](Executor& ex) {
        return ex.queryFirst(QStringLiteral("SELECT uid, amount FROM credit_entries WHERE type = 'return'")).value();
    });
    // The khata entry carries the uid of the return, which is how the two records can be matched.
    EXPECT_EQ(khata["uid"].toText(), saved["uid"].toText());
    EXPECT_EQ(khata["amount"].toReal(), 155);
}

// When a bill has a single line with a quantity of 1 there is nothing to decide, so the editor
// starts with it chosen. A line of 2, or two lines of 1, must start empty, because a preset
// quantity there would be a guess.
TEST_F(ReturnEditorTest, OnlyALoneLineWithOneLeftIsChosenAtOpening) {
    struct Case {
        const char* name;
        QList<double> sold;
        bool chosen;
    } cases[] = {
        {"one line of 1", {1}, true},
        {"one line of 2", {2}, false},
        {"two lines of 1", {1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<SaleItem> lines;
        for (double q : c.sold) lines << SalesSeed::billLine(std::nullopt, QStringLiteral("Tea"), 20, q);
        const Sale b = saveBill(SalesSeed::billDraft(lines));
        ReturnEditorScreen* e = openEditor(b);
        ASSERT_TRUE(e);
        // quantities() holds chosen lines only, so an untouched line is absent from it instead of
        // being stored as 0.
        EXPECT_EQ(e->state().quantities().size(), c.chosen ? 1 : 0);
        EXPECT_EQ(e->billLines()[0]->stepper()->value(), c.chosen ? 1 : 0);
        ZSectionHeader* header = nullptr;
        for (ZSectionHeader* h : e->page()->findChildren<ZSectionHeader*>())
            if (h->title() == QStringLiteral("What is coming back")) header = h;
        ASSERT_TRUE(header);
        // The section's action button appears from two lines upwards, whatever the quantities are.
        EXPECT_EQ(header->actionButton() != nullptr, c.sold.size() >= 2);
    }
}

// Another return is saved between choosing and saving, so the tea asked for no longer fits. The
// save must be refused as a whole, and after the bill has been read again the cake's quantity must
// survive while the tea's is dropped.
TEST_F(ReturnEditorTest, ARefusedSaveReadsTheBillAgainAndDropsOnlyWhatNoLongerFits) {
    const Sale b = saveBill(SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Tea"), 20, 3),
                                                  SalesSeed::billLine(std::nullopt, QStringLiteral("Cake"), 50, 2)}));
    // One tea came back before: the line shows it.
    saveReturn(SalesSeed::returnDraft(*b.id, {SalesSeed::backLine(0, 1)}));
    ReturnEditorScreen* e = openEditor(b);
    ASSERT_TRUE(e);
    // Sold 3 with 1 back leaves 2, which is the bound the stepper is held to below.
    EXPECT_EQ(ReturnBillLine::captionOf(e->state().lines()[0]), QStringLiteral("₹20.00 each · sold 3 · 1 back already"));

    // The keyboard: the first stepper has focus; Up twice, then Tab to the cake and +.
    ZStepper* tea = e->billLines()[0]->stepper();
    ZStepper* cake = e->billLines()[1]->stepper();
    tea->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tea, Qt::Key_Up);
    QTest::keyClick(tea, Qt::Key_Up);
    QTest::keyClick(tea, Qt::Key_Up);  // never past what is left
    EXPECT_EQ(tea->value(), 2);
    QTest::keyClick(cake, Qt::Key_Plus);
    EXPECT_EQ(cake->value(), 1);

    // Meanwhile another device takes back one more tea.
    saveReturn(SalesSeed::returnDraft(*b.id, {SalesSeed::backLine(0, 1)}));
    // Ctrl+Return from inside a line does the work of the bottom button. The return saved just
    // above has cut the tea left from 2 to 1, while the open editor still asks for 2.
    QTest::keyClick(cake, Qt::Key_Return, Qt::ControlModifier);
    answer(QStringLiteral("Save return"));
    waitToast(QStringLiteral("Only 1 of Tea can come back."));
    // The tea is dropped to nothing and not trimmed to the 1 that would fit, so the user has to
    // choose it again; the single entry left is the cake.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->state().quantities().size() == 1; }, kHungWaitMs));
    EXPECT_EQ(e->state().qtyOf(1), 1);
    EXPECT_EQ(e->state().lines()[0].left(), 1);
    // The editor builds new line widgets after reading the bill again, so the steppers taken
    // earlier must not be used from here on. The old tea pointer serves only for comparison.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->billLines().size() == 2 && e->billLines()[0]->stepper() != tea; }, kHungWaitMs));
    EXPECT_EQ(e->billLines()[0]->stepper()->value(), 0);
    EXPECT_EQ(e->billLines()[1]->stepper()->value(), 1);
    EXPECT_EQ(top(), e);
    // The two returns are those written by saveReturn; the refused one left no row.
    EXPECT_EQ(run([](Executor& ex) { return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM returns")).toInt(); }), 2);
}

// A failed read must end in a readable message on the page instead of an editor with no lines.
TEST_F(ReturnEditorTest, AFailingReadSaysCouldNotLoad) {
    const Sale b = saveBill(SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Tea"), 20, 1)}));
    // Renaming the table makes the queries on return_items fail, while the bill itself was saved
    // before and is handed over as an object.
    run([](Executor& ex) { ex.execute(QStringLiteral("ALTER TABLE return_items RENAME TO gone_items")); });
    show(placeholderPage(QStringLiteral("Home")), 420, 900);
    // Pushed directly instead of through openEditor, whose wait is for a labelled bottom button;
    // what counts here is the error state.
    auto* e = new ReturnEditorScreen(*container, b);
    navigator->push(e);
    ZErrorState* error = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->page() && (error = e->page()->findChild<ZErrorState*>()); }, kHungWaitMs));
    QStringList texts;
    for (ZText* t : error->findChildren<ZText*>()) texts << t->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Could not load")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Something unexpected went wrong with the shop file, so nothing was changed. Try "
                                              "again; if it keeps happening, tell us in More → Help & contact.")))
        << qPrintable(texts.join('|'));
}

// Checks which refund method is selected before the user picks one, then that a picked method
// stays in force. A bill with something due starts on the khata, a settled credit bill on cash, a
// UPI bill on UPI, and with the khata switched off a credit bill falls back to cash.
TEST_F(ReturnEditorTest, TheRefundMethodFollowsTheBillUntilOneIsPicked) {
    const qint64 kavya = customer(QStringLiteral("Kavya"), QStringLiteral("9876543210"));
    struct Case {
        const char* name;
        double paid;
        // A fraction of the single fan. With 600 of 1,000 paid, 400 is due: taking back 0.15
        // removes 150 and leaves 250, while 0.5 is worth 500, more than the due, and leaves
        // nothing.
        double earlierKhata;  // share of the 1,000 bill taken back to khata before
        PaymentMethod method;
        bool khataOn;
        const char* expected;
        const char* hintPart;
    } cases[] = {
        {"due of 250 left", 600, 0.15, PaymentMethod::credit, true, "Khata", "(this bill still has ₹250.00 due)"},
        {"due all taken", 600, 0.5, PaymentMethod::credit, true, "Cash", "Give the money from the till."},
        {"paid by UPI", 1000, 0, PaymentMethod::upi, true, "UPI", "by UPI, then save."},
        {"khata off", 600, 0, PaymentMethod::credit, false, "Cash", "Give the money from the till."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the editor is opened, so the method it starts with is worked out under this
        // case's setting.
        update([&](AppSettings& s) { s.khataEnabled = c.khataOn; });
        Sale draft = SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Fan"), 1000, 1)}, kavya, c.paid);
        draft.paymentMethod = c.method;
        const Sale b = saveBill(draft);
        if (c.earlierKhata > 0)
            saveReturn(SalesSeed::returnDraft(*b.id, {SalesSeed::backLine(0, c.earlierKhata)}, RefundMethod::khata, kavya));
        ReturnEditorScreen* e = openEditor(b);
        ASSERT_TRUE(e);
        QTest::mouseClick(e->billLines()[0]->stepper(), Qt::LeftButton, {},
                          e->billLines()[0]->stepper()->centreOf(ZStepper::Part::value));
        // 0.1 of the fan fits in all four cases; the tightest is the second, where 0.5 is left.
        // The lone line there no longer has a whole 1 to choose, so the quantity is typed.
        typeInPrompt(QStringLiteral("0.1"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return e->state().qtyOf(0) == 0.1; }, kHungWaitMs));
        ZFilterChips* refund = chips(e, "refundChips");
        EXPECT_EQ(refund->options()[refund->selectedIndex()].label, QString::fromUtf8(c.expected));
        EXPECT_TRUE(hint(e).contains(QString::fromUtf8(c.hintPart))) << qPrintable(hint(e));
        // The Khata chip is offered whenever the khata is switched on, even when the bill owes
        // nothing and another method is selected.
        EXPECT_EQ(chipLabels(refund).contains(QStringLiteral("Khata")), c.khataOn);
    }

    // The four bottom labels, and khata kept on offer while in force.
    update([](AppSettings& s) { s.khataEnabled = true; });
    const Sale b = saveBill(SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Fan"), 1000, 1)}, kavya, 0));
    ReturnEditorScreen* e = openEditor(b);
    ASSERT_TRUE(e);
    // Takes everything left on the bill, one fan of 1,000, so that the button texts below carry a
    // full amount.
    e->all();
    ZFilterChips* refund = chips(e, "refundChips");
    // Khata stands last on purpose: the loop leaves it selected, and the steps after it need it in
    // force when the khata is switched off.
    const QList<std::pair<QString, QString>> labels{{QStringLiteral("Cash"), QStringLiteral("Give back ₹1,000.00")},
                                                     {QStringLiteral("UPI"), QStringLiteral("Refund ₹1,000.00 by UPI")},
                                                     {QStringLiteral("Exchange"), QStringLiteral("Pick the new items")},
                                                     {QStringLiteral("Khata"), QStringLiteral("Take ₹1,000.00 off khata")}};
    for (const auto& [chip, text] : labels) {
        clickChip(refund, chip);
        EXPECT_EQ(label(e), text);
    }
    EXPECT_EQ(e->page()->findChild<ZDetailRow*>(QStringLiteral("returnTotal")) != nullptr, true);
    // Switching the khata off must not pull the chosen method from under the user. The chip stays
    // while it is selected and goes once Cash is picked, as the next checks show.
    update([](AppSettings& s) { s.khataEnabled = false; });
    settle();
    EXPECT_TRUE(chipLabels(refund).contains(QStringLiteral("Khata")));
    clickChip(refund, QStringLiteral("Cash"));
    EXPECT_FALSE(chipLabels(refund).contains(QStringLiteral("Khata")));

    // Without a bill: cash, and the labels of nothing chosen.
    ReturnEditorScreen* loose = openEditor(std::nullopt);
    ASSERT_TRUE(loose);
    // Without a bill there is no due and no payment method to follow, so cash is the start.
    EXPECT_EQ(chips(loose, "refundChips")->selected().toInt(), int(RefundMethod::cash));
    EXPECT_EQ(label(loose), QStringLiteral("Add what came back"));
    EXPECT_FALSE(loose->bottomButton()->isEnabled());
}

// A reason sets the stock marks and a click on a line can change them. Moving from one spoilt
// reason to another keeps such a change, while a reason that leaves goods sellable clears the
// marks, those set by hand included.
TEST_F(ReturnEditorTest, ReasonsMarkWhatGoesBackIntoStock) {
    const qint64 rice = product(QStringLiteral("Rice"), 50, true);
    const qint64 soap = product(QStringLiteral("Soap"), 40, true);
    const Sale b = saveBill(SalesSeed::billDraft(
        {SalesSeed::billLine(rice, QStringLiteral("Rice"), 50, 2), SalesSeed::billLine(soap, QStringLiteral("Soap"), 40, 2)}));
    ReturnEditorScreen* e = openEditor(b);
    ASSERT_TRUE(e);
    ZFilterChips* reasons = chips(e, "reasonChips");
    e->setQty(0, 1);
    e->setQty(1, 1);
    // True means that the line does not go back into stock, first for the rice and then for the
    // soap.
    auto marks = [&] { return std::make_pair(e->state().isNotBack(0), e->state().isNotBack(1)); };
    clickChip(reasons, QStringLiteral("Damaged"));
    EXPECT_EQ(marks(), std::make_pair(true, true));
    QTest::mouseClick(e->billLines()[1]->stockChoice(), Qt::LeftButton);
    clickChip(reasons, QStringLiteral("Expired"));
    // Damaged and Expired both keep goods off the shelf, so the soap put back by hand stays put
    // back and the marks are not worked out again.
    EXPECT_EQ(marks(), std::make_pair(true, false));
    clickChip(reasons, QStringLiteral("Expired"));  // the chosen chip stays chosen
    EXPECT_EQ(e->state().reason(), QStringLiteral("Expired"));
    clickChip(reasons, QStringLiteral("Wrong item"));
    // From a spoilt reason to a sellable one both lines return to stock, and the choice made for
    // the soap is forgotten with them.
    EXPECT_EQ(marks(), std::make_pair(false, false));
    EXPECT_EQ(e->billLines()[0]->stockChoice()->text(), QStringLiteral("Back in stock"));
    clickChip(reasons, QStringLiteral("Expired"));
    // Going through 0 takes the soap out of the return, so choosing it again counts as a new
    // choice and picks up the mark of the reason now in force.
    e->setQty(1, 0);
    e->setQty(1, 2);  // a quantity chosen under a spoilt reason starts off the shelf
    EXPECT_EQ(marks(), std::make_pair(true, true));
    // Both lines stay off the shelf, so the part about stock is left out. The count is again of
    // lines: 1 rice and 2 soaps make "2 items".
    EXPECT_EQ(e->state().confirmMessage(e->state().items()), QStringLiteral("2 items coming back. A saved return can only be cancelled."));
}

// Tests the stepper alone, with a value of 2 and a most of 2.5, so that a whole step would
// overshoot. Clicks, keys and the prompt must end within 0 and the most, and text that is not a
// number must give no value instead of 0.
TEST_F(ReturnEditorTest, TheStepperKeepsToItsBounds) {
    show(placeholderPage(QStringLiteral("Home")), 420, 900);
    auto* holder = new QWidget(top());
    auto* s = zBoundedStepper(2, 2.5, QStringLiteral("Rice"), holder);
    // The clicks are aimed at points worked out from the stepper's geometry, so its holder gets a
    // size and is shown first.
    holder->resize(200, 60);
    holder->show();
    QList<double> reported;
    // Stands in for the owner of the value: it notes what the stepper reports and writes it back,
    // as a page would.
    QObject::connect(s, &ZStepper::chosen, s, [&](double v) {
        reported << v;
        s->setValue(v);
    });
    QTest::mouseClick(s, Qt::LeftButton, {}, s->centreOf(ZStepper::Part::more));
    // A full step would give 3; the stepper stops at the most, 2.5, and reports that value.
    EXPECT_EQ(s->value(), 2.5);
    EXPECT_FALSE(s->canMore());
    QTest::mouseClick(s, Qt::LeftButton, {}, s->centreOf(ZStepper::Part::more));  // at the most: nothing
    // One entry after two clicks: a step that cannot move the value reports nothing.
    EXPECT_EQ(reported, QList<double>{2.5});

    struct Typed {
        const char* text;
        std::optional<double> value;
    } typed[] = {{"7", 2.5}, {"abc", std::nullopt}, {"", std::nullopt}, {"-3", 0.0}, {"1.25", 1.25}, {"0", 0.0}};
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(s->typed(QString::fromLatin1(t.text)), t.value);
    }

    // Typed in its prompt: over the most gives the most; letters do not type.
    s->setValue(1);
    // The prompt is opened by keyboard this time, which needs the focus on the stepper.
    s->setFocus(Qt::TabFocusReason);
    QTest::keyClick(s, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayTexts().contains(QStringLiteral("Up to 2.50")); }, kHungWaitMs));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Rice")));
    typeInPrompt(QStringLiteral("7"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->value() == 2.5; }, kHungWaitMs));
    EXPECT_EQ(overlay(), nullptr);
    QTest::keyClick(s, Qt::Key_Return);
    typeInPrompt(QStringLiteral("abc"));
    settle();
    // Return on a prompt without a number neither closes it nor changes the value, so it has to be
    // closed by hand.
    ASSERT_NE(overlay(), nullptr);  // nothing typed: the prompt stays
    closeOverlay();
    EXPECT_EQ(s->value(), 2.5);

    // Three whole steps down from 2.5 would reach -0.5, but the value stops at 0. Down and Minus
    // do the same thing.
    QTest::keyClick(s, Qt::Key_Down);
    QTest::keyClick(s, Qt::Key_Minus);
    QTest::keyClick(s, Qt::Key_Minus);
    EXPECT_EQ(s->value(), 0);
    EXPECT_FALSE(s->canLess());

    // Without a most: no "Up to", "More" always steps.
    auto* loose = zBoundedStepper(0, ZStepper::unlimited, QStringLiteral("Bag"), holder);
    loose->show();
    EXPECT_TRUE(loose->canMore());
    QTest::mouseClick(loose, Qt::LeftButton, {}, loose->centreOf(ZStepper::Part::value));
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayTexts().contains(QStringLiteral("Bag")); }, kHungWaitMs));
    EXPECT_FALSE(overlayTexts().join('|').contains(QStringLiteral("Up to")));
    closeOverlay();
}

// Covers the three ways of adding to a return without a bill: a tap in the product sheet, a code
// typed as a USB scanner does it, and an item typed by name and price. The table holds 100,000
// products, so the sheet has to work on a list far longer than it shows.
TEST_F(ReturnEditorTest, WithoutABillItemsComeFromTheProductSheetOrAreTyped) {
    run([](Executor& ex) {
        // Values follow from i: item 1 costs 10 + 1 = 11, has the code 8900000001 and, being odd,
        // keeps stock. The checks below use these.
        ex.execute(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
            "INSERT INTO products (name, price, barcode, stock_qty, track_stock, created_at, updated_at) "
            "SELECT printf('Item %06d', i), 10 + i % 90, printf('89%08d', i), 5, i % 2, '2025-01-05T09:05:00.000', "
            "'2025-01-05T09:05:00.000' FROM n"));
    });
    ReturnEditorScreen* e = openEditor(std::nullopt);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->page()->spec().title, QStringLiteral("Return without a bill"));
    EXPECT_EQ(e->page()->spec().subtitle, QStringLiteral("At today's prices"));
    ASSERT_TRUE(e->page()->findChild<ZEmptyState*>(QStringLiteral("nothingAdded")));

    // The sheet lists the first 60 with the hint; a tap takes a product.
    QTest::mouseClick(buttonLabelled(e->page(), QStringLiteral("Add item")), Qt::LeftButton);
    ReturnProductPick* pick = nullptr;
    // Waits for the rows and not just for the sheet, because the sheet can be open before its
    // products have been read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && (pick = overlay()->findChild<ReturnProductPick*>()) && pick->listed().size() == 60; }, kHungWaitMs));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("What came back?")));
    EXPECT_NE(overlay()->findChild<PickMoreHint*>(), nullptr);
    // Rows exist before they are laid out. Waiting for the last to be visible and the first to
    // have a real height keeps the pictures and the click from hitting an unfinished list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay()->findChildren<ZListRow*>(QStringLiteral("pickRow")).last()->isVisible(); }, kHungWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay()->findChild<ZListRow*>(QStringLiteral("pickRow"))->height() > 30; }, kHungWaitMs));
    screenshotsOfSheet(QStringLiteral("return_editor_sheet"));
    ZListRow* first = overlay()->findChild<ZListRow*>(QStringLiteral("pickRow"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->spec().title, QStringLiteral("Item 000001"));
    EXPECT_EQ(first->spec().subtitle, QStringLiteral("₹11.00 · 5 pc in stock"));
    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr && e->state().looseItems().size() == 1; }, kHungWaitMs));
    EXPECT_EQ(e->state().looseItems()[0].gstRate, 5);  // rate 0 takes the shop's default

    // A scanner types the same product's code and Enter: one item of 2.
    QTest::mouseClick(buttonLabelled(e->page(), QStringLiteral("Add item")), Qt::LeftButton);
    // The earlier sheet was closed, so pick is looked up again; the old pointer must not be used.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && (pick = overlay()->findChild<ReturnProductPick*>()); }, kHungWaitMs));
    QLineEdit* search = pick->search()->findChild<QLineEdit*>();
    QTest::keyClicks(search, QStringLiteral("8900000001"));
    QTest::keyClick(search, Qt::Key_Return);
    // The code matches the item already added, so its quantity goes from 1 to 2 and no second row
    // appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->state().looseItems()[0].qty == 2; }, kHungWaitMs));
    EXPECT_EQ(overlay(), nullptr);
    ASSERT_EQ(e->state().looseItems().size(), 1);

    // "Not in the list": an empty or non-numeric price is refused, 0 is taken, never merged.
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(buttonLabelled(e->page(), QStringLiteral("Add item")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && (pick = overlay()->findChild<ReturnProductPick*>()); }, kHungWaitMs));
        QTest::mouseClick(pick->findChild<ZListRow*>(QStringLiteral("notInList")), Qt::LeftButton);
        ZPromptForm* form = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && (form = overlay()->findChild<ZPromptForm*>()); }, kHungWaitMs));
        QLineEdit* name = form->inputs()[0]->findChild<QLineEdit*>();
        QLineEdit* price = form->inputs()[1]->findChild<QLineEdit*>();
        QTest::keyClicks(name, QStringLiteral("Cloth bag"));
        // Only the first round tries the refusals: a submit with an empty price, then one after
        // typing letters. The same form must still be open afterwards.
        if (round == 0) {
            form->submit();
            QTest::keyClicks(price, QStringLiteral("abc"));
            form->submit();
            settle();
            EXPECT_EQ(overlay()->findChild<ZPromptForm*>(), form);
        }
        QTest::keyClicks(price, QStringLiteral("0"));
        form->submit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return e->state().looseItems().size() == qsizetype(2 + round); }, kHungWaitMs));
    }
    ASSERT_EQ(e->state().looseItems().size(), 3);
    EXPECT_EQ(e->state().looseItems()[2].name, QStringLiteral("Cloth bag"));
    EXPECT_EQ(e->state().looseItems()[2].price, 0);
    // A typed item carries no tax rate, unlike the listed product above, which took the shop's 5.
    EXPECT_EQ(e->state().looseItems()[2].gstRate, 0);

    // The price prompt of the first item.
    e->editPrice(0);
    typeInPrompt(QStringLiteral("8"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->state().looseItems()[0].price == 8; }, kHungWaitMs));
    settle();
    EXPECT_EQ(e->page()->spec().subtitle, QStringLiteral("3 items · ₹16.00"));
    screenshots(e, QStringLiteral("return_editor_loose"));

    // Lowering a typed item to 0 removes it.
    QList<ReturnLooseLine*> rows = e->page()->findChildren<ReturnLooseLine*>();
    ASSERT_EQ(rows.size(), 3);
    QTest::mouseClick(rows[2]->stepper(), Qt::LeftButton, {}, rows[2]->stepper()->centreOf(ZStepper::Part::less));
    EXPECT_EQ(e->state().looseItems().size(), 2);
}

// An exchange saves nothing when the editor is left. The return waits in the cart as a credit of
// 20 and is written by the checkout of the new bill, so that the two are linked.
TEST_F(ReturnEditorTest, AnExchangeGoesToTheCounterAndIsSavedWithTheNewBill) {
    const qint64 tea = product(QStringLiteral("Tea"), 20, true);
    const qint64 cake = product(QStringLiteral("Cake"), 70, true);
    const Sale b = saveBill(SalesSeed::billDraft({SalesSeed::billLine(tea, QStringLiteral("Tea"), 20, 1)}));
    // The controller is shared through the container, so this reference sees what the editor does
    // to the counter's bill.
    CartController& cart = container->read(cartProvider);
    const Product cakeProduct = *run([cake](Executor& ex) { return ProductRepository::byId(ex, cake); });
    // Puts a bill in progress on the counter, which makes the editor ask before it starts the
    // exchange.
    cart.addProduct(cakeProduct);

    ReturnEditorScreen* e = openEditor(b);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state().qtyOf(0), 1);  // the one line of 1 is chosen
    clickChip(chips(e, "refundChips"), QStringLiteral("Exchange"));
    EXPECT_EQ(e->page()->findChild<ZDetailRow*>(QStringLiteral("returnTotal")) != nullptr, true);
    QTest::mouseClick(e->bottomButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayTexts().contains(QStringLiteral("Clear the open bill?")); }, kHungWaitMs));
    EXPECT_TRUE(overlayTexts().contains(
        QStringLiteral("The counter has a bill in progress (1 item). Starting the exchange clears it.")));
    answer(QStringLiteral("Cancel"));
    // Cancel must leave both sides as they were: the editor still open and the cake still on the
    // counter.
    EXPECT_EQ(top(), e);
    EXPECT_EQ(cart.state().lines.size(), 1);

    QTest::keyClick(e->bottomButton(), Qt::Key_Return, Qt::ControlModifier);
    answer(QStringLiteral("Clear and continue"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages->opened.contains(QStringLiteral("SaleScreen")); }, kHungWaitMs));
    EXPECT_NE(top(), e);
    // The old line is gone and the exchange is in its place, while the count of returns below is
    // still 0.
    ASSERT_TRUE(cart.state().exchange);
    EXPECT_TRUE(cart.state().lines.isEmpty());
    EXPECT_EQ(cart.state().exchange->total, 20);
    EXPECT_EQ(run([](Executor& ex) { return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM returns")).toInt(); }), 0);

    cart.addProduct(cakeProduct);
    // The cake costs 70 and the tea's credit is 20, so 50 is left to pay.
    const CheckoutResult done = awaitFuture(cart.checkout(PaymentMethod::cash, 50, 50, 0));
    const auto ret = run([](Executor& ex) {
        return ex.queryFirst(QStringLiteral("SELECT refund_method, exchange_sale_id, total, return_no FROM returns")).value();
    });
    EXPECT_EQ(ret["refund_method"].toText(), QStringLiteral("exchange"));
    // The link is kept in both directions: the return holds the new bill's id, and the bill holds
    // the return's number and the credit.
    EXPECT_EQ(ret["exchange_sale_id"].toInt(), *done.sale.id);
    EXPECT_EQ(done.sale.exchangeCredit, 20);
    EXPECT_EQ(done.sale.exchangeRef, ret["return_no"].toText());
    EXPECT_EQ(stockOf(tea), 20);  // the tea went back on the shelf
}

// Scans a known code twice and an unknown one once, then tries without a camera. A known code adds
// or counts up its product; the other two cases end in a message and leave the items alone.
TEST_F(ReturnEditorTest, AScannedCodeAddsItsProductOrSaysNoneHasIt) {
    product(QStringLiteral("Tea"), 20, true, 5, QStringLiteral("8901000000011"));
    ReturnEditorScreen* e = openEditor(std::nullopt);
    ASSERT_TRUE(e);
    // Plays the camera: it opens the scanner from the editor and closes it with the code as the
    // page's result. If the scanner does not come up, ASSERT leaves the lambda before the pop, so
    // the editor itself is not popped.
    auto scanAnswers = [&](const QString& code) {
        QTest::mouseClick(buttonLabelled(e->page(), QStringLiteral("Scan")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<ScannerScreen*>(top()) != nullptr; }, kHungWaitMs));
        navigator->pop(code);
    };
    setScannerCameraOverride(true);
    scanAnswers(QStringLiteral("8901000000011"));
    waitToast(QStringLiteral("Tea added"));
    scanAnswers(QStringLiteral("8901000000011"));
    // The second scan is judged by the quantity, 2 in a single item, because the first scan's
    // toast could still be showing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->state().looseItems().size() == 1 && e->state().looseItems()[0].qty == 2; }, kHungWaitMs));
    scanAnswers(QStringLiteral("4000"));
    waitToast(QStringLiteral("No product has the barcode 4000"));
    EXPECT_EQ(e->state().looseItems().size(), 1);

    // This computer has no camera: the USB scanner's hint, nothing added.
    setScannerCameraOverride(false);
    QTest::mouseClick(buttonLabelled(e->page(), QStringLiteral("Scan")), Qt::LeftButton);
    waitToast(QStringLiteral("No camera found. Use a USB barcode scanner: it types the code into the search box."));
    // The scanner page was not opened, so the editor is still on top.
    EXPECT_EQ(top(), e);
}

namespace {

// Counts the paint events of the widgets it watches.
class PaintCount : public QObject {
public:
    QHash<QObject*, int> paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints[watched];
        // The base class returns false, so the event still reaches the widget and painting goes on
        // as usual.
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

// Four lines cover the kinds of row: a long name with stock, a short one with stock, one without
// stock and one with nothing left. The test checks Tab order, that the stock choice comes and goes
// without moving the other rows, and that a step repaints just its own line.
TEST_F(ReturnEditorTest, TheBillLinesKeepTheirKeysAndAChangeRepaintsOnlyItsLine) {
    const qint64 rice = product(QStringLiteral("Basmati rice, long grain, aged two years, family pack of five kilograms"),
                                50, true);
    const qint64 soap = product(QStringLiteral("Soap"), 40, true);
    const qint64 pen = product(QStringLiteral("Pen"), 10, false);
    const qint64 oil = product(QStringLiteral("Oil"), 120, true);
    const Sale b = saveBill(SalesSeed::billDraft({SalesSeed::billLine(rice, QStringLiteral("Basmati rice, long grain, aged two years, family pack of five kilograms"), 50, 3),
                                                  SalesSeed::billLine(soap, QStringLiteral("Soap"), 40, 3),
                                                  SalesSeed::billLine(pen, QStringLiteral("Pen"), 10, 3),
                                                  SalesSeed::billLine(oil, QStringLiteral("Oil"), 120, 1)}));
    saveReturn(SalesSeed::returnDraft(*b.id, {SalesSeed::backLine(3, 1)}));  // the oil is all back
    ReturnEditorScreen* e = openEditor(b);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->billLines().size(), 4);
    // With 1 sold and 1 back there is nothing left to choose, so the oil's line has a caption but
    // no stepper.
    EXPECT_EQ(e->billLines()[3]->stepper(), nullptr);
    EXPECT_EQ(e->billLines()[3]->caption(), QStringLiteral("₹120.00 each · sold 1 · 1 back already"));
    for (ReturnBillLine* line : e->billLines()) EXPECT_EQ(line->stockChoice(), nullptr);  // nothing chosen yet
    settle();
    // Taken after the layout has settled, as the mark the soap's line must still be at once the
    // rice has grown its stock choice.
    const int soapTop = e->billLines()[1]->mapTo(e, QPoint(0, 0)).y();

    // Choosing the rice brings its stock choice, which Tab reaches before the soap; Space
    // toggles it.
    ZStepper* riceStepper = e->billLines()[0]->stepper();
    riceStepper->setFocus(Qt::TabFocusReason);
    QTest::keyClick(riceStepper, Qt::Key_Up);
    // The choice is made when the quantity leaves 0; before that stockChoice() was null for all
    // four lines.
    StockChoice* riceStock = e->billLines()[0]->stockChoice();
    ASSERT_TRUE(riceStock);
    EXPECT_TRUE(riceStock->isVisible());
    QTest::keyClick(riceStepper, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), riceStock);
    QTest::keyClick(riceStock, Qt::Key_Space);
    EXPECT_TRUE(e->state().isNotBack(0));
    QTest::keyClick(riceStock, Qt::Key_Tab);
    // The soap is still at 0 and so has no stock choice, which is why the next Tab goes from its
    // stepper straight to the pen's.
    EXPECT_EQ(QApplication::focusWidget(), e->billLines()[1]->stepper());
    QTest::keyClick(e->billLines()[1]->stepper(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), e->billLines()[2]->stepper());  // the pen: no stock choice
    // The stock choice sits under the rice's texts, inside its row once the row has grown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->billLines()[0]->rect().contains(riceStock->geometry()); }, kHungWaitMs))
        << riceStock->geometry().y() << " in " << e->billLines()[0]->height();
    // The room for it was kept: the soap's line did not move under the pointer.
    settle();
    EXPECT_EQ(e->billLines()[1]->mapTo(e, QPoint(0, 0)).y(), soapTop);
    const QRect riceRow = e->billLines()[0]->rect();
    EXPECT_TRUE(riceRow.contains(riceStepper->geometry()));
    EXPECT_GT(riceStock->geometry().top(), riceStepper->geometry().bottom());
    screenshots(e, QStringLiteral("return_editor_lines"));

    // Back to none: the stock choice hides and Tab goes from the rice to the soap.
    e->billLines()[0]->stepper()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(riceStepper, Qt::Key_Down);
    // Back at 0 the choice is hidden and not destroyed, so riceStock can still be asked here, and
    // a hidden widget drops out of the Tab order.
    EXPECT_FALSE(riceStock->isVisible());
    QTest::keyClick(riceStepper, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), e->billLines()[1]->stepper());

    // A step on the pen repaints the pen's line, never the other lines.
    ZStepper* penStepper = e->billLines()[2]->stepper();
    // The focus moves before counting starts, because a change of focus can itself cause repaints.
    penStepper->setFocus(Qt::TabFocusReason);
    ReturnBillLine* riceLine = e->billLines()[0];
    // The rice row may still be changing height after its choice was hidden. Counting has to wait
    // for that, or its repaint would be put down to the pen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return riceLine->height() == riceLine->heightForWidth(riceLine->width()); }, kHungWaitMs));
    settle();
    // Lives on the stack; Qt drops an event filter when the filter object is destroyed, so the
    // lines need no clean-up.
    PaintCount count;
    for (ReturnBillLine* line : e->billLines()) line->installEventFilter(&count);
    QTest::keyClick(penStepper, Qt::Key_Up);
    settle();
    EXPECT_EQ(penStepper->value(), 1);
    EXPECT_GT(count.paints.value(e->billLines()[2]), 0);
    for (int i : {0, 1, 3}) EXPECT_EQ(count.paints.value(e->billLines()[i]), 0) << "line " << i;
    EXPECT_EQ(label(e), QStringLiteral("Give back ₹10.00"));
}

// After a return is saved the editor gives way to the return's page: one Escape goes back
// to the bill, another to where the bill was opened from.
TEST_F(ReturnEditorTest, OneEscapeGoesBackAfterSavingAReturn) {
    const qint64 soap = product(QStringLiteral("Soap"), 40, true, 10);
    const Sale b = saveBill(SalesSeed::billDraft({SalesSeed::billLine(soap, QStringLiteral("Soap"), 40, 1)}));
    show(placeholderPage(QStringLiteral("Home")), 420, 900);
    // Keyboard focus exists only in an active window, and the Escape presses below are sent to the
    // widget that has it.
    navigator->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    ReturnEditorScreen* e = openFromBill(b);
    ASSERT_TRUE(e);
    // The bill has one line of 1, which is chosen at opening, so the button can be pressed
    // straight away.
    QTest::mouseClick(e->bottomButton(), Qt::LeftButton);
    answer(QStringLiteral("Save return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<ReturnDetailScreen*>(top()) != nullptr; }, kHungWaitMs));
    settle();
    // The depth expected after each Escape: from the return's page at 3 to the bill at 2, then to
    // Home at 1.
    for (const int depth : {2, 1}) {
        // Each page has to take the focus when it comes to the top; without a focused widget
        // Escape would have nowhere to go.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, kHungWaitMs)) << "no focus at " << depth + 1;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == depth; }, kHungWaitMs)) << "still on " << qPrintable(topTitle());
    }
}

// A ₹240 return on a bill with ₹170 due, taken off the khata, leaves the customer ₹70
// ahead: the hint under the methods and the question say so, and so do the return's receipt (on screen and on paper) and
// the bill's receipt, whose column reads its due, the return, Still due ₹0.00.
TEST_F(ReturnEditorTest, AKhataReturnBeyondTheDueNamesTheAdvance) {
    const qint64 kavya = customer(QStringLiteral("Kavya"), QStringLiteral("9876543210"));
    const Sale b = saveBill(SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Pressure cooker"), 240, 1)},
                                                 kavya, 70));
    show(placeholderPage(QStringLiteral("Home")), 420, 900);
    ReturnEditorScreen* e = openFromBill(b);
    ASSERT_TRUE(e);
    // The single cooker is chosen at opening and the khata is the default, so no click is needed.
    // Of the 240, 170 clears the bill and 70 is left over. The hint is polled for because the
    // advance may appear after the button is ready.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return hint(e) ==
                   QStringLiteral("₹240.00 comes off Kavya's khata (this bill still has ₹170.00 due). ₹70.00 becomes an advance.");
        },
        kHungWaitMs))
        << qPrintable(hint(e));

    QTest::mouseClick(e->bottomButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayTexts().contains(QStringLiteral("Take ₹240.00 off Kavya's khata?")); }, kHungWaitMs));
    EXPECT_TRUE(overlayTexts().contains(
        QStringLiteral("1 item coming back. ₹70.00 becomes an advance. A saved return can only be cancelled.")))
        << qPrintable(overlayTexts().join('|'));
    screenshotsOfSheet(QStringLiteral("return_question_advance"));
    answer(QStringLiteral("Save return"));

    // The return's receipt.
    ReturnDetailScreen* detail = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (detail = qobject_cast<ReturnDetailScreen*>(top())); }, kHungWaitMs));
    // Collects the texts drawn by the receipts visible on a page. A page not yet built gives an
    // empty list, so this can be polled while the screen is still loading.
    const auto drawn = [](QWidget* page) {
        QStringList texts;
        if (page)
            for (ReceiptPreview* p : page->findChildren<ReceiptPreview*>())
                if (p->isVisibleTo(page)) texts << p->view()->drawnTexts();
        return texts;
    };
    const QString advance = QStringLiteral("₹70.00 becomes an advance");
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn(detail->page()).contains(advance); }, kHungWaitMs))
        << qPrintable(drawn(detail->page()).join('|'));
    screenshots(detail, QStringLiteral("return_detail_advance"), [&](const QImage&, const QString& name) {
        EXPECT_TRUE(drawn(detail->page()).contains(advance)) << qPrintable(name);
    });
    // Back to the narrow window after the pictures, for the rest of the test.
    navigator->resize(420, 900);
    LoopbackPrinter printer;
    // Set before print() so that the job goes to the loopback printer, where its bytes can be
    // read.
    useNetworkPrinter(printer.address());
    detail->print();
    ASSERT_TRUE(printer.waitForJobs(1));
    // The paper writes "Rs." where the screen draws the rupee sign.
    EXPECT_TRUE(printer.jobs().first().contains("Rs.70.00 becomes an advance\n"));

    // The bill's receipt: its due, the return, nothing still due, and what the return took off
    // beyond the bill (which older dues would have taken first: the bill does not say advance); no code.
    navigator->pop();
    auto* bill = qobject_cast<SaleDetailScreen*>(top());
    ASSERT_TRUE(bill);
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn(bill->page()).contains(QStringLiteral("Still due")); }, kHungWaitMs));
    const QStringList texts = drawn(bill->page());
    EXPECT_FALSE(texts.contains(advance)) << qPrintable(texts.join('|'));
    for (const QString& shown : {QStringLiteral("Balance due"), QStringLiteral("₹170.00"), QStringLiteral("Returns to khata"),
                                 QStringLiteral("-₹240.00"), QStringLiteral("₹0.00"),
                                 QStringLiteral("₹70.00 more than this bill's due came off the khata")})
        EXPECT_TRUE(texts.contains(shown)) << qPrintable(shown) << " in " << qPrintable(texts.join('|'));
    for (ReceiptPreview* p : bill->page()->findChildren<ReceiptPreview*>()) EXPECT_TRUE(p->view()->qrRects().isEmpty());
    // A toast still on screen would end up in the pictures.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText().isEmpty(); }, kHungWaitMs));
    screenshots(bill, QStringLiteral("bill_detail_return_advance"));
}

// Every live bill of the khata histories, one item taken back from its page: the refund
// starts on khata only while the bill still owes what its page shows, and the khata hint
// names that due (none once the customer's payments settled it) and what goes beyond the
// customer's balance.
TEST_F(ReturnEditorTest, TheKhataHintAndDefaultFollowTheDueTheBillPageShows) {
    update([](AppSettings& s) { s.khataEnabled = true; });
    int n = 0;
    for (const KhataHistories::Case& c : KhataHistories::cases()) {
        // Without a customer there is no khata to take the amount off.
        if (!c.withCustomer) continue;
        SCOPED_TRACE(c.what);
        // A new name per history keeps the customers apart in the one database, and the name is
        // part of the hint compared below.
        const QString name = QStringLiteral("Customer %1").arg(++n);
        const QMap<QString, qint64> bills = run([&c, name](Executor& ex) {
            KhataHistories::Script s(ex, name);
            // Replays the history's steps and records its bills under the keys that c.dues uses.
            c.write(s);
            return s.bills;
        });
        for (auto it = bills.cbegin(); it != bills.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            const Sale b = *run([id = *it](Executor& ex) { return SalesRepository::byId(ex, id); });
            // Nothing can be taken back from a voided bill, so it has no editor to check.
            if (b.isVoid()) continue;
            // A key missing from dues reads as 0, so a bill not listed there is expected to owe
            // nothing.
            const double due = c.dues.value(it.key());
            ASSERT_DOUBLE_EQ(b.remainingDue(), due);  // what its page shows
            show(placeholderPage(QStringLiteral("Home")), 420, 900);
            ReturnEditorScreen* e = openFromBill(b);
            ASSERT_TRUE(e);
            // One of the first line that has something left.
            for (qsizetype i = 0; i < e->billLines().size() && e->state().items().isEmpty(); ++i)
                if (e->state().lines()[i].left() > 0) {
                    ZStepper* stepper = e->billLines()[i]->stepper();
                    QTest::mouseClick(stepper, Qt::LeftButton, {}, stepper->centreOf(ZStepper::Part::more));
                }
            ASSERT_EQ(e->state().items().size(), 1);
            ZFilterChips* refund = chips(e, "refundChips");
            EXPECT_EQ(refund->options()[refund->selectedIndex()].label, due > 0 ? QStringLiteral("Khata") : QStringLiteral("Cash"));

            // Picked by hand even when cash was the start, because the hint for a bill without a
            // due is also to be checked.
            clickChip(refund, QStringLiteral("Khata"));
            const double total = e->state().totals(container->read(settingsProvider).state()).total;
            // The advance is measured against the customer's whole balance and not this bill's
            // due. Returning 120 on a balance of 50 leaves 70 beyond; a balance below 0, already
            // an advance, counts as 0, so all 120 are beyond.
            const double beyond = std::max(0.0, total - std::max(c.balance, 0.0));
            QString expected = ZFormat::money(total) + QStringLiteral(" comes off ") + name + QStringLiteral("'s khata");
            if (due > 0) expected += QStringLiteral(" (this bill still has ") + ZFormat::money(due) + QStringLiteral(" due)");
            expected += u'.';
            // Amounts under a paisa are rounding left-overs of the doubles and must not produce a
            // sentence.
            if (beyond > 0.009) expected += u' ' + ZFormat::money(beyond) + QStringLiteral(" becomes an advance.");
            EXPECT_TRUE(QTest::qWaitFor([&] { return hint(e) == expected; }, kHungWaitMs))
                << qPrintable(hint(e)) << "\n  not " << qPrintable(expected);
        }
    }
}

// A customer who owed ₹50 and ₹120 on two bills paid ₹170 on their page. Taking the second
// bill's item back starts on cash and claims no due; on the khata it says the ₹120 becomes
// an advance, as the question, the saved khata and the credit note do. A bill of another
// customer that still owes starts on the khata and names its due.
TEST_F(ReturnEditorTest, AReturnOnABillTheCustomersPaymentSettledClaimsNoDue) {
    update([](AppSettings& s) { s.khataEnabled = true; });
    const qint64 babu = customer(QStringLiteral("Babu Raj"), QStringLiteral("9847000002"));
    // The first bill only adds 50 to the balance, so that the payment of 170 is needed to settle
    // both bills.
    bill(50, "2025-03-01T09:00:00.000", 0, babu, PaymentMethod::credit, QStringLiteral("Babu Raj"));
    const Sale second = bill(120, "2025-03-01T10:00:00.000", 0, babu, PaymentMethod::credit, QStringLiteral("Babu Raj"));
    run([babu](Executor& ex) {
        CreditEntry paid;
        paid.customerId = babu;
        paid.type = QStringLiteral("payment");
        // 50 + 120 = 170: the payment is booked on the customer and names no bill, and both bills
        // end up with nothing due.
        paid.amount = 170;
        paid.createdAt = SalesSeed::at("2025-03-01T11:30:00.000");
        CustomerRepository::addEntry(ex, paid);
    });
    const qint64 asha = customer(QStringLiteral("Asha Nair"), QStringLiteral("9847000001"));
    const Sale owing = bill(120, "2025-03-01T11:00:00.000", 0, asha, PaymentMethod::credit, QStringLiteral("Asha Nair"));

    // The bill that still owes: khata first, with its due.
    show(placeholderPage(QStringLiteral("Home")), 420, 900);
    ReturnEditorScreen* e = openFromBill(owing);
    ASSERT_TRUE(e);
    EXPECT_EQ(chips(e, "refundChips")->options()[chips(e, "refundChips")->selectedIndex()].label, QStringLiteral("Khata"));
    EXPECT_EQ(hint(e), QStringLiteral("₹120.00 comes off Asha Nair's khata (this bill still has ₹120.00 due)."));
    screenshots(e, QStringLiteral("return_editor_due"), [&](const QImage&, const QString& shot) {
        EXPECT_TRUE(hint(e).contains(QStringLiteral("still has ₹120.00 due"))) << qPrintable(shot);
    });

    // The settled bill: its page says nothing is due, and so does the editor.
    ASSERT_DOUBLE_EQ(run([&](Executor& ex) { return SalesRepository::byId(ex, *second.id)->remainingDue(); }), 0);
    show(placeholderPage(QStringLiteral("Home")), 420, 900);
    e = openFromBill(second);
    ASSERT_TRUE(e);
    ZFilterChips* refund = chips(e, "refundChips");
    // The bill was sold on credit, yet nothing is due on it, so the start is cash and not khata.
    EXPECT_EQ(refund->options()[refund->selectedIndex()].label, QStringLiteral("Cash"));
    EXPECT_EQ(label(e), QStringLiteral("Give back ₹120.00"));
    clickChip(refund, QStringLiteral("Khata"));
    // The part about the due is left out, and the balance of 0 makes the whole 120 an advance.
    const QString hinted = QStringLiteral("₹120.00 comes off Babu Raj's khata. ₹120.00 becomes an advance.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return hint(e) == hinted; }, kHungWaitMs)) << qPrintable(hint(e));
    screenshots(e, QStringLiteral("return_editor_settled"), [&](const QImage&, const QString& shot) {
        EXPECT_EQ(hint(e), hinted) << qPrintable(shot);
    });

    QTest::mouseClick(e->bottomButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayTexts().contains(QStringLiteral("Take ₹120.00 off Babu Raj's khata?")); },
                                kHungWaitMs));
    EXPECT_TRUE(overlayTexts().contains(
        QStringLiteral("1 item coming back. ₹120.00 becomes an advance. A saved return can only be cancelled.")))
        << qPrintable(overlayTexts().join('|'));
    answer(QStringLiteral("Save return"));
    ReturnDetailScreen* detail = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (detail = qobject_cast<ReturnDetailScreen*>(top())); }, kHungWaitMs));
    const auto saved = run([](Executor& ex) {
        return ex.queryFirst(QStringLiteral("SELECT total, refund_method FROM returns")).value();
    });
    EXPECT_EQ(saved["total"].toReal(), 120);
    EXPECT_EQ(saved["refund_method"].toText(), QStringLiteral("khata"));
    // The payment brought the balance to 0 and the return took off 120 more; a negative balance is
    // money the shop owes the customer.
    EXPECT_DOUBLE_EQ(run([babu](Executor& ex) { return CustomerRepository::balance(ex, babu); }), -120);
    const auto drawn = [detail] {
        QStringList texts;
        for (ReceiptPreview* p : detail->page()->findChildren<ReceiptPreview*>())
            if (p->isVisibleTo(detail->page())) texts << p->view()->drawnTexts();
        return texts;
    };
    // The credit note must name the same advance as the hint and the question. It is polled for
    // because the page reads the return after it opens.
    EXPECT_TRUE(QTest::qWaitFor([&] { return drawn().contains(QStringLiteral("₹120.00 becomes an advance")); }, kHungWaitMs))
        << qPrintable(drawn().join('|'));
}
