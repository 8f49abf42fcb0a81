// Every file the app writes lands whole or not at all: a full disk, a refused folder or a
// writer that ignores its failures leaves the earlier file as it was, no temporary file, and
// one sentence that says what was not saved and what to do.
#include "platform/file_write.h"
#include "support/file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The contents written under it are all larger: 1200 bytes, 4000 bytes and 4 MiB.
constexpr qint64 kLimit = 1000;  // bytes a file may grow to under the limit

class FileWriteTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString at(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // A missing or unreadable file reads as empty, so comparing with non-empty bytes also proves
    // that the file is there.
    static QByteArray readAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void put(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Hidden files are listed too, or a temporary file with a leading dot would go unnoticed.
    // Subfolders are not listed.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
};

// A file-size limit plays the full disk. Each case starts from the same earlier file and has to
// end in a FileWriteError with the cause full, the same sentence, the old contents and no further
// file, whichever way the bytes were handed over.
TEST_F(FileWriteTest, OnAFullDiskTheEarlierFileStaysAndTheSentenceSaysWhatWasNotSaved) {
    const QByteArray earlier("the earlier file\n");
    const QByteArray small(kLimit + 200, 'a');       // stays in a buffer until the very end
    const QByteArray large(4 * 1024 * 1024, 'b');    // many pieces, the first ones land
    const QString source = at("source.bin");
    // Written before the limit is set, since the source itself is far above it.
    put(source, large);
    struct Case {
        const char* name;
        std::function<void(const QString& path, const FileSaving&)> write;
    };
    const std::vector<Case> cases = {
        {"small bytes", [&](const QString& p, const FileSaving& s) { FileWrite::bytes(p, small, s); }},
        {"large bytes", [&](const QString& p, const FileSaving& s) { FileWrite::bytes(p, large, s); }},
        {"small pieces, failures ignored",
         [&](const QString& p, const FileSaving& s) {
             // The writer drops the results of out.write(), so stream() itself must notice that
             // 200 lines of 20 bytes, 4000 in all, did not fit in 1000.
             FileWrite::stream(p, [](QIODevice& out) {
                 for (int i = 0; i < 200; ++i) out.write("twenty bytes a line\n");
             }, s);
         }},
        {"a copy", [&](const QString& p, const FileSaving& s) { FileWrite::copy(source, p, s); }},
        {"owner only, read back",
         [&](const QString& p, const FileSaving& s) { FileWrite::bytes(p, large, s, {.ownerOnly = true, .readBack = true}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = at("kept.json");
        put(path, earlier);
        try {
            // Lives inside the try block, so it is lifted before the handler runs and before the
            // next case puts its earlier file.
            FileSizeLimit full(kLimit);
            c.write(path, {QStringLiteral("the backup")});
            ADD_FAILURE() << "written";
        } catch (const FileWriteError& e) {
            EXPECT_EQ(e.cause(), FileWrite::Cause::full);
            EXPECT_EQ(e.message(), QStringLiteral("The disk is full, so the backup was not saved. Free some space on "
                                                  "this computer and try again."));
        }
        EXPECT_EQ(readAll(path), earlier);
        EXPECT_EQ(files(), QStringList({"kept.json", "source.bin"}));
    }
}

TEST_F(FileWriteTest, AWholeWriteReplacesTheFileAndReadsBack) {
    const QString path = at("prefs/preferences.json");
    const QByteArray first(300000, 'x');
    // The folder prefs does not exist yet, so this write needs makeFolder.
    FileWrite::bytes(path, first, {QStringLiteral("the settings"), true}, {.makeFolder = true, .readBack = true});
    EXPECT_EQ(readAll(path), first);
    FileWrite::stream(path, [](QIODevice& out) {
        for (int i = 0; i < 1000; ++i) out.write(QByteArray::number(i) + '\n');
    }, {QStringLiteral("the settings"), true}, {.ownerOnly = true});
    EXPECT_TRUE(readAll(path).startsWith("0\n1\n2\n"));
    // Picks out the read bits of group and others; neither may be set, while the owner's bits are
    // not looked at.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    FileWrite::copy(path, at("copy.txt"), {QStringLiteral("copy.txt")}, {.readBack = true});
    EXPECT_EQ(readAll(at("copy.txt")), readAll(path));
    // Two writes went through this folder and left no temporary file in it.
    EXPECT_EQ(QDir(at("prefs")).entryList(QDir::Files | QDir::Hidden), QStringList({"preferences.json"}));
}

TEST_F(FileWriteTest, AFailingWriterLeavesNothingAndItsOwnFailurePassesOn) {
    const QString path = at("report.csv");
    put(path, "old");
    // Half the report is already written when the writer throws. stream() must drop that half,
    // keep the old file and let the writer's exception reach the caller.
    EXPECT_THROW(FileWrite::stream(path, [](QIODevice& out) {
        out.write("half a report");
        throw std::runtime_error("the query failed");
    }, {QStringLiteral("report.csv")}),
                 std::runtime_error);
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(files(), QStringList({"report.csv"}));
}

TEST_F(FileWriteTest, ARefusedOrMissingFolderAndAnUnreadableSourceSaySo) {
    // A folder this user may not write to (root writes anywhere but in /sys).
    const bool root = ::geteuid() == 0;
    // Permission bits do not stop root, so as root the test needs a folder where the system itself
    // refuses new files.
    const QString locked = root ? QStringLiteral("/sys") : at("locked");
    if (!root) {
        ASSERT_TRUE(QDir().mkpath(locked));
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    struct Case {
        const char* name;
        std::function<void()> write;
        FileWrite::Cause cause;
        QString sentenceStart;
    };
    // The writes are held as functions so that they run inside the try block of the loop. The
    // first three sentences are compared only up to the advice that follows them; the last is
    // given whole.
    const std::vector<Case> cases = {
        {"read-only folder", [&] { FileWrite::bytes(QDir(locked).filePath("x.pdf"), "%PDF", {"x.pdf"}); },
         FileWrite::Cause::refused, "The folder does not let zarvel save files, so x.pdf was not saved. "},
        {"folder gone", [&] { FileWrite::bytes(at("gone/x.pdf"), "%PDF", {"x.pdf"}); }, FileWrite::Cause::missing,
         "The folder is not there any more, so x.pdf was not saved. "},
        {"source gone", [&] { FileWrite::copy(at("nothing.zip"), at("x.zip"), {"x.zip"}); },
         FileWrite::Cause::unreadable, "The file to copy could not be read, so x.zip was not saved. "},
        // What stands at the file's own path is named, with its path.
        {"a folder at the file's path",
         [&] {
             QDir().mkpath(at("taken.pdf"));
             FileWrite::bytes(at("taken.pdf"), "%PDF", {"taken.pdf"});
         },
         FileWrite::Cause::failed,
         QStringLiteral("A folder is at %1, where the file should be, so taken.pdf was not saved. Move or rename that "
                        "folder, then try again.")
             .arg(QDir::toNativeSeparators(at("taken.pdf")))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.write();
            ADD_FAILURE() << "written";
        } catch (const FileWriteError& e) {
            EXPECT_EQ(e.cause(), c.cause);
            EXPECT_TRUE(e.message().startsWith(c.sentenceStart)) << e.message().toStdString();
        }
    }
    // The pattern also catches a temporary file named after the target with something added.
    EXPECT_TRUE(QDir(locked).entryList({"x.pdf*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
    if (!root) QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(FileWriteCause, SystemErrorsAndTheirTexts) {
    using FileWrite::Cause;
    // A system error number decides by itself, with no text. With the number 0 the text decides
    // instead: the system's own wording for ENOSPC gives full, and a text that matches nothing
    // gives failed. A used-up quota and a file grown too large count as a full disk.
    const std::vector<std::tuple<int, QString, Cause>> cases = {
        {ENOSPC, {}, Cause::full},
        {EFBIG, {}, Cause::full},
        {EDQUOT, {}, Cause::full},
        {EACCES, {}, Cause::refused},
        {EROFS, {}, Cause::refused},
        {ENOENT, {}, Cause::missing},
        {EIO, {}, Cause::failed},
        {0, qt_error_string(ENOSPC), Cause::full},  // the number lost on the way, the text kept
        {0, qt_error_string(EROFS), Cause::refused},
        {0, QStringLiteral("Unknown error"), Cause::failed},
    };
    for (const auto& [code, text, cause] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(FileWrite::causeOf(code, text), cause);
    }
    // The flag marks a plural, which turns was into were.
    EXPECT_EQ(FileWrite::sentence(Cause::full, {QStringLiteral("the settings"), true}),
              "The disk is full, so the settings were not saved. Free some space on this computer and try again.");
    // The third part goes in before the full stop of the first sentence, so it begins with its own
    // blank.
    EXPECT_EQ(FileWrite::sentence(Cause::failed, {QStringLiteral("the safety copy"), false,
                                                  QStringLiteral(" and nothing was changed")}),
              "The disk could not write the file, so the safety copy was not saved and nothing was changed. Check that "
              "the disk or pen drive is still connected, then try again.");
}

}  // namespace
