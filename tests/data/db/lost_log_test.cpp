// Another program (a cleaning tool, a sync client) deletes, moves or replaces the shop file's
// write-ahead log while the app has it open. SQLite would go on committing into the log it
// holds, which is gone at the next start: such a commit is refused in words, what was
// committed before is kept in the shop file, and the shop goes on with a log of its own.
#include "data/db/app_database.h"
#include "data/models/sale.h"
#include "data/repositories/sales_repository.h"
#include "providers/provider_container.h"
#include "support/await.h"
#include "support/fresh_shop.h"
#include "support/temp_shop.h"
#include "utils/user_error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

const QString kMovedSentence = QStringLiteral("The shop file was moved or deleted while zarvel was open, so the bill was not "
                                              "saved. Put it back where it was and save again.");

// What another program does to the log.
enum class Tamper { deleted, movedAway, replacedByAnOldCopy, replacedByOtherBytes };

QString tamperName(Tamper t) {
    switch (t) {
    case Tamper::deleted: return QStringLiteral("deleted");
    case Tamper::movedAway: return QStringLiteral("movedAway");
    case Tamper::replacedByAnOldCopy: return QStringLiteral("replacedByAnOldCopy");
    case Tamper::replacedByOtherBytes: return QStringLiteral("replacedByOtherBytes");
    }
    return {};
}

// Does to the log at `log` what `t` names; `oldCopy` is a copy of it taken earlier.
void tamper(Tamper t, const QString& log, const QString& oldCopy) {
    const QString aside = log + QStringLiteral(".elsewhere");
    switch (t) {
    case Tamper::deleted: ASSERT_TRUE(QFile::remove(log)); break;
    case Tamper::movedAway: ASSERT_TRUE(QFile::rename(log, aside)); break;
    case Tamper::replacedByAnOldCopy:
    case Tamper::replacedByOtherBytes: {
        // As a sync client or an editor puts a file in place: written beside it, renamed over it.
        if (t == Tamper::replacedByAnOldCopy) {
            ASSERT_TRUE(QFile::copy(oldCopy, aside));
        } else {
            QFile other(aside);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write(QByteArray(4096, 'x'));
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
// off where a test expects the next commit to be the one that finds the log gone.
class LogWatch {
public:
    explicit LogWatch(int ms) { AppDatabase::setLogWatch(ms); }
    ~LogWatch() { AppDatabase::setLogWatch(kDefaultMs); }
    static constexpr int kDefaultMs = 2000;
};

}  // namespace

TEST(LostLog, ACommitIntoALogThatWentAwayIsRefusedWhatCameBeforeIsKeptAndTheShopGoesOn) {
    const LogWatch off(0);
    for (const Tamper t : {Tamper::deleted, Tamper::movedAway, Tamper::replacedByAnOldCopy, Tamper::replacedByOtherBytes}) {
        SCOPED_TRACE(tamperName(t).toStdString());
        TempShop shop;
        const QString log = shop.dbPath() + QStringLiteral("-wal");
        const QString oldCopy = shop.dbPath() + QStringLiteral(".old-log");
        ASSERT_EQ(saveBill(shop.db(), 100), "INV-0001");
        ASSERT_TRUE(QFile::copy(log, oldCopy));
        ASSERT_EQ(saveBill(shop.db(), 200), "INV-0002");
        EXPECT_EQ(billsInShopFileAlone(shop.dbPath()), QStringList()) << "the bills live in the log until a checkpoint";

        tamper(t, log, oldCopy);
        EXPECT_EQ(saveBill(shop.db(), 300), QStringLiteral("refused: ") + kMovedSentence);
        // Before the refusal was reported, what the lost log held went into the shop file.
        EXPECT_EQ(billsInShopFileAlone(shop.dbPath()), (QStringList{"INV-0001", "INV-0002"}));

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
    const LogWatch off(0);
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
    const LogWatch watch(kill == QLatin1String("idle") ? 50 : 0);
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
    for (const Tamper t : {Tamper::deleted, Tamper::movedAway, Tamper::replacedByAnOldCopy, Tamper::replacedByOtherBytes})
        if (tamperName(t) == tamperAs) tamper(t, log, oldCopy);
    if (kill == QLatin1String("idle")) {
        // Nothing saved after the log went: the database thread finds it gone while free.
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
        SCOPED_TRACE(tamperName(c.tamper).toStdString() + (c.kill == Kill::atRefusal   ? ", killed at the refusal"
                                                           : c.kill == Kill::whileIdle ? ", killed while idle"
                                                                                       : ", killed later"));
        QTemporaryDir dir;
        withFreshShop(dir.path());
        const QStringList said = runChild(dir.path(), c.tamper, c.kill);
        QStringList expected = {"saved INV-0001", "saved INV-0002"};
        if (c.kill != Kill::whileIdle) expected << QStringLiteral("refused: ") + kMovedSentence;
        if (c.kill == Kill::later) expected << "saved INV-0003";
        ASSERT_EQ(said, expected);
        QStringList saved;
        for (const QString& line : said)
            if (line.startsWith(QStringLiteral("saved "))) saved << line.mid(6);
        EXPECT_EQ(billsIn(QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName))), saved);
    }
}
