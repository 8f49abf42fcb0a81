// A restore and a reset of everything killed (SIGKILL, as kill -9 or a power cut would end
// them) at each step between their commit and their photos, in a child process over real
// files; the next open of the shop settles the photos by the stamp the shop file carries.
#include "backup_rig.h"

#include "backup/backup_repository.h"
#include "data/db/app_database.h"
#include "data/product_images.h"
#include "data/repositories/reset_repository.h"
#include "providers/provider_container.h"
#include "support/await.h"
#include "support/fresh_shop.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kDirVariable = "ZARVEL_CRASH_DIR";
constexpr const char* kWorkVariable = "ZARVEL_CRASH_WORK";
constexpr const char* kStepVariable = "ZARVEL_CRASH_STEP";
const QString kDocument = QStringLiteral("restore-me.json");

// Where the child kills itself.
enum class KillAt { beforeCommit, committed, oldAside, newInPlace };

QString stepName(KillAt at) {
    switch (at) {
    case KillAt::beforeCommit: return QStringLiteral("beforeCommit");
    case KillAt::committed: return QStringLiteral("committed");
    case KillAt::oldAside: return QStringLiteral("oldAside");
    case KillAt::newInPlace: return QStringLiteral("newInPlace");
    }
    return {};
}

[[noreturn]] void killSelf() {
    std::raise(SIGKILL);
    std::abort();  // not reached
}

// The shop in a folder that outlives each process working on it.
struct CrashShop {
    QTemporaryDir dir;
    QString path() const { return dir.path(); }

    template <class F>
    auto open(F&& fn) {
        ProviderContainer container(path());
        return awaitFuture(container.database().run(std::forward<F>(fn)));
    }
    QStringList products() {
        return open([](Executor& ex) {
            QStringList names;
            for (const Row& row : ex.query("SELECT name FROM products ORDER BY id")) names << row.value("name").toText();
            return names;
        });
    }
    QMap<QString, QByteArray> photos() const {
        QMap<QString, QByteArray> out;
        const QDir folder(QDir(path()).filePath(QString::fromLatin1(ProductImages::folderName)));
        for (const QString& name : folder.entryList(QDir::Files)) {
            QFile f(folder.filePath(name));
            f.open(QIODevice::ReadOnly);
            out.insert(name, f.readAll());
        }
        return out;
    }
    // What lies beside the shop file and the photo folder: sets and folders left by a cut.
    QStringList leftovers() const {
        return QDir(path()).entryList({"zarvel.db.*", "product_images.*"}, QDir::AllEntries | QDir::Hidden);
    }

    // Runs this test program as a child that does `work` on the shop and kills itself at
    // `at`; true when it died of that signal.
    bool runChild(const QString& work, KillAt at) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_OUTPUT", "ZARVEL_CASE_TIMES"})
            env.remove(QString::fromLatin1(name));
        env.insert(QString::fromLatin1(kDirVariable), path());
        env.insert(QString::fromLatin1(kWorkVariable), work);
        env.insert(QString::fromLatin1(kStepVariable), stepName(at));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=BackupCrashChild.*")});
        if (!child.waitForFinished(kHungWaitMs)) {
            child.kill();
            child.waitForFinished();
            return false;
        }
        const QByteArray out = child.readAllStandardOutput();
        if (child.exitStatus() != QProcess::CrashExit) ADD_FAILURE() << out.toStdString();
        return child.exitStatus() == QProcess::CrashExit;
    }
};

// A shop with one product and its photo, and beside it a backup of another shop: two
// products with their photos.
void seedCrashShop(CrashShop& shop) {
    withFreshShop(shop.path());
    shop.open([](Executor& ex) {
        ex.executeScript(
            "INSERT INTO products (id, name, price, created_at, updated_at, image_path) VALUES "
            "(1, 'Old soap', 30.0, '2025-01-01T08:00:00.000', '2025-01-01T08:00:00.000', 'old.png');");
    });
    QDir().mkpath(QDir(shop.path()).filePath("product_images"));
    QFile old(QDir(shop.path()).filePath("product_images/old.png"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(backupPicture(Qt::gray));
    old.close();

    Json product = {{"id", 1}, {"name", "Tea"}, {"price", 5.0}, {"created_at", "2025-02-01T08:00:00.000"},
                    {"updated_at", "2025-02-01T08:00:00.000"}, {"image_path", "tea.png"}};
    Json doc = {{"format", "zarvel-backup"},
                {"tables",
                 {{"products", Json::array({product})},
                  {"customers", Json::array()},
                  {"sales", Json::array()},
                  {"meta", Json::array({{{"key", "bill_seq"}, {"value", "3"}}})}}},
                {"images",
                 {{"tea.png", backupPicture(Qt::green).toBase64().toStdString()},
                  {"milk.png", backupPicture(Qt::white).toBase64().toStdString()}}}};
    product["id"] = 2;
    product["name"] = "Milk";
    product["image_path"] = "milk.png";
    doc["tables"]["products"].push_back(product);
    QFile file(QDir(shop.path()).filePath(kDocument));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(doc.dump()));
}

}  // namespace

// The child's side: does the work named in the environment and kills itself at the step.
// Skipped when the program runs as itself.
TEST(BackupCrashChild, WorksOnTheShopAndDiesAtTheStep) {
    const QString dir = qEnvironmentVariable(kDirVariable);
    if (dir.isEmpty()) GTEST_SKIP() << "run by the crash tests in a child process of their own";
    const QString step = qEnvironmentVariable(kStepVariable);
    const QString work = qEnvironmentVariable(kWorkVariable);
    ProviderContainer container(dir);
    ProductImages images(dir);
    images.init();
    images.setSwapHook([step](ProductImages::SwapStep at) {
        if ((at == ProductImages::SwapStep::committed && step == "committed") ||
            (at == ProductImages::SwapStep::oldAside && step == "oldAside") ||
            (at == ProductImages::SwapStep::newInPlace && step == "newInPlace"))
            killSelf();
    });
    if (work == "restore") {
        QFile file(QDir(dir).filePath(kDocument));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        auto doc = std::make_shared<const Json>(BackupDocument::decode(file.readAll()));
        BackupRepository::RestoreHooks hooks;
        if (step == "beforeCommit") hooks.beforeCommit = [](Executor&) { killSelf(); };
        awaitFuture(BackupRepository::restore(container.database(), images, doc, hooks));
    } else {
        awaitFuture(container.database().run(
            [&images](Executor& ex) { ShopReset::run(ex, ResetScope::all, &images); }));
    }
    FAIL() << "the step " << step.toStdString() << " was never reached";
}

TEST(BackupCrash, ARestoreKilledAtEachStepIsSettledAtTheNextOpenWithoutLosingOrMixingPhotos) {
    const QMap<QString, QByteArray> oldPhotos{{"old.png", backupPicture(Qt::gray)}};
    const QMap<QString, QByteArray> newPhotos{{"milk.png", backupPicture(Qt::white)},
                                              {"tea.png", backupPicture(Qt::green)}};
    struct Case {
        KillAt at;
        QStringList products;
        QMap<QString, QByteArray> photos;
    };
    const QList<Case> cases = {
        // Before the commit the old shop comes back whole, with its own photos.
        {KillAt::beforeCommit, {"Old soap"}, oldPhotos},
        // After it, the restored shop stands and its photos are put in place.
        {KillAt::committed, {"Tea", "Milk"}, newPhotos},
        {KillAt::oldAside, {"Tea", "Milk"}, newPhotos},
        {KillAt::newInPlace, {"Tea", "Milk"}, newPhotos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(stepName(c.at).toStdString());
        CrashShop shop;
        seedCrashShop(shop);
        ASSERT_TRUE(shop.runChild("restore", c.at));
        EXPECT_FALSE(shop.leftovers().isEmpty()) << "the kill left nothing to settle";
        EXPECT_EQ(shop.products(), c.products);
        EXPECT_EQ(shop.photos(), c.photos);
        EXPECT_EQ(shop.leftovers(), QStringList());
    }
}

TEST(BackupCrash, AResetOfEverythingKilledAfterItsCommitLeavesNoPhotoAtTheNextOpen) {
    for (const KillAt at : {KillAt::committed, KillAt::oldAside}) {
        SCOPED_TRACE(stepName(at).toStdString());
        CrashShop shop;
        seedCrashShop(shop);
        ASSERT_TRUE(shop.runChild("reset", at));
        EXPECT_EQ(QDir(shop.path()).entryList({"product_images*"}, QDir::Dirs).size(), 2);  // cut between the two
        EXPECT_EQ(shop.products(), QStringList());
        EXPECT_TRUE(shop.photos().isEmpty());
        EXPECT_EQ(shop.leftovers(), QStringList());
    }
}
