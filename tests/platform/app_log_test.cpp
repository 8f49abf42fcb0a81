/*
 * Writes to logs in temporary folders and reads the files back, to check the record format, the
 * rotation, the capture of Qt messages and what write() returns. The logs have no echo, so the
 * tests judge them by their files and results alone.
 */
#include "platform/app_log.h"
#include "support/file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList linesOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

TEST(AppLog, RecordsCarryTimeAndLevelAndKeepEarlierRuns) {
    QTemporaryDir dir;
    {
        AppLog log(dir.path(), AppLog::Options{.echo = nullptr});
        log.write(QtInfoMsg, "zarvel started");
    }
    // The second log opens the folder of the first, which has ended; the 3 lines below are 1 from
    // that run and 2 from this one.
    AppLog log(dir.path(), AppLog::Options{.echo = nullptr});
    log.write(QtCriticalMsg, "The shop could not be opened.\nDetails: disk I/O error");
    const QStringList lines = linesOf(log.filePath());
    ASSERT_EQ(lines.size(), 3);
    const QRegularExpression stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} )");
    EXPECT_TRUE(stamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(" info: zarvel started"));
    EXPECT_TRUE(lines[1].endsWith(" error: The shop could not be opened."));
    EXPECT_EQ(lines[2], "    Details: disk I/O error");  // continuation lines are indented
    EXPECT_EQ(log.filePath(), QDir(dir.path()).filePath("zarvel.log"));
}

TEST(AppLog, RotatesIntoAFewFilesWithWholeLines) {
    QTemporaryDir dir;
    // A record here takes 61 bytes with its stamp and line end, so at most 6 fit in 400 bytes and
    // 60 records need 10 files or more. Only the current file and the 2 kept ones remain.
    AppLog log(dir.path(), AppLog::Options{.maxBytes = 400, .keep = 2, .echo = nullptr});
    for (int i = 0; i < 60; ++i) log.write(QtWarningMsg, QStringLiteral("line %1 ").arg(i, 3, 10, QLatin1Char('0')).repeated(3));
    const QString base = log.filePath();
    EXPECT_TRUE(QFile::exists(base));
    EXPECT_TRUE(QFile::exists(base + ".1"));
    EXPECT_TRUE(QFile::exists(base + ".2"));
    EXPECT_FALSE(QFile::exists(base + ".3"));
    const QRegularExpression whole(R"(^\S+ warning: (line (\d{3}) ){3}$)");
    for (const QString& path : {base, base + ".1", base + ".2"}) {
        EXPECT_LE(QFile(path).size(), 400) << path.toStdString();
        for (const QString& line : linesOf(path)) EXPECT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
    }
    // The newest record is in the current file, the one before it in order.
    const QStringList current = linesOf(base);
    ASSERT_FALSE(current.isEmpty());
    EXPECT_TRUE(current.last().contains("line 059"));
    // With 6 records in the current file, 054 to 059, the file before it must end with 59 - 6 =
    // 053; a gap would mean a lost record.
    EXPECT_TRUE(linesOf(base + ".1").last().contains(QStringLiteral("line %1").arg(59 - current.size(), 3, 10, QLatin1Char('0'))));
}

TEST(AppLog, TakesQtMessagesWhileInstalled) {
    QTemporaryDir dir;
    QString path;
    {
        AppLog log(dir.path(), AppLog::Options{.echo = nullptr});
        // Kept because the log is gone when the file is read; its end also takes back the message
        // handler, so the last warning is not recorded.
        path = log.filePath();
        log.install();
        qWarning("printer not found");
        qInfo("sync ran");
        qDebug("noise");  // debug output stays out of the file
    }
    qWarning("after the log ended");
    const QStringList lines = linesOf(path);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("warning: printer not found"));
    EXPECT_TRUE(lines[1].endsWith("info: sync ran"));
}

// A record the disk has no room for is reported as not written (start-up then names no log).
TEST(AppLog, AWriteTheDiskRefusesIsReportedAsNotWritten) {
    if (!FileSizeLimit::supported()) GTEST_SKIP() << "no file-size limit on this system";
    QTemporaryDir dir;
    AppLog log(dir.path(), AppLog::Options{.echo = nullptr});
    EXPECT_TRUE(log.write(QtInfoMsg, "zarvel started"));
    {
        // The limit is the file's present size, so even one more byte is refused; it is lifted
        // when the block ends.
        const FileSizeLimit full(QFile(log.filePath()).size());
        EXPECT_FALSE(log.write(QtCriticalMsg, "The disk is full, so zarvel could not start."));
    }
    // The limit is off again, but a debug record is kept out of the file, so the answer is still
    // false.
    EXPECT_FALSE(log.write(QtDebugMsg, "echoed only"));
}
