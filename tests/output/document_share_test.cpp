/*
 * Tests DocumentShare against a real temporary folder and a sink that records what is handed to
 * it. One group feeds names straight to the static helpers for file names and MIME types. The
 * fixture group writes documents and then inspects the disk itself: modes, links, leftovers and
 * the age of files. The last test passes written files on and reads the subject, text and type
 * that reached the sink. Several checks depend on POSIX calls, and one part runs only as root.
 */
#include "output/document_share.h"

#include "support/service_support.h"
#include "utils/user_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The assertions return from this helper only, so a failed setup marks the test as failed but lets
// its body run on.
void writeAged(const QString& path, const QDateTime& modified) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.flush();  // a later flush would stamp the file again
    ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

// lstat describes a link itself rather than its target. A path that can't be read gives -1, which
// no mode masked with 0777 can equal.
int modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

class DocumentShareTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    RecordingShareSink sink;
    QString folder() const { return tmp.filePath(QStringLiteral("cache/zarvel/documents")); }
    // Declared last because members are built in order: it takes a reference to sink, and folder()
    // needs tmp to exist already.
    DocumentShare docs{sink, folder()};
};

}  // namespace

TEST(DocumentShareNames, SafeNames) {
    // The limit counts bytes, not characters: 146 letters plus .pdf make 150 bytes, while 48 of
    // these letters plus .png make 148. A 49th would reach 151, and part of a letter must not be
    // kept.
    const QString ml100 = QString(100, QChar(0x0D05));  // 3 bytes each in UTF-8
    const struct {
        QString given;
        QString expected;
    } cases[] = {
        {"Bill-INV/24 7.pdf", "Bill-INV_24_7.pdf"},
        {"Bill-A: B.pdf", "Bill-A_B.pdf"},
        {"a\\b*c?d\"e<f>g|h.csv", "a_b_c_d_e_f_g_h.csv"},
        {"tab\tand\nline.csv", "tab_and_line.csv"},
        {QStringLiteral("Bill\x01\x1b[2J.pdf"), "Bill_[2J.pdf"},
        {"../secret.pdf", "_secret.pdf"},
        {".hidden.png", "hidden.png"},
        {".pdf", "document.pdf"},
        {"", "document"},
        {".", "document"},
        {"..", "document"},
        {"no extension", "no_extension"},
        {QString(200, 'a') + ".pdf", QString(146, 'a') + ".pdf"},
        {ml100 + ".png", QString(48, QChar(0x0D05)) + ".png"},
    };
    for (const auto& c : cases) {
        const QString got = DocumentShare::safeName(c.given);
        EXPECT_EQ(got, c.expected) << c.given.toStdString();
        EXPECT_LE(got.toUtf8().size(), DocumentShare::maxNameBytes);
    }
}

TEST(DocumentShareNames, MimeByExtensionInAnyCase) {
    const struct {
        const char* name;
        const char* mime;
    } cases[] = {
        {"a.pdf", "application/pdf"},
        {"A.PDF", "application/pdf"},
        {"r.Csv", "text/csv"},
        {"p.png", "image/png"},
        {"p.JPG", "image/jpeg"},
        {"p.jpeg", "image/jpeg"},
        {"g.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"b.zip", "application/zip"},
        {"d.json", "application/json"},
        {"t.XML", "application/xml"},
        {"a.tar.gz", "application/octet-stream"},
        {"README", "application/octet-stream"},
    };
    // An unknown or absent extension gives the generic binary type, not an empty string.
    for (const auto& c : cases) EXPECT_EQ(DocumentShare::mimeOf(c.name), c.mime) << c.name;
}

TEST_F(DocumentShareTest, WritesAPrivateFileUnderTheSafeName) {
    const SharedFile f = docs.write(QStringLiteral("Bill-INV/24 7.pdf"), "%PDF-1.4 body");
    EXPECT_EQ(f.name(), "Bill-INV_24_7.pdf");
    EXPECT_EQ(QFileInfo(f.path).absolutePath(), QFileInfo(folder()).absoluteFilePath());
    EXPECT_EQ(f.mime, "application/pdf");
    EXPECT_EQ(readAll(f.path), "%PDF-1.4 body");
    EXPECT_EQ(modeOf(f.path), 0600);
    EXPECT_EQ(modeOf(folder()), 0700);
    // Nothing but the document is left behind.
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Bill-INV_24_7.pdf"});

    // Writing the same name again replaces the content at the same path, so a SharedFile from an
    // earlier write then refers to the new bytes.
    const SharedFile again = docs.write(QStringLiteral("Bill-INV/24 7.pdf"), "second");
    EXPECT_EQ(again.path, f.path);
    EXPECT_EQ(readAll(f.path), "second");
}

TEST_F(DocumentShareTest, ANextWriteRemovesOnlyDocumentsOlderThanADay) {
    ASSERT_TRUE(QDir().mkpath(folder() + "/sub"));
    // The ages sit an hour on each side of the limit: 25 hours must go, 23 hours must stay. The
    // old files in the subfolder and outside the folder check that the clean-up neither descends
    // nor follows link.pdf to its target.
    const QDateTime now = QDateTime::currentDateTime();
    writeAged(folder() + "/old.pdf", now.addSecs(-25 * 3600));
    writeAged(folder() + "/recent.pdf", now.addSecs(-23 * 3600));
    writeAged(folder() + "/sub/old-inside.pdf", now.addSecs(-25 * 3600));
    writeAged(tmp.filePath("outside.pdf"), now.addSecs(-25 * 3600));
    ASSERT_TRUE(QFile::link(tmp.filePath("outside.pdf"), folder() + "/link.pdf"));

    docs.write(QStringLiteral("new.csv"), "x");

    EXPECT_FALSE(QFile::exists(folder() + "/old.pdf"));
    EXPECT_TRUE(QFile::exists(folder() + "/recent.pdf"));
    EXPECT_TRUE(QFile::exists(folder() + "/sub/old-inside.pdf"));
    // isSymLink asks about the link itself; exists() would follow it and tell only whether the
    // target is there.
    EXPECT_TRUE(QFileInfo(folder() + "/link.pdf").isSymLink());
    EXPECT_TRUE(QFile::exists(tmp.filePath("outside.pdf")));
    EXPECT_TRUE(QFile::exists(folder() + "/new.csv"));
}

TEST_F(DocumentShareTest, ALinkInTheFolderIsReplacedNotWrittenThrough) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    writeAged(tmp.filePath("target.txt"), QDateTime::currentDateTime());
    ASSERT_TRUE(QFile::link(tmp.filePath("target.txt"), folder() + "/Bill-1.pdf"));

    // Opening the path for writing would follow the link and overwrite target.txt. The link has to
    // give way to a plain file, and the target must keep the text that writeAged put there.
    const SharedFile f = docs.write(QStringLiteral("Bill-1.pdf"), "bill");
    EXPECT_FALSE(QFileInfo(f.path).isSymLink());
    EXPECT_EQ(readAll(f.path), "bill");
    EXPECT_EQ(readAll(tmp.filePath("target.txt")), "old");
}

TEST_F(DocumentShareTest, RefusesAFolderThatIsALinkOrNotPrivate) {
    const QString elsewhere = tmp.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder()).absolutePath()));
    ASSERT_TRUE(QFile::link(elsewhere, folder()));
    try {
        docs.write(QStringLiteral("Bill-1.pdf"), "bill");
        FAIL() << "a linked folder was used";
    } catch (const UserError& e) {
        EXPECT_TRUE(e.message().contains("is not a plain folder")) << e.message().toStdString();
    }
    // The refusal has to come before anything is written, so the link's target stays empty.
    EXPECT_TRUE(QDir(elsewhere).isEmpty());

    // A folder left open to others is closed before use.
    ASSERT_TRUE(QFile::remove(folder()));
    ASSERT_TRUE(QDir().mkpath(folder()));
    // mkpath is subject to the umask, so the open mode is set explicitly.
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0777), 0);
    docs.write(QStringLiteral("Bill-1.pdf"), "bill");
    EXPECT_EQ(modeOf(folder()), 0700);

    if (::geteuid() != 0) return;  // only root can hand a folder to another user
    ASSERT_EQ(::chown(QFile::encodeName(folder()).constData(), 65534, 65534), 0);
    // Root could still write into this folder, so a plain permission error can't be what makes the
    // write throw.
    EXPECT_THROW(docs.write(QStringLiteral("Bill-2.pdf"), "bill"), UserError);
    EXPECT_FALSE(QFile::exists(folder() + "/Bill-2.pdf"));
}

TEST_F(DocumentShareTest, SharingNamesTheSubjectAndType) {
    const SharedFile pdf = docs.write(QStringLiteral("Bill-INV-0042.pdf"), "%PDF");
    const SharedFile bare = docs.write(QStringLiteral("statement"), "data");
    // Each future is awaited before the next call, which fixes the order that the indexes below
    // rely on.
    awaitFuture(docs.share(pdf, "caption", std::nullopt, QStringLiteral("Bill INV-0042")));
    awaitFuture(docs.whatsapp(pdf, "caption"));
    awaitFuture(docs.whatsapp(pdf, "caption", QStringLiteral("image/png")));
    awaitFuture(docs.share(bare, "text"));

    ASSERT_EQ(sink.shared.size(), 4);
    EXPECT_EQ(sink.shared[0].subject, "Bill INV-0042");
    EXPECT_EQ(sink.shared[0].file, pdf);
    EXPECT_EQ(sink.shared[0].text, "caption");
    // With no subject given, the file name without its extension is used: Bill-INV-0042.pdf gives
    // Bill-INV-0042.
    EXPECT_EQ(sink.shared[1].subject, "Bill-INV-0042");
    EXPECT_EQ(sink.shared[1].file.mime, "application/pdf");
    // The type passed to whatsapp replaces the one derived from the name, while the path stays the
    // same.
    EXPECT_EQ(sink.shared[2].file.mime, "image/png");
    EXPECT_EQ(sink.shared[2].file.path, pdf.path);
    EXPECT_EQ(sink.shared[3].subject, "statement");
    EXPECT_EQ(sink.shared[3].file.mime, "application/octet-stream");
}
