/*
 * Drives DialogShareSheet through the buttons of the dialog it opens and watches the future that
 * share returns. Copying leaves both the dialog and the future open; closing the dialog, or an
 * opener that accepts the WhatsApp link, completes the future with true. A recording opener keeps
 * the links and can be set to refuse them.
 */
#include "widgets/share_dialog.h"

#include "support/service_support.h"
#include "theme/z_theme.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// The folder is made first because saving a picture does not create missing folders.
QString shareShots() {
    const QString dir = qEnvironmentVariable("ZARVEL_SCREENSHOTS", QDir::currentPath());
    QDir().mkpath(dir);
    return dir;
}

// The dialog now showing over the window (a closed one may still await deletion).
ShareDialog* openDialog(QWidget& window) {
    ShareDialog* dialog = nullptr;
    for (ShareDialog* d : window.findChildren<ShareDialog*>())
        if (d->isVisible()) dialog = d;
    // An ASSERT cannot be used in a function that returns a value, so a missing dialog comes back
    // as null and the callers assert on it.
    EXPECT_TRUE(dialog);
    if (dialog) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    }
    return dialog;
}

TEST(ShareDialog, CopiesOrOpensWhatsAppAndCompletesWhenClosed) {
    ZTheme::install();
    QWidget window;
    window.resize(800, 600);
    window.show();
    RecordingUrlOpener opener;
    DialogShareSheet sheet(&window, opener);

    const QString text = QStringLiteral("Anand Stores\nBill 0042\nTotal ₹1,250.00\nThank you!");
    QFuture<bool> shared = sheet.share(text, QStringLiteral("Bill 0042"));
    ShareDialog* dialog = openDialog(window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Bill 0042");
    EXPECT_EQ(dialog->findChild<QPlainTextEdit*>("shareText")->toPlainText(), text);
    dialog->grab().save(QDir(shareShots()).filePath("share_dialog.png"));

    QTest::mouseClick(dialog->findChild<QPushButton*>("shareCopy"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    // Copying alone does not settle the share; the close that follows does, and it counts as true
    // although no link was opened.
    EXPECT_FALSE(shared.isFinished());
    QTest::mouseClick(dialog->findChild<QPushButton*>("shareClose"), Qt::LeftButton);
    EXPECT_TRUE(awaitFuture(shared));
    EXPECT_TRUE(opener.opened.isEmpty());

    // WhatsApp opens a chat without a number; a refusal keeps the dialog open with a note.
    opener.result = false;
    // With an empty subject the dialog falls back to the title Share.
    shared = sheet.share(QStringLiteral("Hi & bye"), QString());
    dialog = openDialog(window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Share");
    QTest::mouseClick(dialog->findChild<QPushButton*>("shareWhatsApp"), Qt::LeftButton);
    ASSERT_EQ(opener.opened.size(), 1);
    // The ampersand has to be encoded as %26: left bare it would end the text parameter, and the
    // message would be cut after "Hi ".
    EXPECT_EQ(opener.opened[0].toEncoded(), "https://wa.me/?text=Hi%20%26%20bye");
    EXPECT_FALSE(shared.isFinished());
    opener.result = true;
    // The same dialog is clicked again, which shows that the refusal left it working.
    QTest::mouseClick(dialog->findChild<QPushButton*>("shareWhatsApp"), Qt::LeftButton);
    EXPECT_TRUE(awaitFuture(shared));
}

TEST(ShareDialog, WithoutAWindowTheSheetFails) {
    RecordingUrlOpener opener;
    auto* window = new QWidget;
    DialogShareSheet sheet(window, opener);
    // The sheet outlives its window here, so share has to notice that the window is gone and
    // answer false instead of using the old pointer.
    delete window;
    EXPECT_FALSE(awaitFuture(sheet.share("x", "")));
}

}  // namespace
