// Files handed to the owner on a desktop: the save dialog with the file's own name, the
// file where the owner chose it, the toast that says so, and the shop's handover folder
// left empty; two shops of one user never share that folder.
#include "../shell_fixture.h"
#include "output/document_share.h"
#include "screens/common/file_handover.h"
#include "support/await.h"
#include "support/fake_files.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// A file that cannot be opened reads as empty, so a missing file shows up as a failed comparison
// of contents.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Puts a fake save dialog into the shell's container. A test sets the dialog's answer beforehand
// and afterwards reads what the dialog was asked.
class FileHandoverTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The deleter does nothing because the saver is a member of the fixture; the shared
        // pointer must not free it.
        container->overrideProvider<FileSaver>(fileSaverProvider, [this](ProviderContainer&) {
            return std::shared_ptr<FileSaver>(&saver, [](FileSaver*) {});
        });
        ZPageSpec spec;
        spec.title = QStringLiteral("Main");
        show(new ZPage(new QWidget, spec), 420);
        // The folder the owner picks in the dialog. It has to exist, since a missing folder is a
        // case of its own.
        ASSERT_TRUE(QDir(dir.path()).mkdir("kept"));
    }
    // Only builds a path. "no such folder/tally" therefore points into a folder that was never
    // made, and an empty name gives the kept folder itself.
    QString kept(const QString& name) const { return QDir(dir.path()).filePath("kept/" + name); }
    // Hidden files are listed too, so a leftover with a dotted name would also count.
    QStringList handoverFiles() const {
        return QDir(DocumentShare::folderFor(container->dataDir())).entryList(QDir::Files | QDir::Hidden);
    }

    FakeFileSaver saver;
};

TEST_F(FileHandoverTest, AFileIsSavedWhereTheOwnerSaysAndTheToastSaysSo) {
    const DocumentShare docs = shopDocuments(*container);
    EXPECT_TRUE(docs.folder().startsWith(container->dataDir()));
    struct Case {
        const char* name;
        bool whatsapp;
        const char* answer;  // "" cancels
        const char* title;
        const char* toastTitle;
        const char* toast;
    };
    // The dialog title follows the file's ending, with "Save the file" for xml, and an answer
    // without an ending gets one: "bill" becomes bill.pdf. The third case cancels and the last
    // names a missing folder.
    const Case cases[] = {
        {"Bill-INV-0042.pdf", false, "bill", "Save the PDF", "", "Saved bill.pdf"},
        {"Bill-INV-0042.pdf", true, "for whatsapp.pdf", "Save the PDF", "Saved for whatsapp.pdf",
         "Attach it in WhatsApp; the message is copied, ready to paste."},
        {"Sales-2025-03-14.csv", false, "", "Save the CSV file", "", ""},
        {"GSTR-1-2025-03.xlsx", false, "gstr", "Save the Excel file", "", "Saved gstr.xlsx"},
        {"Tally-2025-03.xml", false, "no such folder/tally", "Save the file", "", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Drops the toast of the case before. The cancelled case expects no toast and would
        // otherwise read the WhatsApp one.
        delete ZFeedback::currentToast(navigator.get());
        // Different bytes for each case, "content 1", "content 2" and so on, so a file saved by an
        // earlier case cannot pass for this one.
        const QByteArray bytes = QByteArray("content ") + QByteArray::number(++n);
        const SharedFile file = docs.write(QString::fromUtf8(c.name), bytes);
        // An empty answer becomes nullopt, which is how the fake dialog reports a cancel.
        saver.answer = *c.answer ? std::optional<QString>(kept(QString::fromUtf8(c.answer))) : std::nullopt;
        QFuture<void> handed = c.whatsapp ? docs.whatsapp(file, QStringLiteral("Your bill — Bill INV-0042"))
                                          : docs.share(file, QStringLiteral("caption"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return handed.isFinished(); }, kHungWaitMs));
        // Lets events that are already queued run before the toast is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(saver.suggestedName, QString::fromUtf8(c.name));
        EXPECT_EQ(saver.title, QString::fromUtf8(c.title));
        EXPECT_EQ(saver.extensions, QStringList{QFileInfo(QString::fromUtf8(c.name)).suffix()});
        // Checked before the cases part ways, so it holds after a save, a cancel and a failed save
        // alike.
        EXPECT_TRUE(handoverFiles().isEmpty()) << "the handover copy goes";
        if (QString::fromUtf8(c.answer).startsWith("no such")) {
            // Only the start of the message is compared here; the general toast check below is
            // skipped.
            EXPECT_TRUE(toastText().startsWith("The folder is not there any more, so ")) << toastText().toStdString();
            continue;
        }
        EXPECT_EQ(toastText(), QString::fromUtf8(c.toast));
        EXPECT_EQ(toastTitle(), QString::fromUtf8(c.toastTitle));
        if (!*c.answer) {
            // After a cancel nothing named after the report may lie in the kept folder.
            EXPECT_TRUE(QDir(kept({})).entryList(QDir::Files).filter("Sales").isEmpty());
            continue;
        }
        // The expected path goes through the same helper that adds endings, so "gstr" is looked
        // for as gstr.xlsx.
        const QString saved = FileSaver::withExtension(kept(QString::fromUtf8(c.answer)), saver.extensions);
        EXPECT_EQ(fileBytes(saved), bytes);
        if (c.whatsapp) EXPECT_EQ(QGuiApplication::clipboard()->text(), "Your bill — Bill INV-0042");
    }
}

TEST_F(FileHandoverTest, TwoShopsOfOneUserKeepTheirOwnHandoverFiles) {
    QTemporaryDir otherDir;
    ASSERT_TRUE(otherDir.isValid());
    ProviderContainer other(withFreshShop(otherDir.path()));
    // Both shops write through one sink, which leaves the folder as the one difference between
    // them.
    RecordingShareSink sink;
    const DocumentShare mine(sink, DocumentShare::folderFor(container->dataDir()));
    const DocumentShare theirs(sink, DocumentShare::folderFor(other.dataDir()));
    EXPECT_NE(mine.folder(), theirs.folder());
    // The same name is written on both sides. In a shared folder the two would meet; reading both
    // back after the second write shows that neither touched the other.
    const SharedFile a = mine.write(QStringLiteral("Sales-2025-03.csv"), "ours");
    const SharedFile b = theirs.write(QStringLiteral("Sales-2025-03.csv"), "theirs");
    EXPECT_NE(a.path, b.path);
    EXPECT_EQ(fileBytes(a.path), "ours");
    EXPECT_EQ(fileBytes(b.path), "theirs");
}
