/*
 * Pins down the sentences a person reads when something fails, and what goes to the log instead.
 * Failures are built by hand or provoked on a small SQLite file, wrapped in an exception_ptr and
 * given to describeError(), which makes a full sentence, or to describeAfter(), which continues a
 * prefix. An Undone value supplies the words for what was not done. LoggedMessages catches Qt's
 * messages meanwhile, so the tests can check that technical text is logged and, however often one
 * failure is described, logged once.
 */
#include "data/db/sql_error.h"
#include "utils/user_error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <new>
#include <sqlite3.h>
#include <stdexcept>

namespace {

// Qt's messages while a test runs.
class LoggedMessages {
public:
    // The handler is installed while the members are still being built, before m_lines exists.
    // record() drops messages as long as the sink is null, so the sink is set last, in the body.
    LoggedMessages() : m_before(qInstallMessageHandler(&LoggedMessages::record)) { sink() = &m_lines; }
    // Puts back the handler that was there before and clears the sink while m_lines is still
    // alive. Only one object may exist at a time, because the sink is shared and a second one
    // would leave the first without it.
    ~LoggedMessages() {
        qInstallMessageHandler(m_before);
        sink() = nullptr;
    }
    // The reference is to the live list, so it grows with later messages and must not outlive this
    // object.
    const QStringList& lines() const { return m_lines; }

private:
    // A Qt message handler is a plain function without an object, so it reaches the current list
    // through this static pointer. The reference returned lets the constructor and destructor
    // change the pointer itself.
    static QStringList*& sink() {
        static QStringList* lines = nullptr;
        return lines;
    }
    // Keeps the text alone; the severity and source position are dropped, and nothing is passed on
    // to the previous handler.
    static void record(QtMsgType, const QMessageLogContext&, const QString& m) {
        if (sink()) sink()->append(m);
    }
    QtMessageHandler m_before;
    QStringList m_lines;
};

// The message and statement are easy to recognise, so a test can look for them on screen, where
// they must not be, and in the log, where they must.
std::exception_ptr sqlFailure(int code) {
    return std::make_exception_ptr(
        SqlError(code, QStringLiteral("driver words"), QStringLiteral("INSERT INTO sale_items (sale_id, name) VALUES (?, ?)")));
}

}  // namespace

// What SQLite reports reads as what happened, what was not done and what to do; named for the
// write that failed, in a general form where none is named, and after an action's prefix.
TEST(FailureWords, SqliteFailuresReadAsSentencesThatNameWhatWasNotDone) {
    const Undone bill = Undone::saving(QStringLiteral("the bill"));
    struct Case {
        int code;
        const char* named;     // for the bill
        const char* prefixed;  // after "Could not export: "
    };
    // A null prefixed text skips that check. Several codes are extended ones, with the basic code
    // in the low byte: SQLITE_READONLY is 8 and SQLITE_READONLY_DBMOVED is 8 + 4 * 256 = 1032.
    // Those two need different sentences, so the full code has to be looked at before the basic
    // one, while SQLITE_LOCKED_SHAREDCACHE reads just like SQLITE_BUSY. SQLITE_SCHEMA shows the
    // general words for a database failure.
    const Case cases[] = {
        {SQLITE_FULL, "The disk is full, so the bill was not saved. Free some space on this computer and save again.",
         "Could not export: the disk is full. Free some space on this computer and try again."},
        {SQLITE_BUSY, "Another program has the shop file open, so the bill was not saved. Close that program and save again.",
         "Could not export: another program has the shop file open. Close that program and try again."},
        {SQLITE_LOCKED_SHAREDCACHE,
         "Another program has the shop file open, so the bill was not saved. Close that program and save again.", nullptr},
        {SQLITE_READONLY,
         "This computer does not let zarvel write to the shop file, so the bill was not saved. Make sure the shop's folder "
         "is not read-only and save again.",
         nullptr},
        {SQLITE_READONLY_DBMOVED,
         "The shop file was moved or deleted while zarvel was open, so the bill was not saved. Put it back where it was "
         "and save again.",
         nullptr},
        {SQLITE_IOERR_WRITE,
         "The disk could not read or write the shop file, so the bill was not saved. Check that the disk is connected and "
         "working and save again.",
         "Could not export: the disk could not read or write the shop file. Check that the disk is connected and working "
         "and try again."},
        {SQLITE_CORRUPT,
         "The shop file is damaged, so the bill was not saved. Restore your latest backup in More → Backup & restore.",
         "Could not export: the shop file is damaged. Restore your latest backup in More → Backup & restore."},
        {SQLITE_NOTADB,
         "The shop file is damaged, so the bill was not saved. Restore your latest backup in More → Backup & restore.", nullptr},
        {SQLITE_CONSTRAINT_FOREIGNKEY,
         "Something this needs was deleted meanwhile, perhaps on another device, so the bill was not saved. Check the "
         "details and save again.",
         nullptr},
        {SQLITE_CONSTRAINT_UNIQUE,
         "Another record already has one of these details, so the bill was not saved. Check the details and save again.",
         nullptr},
        {SQLITE_CONSTRAINT_NOTNULL,
         "A detail is missing or not allowed, so the bill was not saved. Check the details and save again.", nullptr},
        {SQLITE_NOMEM, "This computer ran out of memory, so the bill was not saved. Close some other programs and save again.",
         nullptr},
        {SQLITE_SCHEMA,
         "Something unexpected went wrong with the shop file, so the bill was not saved. Save again; if it keeps happening, "
         "tell us in More → Help & contact.",
         "Could not export: something unexpected went wrong with the shop file. Try again; if it keeps happening, tell us in "
         "More → Help & contact."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A new recorder for each case, so the count of lines below belongs to this failure alone.
        LoggedMessages log;
        const std::exception_ptr failure = sqlFailure(c.code);
        // This has to be the first description of the failure: it is the one that gets logged, and
        // the log is later expected to hold the sentence about the bill.
        EXPECT_EQ(describeError(failure, bill), QString::fromUtf8(c.named));
        if (c.prefixed) EXPECT_EQ(describeAfter(QStringLiteral("Could not export: "), failure), QString::fromUtf8(c.prefixed));
        // With no Undone given, the sentence says that nothing was changed in place of naming what
        // was not saved.
        const QString general = describeError(failure);
        EXPECT_TRUE(general.contains(QStringLiteral(", so nothing was changed. "))) << general.toStdString();
        for (const QString& shown : {general, describeError(failure, bill)}) {
            EXPECT_FALSE(shown.contains(QStringLiteral("driver words"))) << shown.toStdString();
            EXPECT_FALSE(shown.contains(QStringLiteral("INSERT"))) << shown.toStdString();
        }
        // The log has the code, SQLite's message and the statement, once for the one failure.
        ASSERT_EQ(log.lines().size(), 1);
        // The one failure has been described three times by now, or four with a prefix, so a
        // single line shows that repeats are recognised by the exception itself.
        EXPECT_TRUE(log.lines()[0].contains(QStringLiteral("driver words (SQLite error %1) in: INSERT INTO sale_items").arg(c.code)))
            << log.lines()[0].toStdString();
        EXPECT_TRUE(log.lines()[0].contains(QString::fromUtf8(c.named))) << log.lines()[0].toStdString();
    }
}

// A commit refused because another program took the log away: what happened, that what the
// log held is kept, and that the save can simply be made again, in every shape of sentence.
TEST(FailureWords, ALogAnotherProgramTookAwaySaysWhatIsKeptAndThatTheSaveCanBeMadeAgain) {
    LoggedMessages log;
    const SqlError gone = SqlError::logGone(QStringLiteral("COMMIT"));
    // The code is the same as for a moved shop file, whose sentence is a different one. The words
    // therefore cannot be chosen by the code alone; the error has to carry the difference.
    EXPECT_EQ(gone.code(), SQLITE_READONLY_DBMOVED);
    const std::exception_ptr failure = std::make_exception_ptr(gone);
    EXPECT_EQ(describeError(failure, Undone::saving(QStringLiteral("the bill"))),
              QStringLiteral("Another program deleted or replaced the shop's log file zarvel.db-wal, so the bill was not "
                             "saved. What it held is kept in the shop file; save again."));
    EXPECT_EQ(describeError(failure), QStringLiteral("Another program deleted or replaced the shop's log file zarvel.db-wal, "
                                                     "so nothing was changed. What it held is kept in the shop file; try again."));
    EXPECT_EQ(describeAfter(QStringLiteral("Could not export: "), failure),
              QStringLiteral("Could not export: another program deleted or replaced the shop's log file zarvel.db-wal. What "
                             "it held is kept in the shop file; try again."));
    // The empty last argument removes the closing request to try again, so the text ends with what
    // was kept.
    EXPECT_EQ(describeAfter(QStringLiteral("Bill saved, but its points were not recorded: "), failure, {}),
              QStringLiteral("Bill saved, but its points were not recorded: another program deleted or replaced the shop's "
                             "log file zarvel.db-wal. What it held is kept in the shop file."));
    // Once keeping it has failed, the refusal says it is not kept, and why where it can.
    const struct {
        // The system's error number decides the wording: ENOSPC blames the full disk and asks for
        // space, while EIO gets the general sentence. Zero means no number is known and reads the
        // same as EIO.
        int systemError;
        const char* sentence;
    } notKept[] = {
        {ENOSPC, "Another program deleted or replaced the shop's log file zarvel.db-wal and the disk is too full to keep "
                 "what it held, so the bill was not saved. Free some space on this computer and save again."},
        {EIO, "Another program deleted or replaced the shop's log file zarvel.db-wal and what it held could not be kept "
              "yet, so the bill was not saved. Check that the disk is connected and working and save again."},
        {0, "Another program deleted or replaced the shop's log file zarvel.db-wal and what it held could not be kept "
            "yet, so the bill was not saved. Check that the disk is connected and working and save again."},
    };
    for (const auto& c : notKept)
        EXPECT_EQ(describeError(std::make_exception_ptr(SqlError::logNotKept(c.systemError, QStringLiteral("COMMIT"))),
                                Undone::saving(QStringLiteral("the bill"))),
                  QString::fromUtf8(c.sentence))
            << c.systemError;
}

// A write SQLite refuses on the shop names the file at fault and why, as the start does: a
// shop file its owner made read-only, or a folder standing at its log's path (which SQLite
// reports as a file it cannot open); with nothing to name, the general words.
TEST(FailureWords, ARefusedWriteNamesTheShopFileAtFault) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("zarvel.db"));
    {
        // Plain SQLite creates the file, so no part of the app has it open. The connection is
        // closed before the checks, which open their own.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (x)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // A connection that may not write, as SQLite opens a file it may not write, and a write on it.
    const auto refused = [&path] {
        // Each call opens a new read-only connection, so the insert is refused whatever the file's
        // permissions are. What differs between the three calls below is only what stands on the
        // disk.
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        EXPECT_NE(sqlite3_exec(db, "INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
        // The error is taken before the close, because it is read from the connection, which is
        // gone afterwards.
        const SqlError error = SqlError::last(db, QStringLiteral("INSERT INTO t VALUES (1)"));
        sqlite3_close(db);
        return describeError(std::make_exception_ptr(error), Undone::saving(QStringLiteral("the bill")));
    };
    // The sentences show the path with the platform's own separators, so the expected text has to
    // be converted too.
    const QString native = QDir::toNativeSeparators(path);
    LoggedMessages log;

    // The file is writable and nothing stands at the log's path, so there is no culprit to name
    // and the general sentence is used.
    EXPECT_EQ(refused(), QStringLiteral("This computer does not let zarvel write to the shop file, so the bill was not saved. "
                                        "Make sure the shop's folder is not read-only and save again."));

    // Now the file itself is the cause, and the sentence has to give its full path.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser));
    const QString readOnly = refused();
    EXPECT_TRUE(readOnly.startsWith(QStringLiteral("The shop file ") + native + QStringLiteral(" is read-only, so the bill was not saved.")))
        << readOnly.toStdString();
    // Write permission is given back before the next case; otherwise the read-only file would
    // still be there to be blamed in place of the folder.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));

    // SQLite puts its log beside the database under the same name with -wal added, so this folder
    // takes exactly that path.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("zarvel.db-wal")));
    const QString folder = refused();
    EXPECT_TRUE(folder.startsWith(QStringLiteral("A folder is at ") + native + QStringLiteral("-wal, where the shop's write-ahead log should be, so the bill was not saved. Move or rename that folder")))
        << folder.toStdString();
}

// SQLite names a full disk as an I/O error where a file could not grow (the shared memory
// file, the log): the system's error behind it tells. A number beside another code is stale.
TEST(FailureWords, AnIoFailureOnAFullDiskSaysTheDiskIsFull) {
    const Undone bill = Undone::saving(QStringLiteral("the bill"));
    const QString full = QStringLiteral("The disk is full, so the bill was not saved. Free some space on this computer and save again.");
    struct Case {
        int code;
        // The operating system's number recorded with the error, or 0 where there is none.
        int systemError;
        bool diskFull;
    };
    // ENOSPC, EFBIG and EDQUOT all mean that a file could not grow, and count as a full disk
    // beside an I/O error or SQLITE_CANTOPEN. The same SQLITE_IOERR_SHMSIZE is a full disk with
    // ENOSPC and not with 0. SQLITE_BUSY has nothing to do with space, so ENOSPC beside it is
    // ignored.
    const Case cases[] = {
        {SQLITE_IOERR_SHMSIZE, ENOSPC, true}, {SQLITE_IOERR_WRITE, EFBIG, true}, {SQLITE_CANTOPEN, EDQUOT, true},
        {SQLITE_IOERR_FSYNC, ENOSPC, true},   {SQLITE_IOERR_WRITE, EIO, false},  {SQLITE_CANTOPEN, EACCES, false},
        {SQLITE_IOERR_SHMSIZE, 0, false},     {SQLITE_BUSY, ENOSPC, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.systemError);
        LoggedMessages log;
        const SqlError error(c.code, QStringLiteral("disk I/O error"), QStringLiteral("COMMIT"), c.systemError);
        EXPECT_EQ(error.diskFull(), c.diskFull);
        // Compares two truths, which checks both directions: the full-disk sentence appears when
        // diskFull() holds and must not appear when it does not.
        EXPECT_EQ(describeError(std::make_exception_ptr(error), bill) == full, c.diskFull);
        // The number is expected in the log only where there is one.
        if (c.systemError != 0) {
            ASSERT_EQ(log.lines().size(), 1);
            EXPECT_TRUE(log.lines()[0].contains(QStringLiteral("system error %1").arg(c.systemError))) << log.lines()[0].toStdString();
        }
    }
}

// A failure that is not the database's: a sentence for a person stays as it is (once, never
// after a prefix it already says), and a library's own text never reaches the screen.
TEST(FailureWords, OtherFailuresAreToldPlainlyAndOnlyOnce) {
    // One recorder serves the whole test, so the loop counts the lines added per case instead of
    // the total.
    LoggedMessages log;
    const QString prefix = QStringLiteral("Could not export: ");
    const QString whole = QStringLiteral("The disk is full, so the file was not saved. Free some space on this computer and try again.");
    struct Case {
        std::exception_ptr error;
        QString general;
        QString afterPrefix;
        // Whether the failure leaves a line in the log. Sentences already meant for a person do
        // not; unexpected failures do, since the screen hides their details.
        bool logged;
    };
    const QString unexpected = QStringLiteral("Something unexpected went wrong, so nothing was changed. Try again; if it keeps "
                                              "happening, tell us in More → Help & contact.");
    const QString unexpectedAfter = QStringLiteral("Could not export: something unexpected went wrong. Try again; if it keeps "
                                                   "happening, tell us in More → Help & contact.");
    // A UserError keeps its own capital letter after the prefix, while the built-in sentences
    // continue it in lower case. A WholeSentenceError ignores the prefix and stays as it is. The
    // thrown 42 is no std::exception, so it is reached only by a handler that takes any type.
    const Case cases[] = {
        {std::make_exception_ptr(UserError(QStringLiteral("Pick a file first."))), QStringLiteral("Pick a file first."),
         QStringLiteral("Could not export: Pick a file first."), false},
        {std::make_exception_ptr(WholeSentenceError(whole)), whole, whole, false},
        {std::make_exception_ptr(std::runtime_error("[json.exception.parse_error.101] parse error at line 1")), unexpected,
         unexpectedAfter, true},
        {std::make_exception_ptr(std::bad_alloc()),
         QStringLiteral("This computer ran out of memory, so nothing was changed. Close some other programs and try again."),
         QStringLiteral("Could not export: this computer ran out of memory. Close some other programs and try again."), true},
        {std::make_exception_ptr(42), unexpected, unexpectedAfter, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.general.toStdString());
        const qsizetype before = log.lines().size();
        EXPECT_EQ(describeError(c.error), c.general);
        EXPECT_EQ(describeAfter(prefix, c.error), c.afterPrefix);
        // Both calls above describe the same failure, so a logged one must add 1 line and not 2.
        EXPECT_EQ(log.lines().size() - before, c.logged ? 1 : 0);
    }
    // The first two cases log nothing, so the first line belongs to the runtime_error. Its text is
    // kept here for whoever looks into it, though the screen showed general words.
    EXPECT_TRUE(log.lines()[0].contains(QStringLiteral("parse error at line 1"))) << log.lines()[0].toStdString();
    // What cannot be tried again (a step after a saved bill) leaves out trying again.
    EXPECT_EQ(describeAfter(QStringLiteral("Bill saved, but its points were not recorded: "), sqlFailure(SQLITE_FULL), {}),
              QStringLiteral("Bill saved, but its points were not recorded: the disk is full. Free some space on this computer."));

    // A service names what it did not do; a refusal passes as it is.
    const Undone product = Undone::saving(QStringLiteral("the product"));
    try {
        // The lambda only throws, so it has to state int itself, or its result would be void.
        // inWords() turns the SqlError into a WholeSentenceError whose message is already
        // complete.
        inWords(product, []() -> int { throw SqlError(SQLITE_BUSY, QStringLiteral("database is locked"), QStringLiteral("BEGIN IMMEDIATE")); });
        ADD_FAILURE() << "no failure";
    } catch (const WholeSentenceError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Another program has the shop file open, so the product was not saved. Close that "
                                              "program and save again."));
    }
    EXPECT_THROW(inWords(product, [] { throw UserError(QStringLiteral("Enter a name.")); }), UserError);
    // Handlers are tried in order, so WholeSentenceError has to come first: a type derived from
    // UserError would otherwise be caught as a plain UserError and the change go unnoticed.
    try {
        inWords(product, [] { throw UserError(QStringLiteral("Enter a name.")); });
    } catch (const WholeSentenceError&) {
        ADD_FAILURE() << "a refusal keeps its own type";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Enter a name."));
    }
    // When nothing fails, the result of the call comes through unchanged.
    EXPECT_EQ(inWords(product, [] { return 7; }), 7);
}
