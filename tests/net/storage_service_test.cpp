/*
 * Exercises StorageService, a store of strings and booleans kept in one JSON file,
 * preferences.json. Most tests write through one store and then check the file itself or open a
 * second store on the same folder, so that values held in memory cannot hide a failed write. The
 * later tests damage or block the file, and they separate two cases: content that is not a JSON
 * object is set aside and the store starts empty, while a file that cannot be read or written
 * raises StorageError and changes nothing.
 */
#include "net/storage_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

// A file that cannot be opened gives empty bytes, just like an empty file; onDisk reports both as
// a failure because neither parses as an object.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed ASSERT returns only from this helper, so the calling test is marked as failed but
    // carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The file on disk, which must always be a whole JSON object.
Json onDisk(const StorageService& store) {
    const QByteArray bytes = readAll(store.filePath());
    // With exceptions turned off, broken JSON gives a discarded value, which the next check
    // reports together with the bytes found.
    Json doc = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    EXPECT_TRUE(doc.is_object()) << bytes.toStdString();
    return doc;
}

class StorageServiceTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so no test sees files of another.
    QTemporaryDir dir;
    QString prefs() const { return QDir(dir.path()).filePath("preferences.json"); }
};

TEST_F(StorageServiceTest, ValuesSurviveARestartAndKeepTheirTypes) {
    {
        StorageService store(dir.path());
        store.saveString("app_settings", R"({"shopName":"Anand ₹ സ്റ്റോർ"})");
        store.saveBool("sale_view_grid", false);
        store.saveString("empty", "");
        store.saveString("replaced", "old");
        store.saveString("replaced", "new");
        // The key is saved again as text, which must replace the boolean rather than leave a value
        // of each type behind.
        store.saveBool("flip", true);
        store.saveString("flip", "now text");
    }
    StorageService store(dir.path());
    EXPECT_EQ(store.getString("app_settings"), QString(R"({"shopName":"Anand ₹ സ്റ്റോർ"})"));
    EXPECT_EQ(store.getBool("sale_view_grid"), false);
    EXPECT_EQ(store.getString("empty"), QString(""));
    EXPECT_EQ(store.getString("replaced"), QString("new"));
    EXPECT_EQ(store.getString("flip"), QString("now text"));
    // A key read with the other type's getter gives none.
    EXPECT_EQ(store.getBool("app_settings"), std::nullopt);
    EXPECT_EQ(store.getString("sale_view_grid"), std::nullopt);
    EXPECT_EQ(store.getBool("flip"), std::nullopt);
    EXPECT_EQ(store.getString("never_written"), std::nullopt);
    EXPECT_EQ(store.getBool("never_written"), std::nullopt);
}

TEST_F(StorageServiceTest, RemoveDeletesForGoodAndIgnoresMissingKeys) {
    {
        StorageService store(dir.path());
        store.remove("nothing_here");  // no file yet
        store.saveString("device_id", "gen-abc");
        store.saveBool("keep", true);
        store.remove("device_id");
        // The second removal finds the key already gone and must pass without an error.
        store.remove("device_id");
        EXPECT_EQ(store.getString("device_id"), std::nullopt);
    }
    StorageService store(dir.path());
    EXPECT_EQ(store.getString("device_id"), std::nullopt);
    EXPECT_EQ(store.getBool("keep"), true);
}

TEST_F(StorageServiceTest, FileIsAWholeJsonObjectAfterEveryWrite) {
    StorageService store(dir.path());
    Json expected = Json::object();
    // Seven keys are shared by 30 steps, so keys are overwritten, change type and disappear. Step
    // 2 stores text in k2 and step 9 removes it; step 4 removes k4 before it was ever written;
    // step 7 turns the text in k0 into false.
    for (int i = 0; i < 30; ++i) {
        const std::string key = QStringLiteral("k%1").arg(i % 7).toStdString();
        if (i % 5 == 4) {
            store.remove(QString::fromStdString(key));
            expected.erase(key);
        } else if (i % 2) {
            store.saveBool(QString::fromStdString(key), i % 3 == 0);
            expected[key] = i % 3 == 0;
        } else {
            // The quotes and the line break have to be escaped in the file, or it would no longer
            // parse.
            store.saveString(QString::fromStdString(key), QString("v%1 \"quoted\"\n").arg(i));
            expected[key] = QString("v%1 \"quoted\"\n").arg(i).toStdString();
        }
        // ordered_json compares objects with their keys in order, so the expected document has to
        // go through the same sequence of changes as the store.
        ASSERT_EQ(onDisk(store), expected) << "after write " << i;
    }
    // Only the store itself is left in the folder: no temporary files.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"preferences.json"});
}

TEST_F(StorageServiceTest, ValuesOfOtherTypesAreKeptButNotReturned) {
    writeAll(prefs(), R"({"count": 5, "nested": {"a": [1, 2.5]}, "name": "Ravi", "on": true})");
    StorageService store(dir.path());
    EXPECT_EQ(store.getString("count"), std::nullopt);
    EXPECT_EQ(store.getBool("count"), std::nullopt);
    EXPECT_EQ(store.getString("nested"), std::nullopt);
    store.saveString("name", "Ravi K");
    const Json doc = onDisk(store);
    // Saving one key writes the whole file again, so values the getters do not return must be
    // carried along. The new name also stays in its old place between nested and on.
    EXPECT_EQ(doc.dump(), R"({"count":5,"nested":{"a":[1,2.5]},"name":"Ravi K","on":true})");
}

TEST_F(StorageServiceTest, LeftoverTemporaryFileDoesNotHideTheStore) {
    {
        StorageService store(dir.path());
        store.saveString("tenant_id", "shop-42");
    }
    // What an interrupted write leaves behind beside the real file.
    writeAll(QDir(dir.path()).filePath("preferences.json.Xq81Lz"), R"({"tenant_id": "half-wri)");
    StorageService store(dir.path());
    // The half-written file holds the same key, so any use of it would show here.
    EXPECT_EQ(store.getString("tenant_id"), QString("shop-42"));
    store.saveBool("ok", true);
    EXPECT_EQ(onDisk(store), Json({{"tenant_id", "shop-42"}, {"ok", true}}));
}

TEST_F(StorageServiceTest, UnreadableFileIsSetAsideAndTheStoreStartsEmpty) {
    // Cut off, empty and badly encoded content fails to parse; the array, the text and null do
    // parse but are not objects. All are treated alike.
    const QList<QByteArray> damaged = {R"({"tenant_id": "sho)", "", "[1, 2]", "\"text\"", "null", "\xff\xfe{}"};
    for (const QByteArray& bytes : damaged) {
        SCOPED_TRACE(bytes.toStdString());
        // Clears the copy left by the previous round, so the one compared below must come from
        // this round.
        QFile::remove(prefs() + ".unreadable");
        writeAll(prefs(), bytes);
        StorageService store(dir.path());
        EXPECT_EQ(store.getString("tenant_id"), std::nullopt);
        EXPECT_EQ(readAll(prefs() + ".unreadable"), bytes);
        store.saveString("tenant_id", "fresh");
        EXPECT_EQ(onDisk(store), Json({{"tenant_id", "fresh"}}));
        EXPECT_EQ(StorageService(dir.path()).getString("tenant_id"), QString("fresh"));
    }
}

TEST_F(StorageServiceTest, LoadFailureReachesTheCallerAndIsRetried) {
    // A folder where the file should be cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(prefs()));
    StorageService store(dir.path());
    // The constructor did not throw; the failure comes out of the calls that need the file. Saving
    // fails too, as it would otherwise write without knowing the values already stored.
    EXPECT_THROW(store.getString("a"), StorageError);
    EXPECT_THROW(store.saveString("a", "x"), StorageError);
    EXPECT_TRUE(QFileInfo(prefs()).isDir());  // nothing was moved or overwritten

    ASSERT_TRUE(QDir(prefs()).removeRecursively());
    writeAll(prefs(), R"({"a": "from disk"})");
    // The same store object reads the file once it is there, so an earlier failure is not
    // remembered.
    EXPECT_EQ(store.getString("a"), QString("from disk"));
}

TEST_F(StorageServiceTest, WriteFailureThrowsAndKeepsThePreviousValues) {
    // This folder does not exist yet; the first save has to create it.
    const QString folder = QDir(dir.path()).filePath("prefs");
    StorageService store(folder);
    store.saveString("a", "1");
    // Replace the folder by a plain file: the next write cannot land.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    writeAll(folder, "not a folder");
    try {
        store.saveString("a", "2");
        FAIL() << "the write did not fail";
    } catch (const StorageError& e) {
        EXPECT_TRUE(e.message().contains("so the settings were not saved")) << e.what();
    }
    EXPECT_THROW(store.saveBool("b", true), StorageError);
    EXPECT_THROW(store.remove("a"), StorageError);
    // The folder is gone, so this value comes from memory. It must still be the one last saved
    // with success: neither the failed save of "2" nor the failed removal may show, and b must not
    // appear.
    EXPECT_EQ(store.getString("a"), QString("1"));
    EXPECT_EQ(store.getBool("b"), std::nullopt);
}

}  // namespace
