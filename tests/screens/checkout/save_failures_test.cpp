#include "checkout_fixture.h"

#include "customers/customer_providers.h"
#include "customers/customer_service.h"
#include "products/product_providers.h"
#include "products/product_service.h"
#include "utils/user_error.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <csignal>
#include <sqlite3.h>
#include <sys/resource.h>

// SQLite failures met under the real writes of the counter: what the person reads, what the log
// keeps, and a shop file left as it was.

namespace {

// Qt's messages from every thread (the database's too) while it lives.
class WarningLog {
public:
    // The handler Qt takes is a plain function with no object attached, so record() finds its log
    // through current(), and just one WarningLog can collect at a time. Messages it takes go to
    // m_lines and are not passed on to m_before.
    WarningLog() : m_before(qInstallMessageHandler(&WarningLog::record)) { current() = this; }
    ~WarningLog() {
        // The earlier handler goes back before the pointer is cleared, so a message that comes in
        // between reaches that handler and is not dropped.
        qInstallMessageHandler(m_before);
        current() = nullptr;
    }
    QString text() {
        QMutexLocker lock(&m_mutex);
        return m_lines.join(QLatin1Char('\n'));
    }
    void clear() {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

private:
    static WarningLog*& current() {
        static WarningLog* log = nullptr;
        return log;
    }
    static void record(QtMsgType, const QMessageLogContext&, const QString& m) {
        if (WarningLog* log = current()) {
            // Nothing done under this lock may log: record() would run again on the same thread
            // and wait for ever, as the mutex is not recursive.
            QMutexLocker lock(&log->m_mutex);
            log->m_lines.append(m);
        }
    }
    QtMessageHandler m_before;
    QMutex m_mutex;
    QStringList m_lines;
};

// The shop file opened by another program, which holds its write lock.
class OtherProgram {
public:
    // EXCLUSIVE takes the lock at once, where a plain BEGIN would put it off until the first
    // statement. The checks are EXPECT because ASSERT returns from its function, which a
    // constructor does not allow.
    explicit OtherProgram(const QString& path) {
        EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~OtherProgram() {
        // Nothing was written in this transaction, so the rollback just gives up the lock.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }

private:
    sqlite3* m_db = nullptr;
};

// Files larger than nothing cannot be written while it lives: every write fails as a failing
// disk's would (SIGXFSZ ignored, so the write returns its error).
class NoFileWrites {
public:
    // The default action of SIGXFSZ ends the process, so the signal is ignored before the limit
    // drops. The limit holds for the whole process: writes to other regular files fail too while
    // this object lives.
    NoFileWrites() : m_signal(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &m_limit);
        rlimit none = m_limit;
        // Just the soft limit goes to 0. The hard limit stays, which lets the destructor raise the
        // soft one again without special rights.
        none.rlim_cur = 0;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    }
    ~NoFileWrites() {
        // The limit comes back first: with the old signal action restored under a limit of 0, the
        // next write to a file could end the process.
        setrlimit(RLIMIT_FSIZE, &m_limit);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    void (*m_signal)(int);
    rlimit m_limit{};
};

// What a failed write must leave as it was.
struct ShopCounts {
    qint64 sales = 0, items = 0, ops = 0, credits = 0;
    double stock = 0;
    // Stock is compared exactly, which holds for a value read twice from an untouched row.
    bool operator==(const ShopCounts&) const = default;
};

class SaveFailures : public CheckoutUi {
protected:
    Product rice;
    void SetUp() override {
        CheckoutUi::SetUp();
        rice = product(QStringLiteral("Rice 1 kg"), 120);
    }
    ShopCounts counts() {
        return shop->sync([id = *rice.id](Executor& ex) {
            // A table name cannot be a bound parameter, so it is put into the statement's text;
            // the id below is bound.
            const auto n = [&](const char* table) {
                return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt();
            };
            // The values fill ShopCounts in the order its members are declared, so both must
            // change together.
            return ShopCounts{n("sales"), n("sale_items"), n("sync_ops"), n("credit_entries"),
                              ex.scalar(QStringLiteral("SELECT stock_qty FROM products WHERE id = ?"), {id}).toReal()};
        });
    }
    // SQLite answers with the single word ok when it finds nothing wrong, and with a list of
    // problems otherwise.
    QString integrity() { return text(QStringLiteral("PRAGMA integrity_check")); }
    // The app's own connection waits this long for a lock before it gives up.
    void busyTimeout(int ms) {
        shop->sync([ms](Executor& ex) { sqlite3_busy_timeout(ex.handle(), ms); });
    }
    // A wholesale bill of kLines lines: more than the free room of the file's pages takes, so
    // its save needs new pages.
    static constexpr int kLines = 121;
    void bigBill() {
        // Rice is the first line and the loop adds i = 1 to 120, which makes 121. The number in
        // each name and the price, from 11 up to 130, keep the open items different from one
        // another. Stock is checked for rice alone: a saved bill takes 2 off it.
        cart().addProduct(rice, 2);
        for (int i = 1; i < kLines; ++i)
            cart().addOpenItem(QStringLiteral("Loose item %1 from the weekly market, weighed at the counter").arg(i), 10 + i, 1);
    }
    QByteArray fileBytes() {
        // Reads the main file and no write-ahead log beside it, so the database is closed before
        // each call.
        QFile f(shop->dbPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

}  // namespace

TEST_F(SaveFailures, ABillThatCannotBeWrittenSaysWhyLosesNothingAndSavesOnceTheFaultIsGone) {
    // These two hold their fault from inject to clear. If an ASSERT leaves the test in between,
    // their destructors still release the lock and raise the limit.
    std::unique_ptr<OtherProgram> other;
    std::unique_ptr<NoFileWrites> failingDisk;
    const QString path = shop->dbPath();
    struct Fault {
        const char* name;
        std::function<void()> inject;
        std::function<void()> clear;
        QString toast;
        QString logged;  // the code and the statement in the log; empty: a refusal, not logged
    };
    const QList<Fault> faults{
        {"a full disk",
         [&] {
             shop->sync([](Executor& ex) {
                 ex.executeScript(QStringLiteral("VACUUM"));  // no free pages left inside the file
                 // The ceiling becomes the size the file has now, so the first page the bill needs
                 // beyond it is refused with SQLITE_FULL, code 13.
                 ex.scalar(QStringLiteral("PRAGMA max_page_count = %1").arg(ex.scalar(QStringLiteral("PRAGMA page_count")).toInt()));
             });
         },
         [&] { shop->sync([](Executor& ex) { ex.scalar(QStringLiteral("PRAGMA max_page_count = 1073741823")); }); },
         QStringLiteral("The disk is full, so the bill was not saved. Free some space on this computer and save again."),
         QStringLiteral("(SQLite error 13) in: ")},
        {"another program holding the file",
         [&] {
             // The short wait is set before the lock is taken, so the save gives up after about 50
             // ms. It fails at BEGIN IMMEDIATE, before any row of the bill is written.
             busyTimeout(50);
             other = std::make_unique<OtherProgram>(path);
         },
         [&] {
             other.reset();
             busyTimeout(5000);
         },
         QStringLiteral("Another program has the shop file open, so the bill was not saved. Close that program and save again."),
         QStringLiteral("database is locked (SQLite error 5) in: BEGIN IMMEDIATE")},
        {"a disk that fails its writes", [&] { failingDisk = std::make_unique<NoFileWrites>(); }, [&] { failingDisk.reset(); },
         QStringLiteral("The disk could not read or write the shop file, so the bill was not saved. Check that the disk is "
                        "connected and working and save again."),
         QStringLiteral("(SQLite error 778) in: ")},
        {"a shop file made read-only, opened again",
         [&] {
             // A file already open keeps its write access when its permissions change, so the
             // database is closed first and the save has to open the file again.
             awaitFuture(shop->db().close());
             ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
         },
         [&] { ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup)); },
         QStringLiteral("Could not save the bill: The shop file %1 is read-only, so zarvel cannot open the shop. Make it "
                        "writable for this user, then try again.")
             .arg(QDir::toNativeSeparators(path)),
         {}},
    };
    WarningLog log;
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        // Each round ends with a save that empties the cart, so the next builds its bill anew on
        // the same shop, with the earlier bills still in it. That is why counts are compared with
        // before and not with fixed numbers.
        bigBill();
        const ShopCounts before = counts();
        CheckoutScreen* page = openCheckout();
        ASSERT_NE(page, nullptr);
        f.inject();
        // Cleared after the fault is in place, so that the log holds what the save itself reports.
        log.clear();
        page->complete();
        // The save finishes later, so the test waits for the whole text. It differs for each
        // fault, and a toast left from an earlier round cannot pass for this one.
        ASSERT_TRUE(spinUntil([&] { return toastText() == f.toast; })) << toastText().toStdString();
        if (f.logged.isEmpty()) {
            EXPECT_FALSE(log.text().contains(QStringLiteral("SQLite error"))) << log.text().toStdString();
        } else {
            // Extended codes are logged where SQLite has them: 778 is its I/O error 10 with the
            // write detail 3, 10 + 3 × 256.
            EXPECT_TRUE(log.text().contains(f.logged)) << log.text().toStdString();
            EXPECT_TRUE(log.text().contains(f.toast)) << "the log says what the person read";
        }
        // The page and the bill stay for another try.
        EXPECT_EQ(navigator->top(), page);
        EXPECT_EQ(cart().state().lines.size(), kLines);
        // The fault is lifted before counting, since counts() and integrity() go through the same
        // database.
        f.clear();
        EXPECT_EQ(counts(), before);
        EXPECT_EQ(integrity(), QStringLiteral("ok"));
        // With the fault gone the same bill saves, once.
        page->complete();
        ASSERT_NE(waitForComplete(), nullptr) << toastText().toStdString();
        ShopCounts after = before;
        after.sales += 1;
        // Exactly 121 more, so rows left by the failed try would show up here.
        after.items += kLines;
        after.stock -= 2;
        const ShopCounts saved = counts();
        // Compared one by one and not with ==, since after foretells just the sales, the items and
        // the stock.
        EXPECT_EQ(saved.sales, after.sales);
        EXPECT_EQ(saved.items, after.items);
        EXPECT_EQ(saved.stock, after.stock);
        EXPECT_TRUE(cart().state().isEmpty());
    }
}

TEST_F(SaveFailures, ADamagedShopFileIsToldAndLeftAsItIs) {
    cart().addProduct(rice, 2);
    CheckoutScreen* page = openCheckout();
    ASSERT_NE(page, nullptr);
    // The page that holds the bills' table is overwritten, as a failing disk would leave it.
    const auto [root, pageSize] = shop->sync([](Executor& ex) {
        // Moves what the write-ahead log holds into the main file and empties the log, so no good
        // copy of the page is left there to be read in place of the damaged one.
        ex.scalar(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        return std::pair{ex.scalar(QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE name = 'sales'")).toInt(),
                         ex.scalar(QStringLiteral("PRAGMA page_size")).toInt()};
    });
    // Closing drops the pages held in memory, so the save has to read the damaged one from the
    // file.
    awaitFuture(shop->db().close());
    {
        QFile f(shop->dbPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // SQLite numbers its pages from 1: root page 5 with pages of 4096 bytes would start at
        // byte 16384.
        ASSERT_TRUE(f.seek((root - 1) * pageSize));
        // The first bytes of the page are its header, and 0xff is no valid page type, so SQLite
        // reports the file as corrupt, code 11.
        ASSERT_EQ(f.write(QByteArray(64, char(0xff))), 64);
    }
    const QByteArray damaged = fileBytes();
    WarningLog log;
    page->complete();
    const QString told =
        QStringLiteral("The shop file is damaged, so the bill was not saved. Restore your latest backup in More → Backup & restore.");
    ASSERT_TRUE(spinUntil([&] { return toastText() == told; })) << toastText().toStdString();
    EXPECT_TRUE(log.text().contains(QStringLiteral("(SQLite error 11"))) << log.text().toStdString();
    EXPECT_EQ(navigator->top(), page);
    EXPECT_EQ(cart().state().lines.size(), 1);
    // Closed again before the bytes are compared, so that anything the failed save had still to
    // write would be in the file.
    awaitFuture(shop->db().close());
    EXPECT_EQ(fileBytes(), damaged);
}

// Other writes name what they did not save.
TEST_F(SaveFailures, OtherWritesNameWhatWasNotSaved) {
    WarningLog log;
    // A product whose category went meanwhile, as another device may delete it.
    const qint64 snacks = shop->sync([](Executor& ex) {
        const qint64 id = ex.insert(QStringLiteral("categories"), Row{{"name", QStringLiteral("Snacks")}, {"sort_order", 0}});
        // The id was real and now belongs to no row, so the product's reference to it breaks the
        // foreign key.
        ex.execute(QStringLiteral("DELETE FROM categories WHERE id = ?"), {id});
        return id;
    });
    Product chips;
    chips.name = QStringLiteral("Banana chips");
    chips.price = 60;
    chips.categoryId = snacks;
    const qint64 productsBefore = count(QStringLiteral("products"));
    // No page is open here: the error travels in the future, and describeError() turns it into the
    // words a person would read.
    const QFuture<qint64> product = container().read(productServiceProvider).save(chips);
    ASSERT_TRUE(finishWithin(product, kHungWaitMs));
    EXPECT_EQ(describeError(errorOf(product)),
              QStringLiteral("Something this needs was deleted meanwhile, perhaps on another device, so the product was not "
                             "saved. Check the details and save again."));
    // 787 is SQLite's constraint error 19 with the foreign key detail 3, 19 + 3 × 256.
    EXPECT_TRUE(log.text().contains(QStringLiteral("FOREIGN KEY constraint failed (SQLite error 787) in: INSERT INTO")))
        << log.text().toStdString();
    EXPECT_EQ(count(QStringLiteral("products")), productsBefore);

    // A customer while another program holds the file.
    busyTimeout(50);
    const qint64 customersBefore = count(QStringLiteral("customers"));
    {
        // The lock lasts as long as this block, so the customers are counted before it and after
        // it.
        OtherProgram other(shop->dbPath());
        Customer ravi;
        ravi.name = QStringLiteral("Ravi");
        const QFuture<qint64> saved = container().read(customerServiceProvider).save(ravi, 250);
        ASSERT_TRUE(finishWithin(saved, kHungWaitMs));
        EXPECT_EQ(describeError(errorOf(saved)), QStringLiteral("Another program has the shop file open, so the customer was "
                                                                "not saved. Close that program and save again."));
    }
    busyTimeout(5000);
    EXPECT_EQ(count(QStringLiteral("customers")), customersBefore);
    EXPECT_EQ(integrity(), QStringLiteral("ok"));
}
