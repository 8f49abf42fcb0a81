// The typed-word confirmation of destructive actions and the safety copy before them,
// on a real shop in a temporary folder, driven by keys and clicks.
#include "backup/backup_service.h"
#include "screens/discard_question.h"
#include "data/models/app_settings.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "screens/common/danger_confirm.h"
#include "settings/settings_controller.h"
#include "staff/pin_hash.h"
#include "support/await.h"
#include "support/screenshots.h"
#include "support/temp_shop.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_overlay.h"
#include "ui/kit_support.h"
#include "widgets/pin_pad.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The same constant is hashed into the settings by setOwnerPin and clicked digit by digit on the
// pad, so the stored and the entered PIN cannot drift apart.
const QString kDangerOwnerPin = QStringLiteral("4821");

// The request most tests open with. It sets no option, so the sheet has no switch, and tests that
// need another word or a switch change a copy. Other checks rely on its texts: the reason comes
// back on the PIN pad after "Needed to ", and the lines are compared with what the sheet draws.
DangerAsk resetAsk() {
    DangerAsk ask;
    ask.title = QStringLiteral("Erase everything?");
    ask.confirmLabel = QStringLiteral("Erase everything");
    ask.note = QStringLiteral("A copy of your shop is saved on this computer first. Backup & restore → Copies on this "
                              "computer brings it back.");
    ask.lines = {QStringLiteral("Every bill, return, purchase and expense is deleted."),
                 QStringLiteral("Customers, products and settings go too.")};
    ask.reason = QStringLiteral("reset the shop");
    ask.word = QStringLiteral("RESET");
    return ask;
}

}  // namespace

class DangerConfirmTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // Made after the base set-up, and released before the base tears down.
        host = window({420, 860});
    }
    void TearDown() override {
        host.reset();
        KitTest::TearDown();
    }

    ProviderContainer& c() { return shop.container(); }
    // Waits for the settings update to finish, so the next ask() already meets the new state.
    // Turning the PIN off stores an empty string, which counts as none set; turning it on stores a
    // hash, not the digits.
    void setOwnerPin(bool on) {
        awaitFuture(c().read(settingsProvider).update([&](AppSettings s) {
            s.ownerPin = on ? PinHash::of(QStringLiteral("owner"), kDangerOwnerPin) : QString();
            return s;
        }));
    }
    // Null when nothing is open. form() and pad() search afresh from here on each call, because
    // the sheet and the PIN pad follow one another within one question; each is null while the
    // other, or nothing, is on top.
    QWidget* overlay() const { return ZFeedback::topOverlay(host.get()); }
    DangerForm* form() const { return overlay() ? overlay()->findChild<DangerForm*>() : nullptr; }
    PinPad* pad() const { return overlay() ? overlay()->findChild<PinPad*>() : nullptr; }
    // Returns while the question is still open; the future finishes only once the person has
    // answered. The short spin of the event loop gives the sheet time to appear, and tests still
    // assert form() before they use it.
    QFuture<bool> ask(const DangerAsk& a = resetAsk()) {
        QFuture<bool> answer = confirmDanger(host.get(), c(), a);
        QCoreApplication::processEvents();
        QTest::qWait(5);
        return answer;
    }
    // Replaces the whole text by key presses, as a person would, so the form reacts as it does to
    // real typing. An empty text just clears the field. The form must be open, as form() is used
    // unchecked.
    void type(const QString& text) {
        QLineEdit* line = form()->field()->lineEdit();
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Backspace);
        QTest::keyClicks(line, text);
    }
    // Keeps the event loop running while it waits, since the answer comes from widgets on this
    // same thread and a blocking wait would never see it. False means the time ran out.
    static bool finished(const QFuture<bool>& f) {
        return QTest::qWaitFor([&] { return f.isFinished(); }, kHungWaitMs);
    }
    // A future that ended without a result reads as false instead of being asked for a value it
    // lacks. An unfinished one reads as false too, so call finished() first.
    static bool answerOf(const QFuture<bool>& f) { return f.resultCount() > 0 && f.result(); }
    QString toastText() const {
        QWidget* toast = ZFeedback::currentToast(host.get());
        auto* message = toast ? toast->findChild<ZText*>(QStringLiteral("zToastMessage")) : nullptr;
        return message ? message->text() : QString();
    }

    // Declared before the window so that it is destroyed after it: the dialogs in the window were
    // opened with this shop's container.
    TempShop shop;
    std::unique_ptr<QWidget> host;
};

TEST_F(DangerConfirmTest, TheWordReadiesTheFormWhateverItsCaseAndOuterSpaces) {
    struct Case {
        const char* typed;
        bool ready;
    };
    // Only outer white space is dropped, tabs and line ends included, and case is ignored:
    // "\tReSeT\n" comes down to RESET. An inner space stays, so "RE SET" fails, as do one letter
    // too many, one too few and nothing at all.
    const Case cases[] = {{"reset", true},  {" Reset ", true}, {"RESET", true},  {"RESETT", false},
                          {"RE SET", false}, {"RESE", false},   {"", false},      {"\tReSeT\n", true}};
    for (const Case& k : cases)
        EXPECT_EQ(DangerForm::matches(QString::fromUtf8(k.typed), QStringLiteral("RESET")), k.ready) << k.typed;

    // In the sheet: the field has the focus, the button follows the text, and Enter
    // confirms only a ready form.
    setOwnerPin(false);
    QFuture<bool> answer = ask();
    ASSERT_TRUE(form());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form()->field()->lineEdit()->hasFocus(); }, kHungWaitMs));
    EXPECT_EQ(form()->field()->label(), "Type RESET to confirm");
    EXPECT_EQ(form()->field()->hint(), "RESET");
    // One sheet and one pending answer serve all the tries, so an Enter that wrongly got through
    // would show up as a closed form or a finished future.
    for (const char* typed : {"RESETT", "RE SET", "rese"}) {
        type(QString::fromUtf8(typed));
        EXPECT_FALSE(form()->confirmButton()->isEnabled()) << typed;
        QTest::keyClick(form()->field()->lineEdit(), Qt::Key_Return);
        QCoreApplication::processEvents();
        ASSERT_TRUE(form()) << "Enter closed an unready form: " << typed;
        EXPECT_FALSE(answer.isFinished());
    }
    type(QStringLiteral(" Reset "));
    EXPECT_TRUE(form()->confirmButton()->isEnabled());
    QTest::keyClick(form()->field()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(finished(answer));
    EXPECT_TRUE(answerOf(answer));
    EXPECT_EQ(overlay(), nullptr);
}

TEST_F(DangerConfirmTest, EveryOtherWayOutGivesFalse) {
    setOwnerPin(false);
    enum class Out { cancel, escape, outside };
    for (Out out : {Out::cancel, Out::escape, Out::outside}) {
        QFuture<bool> answer = ask();
        ASSERT_TRUE(form());
        type(QStringLiteral("RESET"));  // even a ready form
        switch (out) {
        case Out::cancel: QTest::mouseClick(form()->cancelButton(), Qt::LeftButton); break;
        case Out::escape: QTest::keyClick(form()->field()->lineEdit(), Qt::Key_Escape); break;
        // The overlay reaches beyond the sheet, so a click near its top left corner lands outside
        // the form.
        case Out::outside: QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(5, 5)); break;
        }
        // The typed word is discarded only when the person says so.
        if (out != Out::cancel) ASSERT_TRUE(answerDiscard(host.get())) << int(out);
        // Cancel gets here with no discard question, even though the word was typed; Escape and
        // the outside click had to answer one first.
        ASSERT_TRUE(finished(answer)) << int(out);
        EXPECT_FALSE(answerOf(answer)) << int(out);
        // The answer may arrive before the overlay is gone. Waiting here keeps the next round from
        // finding the old sheet on top.
        EXPECT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, kHungWaitMs));
        EXPECT_TRUE(toastText().isEmpty());
    }
}

TEST_F(DangerConfirmTest, TheOwnerPinIsAskedWheneverOneIsSet) {
    // None set: true without a pad.
    setOwnerPin(false);
    QFuture<bool> answer = ask();
    type(QStringLiteral("reset"));
    QTest::mouseClick(form()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(finished(answer));
    EXPECT_TRUE(answerOf(answer));
    EXPECT_EQ(pad(), nullptr);

    // One set: the pad with the reason, and the right PIN gives true.
    setOwnerPin(true);
    answer = ask();
    type(QStringLiteral("RESET"));
    QTest::mouseClick(form()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pad() != nullptr; }, kHungWaitMs));
    QStringList texts;
    // Gathers every text on the pad's overlay, so a failed check can print what was shown instead
    // of the reason.
    for (ZText* t : overlay()->findChildren<ZText*>()) texts << t->text();
    EXPECT_TRUE(texts.contains("Needed to reset the shop")) << texts.join(" | ").toStdString();
    EXPECT_FALSE(answer.isFinished());
    // Holds on to one pad for all the digits rather than searching for it before each click. No
    // confirm key follows: the last digit of the right PIN finishes the answer.
    QPointer<PinPad> alive(pad());
    for (QChar d : kDangerOwnerPin) QTest::mouseClick(alive->key(QStringLiteral("pin-") + d), Qt::LeftButton);
    ASSERT_TRUE(finished(answer));
    EXPECT_TRUE(answerOf(answer));

    // A dismissed pad gives false.
    answer = ask();
    type(QStringLiteral("RESET"));
    QTest::mouseClick(form()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pad() != nullptr; }, kHungWaitMs));
    // Unlike the sheet with a typed word, the pad closes on Escape without a discard question.
    QTest::keyClick(overlay(), Qt::Key_Escape);
    ASSERT_TRUE(finished(answer));
    EXPECT_FALSE(answerOf(answer));
}

TEST_F(DangerConfirmTest, TheSwitchIsTheCallersValue) {
    setOwnerPin(false);
    DangerAsk a = resetAsk();
    a.word = QStringLiteral("DELETE");
    a.option.label = QStringLiteral("Delete categories too");
    a.option.subtitle = QStringLiteral("3 categories");
    // A label without a value shows no switch.
    QFuture<bool> answer = ask(a);
    ASSERT_TRUE(form());
    EXPECT_EQ(form()->optionRow(), nullptr);
    QTest::mouseClick(form()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(finished(answer));

    // The switch works on this shared value itself: it starts at true, and one click makes it
    // false here before the form is confirmed. Confirming then leaves it as it is.
    auto categories = std::make_shared<bool>(true);
    a.option.value = categories;
    answer = ask(a);
    ASSERT_TRUE(form() && form()->optionRow());
    EXPECT_TRUE(form()->optionRow()->value());
    QTest::mouseClick(form()->optionRow(), Qt::LeftButton);
    EXPECT_FALSE(*categories);
    type(QStringLiteral("delete"));
    QTest::mouseClick(form()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(finished(answer));
    EXPECT_TRUE(answerOf(answer));
    EXPECT_FALSE(*categories);
}

TEST_F(DangerConfirmTest, ASafetyCopyIsKeptFirstAndAFailedOneStopsTheAction) {
    QFuture<bool> saved = saveCopyFirst(host.get(), c(), QStringLiteral("before-delete"));
    ASSERT_TRUE(finished(saved));
    EXPECT_TRUE(answerOf(saved));
    const QString backups = QDir(shop.dataDir()).filePath(QStringLiteral("backups"));
    // The tag given to saveCopyFirst becomes part of the file name, which is how the copy is found
    // among the backups.
    const QStringList copies = QDir(backups).entryList({QStringLiteral("*before-delete*")}, QDir::Files);
    EXPECT_EQ(copies.size(), 1) << QDir(backups).entryList().join(" ").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, kHungWaitMs));  // the blocking dialog went

    // A backups "folder" that is a file: the copy fails, the toast says why, false.
    QDir(backups).removeRecursively();
    QFile blocker(backups);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QFuture<bool> failed = saveCopyFirst(host.get(), c(), QStringLiteral("before-reset"));
    ASSERT_TRUE(finished(failed));
    EXPECT_FALSE(answerOf(failed));
    // Only the start and the end of the message are compared, because the path between them
    // changes with the temporary folder.
    EXPECT_TRUE(toastText().startsWith("Could not save a copy first, so nothing was deleted. The folder "))
        << toastText().toStdString();
    EXPECT_TRUE(toastText().endsWith("is not a plain folder, so no backup was written there.")) << toastText().toStdString();
}

TEST_F(DangerConfirmTest, Screenshots) {
    setOwnerPin(false);
    // Two themes, two widths and two states give eight pictures. Theme and width are set before
    // the sheet opens, so each sheet is built under the look it is checked against.
    for (const bool dark : {false, true}) {
        ZTheme::instance()->apply(dark ? ZColors::tealDark() : ZColors::tealLight(), false);
        const ZColors colors = ZTheme::colors();
        for (const int width : {420, 1400}) {
            host->resize(width, 860);
            QFuture<bool> answer = ask();
            ASSERT_TRUE(form());
            // For example 420 and dark give "420-dark", and the ready state is then saved as
            // "danger_sheet-ready-420-dark.png".
            const QString tag = QStringLiteral("%1-%2").arg(width).arg(dark ? "dark" : "light");
            for (const bool ready : {false, true}) {
                type(ready ? QStringLiteral("RESET") : QString());
                QCoreApplication::processEvents();
                // What the sheet draws: both lines, the note, and the danger button in its
                // own colour only when ready.
                QStringList texts;
                for (ZText* t : form()->findChildren<ZText*>(QStringLiteral("dangerLine"))) texts << t->text();
                EXPECT_EQ(texts, resetAsk().lines);
                const QRect button = form()->confirmButton()->box().toRect();
                // Samples a point 12 pixels in from the left edge at mid height, to read the
                // button's fill rather than its edge or its centred label.
                const QColor fill = pixel(form()->confirmButton(), QPoint(button.left() + 12, button.center().y()));
                if (ready)
                    EXPECT_EQ(fill, colors.danger) << tag.toStdString();
                else
                    EXPECT_NE(fill, colors.danger) << tag.toStdString();
                EXPECT_LE(form()->width(), width);
                host->grab().save(
                    screenshotPath(QStringLiteral("danger_sheet-") + (ready ? "ready-" : "empty-") + tag + ".png"));
            }
            // Cancel closes the sheet without a discard question although RESET is still typed, so
            // the next width or theme starts from a closed one.
            QTest::mouseClick(form()->cancelButton(), Qt::LeftButton);
            ASSERT_TRUE(finished(answer));
        }
    }
}
