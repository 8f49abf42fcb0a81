// Another program (a cleaning tool, a sync client) deletes, moves or replaces the shop file's
// write-ahead log while the app has it open. SQLite would go on committing into the log it
// holds, which is gone at the next start: such a commit is refused in words, what was
// committed before is put back at the log's path and then into the shop file, and the shop
// goes on with a log of its own. A crash at any step of that leaves a whole shop.
#include "data/db/app_database.h"
#include "data/db/log_vfs.h"
#include "data/models/sale.h"
#include "data/repositories/sales_repository.h"
#include "providers/provider_container.h"
#include "support/await.h"
#include "support/file_size_limit.h"
#include "support/fresh_shop.h"
#include "support/temp_shop.h"
#include "utils/user_error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString kLostLogSentence = QStringLiteral("Another program deleted or replaced the shop's log file zarvel.db-wal, so "
                                                "the bill was not saved. What it held is kept in the shop file; save again.");
// The same refusal when keeping what the log held failed for a full disk: it is not kept yet.
const QString kLostLogFullSentence =
    QStringLiteral("Another program deleted or replaced the shop's log file zarvel.db-wal and the disk is too full to "
                   "keep what it held, so the bill was not saved. Free some space on this computer and save again.");

// What another program does to the log.
enum class Tamper { deleted, movedAway, replacedByAnOldCopy, replacedByOtherBytes, replacedByAnEmptyFile };
constexpr Tamper kTampers[] = {Tamper::deleted, Tamper::movedAway, Tamper::replacedByAnOldCopy,
                               Tamper::replacedByOtherBytes, Tamper::replacedByAnEmptyFile};

QString tamperName(Tamper t) {
    switch (t) {
    case Tamper::deleted: return QStringLiteral("deleted");
    case Tamper::movedAway: return QStringLiteral("movedAway");
    case Tamper::replacedByAnOldCopy: return QStringLiteral("replacedByAnOldCopy");
    case Tamper::replacedByOtherBytes: return QStringLiteral("replacedByOtherBytes");
    case Tamper::replacedByAnEmptyFile: return QStringLiteral("replacedByAnEmptyFile");
    }
    return {};
}

bool replaces(Tamper t) { return t != Tamper::deleted && t != Tamper::movedAway; }

QByteArray otherBytes() { return QByteArray(4096, 'x'); }

// Does to the log at `log` what `t` names; `oldCopy` is a copy of it taken earlier.
void tamper(Tamper t, const QString& log, const QString& oldCopy) {
    const QString aside = log + QStringLiteral(".elsewhere");
    switch (t) {
    case Tamper::deleted: ASSERT_TRUE(QFile::remove(log)); break;
    case Tamper::movedAway: ASSERT_TRUE(QFile::rename(log, aside)); break;
    case Tamper::replacedByAnOldCopy:
    case Tamper::replacedByOtherBytes:
    case Tamper::replacedByAnEmptyFile: {
        // As a sync client or an editor puts a file in place: written beside it, renamed over it.
        if (t == Tamper::replacedByAnOldCopy) {
            ASSERT_TRUE(QFile::copy(oldCopy, aside));
        } else {
            QFile other(aside);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            if (t == Tamper::replacedByOtherBytes) other.write(otherBytes());
        }
        ASSERT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(log).constData()), 0);
        break;
    }
    }
}

Sale draftBill(double total) {
    Sale s;
    s.customerName = QStringLiteral("Walk-in");
    s.paymentMethod = PaymentMethod::cash;
    SaleItem line;
    line.name = QStringLiteral("Rice 1 kg");
    line.qty = 1;
    line.unitPrice = total;
    line.lineTotal = total;
    s.items.append(line);
    s.subtotal = total;
    s.total = total;
    s.paidAmount = total;
    s.cashAmount = total;
    return s;
}

// Saves a bill as checkout does; its number, or the sentence of its refusal.
QString saveBill(AppDatabase& db, double total) {
    QFuture<Sale> saved = db.run(Undone::saving(QStringLiteral("the bill")),
                                 [total](Executor& ex) { return SalesRepository::create(ex, draftBill(total), "INV-"); });
    if (const std::exception_ptr failure = errorOf(saved)) return QStringLiteral("refused: ") + describeError(failure);
    return saved.result().billNo;
}

QStringList billsIn(const QString& dbPath) {
    auto ex = AppDatabase::openFile(dbPath);
    QStringList bills;
    for (const Row& row : ex->query(QStringLiteral("SELECT bill_no FROM sales ORDER BY id"))) bills << row.value("bill_no").toText();
    return bills;
}

// The bills of the shop file alone, as a copy without its log shows them.
QStringList billsInShopFileAlone(const QString& dbPath) {
    QTemporaryDir copy;
    const QString alone = QDir(copy.path()).filePath(QStringLiteral("alone.db"));
    if (!QFile::copy(dbPath, alone)) return {QStringLiteral("(no copy)")};
    return billsIn(alone);
}

// The database thread's look at the log while free, set for the databases a test makes:
// off where a test expects the next commit to be the one that finds the log gone; the folder's
// notice alone where a test shows that it brings the look.
class LogWatch {
public:
    LogWatch(int timerMs, bool folderNotice) { AppDatabase::setLogWatch(timerMs, folderNotice); }
    ~LogWatch() { AppDatabase::setLogWatch(kDefaultMs, true); }
    static constexpr int kDefaultMs = 2000;
};

// What the next start finds: the shop opened as the app opens it (what it settles before the
// open included), its integrity check and its bills.
struct Found {
    QString integrity;
    QStringList bills;
};

Found openedAsAtStart(const QString& dbPath) {
    AppDatabase db(dbPath);
    QFuture<Found> found = db.run([](Executor& ex) {
        Found f;
        f.integrity = ex.scalar(QStringLiteral("PRAGMA integrity_check")).toText();
        for (const Row& row : ex.query(QStringLiteral("SELECT bill_no FROM sales ORDER BY id")))
            f.bills << row.value("bill_no").toText();
        return f;
    });
    if (const std::exception_ptr failure = errorOf(found)) return {QStringLiteral("refused: ") + failureDetail(failure), {}};
    return found.result();
}

}  // namespace

TEST(LostLog, ACommitIntoALogThatWentAwayIsRefusedWhatCameBeforeIsKeptAndTheShopGoesOn) {
    const LogWatch off(0, false);
    for (const Tamper t : kTampers) {
        SCOPED_TRACE(tamperName(t).toStdString());
        TempShop shop;
        const QString log = shop.dbPath() + QStringLiteral("-wal");
        const QString oldCopy = shop.dbPath() + QStringLiteral(".old-log");
        ASSERT_EQ(saveBill(shop.db(), 100), "INV-0001");
        ASSERT_TRUE(QFile::copy(log, oldCopy));
        ASSERT_EQ(saveBill(shop.db(), 200), "INV-0002");
        EXPECT_EQ(billsInShopFileAlone(shop.dbPath()), QStringList()) << "the bills live in the log until a checkpoint";

        QByteArray putThere;
        tamper(t, log, oldCopy);
        if (replaces(t)) putThere = readAll(log);
        EXPECT_EQ(saveBill(shop.db(), 300), QStringLiteral("refused: ") + kLostLogSentence);
        // Before the refusal was reported, what the lost log held went into the shop file, and
        // a file put in the log's place went aside, unread.
        EXPECT_EQ(billsInShopFileAlone(shop.dbPath()), (QStringList{"INV-0001", "INV-0002"}));
        EXPECT_EQ(readAll(shop.dbPath() + QStringLiteral("-wal.aside")), putThere);
        EXPECT_FALSE(QFile::exists(shop.dbPath() + QStringLiteral("-wal.copy")));

        // The next save goes to a log of the app's own; a write outside a transaction too.
        EXPECT_EQ(saveBill(shop.db(), 400), "INV-0003");
        shop.sync([](Executor& ex) { ex.execute(QStringLiteral("INSERT INTO meta (key, value) VALUES ('probe', 'after')")); });
        EXPECT_EQ(shop.sync([](Executor& ex) { return ex.query(QStringLiteral("SELECT bill_no FROM sales")).size(); }), 3);
        EXPECT_EQ(awaitFuture(shop.db().read([](Executor& ex) { return ex.query(QStringLiteral("SELECT id FROM sales")).size(); })), 3);
        EXPECT_EQ(billsIn(shop.dbPath()), (QStringList{"INV-0001", "INV-0002", "INV-0003"}));
    }
}

// A statement outside a transaction is a commit of its own, checked as one.
TEST(LostLog, AWriteOutsideATransactionIntoALogThatWentAwayIsRefusedToo) {
    const LogWatch off(0, false);
    TempShop shop;
    shop.sync([](Executor& ex) { AppDatabase::setMeta(ex, QStringLiteral("probe"), QStringLiteral("before")); });
    ASSERT_TRUE(QFile::remove(shop.dbPath() + QStringLiteral("-wal")));
    try {
        shop.sync([](Executor& ex) { AppDatabase::setMeta(ex, QStringLiteral("probe"), QStringLiteral("lost")); });
        ADD_FAILURE() << "the write went into the lost log";
    } catch (const SqlError& e) {
        EXPECT_EQ(e.code(), SQLITE_READONLY_DBMOVED);
    }
    EXPECT_EQ(shop.sync([](Executor& ex) { return AppDatabase::getMeta(ex, QStringLiteral("probe")).value_or(QString()); }),
              QStringLiteral("before"));
}

// A step of taking the log back that fails (here a full disk for the copy) leaves the shop as
// it was, with no copy left over; the next save tries again. A refusal after such a failure
// names the full disk rather than saying what the log held is kept (the first refusal comes
// before the first try).
TEST(LostLog, ATakingBackThatFailsLeavesNothingBehindAndIsTriedAgain) {
    if (!FileSizeLimit::supported()) GTEST_SKIP() << "no file size limit on this system";
    const LogWatch off(0, false);
    TempShop shop;
    ASSERT_EQ(saveBill(shop.db(), 100), "INV-0001");
    ASSERT_EQ(saveBill(shop.db(), 200), "INV-0002");
    ASSERT_TRUE(QFile::remove(shop.dbPath() + QStringLiteral("-wal")));
    {
        const FileSizeLimit full(4096);
        EXPECT_EQ(saveBill(shop.db(), 300), QStringLiteral("refused: ") + kLostLogSentence);
        EXPECT_EQ(saveBill(shop.db(), 300), QStringLiteral("refused: ") + kLostLogFullSentence);
    }
    EXPECT_FALSE(QFile::exists(shop.dbPath() + QStringLiteral("-wal.copy")));
    EXPECT_FALSE(QFile::exists(shop.dbPath() + QStringLiteral("-wal")));
    EXPECT_EQ(billsInShopFileAlone(shop.dbPath()), QStringList());
    // Refused as the last try left it; this save's own try, with space again, keeps it.
    EXPECT_EQ(saveBill(shop.db(), 300), QStringLiteral("refused: ") + kLostLogFullSentence);
    EXPECT_EQ(billsInShopFileAlone(shop.dbPath()), (QStringList{"INV-0001", "INV-0002"}));
    EXPECT_EQ(saveBill(shop.db(), 300), "INV-0003");
}

namespace {

std::atomic<int> g_recoveries{0};

void countRecoveries(FileCall call, const char*) {
    if (call == FileCall::recoveryBegins) ++g_recoveries;
}

}  // namespace

// A taking back that fails while the shop is idle (a full disk) makes and removes its copy in the
// data folder: the folder's notices of that do not try again, or they would never stop while the
// disk is full; each task tries again once, and the first after space is freed takes the log back.
TEST(LostLog, ATakingBackThatFailsIsTriedAgainByTheNextTaskNotByItsOwnNotices) {
    if (!FileSizeLimit::supported()) GTEST_SKIP() << "no file size limit on this system";
    const LogWatch notice(0, true);
    TempShop shop;
    ASSERT_EQ(saveBill(shop.db(), 100), "INV-0001");
    ASSERT_EQ(saveBill(shop.db(), 200), "INV-0002");
    g_recoveries = 0;
    setFileCallProbe(&countRecoveries);
    const auto unset = qScopeGuard([] { setFileCallProbe(nullptr); });
    constexpr int kTasks = 5;
    {
        const FileSizeLimit full(4096);
        ASSERT_TRUE(QFile::remove(shop.dbPath() + QStringLiteral("-wal")));
        QDeadlineTimer deadline(kHungWaitMs);
        while (g_recoveries.load() == 0 && !deadline.hasExpired()) QThread::msleep(1);
        ASSERT_GE(g_recoveries.load(), 1) << "the deletion's notice takes the log back";
        for (int i = 0; i < kTasks; ++i) shop.sync([](Executor&) {});
        EXPECT_EQ(g_recoveries.load(), 1 + kTasks);
    }
    EXPECT_EQ(billsInShopFileAlone(shop.dbPath()), QStringList());
    shop.sync([](Executor&) {});
    EXPECT_EQ(billsInShopFileAlone(shop.dbPath()), (QStringList{"INV-0001", "INV-0002"}));
}

namespace {

constexpr const char* kDirVariable = "ZARVEL_LOST_LOG_DIR";
constexpr const char* kTamperVariable = "ZARVEL_LOST_LOG_TAMPER";
// "refused": right after the refusal; "idle": no save after the log went, once the shop
// file alone holds the bills.
constexpr const char* kKillVariable = "ZARVEL_LOST_LOG_KILL";

enum class Kill { later, atRefusal, whileIdle };

// Runs this test program as a child that saves bills while its log goes away and is killed;
// the lines it printed: each bill reported saved, and each refusal.
QStringList runChild(const QString& dir, Tamper t, Kill kill) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_OUTPUT", "ZARVEL_CASE_TIMES"})
        env.remove(QString::fromLatin1(name));
    env.insert(QString::fromLatin1(kDirVariable), dir);
    env.insert(QString::fromLatin1(kTamperVariable), tamperName(t));
    env.insert(QString::fromLatin1(kKillVariable), kill == Kill::atRefusal  ? QStringLiteral("refused")
                                                   : kill == Kill::whileIdle ? QStringLiteral("idle")
                                                                             : QString());
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=LostLogChild.*")});
    if (!child.waitForFinished(kHungWaitMs)) {
        child.kill();
        child.waitForFinished();
    }
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "the child was to be killed\n" << out.toStdString();
    QStringList lines;
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("saved ")) || line.startsWith(QStringLiteral("refused: "))) lines << line;
    return lines;
}

}  // namespace

// The child's side: saves a bill, loses its log to "another program", saves again (refused),
// then saves once more unless told to die at the refusal; SIGKILL ends it, as a crash or a
// power cut would. Skipped when the program runs as itself.
TEST(LostLogChild, SavesBillsWhileItsLogGoesAwayAndIsKilled) {
    const QString dir = qEnvironmentVariable(kDirVariable);
    if (dir.isEmpty()) GTEST_SKIP() << "run by the lost-log tests in a child process of their own";
    const QString tamperAs = qEnvironmentVariable(kTamperVariable);
    const QString kill = qEnvironmentVariable(kKillVariable);
    // Idle: the folder's notice alone brings the look (no timer).
    const LogWatch watch(0, kill == QLatin1String("idle"));
    ProviderContainer container(dir);
    AppDatabase& db = container.database();
    const QString log = db.path() + QStringLiteral("-wal");
    const auto report = [](const QString& line) {
        std::printf("%s\n", qUtf8Printable(line.startsWith(QStringLiteral("refused: ")) ? line : QStringLiteral("saved ") + line));
        std::fflush(stdout);
    };
    report(saveBill(db, 100));
    const QString oldCopy = db.path() + QStringLiteral(".old-log");
    QFile::copy(log, oldCopy);
    report(saveBill(db, 150));
    for (const Tamper t : kTampers)
        if (tamperName(t) == tamperAs) tamper(t, log, oldCopy);
    if (kill == QLatin1String("idle")) {
        // Nothing saved after the log went: the folder's notice tells the database thread, which
        // takes the log back while free.
        const QStringList both{QStringLiteral("INV-0001"), QStringLiteral("INV-0002")};
        QDeadlineTimer deadline(kHungWaitMs);
        while (billsInShopFileAlone(db.path()) != both && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        std::raise(SIGKILL);
    }
    report(saveBill(db, 200));
    if (kill != QLatin1String("refused")) report(saveBill(db, 300));
    std::raise(SIGKILL);
    FAIL() << "not killed";
}

TEST(LostLog, EveryBillReportedSavedSurvivesAKillAfterTheLogWentAway) {
    struct Case {
        Tamper tamper;
        Kill kill;
    };
    const Case cases[] = {{Tamper::deleted, Kill::atRefusal},         {Tamper::deleted, Kill::later},
                          {Tamper::deleted, Kill::whileIdle},         {Tamper::movedAway, Kill::later},
                          {Tamper::replacedByAnOldCopy, Kill::later}, {Tamper::replacedByOtherBytes, Kill::atRefusal}};
    for (const Case& c : cases) {
        const char* when = c.kill == Kill::atRefusal   ? ", killed at the refusal"
                           : c.kill == Kill::whileIdle ? ", killed while idle (the folder's notice alone took it back)"
                                                       : ", killed later";
        SCOPED_TRACE(tamperName(c.tamper).toStdString() + when);
        QTemporaryDir dir;
        withFreshShop(dir.path());
        const QStringList said = runChild(dir.path(), c.tamper, c.kill);
        QStringList expected = {"saved INV-0001", "saved INV-0002"};
        if (c.kill != Kill::whileIdle) expected << QStringLiteral("refused: ") + kLostLogSentence;
        if (c.kill == Kill::later) expected << "saved INV-0003";
        ASSERT_EQ(said, expected);
        QStringList saved;
        for (const QString& line : said)
            if (line.startsWith(QStringLiteral("saved "))) saved << line.mid(6);
        const Found found = openedAsAtStart(QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)));
        EXPECT_EQ(found.integrity, "ok");
        EXPECT_EQ(found.bills, saved);
    }
}

namespace {

// The kill points of taking back a lost log: a process forked for each point saves bills,
// loses its log to "another program" and ends (as a crash would) just before the point's
// file call of the recovery, until a process gets through the whole recovery.
constexpr const char* kPointsVariable = "ZARVEL_LOST_LOG_POINTS";
constexpr int kKilledStatus = 77;
constexpr int kThroughStatus = 78;
constexpr int kMostPoints = 400;

const char* callName(FileCall call) {
    switch (call) {
    case FileCall::write: return "write";
    case FileCall::truncate: return "truncate";
    case FileCall::sync: return "sync";
    case FileCall::remove: return "delete";
    case FileCall::create: return "create";
    case FileCall::rename: return "rename to";
    case FileCall::syncFolder: return "sync the folder";
    case FileCall::recoveryBegins: return "begins";
    case FileCall::recoveryEnds: return "ends";
    }
    return "?";
}

// The forked process's own: which point it dies at and what it saw of the recovery.
struct PointState {
    int point = 0;
    std::string logPath;
    std::atomic<bool> began{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> copyInPlace{false};  // the rename of the copy to the log's path was made
    std::vector<std::string> calls;
};
PointState g_point;

void say(const std::string& line) {
    std::printf("point %d: %s\n", g_point.point, line.c_str());
    std::fflush(stdout);
}

// The probe: from the recovery's beginning, counts every file call and ends the process just
// before the point's.
void dieAtThePoint(FileCall call, const char* path) {
    if (call == FileCall::recoveryBegins) {
        g_point.began = true;
        return;
    }
    if (call == FileCall::recoveryEnds) {
        g_point.ended = true;
        return;
    }
    if (!g_point.began || g_point.ended) return;
    const std::string what = std::string(callName(call)) + " " + path;
    g_point.calls.push_back(what);
    if (int(g_point.calls.size()) == g_point.point) {
        say(std::string("killed before ") + what + (g_point.copyInPlace ? ", the copy in place" : ""));
        ::_exit(kKilledStatus);
    }
    if (call == FileCall::rename && g_point.logPath == path) g_point.copyInPlace = true;
}

[[noreturn]] void saveLoseAndDie(const QString& dir, const QString& tamperAs, int point) {
    g_point.point = point;
    const LogWatch notice(0, true);
    setFileCallProbe(&dieAtThePoint);
    auto* db = new AppDatabase(QDir(dir).filePath(QString::fromLatin1(AppDatabase::fileName)));  // never closed
    const QString log = db->path() + QStringLiteral("-wal");
    g_point.logPath = QFile::encodeName(log).toStdString();
    say("saved " + saveBill(*db, 100).toStdString());
    // An old copy of the log, of a cycle before the checkpoint below: replayed over the shop
    // file it would take pages back to before the second bill.
    const QString oldCopy = db->path() + QStringLiteral(".old-log");
    QFile::copy(log, oldCopy);
    say("saved " + saveBill(*db, 150).toStdString());
    db->run([](Executor& ex) { ex.scalar(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")); }).waitForFinished();
    say("saved " + saveBill(*db, 200).toStdString());
    say("shop file alone: " + billsInShopFileAlone(db->path()).join(QLatin1Char(',')).toStdString());
    for (const Tamper t : kTampers)
        if (tamperName(t) == tamperAs) tamper(t, log, oldCopy);
    QDeadlineTimer deadline(kHungWaitMs);
    while (!g_point.ended && !deadline.hasExpired()) QThread::msleep(1);
    say(g_point.ended ? "through after " + std::to_string(g_point.calls.size()) + " calls" : "never began");
    for (size_t i = 0; i < g_point.calls.size(); ++i) say("call " + std::to_string(i + 1) + ": " + g_point.calls[i]);
    ::_exit(kThroughStatus);
}

int threadsOfThisProcess() { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

}  // namespace

// The child's side: one forked process per kill point, each in a folder of its own (the shop
// file copied from the folder "start"), until one is not killed. Skipped when the program
// runs as itself.
TEST(LostLogChild, TakesBackItsLostLogAndIsKilledAtEachFileCallOfIt) {
    const QString dir = qEnvironmentVariable(kPointsVariable);
    if (dir.isEmpty()) GTEST_SKIP() << "run by the lost-log tests in a child process of their own";
    const QString tamperAs = qEnvironmentVariable(kTamperVariable);
    const QByteArray shop = readAll(QDir(dir).filePath(QStringLiteral("start/zarvel.db")));
    ASSERT_FALSE(shop.isEmpty());
    {
        // SQLite and the app's open set up once here, not in every forked process.
        QTemporaryDir warm;
        ASSERT_TRUE(QFile::copy(QDir(dir).filePath(QStringLiteral("start/zarvel.db")), warm.filePath(QStringLiteral("zarvel.db"))));
        AppDatabase::openFile(warm.filePath(QStringLiteral("zarvel.db")))->query(QStringLiteral("SELECT * FROM sales"));
    }
    ASSERT_EQ(threadsOfThisProcess(), 1) << "a fork copies the calling thread alone";
    for (int point = 1; point <= kMostPoints; ++point) {
        const QString at = QDir(dir).filePath(QString::number(point));
        ASSERT_TRUE(QDir().mkpath(at));
        QFile file(QDir(at).filePath(QString::fromLatin1(AppDatabase::fileName)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(shop) == shop.size());
        file.close();
        std::fflush(stdout);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) saveLoseAndDie(at, tamperAs, point);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "point " << point << " ended by signal " << WTERMSIG(status);
        if (WEXITSTATUS(status) == kThroughStatus) return;
        ASSERT_EQ(WEXITSTATUS(status), kKilledStatus) << "point " << point;
    }
    FAIL() << "more than " << kMostPoints << " file calls";
}

TEST(LostLog, AKillAtAnyFileCallOfTakingBackTheLogLeavesAWholeShopWithEveryBillOnceTheCopyIsInPlace) {
    for (const Tamper t :
         {Tamper::deleted, Tamper::movedAway, Tamper::replacedByAnEmptyFile, Tamper::replacedByAnOldCopy}) {
        SCOPED_TRACE(tamperName(t).toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(QDir().mkpath(QDir(dir.path()).filePath(QStringLiteral("start"))));
        withFreshShop(QDir(dir.path()).filePath(QStringLiteral("start")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_OUTPUT", "ZARVEL_CASE_TIMES"})
            env.remove(QString::fromLatin1(name));
        env.insert(QString::fromLatin1(kPointsVariable), dir.path());
        env.insert(QString::fromLatin1(kTamperVariable), tamperName(t));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=LostLogChild.TakesBack*")});
        ASSERT_TRUE(child.waitForFinished(kHungWaitMs));
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
        ASSERT_EQ(child.exitCode(), 0) << lines.join(QLatin1Char('\n')).toStdString();

        // Each point's lines: the bills it reported saved, the shop file's own, where it died.
        struct Point {
            QStringList saved;
            QStringList alone;
            QString end;
        };
        QMap<int, Point> points;
        QStringList calls;
        static const QRegularExpression line(QStringLiteral("^point (\\d+): (.*)$"));
        for (const QString& text : lines) {
            const QRegularExpressionMatch m = line.match(text);
            if (!m.hasMatch()) continue;
            Point& p = points[m.captured(1).toInt()];
            const QString said = m.captured(2);
            if (said.startsWith(QStringLiteral("saved "))) p.saved << said.mid(6);
            else if (said.startsWith(QStringLiteral("shop file alone: "))) p.alone = said.mid(17).split(QLatin1Char(','), Qt::SkipEmptyParts);
            else if (said.startsWith(QStringLiteral("call "))) calls << said.section(QStringLiteral(": "), 1);
            else p.end = said;
        }
        ASSERT_FALSE(points.isEmpty());
        const int through = points.lastKey();
        ASSERT_TRUE(points[through].end.startsWith(QStringLiteral("through after "))) << points[through].end.toStdString();
        ASSERT_EQ(through, calls.size() + 1) << "one point before each file call, and one after the last";
        // The log's copy is synced and in place before anything writes the shop file.
        const qsizetype inPlace = calls.indexOf(QRegularExpression(QStringLiteral("rename to .*zarvel\\.db-wal$")));
        const qsizetype firstShopWrite = calls.indexOf(QRegularExpression(QStringLiteral("write .*zarvel\\.db$")));
        ASSERT_GE(inPlace, 0) << calls.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(firstShopWrite < 0 || firstShopWrite > inPlace) << calls.join(QLatin1Char('\n')).toStdString();
        std::printf("%s: %d kill points\n", qUtf8Printable(tamperName(t)), int(through));

        for (auto it = points.cbegin(); it != points.cend(); ++it) {
            SCOPED_TRACE("point " + std::to_string(it.key()) + ", " + it->end.toStdString());
            ASSERT_EQ(it->saved, (QStringList{"INV-0001", "INV-0002", "INV-0003"}));
            ASSERT_EQ(it->alone, (QStringList{"INV-0001", "INV-0002"}));
            const bool copyInPlace = it.key() == through || it->end.endsWith(QStringLiteral(", the copy in place"));
            const Found found = openedAsAtStart(QDir(dir.path()).filePath(QStringLiteral("%1/zarvel.db").arg(it.key())));
            EXPECT_EQ(found.integrity, "ok");
            // Before the copy is in place the shop is as the lost log leaves it; from then on it
            // holds every bill reported saved.
            EXPECT_EQ(found.bills, copyInPlace ? it->saved : it->alone);
        }
    }
}
