/*
 * Shows the dialog with a sentence and a longer detail, then drives it with mouse clicks and looks
 * its widgets up by object name. The first test takes one dialog through unfolding, copying,
 * folding and closing, so each step starts from the state the step before it left. The second
 * gives no detail and expects no way to unfold one.
 */
#include "screens/startup/startup_failure_dialog.h"
#include "support/screenshots.h"
#include "theme/z_theme.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

TEST(StartupFailureDialog, SaysWhatToDoWithTheDetailFoldedUnderDetails) {
    ZTheme::install();
    const QString sentence = "zarvel cannot write to the shop file /shop/zarvel.db. Check that the folder is not "
                             "read-only and that this user may write to it.";
    const QString detail = "SQLite error 8: attempt to write a readonly database\n\nLog: /shop/zarvel.log";
    StartupFailureDialog dialog(sentence, detail);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    auto* shown = dialog.findChild<QLabel*>("sentence");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text(), sentence);
    auto* details = dialog.findChild<QPlainTextEdit*>("details");
    auto* toggle = dialog.findChild<QPushButton*>("detailsToggle");
    ASSERT_TRUE(details && toggle);
    EXPECT_EQ(toggle->text(), "Details");
    EXPECT_FALSE(details->isVisible());
    dialog.grab().save(screenshotPath("startup_failure.png"));

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(dialog.detailsShown());
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(details->toPlainText(), detail);
    dialog.grab().save(screenshotPath("startup_failure_details.png"));
    // The copy button is looked up by its label. The clipboard must then hold the whole detail,
    // including the blank line before the log path.
    for (auto* button : dialog.findChildren<QPushButton*>())
        if (button->text() == "Copy details") QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), detail);

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(details->isVisible());

    QTest::mouseClick(dialog.findChild<QPushButton*>("close"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(StartupFailureDialog, WithoutDetailThereIsNothingToUnfold) {
    StartupFailureDialog dialog("zarvel is already open for this shop.", {});
    dialog.show();
    // A child's isVisible() is false until its window is shown, so the check means something only
    // after show(). The toggle must still exist when there is no detail, just hidden.
    EXPECT_FALSE(dialog.findChild<QPushButton*>("detailsToggle")->isVisible());
}
