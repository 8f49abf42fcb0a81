/*
 * Drives toasts, confirm dialogs, blocking waits, sheets and prompts the way a person would, with
 * synthetic clicks and keys on real shown windows, and then checks what is on screen and what the
 * caller's future holds. A test builds a page with one focused button, opens the feedback from
 * that button, finds the resulting overlay or toast through ZFeedback, acts on it and waits for
 * the future to finish. Overlays stack within a window, so the topmost one is looked up again
 * after each step that may open or close one. The later tests cover how ZFailure turns exceptions
 * into toast text and log lines, and how typed input, long labels, scrolling and action buttons
 * shape the dialogs.
 */
#include "kit_support.h"
#include "data/models/record_refused.h"
#include "platform/haptics.h"
#include "support/await.h"
#include "theme/z_text_cuts.h"
#include "ui/components/z_button.h"
#include "ui/components/z_field.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "ui/layout/z_navigator.h"
#include "ui/layout/z_page.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QApplication>
#include <QLineEdit>
#include <QPromise>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// A page: a window holding one button that has the focus.
struct Page {
    // Owns the button as well, through Qt's parent tree, so `button` is valid only while the
    // window lives. Moving a Page leaves both objects where they are, which is why it can be
    // returned by value.
    std::unique_ptr<QWidget> window;
    ZButton* button;
};

// The default width of 1000 is also written into screenshot names such as "blocking_1000_light",
// so a change here has to be carried into those names.
Page page(QSize size = {1000, 700}) {
    Page p;
    p.window = std::make_unique<QWidget>();
    p.window->resize(size);
    auto* column = new QVBoxLayout(p.window.get());
    p.button = new ZButton(QStringLiteral("Open"));
    column->addWidget(p.button);
    column->addStretch();
    p.window->show();
    // EXPECT rather than ASSERT, because an ASSERT returns from its function without a value and
    // this function must return a Page. The wait comes before the focus is set, so that the button
    // takes it in a window that is already on screen.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(p.window.get()));
    p.button->setFocus(Qt::OtherFocusReason);
    return p;
}

// Polls while the event loop keeps running, so clicks, timers and continuations can finish the
// future. Tests call this before result(), which would block the thread that has to deliver the
// answer. True says only that the future has ended: a failed or cancelled one counts too. False
// means kHungWaitMs ran out.
template <class T>
bool finished(const QFuture<T>& f) {
    return QTest::qWaitFor([&] { return f.isFinished(); }, kHungWaitMs);
}

// A fault whose cause a person can be told, as the database layer raises them.
class DiskFull : public KnownFault {
public:
    using KnownFault::KnownFault;
    // The cause and the remedy are fragments that the failure text joins: after the prefix "Could
    // not save: " they read "the disk is full. Free some space on this computer and try again."
    // Hence the lower case and the missing full stops. The text given to the constructor is
    // separate, and the tests expect it in the log and not in the toast.
    Words words() const override {
        return {QStringLiteral("the disk is full"), QStringLiteral("free some space on this computer")};
    }
};

// Gives an empty string both when there is no toast and when the toast has no message label, so
// compare it with a text that is not empty.
QString toastText(QWidget* window) {
    QWidget* toast = ZFeedback::currentToast(window);
    if (!toast) return {};
    auto* message = toast->findChild<ZText*>(QStringLiteral("zToastMessage"));
    return message ? message->text() : QString();
}

// Compares the whole label, which matters where a dialog offers both "Cancel" and "Cancel bill".
// Pass the overlay rather than the window, or a page button with the same label could be found
// first. Returns null when nothing matches.
ZButton* buttonLabelled(QWidget* root, const QString& label) {
    for (ZButton* b : root->findChildren<ZButton*>())
        if (b->label() == label) return b;
    return nullptr;
}

// The "Discard changes?" question over `window`, if it is open.
QWidget* discardAsked(QWidget* window) {
    // Looks at the topmost overlay alone and knows the question by its title text. A sheet waiting
    // underneath is not searched, and any other overlay on top gives null, just as no overlay
    // does.
    QWidget* top = ZFeedback::topOverlay(window);
    if (!top) return nullptr;
    for (const ZText* t : top->findChildren<ZText*>())
        if (t->text() == QStringLiteral("Discard changes?")) return top;
    return nullptr;
}

// Rect of `w` in its window.
QRect inWindow(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

}  // namespace

TEST_F(KitTest, ToastReplacesTheOldOneAndSitsCentred) {
    // Each pair is a window width and the margin expected on both sides. At 400 the toast keeps 16
    // px margins and is 368 wide; at 1000 and at 1400 it is 560 wide, since 1000 - 2 * 220 and
    // 1400 - 2 * 420 both give 560. The wider windows only add margin.
    for (const auto& [width, side] : QList<std::pair<int, int>>{{400, 16}, {1000, 220}, {1400, 420}}) {
        Page p = page({width, 600});
        ZFeedback::toast(p.button, QStringLiteral("First"));
        ZFeedback::toast(p.button, QStringLiteral("Bill saved"));
        QApplication::processEvents();
        const auto toasts = p.window->findChildren<QWidget*>(QStringLiteral("zToast"));
        int visible = 0;
        // Counts visible toasts instead of the length of the list, so a replaced toast may still
        // exist as a hidden child without failing the test.
        for (QWidget* t : toasts) visible += t->isVisible();
        EXPECT_EQ(visible, 1);
        EXPECT_EQ(toastText(p.window.get()), QStringLiteral("Bill saved"));
        QWidget* toast = ZFeedback::currentToast(p.window.get());
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->x(), side) << width;
        EXPECT_EQ(toast->width(), width - 2 * side) << width;
        // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge.
        // Here the edge is 584, which leaves 16 px below the toast.
        EXPECT_EQ(toast->geometry().bottom() + 1, 600 - 16);
    }
}

// A bar on the bottom edge (a sticky bar, the bottom navigation) keeps toasts above it
// while it shows.
TEST_F(KitTest, ToastRisesAboveBottomBars) {
    Page p = page({400, 600});
    auto* bar = new QWidget(p.window.get());
    bar->setGeometry(0, 600 - 70, 400, 70);
    // Registered while still hidden and shown on the next line. The registration outlasts hiding
    // and moving: the checks below reuse the same bar without calling keepClear again.
    ZFeedback::keepClear(bar);
    bar->show();
    ZFeedback::toast(p.button, QStringLiteral("Customer saved"));
    QWidget* toast = ZFeedback::currentToast(p.window.get());
    ASSERT_NE(toast, nullptr);
    // The bar starts at 530 and the toast ends 12 px above it, at 518. With the bar hidden, the
    // next toast is placed afresh and ends at 584.
    EXPECT_EQ(toast->geometry().bottom() + 1, 600 - 70 - 12);
    bar->hide();
    ZFeedback::toast(p.button, QStringLiteral("Customer saved"));
    EXPECT_EQ(ZFeedback::currentToast(p.window.get())->geometry().bottom() + 1, 600 - 16);
    // A bar beside the toast's span, or high in the window, does not move it.
    bar->setGeometry(0, 600 - 70, 10, 70);
    // The bar now covers x 0 to 9, while a 368 px toast centred in 400 px starts at x 16, so the
    // two share no column and the bar is ignored even though it sits on the bottom edge. The next
    // case spans the full width but ends at y 110, far above the toast.
    bar->show();
    EXPECT_EQ(ZFeedback::toastPlace(p.window.get(), 368, 48).bottom() + 1, 600 - 16);
    bar->setGeometry(0, 40, 400, 70);
    EXPECT_EQ(ZFeedback::toastPlace(p.window.get(), 368, 48).bottom() + 1, 600 - 16);
}

// Covers the feel of each tone, the order of steps in an undo, and the ways a toast ends.
TEST_F(KitTest, ToastHapticsAndUndo) {
    Page p = page();
    // The record is shared by the whole process, so whatever ran earlier must be cleared before
    // the exact list is compared.
    Haptics::clearRecorded();
    ZFeedback::success(p.button, QStringLiteral("Saved"));
    ZFeedback::error(p.button, QStringLiteral("Could not save"));
    ZFeedback::warn(p.button, QStringLiteral("Low stock"));
    // Three toasts give two haptics: success is light, error is heavy and the warning adds
    // nothing.
    EXPECT_EQ(Haptics::recorded(), (QList<Haptics::Kind>{Haptics::Kind::lightImpact, Haptics::Kind::heavyImpact}));

    bool hiddenFirst = false;
    int undone = 0;
    ZToastOptions o;
    // Notes whether the toast has already gone when the callback starts. An undo that shows a
    // toast of its own relies on that order; the other way round, closing the old toast could take
    // the new one with it.
    o.undo = [&] {
        hiddenFirst = ZFeedback::currentToast(p.window.get()) == nullptr;
        ++undone;
    };
    // A minute, so that the toast's own timer cannot close it before the click below does.
    o.durationMs = 60000;
    ZFeedback::toast(p.button, QStringLiteral("Item removed"), o);
    auto* undo = ZFeedback::currentToast(p.window.get())->findChild<ZTextAction*>();
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(undone, 1);
    EXPECT_TRUE(hiddenFirst);

    // It closes by itself after its duration, undo or not.
    o.durationMs = 50;
    ZFeedback::toast(p.button, QStringLiteral("Item removed"), o);
    EXPECT_NE(ZFeedback::currentToast(p.window.get()), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ZFeedback::currentToast(p.window.get()) == nullptr; }, kHungWaitMs));
    // Still 1 from the click: running out of time must not count as choosing Undo.
    EXPECT_EQ(undone, 1);

    // A page that has closed gets no toast.
    p.window->hide();
    ZFeedback::toast(p.button, QStringLiteral("Too late"));
    EXPECT_EQ(ZFeedback::currentToast(p.window.get()), nullptr);
}

// Takes the four ways out of a confirm in turn on one page. Only the confirming button answers
// true; Cancel, a click outside and Escape answer false. Every turn must leave no overlay and give
// the focus back, or the next turn would start from a wrong state.
TEST_F(KitTest, ConfirmAnswers) {
    Page p = page();
    enum class How { confirm, cancel, barrier, escape };
    for (How how : {How::confirm, How::cancel, How::barrier, How::escape}) {
        QFuture<bool> f = ZFeedback::confirm(p.button, QStringLiteral("Cancel this bill?"), QStringLiteral("Stock goes back."),
                                             QStringLiteral("Cancel bill"));
        QWidget* dialog = ZFeedback::topOverlay(p.window.get());
        ASSERT_NE(dialog, nullptr);
        switch (how) {
        case How::confirm: QTest::mouseClick(buttonLabelled(dialog, QStringLiteral("Cancel bill")), Qt::LeftButton); break;
        case How::cancel: QTest::mouseClick(buttonLabelled(dialog, QStringLiteral("Cancel")), Qt::LeftButton); break;
        // The overlay fills the window and the panel sits inside it, so a point 5 px from the
        // corner lands on the barrier.
        case How::barrier: QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5)); break;
        // Sent to whichever widget has the focus, as a real key press would be. This works because
        // opening the dialog moves the focus into it.
        case How::escape: QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); break;
        }
        ASSERT_TRUE(finished(f));
        EXPECT_EQ(f.result(), how == How::confirm) << int(how);
        EXPECT_EQ(ZFeedback::topOverlay(p.window.get()), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.button->hasFocus(); }, kHungWaitMs)) << "focus returns";
    }
}

TEST_F(KitTest, ConfirmKeepsTheKeyboardAndStartsOnCancelWhenDestructive) {
    Page p = page();
    int shortcuts = 0;
    auto* f2 = new QShortcut(QKeySequence(Qt::Key_F2), p.window.get());
    QObject::connect(f2, &QShortcut::activated, [&] { ++shortcuts; });
    // Proves that the shortcut works on the bare page first. Without this, the unchanged count
    // while the dialog is open could also mean a shortcut that never fired.
    QTest::keyClick(p.button, Qt::Key_F2);
    EXPECT_EQ(shortcuts, 1);

    ZConfirmOptions o;
    o.destructive = true;
    QFuture<bool> f = ZFeedback::confirm(p.button, QStringLiteral("Delete product?"), QStringLiteral("It goes to deleted products."),
                                         QStringLiteral("Delete"), o);
    QWidget* dialog = ZFeedback::topOverlay(p.window.get());
    ZButton* cancel = buttonLabelled(dialog, QStringLiteral("Cancel"));
    ZButton* remove = buttonLabelled(dialog, QStringLiteral("Delete"));
    // A destructive confirm starts on Cancel, so an Enter pressed out of habit deletes nothing.
    EXPECT_TRUE(cancel->hasFocus());
    EXPECT_EQ(remove->variant(), ZButtonVariant::danger);
    QTest::keyClick(cancel, Qt::Key_F2);  // the page's shortcut waits
    EXPECT_EQ(shortcuts, 1);
    QTest::keyClick(cancel, Qt::Key_Tab);
    EXPECT_TRUE(remove->hasFocus());
    QTest::keyClick(remove, Qt::Key_Tab);  // round again, never to the page
    EXPECT_TRUE(cancel->hasFocus());
    p.button->setFocus(Qt::OtherFocusReason);  // focus wandering out is brought back
    // Waited for, since the focus may be brought back from the event loop rather than inside
    // setFocus. The Enter that follows must reach the dialog and not the page's button.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->isAncestorOf(QApplication::focusWidget()); }, kHungWaitMs));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(finished(f));
    EXPECT_FALSE(f.result());  // Enter on Cancel
    QTest::keyClick(p.button, Qt::Key_F2);
    EXPECT_EQ(shortcuts, 2);
}

TEST_F(KitTest, BlockingPassesResultsAndErrorsAndClosesItsOwnDialog) {
    Page p = page();
    auto* live = new ZLiveText(p.window.get());
    // The test keeps hold of the promise, so the task ends exactly when addResult and finish are
    // called further down. Everything before that sees the dialog in its waiting state.
    auto promise = startedPromise<int>();
    QFuture<int> f = ZFeedback::withBlocking<int>(
        p.button, QStringLiteral("Backing up…"), [promise] { return promise->future(); }, live);
    QWidget* dialog = ZFeedback::topOverlay(p.window.get());
    ASSERT_NE(dialog, nullptr);
    auto* liveLine = dialog->findChild<ZText*>(QStringLiteral("zBlockingLive"));
    // With no live text yet the line stays hidden; the first setText on `live` both fills it and
    // shows it.
    EXPECT_FALSE(liveLine->isVisible());
    live->setText(QStringLiteral("3 of 12"));
    EXPECT_TRUE(liveLine->isVisible());
    EXPECT_EQ(liveLine->text(), QStringLiteral("3 of 12"));
    // Neither Escape nor the barrier closes it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
    // Compares with the pointer found earlier, so a dialog that closed and opened again would fail
    // here too.
    EXPECT_EQ(ZFeedback::topOverlay(p.window.get()), dialog);
    shot(p.window.get(), QStringLiteral("blocking_1000_light"));
    // A sheet opened above it stays when the task ends.
    QFuture<std::optional<int>> sheet = ZFeedback::sheet<int>(p.button, new ZText(QStringLiteral("Above")), QStringLiteral("Top"));
    QWidget* top = ZFeedback::topOverlay(p.window.get());
    promise->addResult(7);
    promise->finish();
    ASSERT_TRUE(finished(f));
    EXPECT_EQ(f.result(), 7);
    // The finished task closes its own dialog, which by now lies under the sheet. Closing whatever
    // is on top would take away the sheet and lose its answer.
    EXPECT_EQ(ZFeedback::topOverlay(p.window.get()), top);
    EXPECT_FALSE(sheet.isFinished());
    // Any widget inside the sheet is enough to name it. The int 5 has the sheet's own result type,
    // so it arrives as the value of the optional.
    ZFeedback::closeSheet(top->findChild<ZText*>(), 5);
    ASSERT_TRUE(finished(sheet));
    EXPECT_EQ(sheet.result(), std::optional<int>(5));

    // A failing task: the dialog closes and the caller gets the same error.
    QFuture<int> failed = ZFeedback::withBlocking<int>(p.button, QStringLiteral("Saving"), [] {
        QPromise<int> broken;
        broken.start();
        broken.setException(std::make_exception_ptr(std::invalid_argument("disk full")));
        broken.finish();
        return broken.future();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.isFinished(); }, kHungWaitMs));
    EXPECT_EQ(ZFeedback::topOverlay(p.window.get()), nullptr);
    try {
        // Rethrows the exception stored in the future. The catch below names the concrete type, so
        // an error that had been turned into another type on the way would escape it and fail the
        // test.
        failed.waitForFinished();
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "disk full");
    }
    // A task that throws before it returns a future.
    QFuture<void> thrown = ZFeedback::withBlocking<void>(p.button, QStringLiteral("Saving"),
                                                         []() -> QFuture<void> { throw std::runtime_error("no printer"); });
    // Checked without waiting: the throw happens while withBlocking is still running the task, and
    // it has to end up inside the returned future instead of reaching the caller. No dialog may be
    // left behind.
    EXPECT_TRUE(thrown.isFinished());
    EXPECT_THROW(thrown.waitForFinished(), std::runtime_error);
    EXPECT_EQ(ZFeedback::topOverlay(p.window.get()), nullptr);
}

// Dismissing a sheet by Escape, by a click outside or by dragging it down gives an empty optional,
// which a caller can tell apart from a chosen value.
TEST_F(KitTest, SheetDismissals) {
    Page p = page();
    enum class How { escape, barrier, drag };
    for (How how : {How::escape, How::barrier, How::drag}) {
        QFuture<std::optional<QString>> f =
            ZFeedback::sheet<QString>(p.button, new ZText(QStringLiteral("Body")), QStringLiteral("Printer"));
        QWidget* sheet = ZFeedback::topOverlay(p.window.get());
        QWidget* panel = sheet->findChild<QWidget*>(QStringLiteral("zPanel"))->parentWidget();
        EXPECT_LE(panel->width(), 640);
        // The panel stands on the bottom edge of the overlay and is at most 640 px wide, whatever
        // the window's width.
        EXPECT_EQ(panel->geometry().bottom() + 1, sheet->height());
        switch (how) {
        case How::escape: QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); break;
        case How::barrier: QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5)); break;
        case How::drag: {
            // A point in the middle of the panel, 10 px below its top edge. The events go to the
            // overlay, so the point is in the overlay's coordinates. The drag moves in two steps,
            // 60 px and then 200 px, and it is the release at 200 that lets the sheet close.
            const QPoint grip = panel->geometry().topLeft() + QPoint(panel->width() / 2, 10);
            QTest::mousePress(sheet, Qt::LeftButton, {}, grip);
            QTest::mouseMove(sheet, grip + QPoint(0, 60));
            QTest::mouseMove(sheet, grip + QPoint(0, 200));
            QTest::mouseRelease(sheet, Qt::LeftButton, {}, grip + QPoint(0, 200));
            break;
        }
        }
        ASSERT_TRUE(finished(f)) << int(how);
        EXPECT_EQ(f.result(), std::nullopt);
    }
    // A narrow window gets a full-width sheet.
    Page narrow = page({420, 700});
    QFuture<std::optional<int>> f = ZFeedback::sheet<int>(narrow.button, new ZText(QStringLiteral("Body")), QStringLiteral("Narrow"));
    QWidget* sheet = ZFeedback::topOverlay(narrow.window.get());
    EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("zPanel"))->width(), 420);
    // A QString handed to a sheet that promises an int still closes it. The future finishes with
    // an empty optional, neither throwing nor staying open.
    ZFeedback::closeSheet(sheet->findChild<ZText*>(), QStringLiteral("wrong type"));
    ASSERT_TRUE(finished(f));
    EXPECT_EQ(f.result(), std::nullopt);
}

TEST_F(KitTest, PromptSubmitsOnlyCheckedValues) {
    Page p = page();
    ZPromptOptions o;
    // Judges the form as a whole: a returned text stops the submit and nullopt lets it through. It
    // has its say only once the required fields are filled. On the first click below the phone
    // holds only 4 digits, yet the error shown is "Required" on the empty name.
    o.validate = [](const ZPromptValues& v) -> std::optional<QString> {
        if (v.value(QStringLiteral("phone")).size() != 10) return QStringLiteral("Enter a 10-digit mobile number");
        return std::nullopt;
    };
    ZPromptField name{QStringLiteral("name"), QStringLiteral("Name"), {}, {}, false, false, false, 0, ZIcon("person"),
                      ZCapitalization::words, true};
    ZPromptField phone{QStringLiteral("phone"), QStringLiteral("Mobile"), {}, {}, false, false, true, 10, ZIcon("phone"),
                       ZCapitalization::none, false};
    QFuture<std::optional<ZPromptValues>> f = zPrompt(p.button, {name, phone}, QStringLiteral("New customer"), o);
    QWidget* sheet = ZFeedback::topOverlay(p.window.get());
    auto* form = sheet->findChild<ZPromptForm*>();
    ASSERT_NE(form, nullptr);
    ZTextField* nameField = form->inputs()[0];
    ZTextField* phoneField = form->inputs()[1];
    EXPECT_TRUE(QTest::qWaitFor([&] { return nameField->lineEdit()->hasFocus(); }, kHungWaitMs));

    // Enter in a two-field form moves on; it does not submit.
    QTest::keyClicks(phoneField->lineEdit(), QStringLiteral("98a76"));
    // The letter is dropped as it is typed. The later edits add to these four digits: "5" makes
    // 98765 and "43210" makes 9876543210, the ten digits that validate wants.
    EXPECT_EQ(phoneField->text(), QStringLiteral("9876"));
    QTest::keyClick(nameField->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(f.isFinished());
    EXPECT_TRUE(phoneField->lineEdit()->hasFocus());

    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    EXPECT_EQ(nameField->error(), QStringLiteral("Required"));
    EXPECT_EQ(phoneField->error(), QString());
    shot(p.window.get(), QStringLiteral("prompt_required_1000_light"));
    QTest::keyClicks(phoneField->lineEdit(), QStringLiteral("5"));  // any edit clears it
    EXPECT_EQ(nameField->error(), QString());

    QTest::keyClicks(nameField->lineEdit(), QStringLiteral("  Ravi  "));
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    // The message from validate appears on the first field, although it is about the phone. Five
    // digits are present at this point, so the check fails while both fields have text.
    EXPECT_EQ(nameField->error(), QStringLiteral("Enter a 10-digit mobile number"));
    EXPECT_FALSE(f.isFinished());
    QTest::keyClicks(phoneField->lineEdit(), QStringLiteral("43210"));
    EXPECT_EQ(nameField->error(), QString());
    QTest::keyClick(phoneField->lineEdit(), Qt::Key_Return);  // Enter on the last field submits
    ASSERT_TRUE(finished(f));
    ASSERT_TRUE(f.result().has_value());
    EXPECT_EQ(f.result()->keys(), (QStringList{QStringLiteral("name"), QStringLiteral("phone")}));
    // The name was typed with two spaces on each side; the result holds it trimmed.
    EXPECT_EQ(f.result()->value(QStringLiteral("name")), QStringLiteral("Ravi"));
    EXPECT_EQ(f.result()->value(QStringLiteral("phone")), QStringLiteral("9876543210"));
}

TEST_F(KitTest, PromptTextIsRequiredTrimmedAndSubmitsOnEnter) {
    Page p = page();
    ZPromptTextOptions o;
    o.label = QStringLiteral("Amount received");
    o.amount = true;
    QFuture<std::optional<QString>> f = zPromptText(p.button, QStringLiteral("Collect payment"), o);
    auto* form = ZFeedback::topOverlay(p.window.get())->findChild<ZPromptForm*>();
    ZTextField* field = form->inputs()[0];
    EXPECT_TRUE(field->isNumeric());
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(field->error(), QStringLiteral("Required"));
    // The limits act on each key: the eighth whole digit is refused, the point is still accepted
    // after it, and the fourth decimal is refused. So 12345678.1234 leaves 1234567.123.
    QTest::keyClicks(field->lineEdit(), QStringLiteral("12345678.1234"));
    EXPECT_EQ(field->text(), QStringLiteral("1234567.123"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(finished(f));
    EXPECT_EQ(f.result(), std::optional<QString>(QStringLiteral("1234567.123")));

    // Both passes first show that a text of spaces counts as empty. The first pass then leaves
    // with Escape, which closes at once because spaces are nothing worth asking about. The second
    // types on after the spaces, giving "   12  ", which is submitted as "12".
    for (const bool cancel : {true, false}) {
        QFuture<std::optional<QString>> text = zPromptText(p.button, QStringLiteral("Rename"));
        ZTextField* input = ZFeedback::topOverlay(p.window.get())->findChild<ZPromptForm*>()->inputs()[0];
        QTest::keyClicks(input->lineEdit(), QStringLiteral("   "));
        QTest::keyClick(input->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(input->error(), QStringLiteral("Required"));
        EXPECT_FALSE(text.isFinished());
        if (cancel) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            ASSERT_TRUE(finished(text));
            EXPECT_EQ(text.result(), std::nullopt);
            continue;
        }
        QTest::keyClicks(input->lineEdit(), QStringLiteral("12  "));
        QTest::keyClick(input->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(finished(text));
        EXPECT_EQ(text.result(), std::optional<QString>(QStringLiteral("12")));
    }
}

// Pictures the toast, the confirm and the prompt in two themes at three widths, eighteen shots in
// all. Each dialog is closed and its future finished before the next one opens.
TEST_F(KitTest, FeedbackScreenshots) {
    for (const bool dark : {false, true}) {
        // The theme object is shared, so it is switched before the pages of that round are built.
        ZTheme::instance()->apply(dark ? ZColors::tealDark() : ZColors::tealLight(), false);
        for (const int width : {420, 1000, 1400}) {
            Page p = page({width, 760});
            // Becomes for example "_420_light", so the shots of one page are "toast_420_light",
            // "confirm_420_light" and "prompt_420_light".
            const QString suffix = QStringLiteral("_%1_%2").arg(width).arg(dark ? "dark" : "light");
            ZToastOptions o;
            o.tone = ZTone::success;
            o.title = QStringLiteral("Saved");
            // An empty lambda still makes the std::function non-null, so the toast counts as
            // having an undo.
            o.undo = [] {};
            o.durationMs = 60000;
            ZFeedback::toast(p.button, QStringLiteral("Bill INV0142 saved and sent on WhatsApp"), o);
            // Runs the event loop briefly, so that pending layout and paint events are handled
            // before the picture is taken.
            QTest::qWait(10);
            shot(p.window.get(), QStringLiteral("toast") + suffix);
            QFuture<bool> c = ZFeedback::confirm(p.button, QStringLiteral("Cancel this bill?"),
                                                 QStringLiteral("Stock and the customer's khata go back to how they were."),
                                                 QStringLiteral("Cancel bill"), ZConfirmOptions{QStringLiteral("Keep"), true, {}});
            QTest::qWait(10);
            shot(p.window.get(), QStringLiteral("confirm") + suffix);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            ASSERT_TRUE(finished(c));
            ZPromptField name{QStringLiteral("name"), QStringLiteral("Name"), QStringLiteral("Customer name"), {}, false,
                              false, false, 0, ZIcon("person"), ZCapitalization::words, true};
            ZPromptField amount{QStringLiteral("amount"), QStringLiteral("Opening due"), QStringLiteral("0.00"), {}, true,
                                true, false, 0, ZIcon("currency_rupee"), ZCapitalization::none, false};
            ZPromptOptions po;
            po.subtitle = QStringLiteral("Add someone who buys on credit");
            auto f = zPrompt(p.button, {name, amount}, QStringLiteral("New customer"), po);
            QTest::qWait(10);
            shot(p.window.get(), QStringLiteral("prompt") + suffix);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            ASSERT_TRUE(finished(f));
        }
    }
}

// A navigator pops its page on Escape; with a sheet open over the page, Escape closes only
// the sheet.
TEST_F(KitTest, EscapeClosesASheetOverAPushedPageNotThePage) {
    ZNavigator nav(new ZPage(new ZText(QStringLiteral("Home"))));
    nav.resize(600, 500);
    nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    auto* page = new ZPage(new ZText(QStringLiteral("Page")));
    nav.push(page);
    QFuture<std::optional<int>> sheet =
        ZFeedback::sheet<int>(page, new ZButton(QStringLiteral("Inside")), QStringLiteral("Sheet"));
    QWidget* overlay = ZFeedback::topOverlay(&nav);
    ASSERT_TRUE(overlay);
    // Sent to a button inside the overlay. Qt passes a key press that a widget ignores on to its
    // parent, so an Escape the sheet did not consume could travel up to the navigator and pop the
    // page as well.
    QTest::keyClick(overlay->findChild<ZButton*>(), Qt::Key_Escape);
    ASSERT_TRUE(finished(sheet));
    EXPECT_EQ(sheet.result(), std::nullopt);
    // Home and the pushed page make two. A depth of 1 here would mean that one key press closed
    // both the sheet and the page.
    EXPECT_EQ(nav.depth(), 2);
    EXPECT_EQ(nav.top(), page);
    QTest::keyClick(page, Qt::Key_Escape);  // with no overlay, Escape goes back
    EXPECT_TRUE(QTest::qWaitFor([&] { return nav.depth() == 1; }, kHungWaitMs));
}

// A failed action reads as one thing: a UserError's sentence after the prefix, a whole sentence
// alone, a fault's cause and what to do, and any other failure in plain words; only failures
// that are not UserErrors are logged, with their own text. A success runs the action's own step.
TEST_F(KitTest, AFailedActionShowsItsPrefixAndSentenceAndOnlyOtherFailuresAreLogged) {
    Page p = page();
    QStringList logged;
    // Qt takes a plain function pointer as message handler, so the lambda cannot capture anything.
    // A static pointer needs no capture and leads it to this test's list.
    static QStringList* sink = nullptr;
    sink = &logged;
    const QtMessageHandler before = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& m) { sink->append(m); });
    // Declared after `logged`, so it is destroyed first and the old handler is back before the
    // list goes away. It also runs when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([before] { qInstallMessageHandler(before); });
    struct Case {
        std::exception_ptr error;
        QString shown;
        QString logged;  // empty: nothing logged
    };
    const QString prefix = QStringLiteral("Could not save: ");
    const QString whole = QStringLiteral("The disk is full, so the backup was not saved. Free some space on this computer and try again.");
    const QList<Case> cases{
        {std::make_exception_ptr(UserError(QStringLiteral("Enter a name."))), QStringLiteral("Could not save: Enter a name."), {}},
        {std::make_exception_ptr(WholeSentenceError(whole)), whole, {}},
        {std::make_exception_ptr(DiskFull("write failed (errno 28) in: COMMIT")),
         QStringLiteral("Could not save: the disk is full. Free some space on this computer and try again."),
         QStringLiteral("write failed (errno 28) in: COMMIT")},
        {std::make_exception_ptr(std::runtime_error("basic_string::_M_create")),
         QStringLiteral("Could not save: something unexpected went wrong. Try again; if it keeps happening, tell us in More → "
                        "Help & contact."),
         QStringLiteral("basic_string::_M_create")},
    };
    for (const Case& c : cases) {
        // The handler gathers messages of every type, so a stray warning during a case would also
        // count towards the single line expected below.
        logged.clear();
        int ran = 0;
        ZFailure::onDone(p.button, failedFuture<int>(c.error), prefix, [&ran](int) { ++ran; });
        // The four texts differ from one another, so the toast of the previous case cannot satisfy
        // this wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return toastText(p.window.get()) == c.shown; }, kHungWaitMs)) << c.shown.toStdString();
        EXPECT_EQ(ran, 0);
        if (c.logged.isEmpty()) {
            EXPECT_TRUE(logged.isEmpty()) << c.shown.toStdString();
        } else {
            ASSERT_EQ(logged.size(), 1) << c.shown.toStdString();
            // Only has to contain the technical text, which leaves the log line free to carry more
            // around it.
            EXPECT_TRUE(logged[0].contains(c.logged)) << logged[0].toStdString();
            // The same failure shown again (a page drawn anew) is not logged again.
            ZFailure::show(p.button, prefix, c.error);
            EXPECT_EQ(logged.size(), 1);
        }
    }

    // The same failures stop a reader that checks the outcome itself, and say so.
    for (const Case& c : {Case{std::make_exception_ptr(RecordRefused(QStringLiteral("That name is taken."))),
                               QStringLiteral("Could not save: That name is taken."), {}},
                          Case{std::make_exception_ptr(DiskFull("database is locked")),
                               QStringLiteral("Could not save: the disk is full. Free some space on this computer and try again."),
                               {}}}) {
        // True tells the caller to stop, and the toast has been asked for by then, so a reader
        // needs no error handling of its own. A finished, successful future gives false, as
        // checked after this loop.
        EXPECT_TRUE(ZFailure::failed(p.button, failedFuture<int>(c.error), prefix));
        ASSERT_TRUE(QTest::qWaitFor([&] { return toastText(p.window.get()) == c.shown; }, kHungWaitMs)) << c.shown.toStdString();
    }
    EXPECT_FALSE(ZFailure::failed(p.button, readyFuture(1), prefix));
    QFuture<int> cancelled = startedPromise<int>()->future();  // the dropped promise cancels it
    // A cancelled future carries no exception, but it has no result to read either. It must count
    // as failed, or the caller would go on to take a value that is not there.
    EXPECT_TRUE(ZFailure::failed(p.button, cancelled, prefix));
    // A refusal of the type asked for gives its sentence; any other failure none.
    const std::exception_ptr refused = std::make_exception_ptr(RecordRefused(QStringLiteral("Enter a name.")));
    EXPECT_EQ(ZFailure::sentenceOf<RecordRefused>(refused), QStringLiteral("Enter a name."));
    EXPECT_EQ(ZFailure::sentenceOf(refused), QStringLiteral("Enter a name."));
    // The type asked for sets how wide the net is. A RecordRefused is also found by the default,
    // but a plain UserError is not a RecordRefused and gives nothing here.
    EXPECT_EQ(ZFailure::sentenceOf<RecordRefused>(std::make_exception_ptr(UserError(QStringLiteral("x")))), std::nullopt);
    EXPECT_EQ(ZFailure::sentenceOf(std::make_exception_ptr(std::runtime_error("x"))), std::nullopt);
    // Where refusals are warnings, a refusal reads as its sentence alone.
    EXPECT_TRUE(ZFailure::failedOrRefused(p.button, failedFuture<int>(refused), prefix));
    // No prefix this time, whereas failed() above showed a refusal as "Could not save: That name
    // is taken."
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText(p.window.get()) == QStringLiteral("Enter a name."); }, kHungWaitMs));
    EXPECT_FALSE(ZFailure::failedOrRefused(p.button, readyFuture(2), prefix));

    int value = 0;
    ZFailure::onDone(p.button, readyFuture(7), prefix, [&value](int v) { value = v; });
    // The future was ready from the start, yet the test waits, because the step may be run from
    // the event loop and not inside onDone. An action without a value has a step that takes no
    // argument.
    ASSERT_TRUE(QTest::qWaitFor([&] { return value == 7; }, kHungWaitMs));
    bool done = false;
    ZFailure::onDone(p.button, readyFuture(), prefix, [&done] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kHungWaitMs));
}

// Any sheet and any prompt ask before a click outside or Esc throws typed text away: an
// amount typed over the prefilled one is kept when the person keeps editing. A prefilled
// value left alone (or typed back), an emptied field and a saved form close at once.
TEST_F(KitTest, TypedInputInAnySheetOrPromptIsDiscardedOnlyWhenAsked) {
    Page p = page();
    enum class How { escape, outside };
    // Fetches the top overlay on each call, because the overlays change between calls. Callers
    // must make sure that the sheet, and not the question, is on top.
    const auto dismiss = [&](How how) {
        QWidget* sheet = ZFeedback::topOverlay(p.window.get());
        if (how == How::escape)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
    };
    const auto answer = [&](const QString& label) {
        QWidget* question = discardAsked(p.window.get());
        // An ASSERT here leaves only this lambda, so the test itself carries on and its next check
        // reports the result.
        ASSERT_NE(question, nullptr);
        QTest::mouseClick(buttonLabelled(question, label), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return discardAsked(p.window.get()) == nullptr; }, kHungWaitMs));
        QCoreApplication::processEvents();  // the sheet hears the answer
    };
    for (How how : {How::escape, How::outside}) {
        ZPromptTextOptions o;
        o.label = QStringLiteral("Amount received");
        o.initial = QStringLiteral("500");
        o.amount = true;
        QFuture<std::optional<QString>> f = zPromptText(p.button, QStringLiteral("Collect payment"), o);
        ZTextField* field = ZFeedback::topOverlay(p.window.get())->findChild<ZPromptForm*>()->inputs()[0];
        QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
        QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
        QTest::keyClicks(field->lineEdit(), QStringLiteral("200"));
        // Holds only if the prefilled 500 is selected when the prompt opens: the first Backspace
        // then removes all of it and the second finds an empty field. With the cursor at the end,
        // the keys would leave 5 and then 5200.
        ASSERT_EQ(field->text(), QStringLiteral("200"));
        dismiss(how);
        answer(QStringLiteral("Keep editing"));
        // Keeping on editing must leave the caller waiting and the typed 200 in place. The same
        // dismissal then asks a second time, and Discard ends the prompt with an empty optional,
        // as any other dismissal would.
        EXPECT_FALSE(f.isFinished()) << int(how);
        EXPECT_EQ(field->text(), QStringLiteral("200"));
        dismiss(how);
        answer(QStringLiteral("Discard"));
        ASSERT_TRUE(finished(f));
        EXPECT_EQ(f.result(), std::nullopt);
    }

    // Nothing to lose: untouched, typed back to what it was, emptied.
    for (const QString& typed : {QString(), QStringLiteral("500"), QString()}) {
        ZPromptTextOptions o;
        o.initial = QStringLiteral("500");
        QFuture<std::optional<QString>> f = zPromptText(p.button, QStringLiteral("Collect payment"), o);
        ZTextField* field = ZFeedback::topOverlay(p.window.get())->findChild<ZPromptForm*>()->inputs()[0];
        field->lineEdit()->selectAll();
        QTest::keyClick(field->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(field->lineEdit(), typed);
        dismiss(How::escape);
        // Nobody answers a question here, so a prompt that did ask would stay open and fail this
        // wait.
        ASSERT_TRUE(finished(f)) << qPrintable(typed);
        EXPECT_EQ(discardAsked(p.window.get()), nullptr);
    }

    // A sheet of the screens' own, asked with no option; after a save that keeps it open
    // it closes at once, until something is typed again.
    auto* form = new QWidget;
    auto* name = new ZTextField(1, form);
    name->setLabel(QStringLiteral("Name"));
    (new QVBoxLayout(form))->addWidget(name);
    QFuture<std::optional<int>> f = ZFeedback::sheet<int>(p.button, form, QStringLiteral("New customer"));
    name->lineEdit()->setFocus();
    QTest::keyClicks(name->lineEdit(), QStringLiteral("Anu"));
    dismiss(How::outside);
    answer(QStringLiteral("Keep editing"));
    // Makes the present text the saved state. The same "Anu" that raised the question a moment ago
    // now counts as nothing to lose, and the next click outside closes the sheet directly.
    ZTypedInput::markSaved(form);
    dismiss(How::outside);
    ASSERT_TRUE(finished(f));
    EXPECT_EQ(discardAsked(p.window.get()), nullptr);
}

// A dialog whose two labels fit side by side keeps them in a row; one that does not fit
// stacks them, each whole on one line, at every width.
TEST_F(KitTest, ConfirmButtonsStackWhenTheirLabelsDoNotFitSideBySide) {
    for (const int width : {420, 1000, 1400}) {
        Page p = page({width, 900});
        // Starts recording before the dialog opens. Cuts are noted when text is painted, so the
        // grab further down forces a full paint before the list is read.
        ZTextCuts::Recording cuts;
        ZConfirmOptions o;
        o.cancelLabel = QStringLiteral("I will start on the other device");
        QFuture<bool> f = ZFeedback::confirm(p.button, QStringLiteral("No shop data in zarvel Cloud yet"),
                                             QStringLiteral("This computer has no products or bills."),
                                             QStringLiteral("Start with an empty shop"), o);
        QWidget* dialog = ZFeedback::topOverlay(p.window.get());
        ZButton* cancel = buttonLabelled(dialog, o.cancelLabel);
        ZButton* start = buttonLabelled(dialog, QStringLiteral("Start with an empty shop"));
        ASSERT_TRUE(cancel && start);
        (void)p.window->grab();
        EXPECT_TRUE(cuts.cuts().isEmpty()) << qPrintable(cuts.cuts().value(0).shown) << " at " << width;
        // One line at the button's present width means that the label neither wraps nor needs more
        // room.
        EXPECT_EQ(cancel->labelLines(cancel->width()).size(), 1);
        EXPECT_EQ(start->labelLines(start->width()).size(), 1);
        // An equal x together with Cancel ending above the other button's top shows a stack. It
        // holds at 1400 as well, so a wide window does not make these labels fit in a row.
        EXPECT_EQ(cancel->x(), start->x()) << "one above the other at " << width;
        EXPECT_LT(inWindow(cancel).bottom(), inWindow(start).top());
        // Two rows need more height than one, and the panel has to grow with them or the lower
        // button would stick out.
        EXPECT_LE(inWindow(start).bottom(), inWindow(dialog->findChild<QWidget*>(QStringLiteral("zPanel"))).bottom());
        QTest::mouseClick(start, Qt::LeftButton);
        ASSERT_TRUE(finished(f));
        EXPECT_TRUE(f.result());

        QFuture<bool> row = ZFeedback::confirm(p.button, QStringLiteral("Cancel this bill?"), QStringLiteral("Stock goes back."),
                                               QStringLiteral("Cancel bill"));
        dialog = ZFeedback::topOverlay(p.window.get());
        // Short labels share one y, which means one row, even in the 420 px window.
        EXPECT_EQ(buttonLabelled(dialog, QStringLiteral("Cancel"))->y(), buttonLabelled(dialog, QStringLiteral("Cancel bill"))->y());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(finished(row));
    }
}

// A scrolled sheet keeps its title clear: the content scrolls under a rule 12 px below it.
TEST_F(KitTest, AScrolledSheetsTitleStaysClearOfItsContent) {
    Page p = page({1400, 900});
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    // Thirty fields are far taller than the 900 px window, so there is something to scroll.
    for (int i = 0; i < 30; ++i) {
        auto* field = new ZTextField;
        field->setLabel(QStringLiteral("Field %1").arg(i));
        column->addWidget(field);
    }
    QFuture<std::optional<int>> f = ZFeedback::sheet<int>(p.button, form, QStringLiteral("New product"), {{}, true});
    QWidget* sheet = ZFeedback::topOverlay(p.window.get());
    auto* scroll = sheet->findChild<QScrollArea*>();
    auto* rule = sheet->findChild<QWidget*>(QStringLiteral("zSheetRule"));
    ASSERT_TRUE(scroll && rule);
    const ZText* title = nullptr;
    for (const ZText* t : sheet->findChildren<ZText*>())
        if (t->text() == QStringLiteral("New product")) title = t;
    ASSERT_TRUE(title);
    // At the top of the content there is nothing to separate, so the rule stays hidden until the
    // content has moved under the title.
    EXPECT_FALSE(rule->isVisible());
    scroll->verticalScrollBar()->setValue(300);
    QCoreApplication::processEvents();
    EXPECT_TRUE(rule->isVisible());
    const QRect viewport = inWindow(scroll->viewport());
    // The 1 turns the inclusive bottom row into an edge, and 12 is the gap. A title whose last row
    // is 59 allows the viewport to start at 72 or lower.
    EXPECT_GE(viewport.top(), inWindow(title).bottom() + 1 + 12);
    // The rule lies on the viewport's first row and takes no height of its own, so showing it does
    // not shift the content. Its width is that of the panel, not of the narrower column of fields.
    EXPECT_EQ(inWindow(rule).top(), viewport.top());
    EXPECT_EQ(inWindow(rule).width(), inWindow(sheet->findChild<QWidget*>(QStringLiteral("zPanel"))).width());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(finished(f));
}

// A toast that would cover the open sheet's action button rises clear of it; with no
// sheet it sits at the bottom.
TEST_F(KitTest, AToastMovesClearOfTheSheetsOwnButton) {
    for (const int width : {420, 1400}) {
        Page p = page({width, 900});
        auto* form = new QWidget;
        auto* column = new QVBoxLayout(form);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new ZTextField);
        auto* save = new ZButton(QStringLiteral("Save"), ZButtonVariant::primary, ZButtonSize::lg);
        save->setExpand(true);
        column->addWidget(save);
        QFuture<std::optional<int>> f = ZFeedback::sheet<int>(p.button, form, QStringLiteral("Add expense"));
        // Raised from the page's button under the sheet, as a failed save would do. The toast
        // belongs to the window, so it still has to take the open sheet into account.
        ZFeedback::error(p.button, QStringLiteral("Could not save: the disk is full."));
        QWidget* toast = ZFeedback::currentToast(p.window.get());
        ASSERT_TRUE(toast);
        // box() is in the button's own coordinates and may have fractions. Rounding outwards to
        // whole pixels keeps the edges inside the rectangle, which is then moved into window
        // coordinates to compare it with the toast.
        const QRect button = QRectF(save->box()).toAlignedRect().translated(save->mapTo(p.window.get(), QPoint(0, 0)));
        EXPECT_FALSE(inWindow(toast).intersects(button)) << "at " << width;
        // bottom() is the toast's last row, so a button starting at 800 allows a last row of at
        // most 788, which leaves 11 free rows between them.
        EXPECT_LE(inWindow(toast).bottom() + 12, button.top());
        ZFeedback::closeSheet(form);
        ASSERT_TRUE(finished(f));
        ZFeedback::error(p.button, QStringLiteral("Could not save: the disk is full."));
        // With the sheet gone the button no longer counts, and the toast ends at 884.
        EXPECT_EQ(inWindow(ZFeedback::currentToast(p.window.get())).bottom() + 1, 900 - 16);
    }
}

// What follows a successful action is not that action: a step that throws after the write
// never reads "Could not save", and the success it had shown stays.
TEST_F(KitTest, AStepThatFailsAfterASuccessDoesNotSayTheActionFailed) {
    Page p = page();
    const QString prefix = QStringLiteral("Could not save: ");
    struct Case {
        // Stands for the work that follows a finished action, such as redrawing the page. It
        // throws after the success toast has been asked for.
        std::function<void()> after;
        QString shown;
    };
    const QList<Case> cases{
        {[] { throw std::runtime_error("QList::at: index out of range"); },
         QStringLiteral("That was done, but this page could not show all of it. Open the page again to see it.")},
        {[] { throw UserError(QStringLiteral("Saved, but the printer is not answering.")); },
         QStringLiteral("Saved, but the printer is not answering.")},
    };
    for (const Case& c : cases) {
        // Puts up a neutral toast first, so the text awaited below can only come from this turn.
        ZFeedback::toast(p.button, QStringLiteral("·"));
        bool ran = false;
        ZFailure::onDone(p.button, readyFuture(5), prefix, [&](int) {
            ran = true;
            ZFeedback::success(p.button, QStringLiteral("Saved"));
            c.after();
        });
        // The toast in the end carries the follow-up's own failure without the prefix: a fixed
        // sentence in place of the library's text for the runtime_error, and the UserError's own
        // words for the other.
        ASSERT_TRUE(QTest::qWaitFor([&] { return toastText(p.window.get()) == c.shown; }, kHungWaitMs))
            << toastText(p.window.get()).toStdString();
        EXPECT_TRUE(ran);
    }
    // The same for an action of no value.
    ZFailure::onDone(p.button, readyFuture(), prefix, [] { throw std::bad_alloc(); });
    // The last loop turn left the printer sentence on screen, so finding the first case's text
    // here means that the bad_alloc produced it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText(p.window.get()) == cases[0].shown; }, kHungWaitMs));
    // A failure read as a plain exception still never shows the library's text.
    EXPECT_EQ(ZFailure::sentenceOf<std::exception>(std::make_exception_ptr(std::runtime_error("stoi"))),
              QStringLiteral("Something unexpected went wrong, so nothing was changed. Try again; if it keeps happening, "
                             "tell us in More → Help & contact."));
}
