/*
 * Checks how describeOpenFailure turns an exception thrown while opening the shop file into a
 * sentence for the user and a separate detail text. One test runs SQLite result codes, then a
 * UserError and a plain runtime_error, through it; the other pairs result codes with operating
 * system errors to see when the full disk is named. The errors are built by hand and no database
 * is opened, so only the wording is under test.
 */
#include "data/db/open_failure.h"
#include "data/db/sql_error.h"
#include "utils/user_error.h"

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sqlite3.h>

TEST(OpenFailure, NamesWhatTheUserCanDoAndKeepsTheDriverDetail) {
    struct Case {
        int code;
        const char* starts;
    };
    const Case cases[] = {
        {SQLITE_NOTADB, "The shop file /s/zarvel.db is damaged or is not a zarvel shop file."},
        {SQLITE_CORRUPT, "The shop file /s/zarvel.db is damaged"},
        {SQLITE_IOERR_SHORT_READ, "zarvel could not read or write the shop file /s/zarvel.db."},
        {SQLITE_FULL, "The disk is full, so zarvel could not open the shop file /s/zarvel.db. Free some space on this "
                      "computer, then start zarvel again."},
        {SQLITE_BUSY, "The shop file /s/zarvel.db is in use by another program."},
        {SQLITE_READONLY_DBMOVED, "zarvel cannot write to the shop file /s/zarvel.db."},
        {SQLITE_CANTOPEN, "zarvel cannot open the shop file /s/zarvel.db."},
        {SQLITE_SCHEMA, "zarvel could not open the shop file /s/zarvel.db. Start zarvel again"},
    };
    for (const Case& c : cases) {
        const OpenFailure f = describeOpenFailure("/s/zarvel.db", SqlError(c.code, "driver words", "PRAGMA user_version"));
        EXPECT_TRUE(f.sentence.startsWith(c.starts)) << f.sentence.toStdString();
        EXPECT_FALSE(f.sentence.contains("PRAGMA")) << "no SQL in the sentence";
        EXPECT_TRUE(f.detail.contains("driver words")) << f.detail.toStdString();
        EXPECT_FALSE(f.detail.contains("PRAGMA user_version")) << f.detail.toStdString();  // the log's alone
        // The extended code must survive whole: SQLITE_IOERR_SHORT_READ is 10 | (2 << 8) = 522, so
        // a detail that gave only the primary code 10 fails here.
        EXPECT_TRUE(f.detail.contains(QString::number(c.code))) << f.detail.toStdString();
    }
    // A UserError is already worded for the user, so its text passes through unchanged and the
    // detail stays empty.
    const OpenFailure refusal = describeOpenFailure("/s/zarvel.db", UserError("Update the app to open it."));
    EXPECT_EQ(refusal.sentence, "Update the app to open it.");
    EXPECT_EQ(refusal.detail, "");
    // An exception of any other kind gets the general sentence, and its what() text goes to the
    // detail alone.
    const OpenFailure other = describeOpenFailure("/s/zarvel.db", std::runtime_error("bad_alloc"));
    EXPECT_TRUE(other.sentence.startsWith("zarvel could not open the shop file")) << other.sentence.toStdString();
    EXPECT_EQ(other.detail, "bad_alloc");
}

// A file that could not grow or be made (the shared memory file at 4874, the log) on a full
// disk reads as the full disk it met, by the system's error or, where that names no cause,
// by the space left; a refusal stays a refusal.
TEST(OpenFailure, AnIoErrorOnAFullDiskSaysTheDiskIsFull) {
    // A real folder is needed because the row with system error 0 is judged by the space left on
    // the disk that holds the path.
    QTemporaryDir roomy;
    const QString path = QDir(roomy.path()).filePath("zarvel.db");
    const QString full = QStringLiteral("The disk is full, so zarvel could not open the shop file %1. Free some space on "
                                        "this computer, then start zarvel again.")
                             .arg(QDir::toNativeSeparators(path));
    struct Case {
        int code;
        int systemError;
        bool diskFull;
    };
    // SQLITE_CANTOPEN stands here twice, with ENOSPC and with EACCES, so the result code alone
    // cannot decide the answer.
    const Case cases[] = {
        {SQLITE_IOERR_SHMSIZE, ENOSPC, true}, {SQLITE_IOERR_WRITE, EFBIG, true}, {SQLITE_CANTOPEN, ENOSPC, true},
        {SQLITE_IOERR_SHMSIZE, 0, false},  // this disk has room: an I/O error of its own
        {SQLITE_CANTOPEN, EACCES, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.systemError);
        const OpenFailure f = describeOpenFailure(path, SqlError(c.code, "disk I/O error", "PRAGMA user_version", c.systemError));
        // Comparing the equality with the flag tests both directions: rows marked false must not
        // get the full disk sentence.
        EXPECT_EQ(f.sentence == full, c.diskFull) << f.sentence.toStdString();
        if (c.systemError != 0) EXPECT_TRUE(f.detail.contains(QStringLiteral("system error %1").arg(c.systemError)));
    }
}
