// The desktop's open and save dialogs on a temporary folder: the real QFileDialog,
// answered as a user would.
#include "widgets/desktop_file_dialogs.h"

#include "support/await.h"
#include "ui/feedback/z_feedback.h"
#include "ui/components/z_button.h"
#include "ui/kit_support.h"
#include "utils/user_error.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <unistd.h>

namespace {

// Counts a short write as a failure. The file closes as f goes out of scope, before the dialog
// under test reads it.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A missing or unreadable file gives an empty array, just as an empty file does, so compare with
// bytes that are not empty.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The sentence a failed future carries; "" when it did not fail with a UserError.
template <class T>
QString failureOf(QFuture<T> future) {
    try {
        // waitForFinished rethrows what the future holds. The argument is a copy sharing the
        // caller's state, so the caller can still ask its own for the result; an exception of
        // another type passes through and fails the test.
        future.waitForFinished();
    } catch (const UserError& e) {
        return e.message();
    }
    return {};
}

}  // namespace

// Gives each test a fresh temporary folder and host window. The dialogs are found as children of
// that window, and the tests answer them between waits that run the event loop.
class FileDialogsTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        host = window({800, 600});
    }
    void TearDown() override {
        // The window goes first, taking any dialog left under it along, while the kit is still set
        // up.
        host.reset();
        KitTest::TearDown();
    }
    QString at(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // The open dialog, once it shows.
    QFileDialog* dialog() {
        QFileDialog* found = nullptr;
        // Polls through the event loop, as the dialog may appear only after the call that asked
        // for it returns. Hidden dialogs are passed over, so one left from an earlier round is not
        // taken for the new one; null means none showed within kHungWaitMs.
        const bool shown = QTest::qWaitFor([&] {
            for (QFileDialog* d : host->findChildren<QFileDialog*>())
                if (d->isVisible()) found = d;
            return found != nullptr;
        }, kHungWaitMs);
        return shown ? found : nullptr;
    }
    template <class T>
    static bool done(const QFuture<T>& f) {
        // Runs the event loop while it waits. A plain waitForFinished would block the thread the
        // dialog lives on, and its answer could not be delivered.
        return QTest::qWaitFor([&] { return f.isFinished(); }, kHungWaitMs);
    }
    std::function<QWidget*()> hostWindow() {
        // Looks the window up at each call instead of holding it. The function captures the
        // fixture, so a picker or saver using it must not outlive the test.
        return [this] { return host.get(); };
    }

    QTemporaryDir dir;
    std::unique_ptr<QWidget> host;
};

TEST_F(FileDialogsTest, ThePickerFiltersGivesTheBaseNameAndRefusesLargeFilesUnread) {
    // 1000 bytes is exactly the limit used below and must pass; big.jpg, at 1001, is the smallest
    // size refused.
    const QByteArray photo(1000, 'j');
    ASSERT_TRUE(writeBytes(at("shop photo.JPG"), photo));
    ASSERT_TRUE(writeBytes(at("notes.txt"), "notes"));
    ASSERT_TRUE(writeBytes(at("big.jpg"), QByteArray(1001, 'b')));
    ASSERT_TRUE(QDir(dir.path()).mkdir("later"));
    ASSERT_TRUE(writeBytes(at("later/logo.png"), "png"));
    DesktopFilePicker picker(hostWindow(), dir.path());
    const QStringList pictures{"jpg", "jpeg", "png"};

    struct Case {
        const char* file;  // "" cancels
        qint64 limit;
        const char* failure;  // "" for none
        bool tooLarge;
    };
    // One picker serves the whole table, so order matters: the file from later/ comes last, and
    // the folder check after the loop depends on it.
    const Case cases[] = {
        {"shop photo.JPG", 1000, "", false},  // exactly the limit, any case of the extension
        {"big.jpg", 1000, "This file is too large to open (1000 bytes at most).", true},
        {"notes.txt", 1000, "Choose a JPG, JPEG or PNG file.", false},
        {"", 1000, "", false},
        {"later/logo.png", FilePicker::defaultMaxBytes, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QFuture<std::optional<PickedFile>> picked = picker.pick(QStringLiteral("Choose a photo"), pictures, c.limit);
        QFileDialog* d = dialog();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->windowModality(), Qt::WindowModal);
        EXPECT_EQ(d->windowTitle(), "Choose a photo");
        EXPECT_EQ(d->nameFilters(), QStringList{"JPG, JPEG or PNG files (*.jpg *.jpeg *.png)"});
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptOpen);
        const QString file = QString::fromUtf8(c.file);
        if (file.isEmpty()) {
            d->reject();
        } else {
            d->selectFile(at(file));
            // QFileDialog declares accept as protected; through QDialog it is public, and the
            // virtual call still runs QFileDialog's own.
            static_cast<QDialog*>(d)->accept();
        }
        ASSERT_TRUE(done(picked));
        if (c.tooLarge) {
            try {
                // The type is checked apart from the sentence, because the exception also carries
                // the file name and the limit.
                picked.waitForFinished();
                ADD_FAILURE() << "not refused";
            } catch (const FileTooLarge& e) {
                EXPECT_EQ(e.name(), "big.jpg");
                EXPECT_EQ(e.limit(), c.limit);
            }
        }
        EXPECT_EQ(failureOf(picked), QString::fromUtf8(c.failure));
        // A failed future would throw again from result(), so its case ends here.
        if (*c.failure) continue;
        if (file.isEmpty()) {
            // Cancelling is not an error: the future finishes with an empty optional.
            EXPECT_FALSE(picked.result());
            continue;
        }
        ASSERT_TRUE(picked.result());
        EXPECT_EQ(picked.result()->name, QFileInfo(file).fileName());  // no folder
        EXPECT_EQ(picked.result()->bytes, bytesOf(at(file)));
    }
    // The next dialog opens where the last file came from.
    EXPECT_EQ(picker.folder(), at("later"));
}

TEST_F(FileDialogsTest, TheSaverSuggestsASafeNameAddsTheExtensionAndAsksBeforeReplacing) {
    DesktopFileSaver saver(hostWindow(), dir.path());
    const QByteArray zip("PK-archive");
    QFuture<std::optional<QString>> saved =
        saver.save(QStringLiteral("Save the archive"), QStringLiteral("Sree Stores: FY 2024/25"), {"zip"}, zip);
    QFileDialog* d = dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowModality(), Qt::WindowModal);
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(d->nameFilters(), QStringList{"ZIP files (*.zip)"});
    ASSERT_FALSE(d->selectedFiles().isEmpty());
    // The colon and the slash each become an underscore; the spaces stay and .zip is added.
    EXPECT_EQ(QFileInfo(d->selectedFiles().first()).fileName(), "Sree Stores_ FY 2024_25.zip");
    EXPECT_EQ(QFileInfo(d->selectedFiles().first()).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    ASSERT_TRUE(QDir(dir.path()).mkdir("kept"));
    d->selectFile(at("kept/report"));  // typed without the extension
    static_cast<QDialog*>(d)->accept();
    ASSERT_TRUE(done(saved));
    ASSERT_TRUE(saved.result());
    EXPECT_EQ(*saved.result(), at("kept/report.zip"));
    EXPECT_EQ(bytesOf(at("kept/report.zip")), zip);
    EXPECT_EQ(saver.folder(), at("kept"));

    // The same name again: asked first; Cancel keeps the file, Replace writes.
    for (const bool replace : {false, true}) {
        // Cancel comes first, while the file still holds the archive to compare with; Replace then
        // overwrites it.
        SCOPED_TRACE(replace);
        saved = saver.save(QStringLiteral("Save the archive"), QStringLiteral("report"), {"zip"}, "new");
        d = dialog();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->selectedFiles().first(), at("kept/report.zip"));  // in the last folder
        static_cast<QDialog*>(d)->accept();
        QWidget* ask = nullptr;
        // Accepting the file dialog does not finish the save here: the question is an overlay on
        // the host window, and the future waits for its answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (ask = ZFeedback::topOverlay(host.get())) != nullptr; }, kHungWaitMs));
        ZButton* answer = nullptr;
        for (ZButton* b : ask->findChildren<ZButton*>())
            if (b->label() == (replace ? "Replace" : "Cancel")) answer = b;
        ASSERT_TRUE(answer);
        QTest::mouseClick(answer, Qt::LeftButton, {}, answer->box().center().toPoint());
        ASSERT_TRUE(done(saved));
        EXPECT_EQ(saved.result().has_value(), replace);
        EXPECT_EQ(bytesOf(at("kept/report.zip")), replace ? QByteArray("new") : zip);
    }

    // Cancelled: nothing.
    saved = saver.save(QStringLiteral("Save the archive"), QStringLiteral("other"), {"zip"}, zip);
    d = dialog();
    ASSERT_TRUE(d);
    d->reject();
    ASSERT_TRUE(done(saved));
    EXPECT_FALSE(saved.result());
    EXPECT_FALSE(QFileInfo::exists(at("kept/other.zip")));
}

TEST_F(FileDialogsTest, AFolderThatCannotBeWrittenGivesTheSentenceAndNoFile) {
    // A folder this user may not write to (root writes anywhere but in /sys).
    QString locked = at("locked");
    if (::geteuid() == 0) {
        locked = QStringLiteral("/sys");
    } else {
        ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
        // Reading and entering stay allowed, so the dialog can open the folder and only creating a
        // file in it fails.
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    DesktopFileSaver saver(hostWindow(), locked);
    QFuture<std::optional<QString>> saved = saver.save(QStringLiteral("Save"), QStringLiteral("report"), {"pdf"}, "%PDF");
    QFileDialog* d = dialog();
    ASSERT_TRUE(d);
    d->selectFile(QDir(locked).filePath("report"));
    static_cast<QDialog*>(d)->accept();
    ASSERT_TRUE(done(saved));
    EXPECT_TRUE(failureOf(saved).startsWith("The folder does not let zarvel save files, so report.pdf was not saved."))
        << failureOf(saved).toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(locked).filePath("report.pdf")));
    // The pattern also finds a partly written file left under a longer name, such as report.pdf
    // with a suffix.
    EXPECT_TRUE(QDir(locked).entryList({"report*"}, QDir::AllEntries | QDir::Hidden).isEmpty());

    // Writing under a "folder" that is a file names that file.
    ASSERT_TRUE(writeBytes(at("blocker"), "x"));
    try {
        FileSaver::write(at("blocker/out.pdf"), "%PDF");
        ADD_FAILURE() << "written";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("A file is at %1, where a folder should be, so out.pdf was not saved. Move or "
                                              "rename that file, then try again.")
                                   .arg(QDir::toNativeSeparators(at("blocker"))));
    }
    if (::geteuid() != 0) QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(FileDialogsTest, WithNoDocumentsFolderTheSaverStartsAtHomeAndSaves) {
    // A home with no Documents folder, and a remembered folder that is gone.
    const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(QDir(dir.path()).mkdir("home"));
    qputenv("HOME", at("home").toUtf8());
    // Qt looks for user-dirs.dirs in this folder to find Documents, so the user's own settings
    // must not be seen here.
    qputenv("XDG_CONFIG_HOME", at("home/.config").toUtf8());
    QString remembered;
    // The folder passed in is never made; the callback gets the one the saver uses in the end.
    DesktopFileSaver saver(hostWindow(), at("pen drive"), [&](const QString& folder) { remembered = folder; });
    QFuture<std::optional<QString>> saved =
        saver.save(QStringLiteral("Save the Excel file"), QStringLiteral("zarvel Products 2025-03-14"), {"xlsx"}, "PK");
    QFileDialog* d = dialog();
    // Put back before the first ASSERT, which could leave the test early and hand the changed home
    // to later tests.
    qputenv("HOME", home);
    // A null array means the variable was not set, so it is removed rather than set to nothing.
    if (config.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", config);
    ASSERT_TRUE(d);
    ASSERT_FALSE(d->selectedFiles().isEmpty());
    EXPECT_EQ(d->selectedFiles().first(), at("home/zarvel Products 2025-03-14.xlsx"));  // spaces kept
    static_cast<QDialog*>(d)->accept();
    ASSERT_TRUE(done(saved));
    ASSERT_TRUE(saved.result());
    EXPECT_EQ(bytesOf(at("home/zarvel Products 2025-03-14.xlsx")), "PK");
    EXPECT_EQ(remembered, at("home"));
}

TEST_F(FileDialogsTest, FoldersTheAppEmptiesAreRefusedWhateverPathLeadsThere) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("shop/handover"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("shop/x"));
    ASSERT_TRUE(QFile::link(at("shop/handover"), at("shortcut")));
    // The refused folder is given once, by its plain path. The loop reaches it directly, through a
    // symbolic link and through a .. step, so comparing the typed text alone would miss the last
    // two.
    DesktopFileSaver saver(hostWindow(), dir.path(), {}, {at("shop/handover")});
    for (const char* chosen : {"shop/handover/backup", "shortcut/backup", "shop/x/../handover/backup"}) {
        SCOPED_TRACE(chosen);
        QFuture<std::optional<QString>> saved = saver.save(QStringLiteral("Save the backup file"), "backup", {"json"}, "{}");
        QFileDialog* d = dialog();
        ASSERT_TRUE(d);
        d->selectFile(at(QString::fromUtf8(chosen)));
        static_cast<QDialog*>(d)->accept();
        ASSERT_TRUE(done(saved));
        EXPECT_EQ(failureOf(saved), "zarvel empties that folder by itself, so nothing was saved there. Choose another folder.");
        EXPECT_FALSE(QFileInfo::exists(at("shop/handover/backup.json")));
    }
    // Beside it is fine.
    EXPECT_FALSE(DesktopFileSaver::inside(at("shop/handover-old/backup.json"), {at("shop/handover")}));
    // The folder itself counts as inside, while handover-old, which only begins with the same
    // letters, does not.
    EXPECT_TRUE(DesktopFileSaver::inside(at("shop/handover"), {at("shop/handover")}));
}

TEST(FileDialogNames, ExtensionsAndFilters) {
    struct Case {
        const char* name;
        QStringList extensions;
        const char* saved;
    };
    // An extension already allowed is kept in its own case, a trailing dot is not doubled, and a
    // foreign one like .txt stays before the added .pdf. With no extensions the name is left
    // alone.
    const Case cases[] = {
        {"report", {"pdf"}, "report.pdf"},       {"report.PDF", {"pdf"}, "report.PDF"},
        {"report.", {"pdf"}, "report.pdf"},      {"report.txt", {"pdf"}, "report.txt.pdf"},
        {"leads.xlsx", {"csv", "xlsx"}, "leads.xlsx"}, {"notes", {}, "notes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileSaver::withExtension(QString::fromUtf8(c.name), c.extensions), QString::fromUtf8(c.saved)) << c.name;
    // Leading dots and outer spaces go, and the tab and question mark side by side give one
    // underscore. When nothing is left, as in the last row, the name is document.
    const char* const suggestions[][2] = {
        {"zarvel Products 2025-03-14.xlsx", "zarvel Products 2025-03-14.xlsx"},
        {"Bill INV/24 7.pdf", "Bill INV_24 7.pdf"},
        {"  ..hidden: name\t?.csv ", "hidden_ name_.csv"},
        {" .. ", "document"},
    };
    for (const auto& c : suggestions) EXPECT_EQ(FileSaver::suggestion(QString::fromUtf8(c[0])), QString::fromUtf8(c[1])) << c[0];
    // The label names the extensions in capitals and the patterns use small letters, whatever case
    // was given: XLSX gives *.xlsx.
    EXPECT_EQ(fileDialogFilter({"pdf"}), "PDF files (*.pdf)");
    EXPECT_EQ(fileDialogFilter({"csv", "XLSX"}), "CSV or XLSX files (*.csv *.xlsx)");
}
