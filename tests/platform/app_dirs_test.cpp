/*
 * Checks how the data folder is chosen, created and refused. A non-blank value of dataDirVariable
 * wins, a relative one counting from the caller's folder; otherwise the folder is zarvel under
 * XDG_DATA_HOME. The tests set these variables through EnvGuard, which changes them for the whole
 * process, so they cannot run side by side in threads.
 */
#include "platform/app_dirs.h"
#include "utils/user_error.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Sets an environment variable for one test and puts the old value back afterwards.
class EnvGuard {
public:
    // A null value unsets the variable, while an empty non-null one sets it. The old state is read
    // in the initialisers, before the body changes it; m_had is needed because qgetenv gives an
    // empty array both for an unset and for an empty variable.
    EnvGuard(const char* name, const QString& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }
    ~EnvGuard() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

class AppDirsTest : public ::testing::Test {
protected:
    // Three separate folders, so that a result shows which source it came from.
    QTemporaryDir xdg, env, caller;
};

TEST_F(AppDirsTest, FollowsXdgDataHomeAndCreatesTheFolder) {
    EnvGuard noEnv(AppDirs::dataDirVariable, QString());
    EnvGuard home("XDG_DATA_HOME", xdg.path());
    const QString expected = QDir(xdg.path()).filePath("zarvel");
    // Shows that the folder found below was made by data() itself.
    EXPECT_FALSE(QFileInfo::exists(expected));
    EXPECT_EQ(AppDirs::data(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
}

TEST_F(AppDirsTest, EnvironmentVariableTakesPrecedence) {
    EnvGuard home("XDG_DATA_HOME", xdg.path());
    EnvGuard variable(AppDirs::dataDirVariable, env.filePath("second/shop"));
    EXPECT_EQ(AppDirs::data(), env.filePath("second/shop"));
    EXPECT_TRUE(QFileInfo(env.filePath("second/shop")).isDir());
}

TEST_F(AppDirsTest, RelativeEnvironmentVariableIsTakenFromTheCallersFolder) {
    EnvGuard home("XDG_DATA_HOME", xdg.path());
    // All three spellings must come out as one clean path, without dots or the closing slash; from
    // the second on, the folder already exists.
    for (const char* relative : {"shops/second", "./shops/second", "shops/../shops/second/"}) {
        EnvGuard variable(AppDirs::dataDirVariable, relative);
        EXPECT_EQ(AppDirs::data(caller.path()), caller.filePath("shops/second")) << relative;
    }
    EXPECT_TRUE(QFileInfo(caller.filePath("shops/second")).isDir());
    // Without a folder given, the process's working folder is the caller's.
    EnvGuard variable(AppDirs::dataDirVariable, "shops/third");
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(env.path()));
    // The result is held until the old working folder is back, because that too belongs to the
    // whole process.
    const QString chosen = AppDirs::data();
    QDir::setCurrent(before);
    EXPECT_EQ(chosen, env.filePath("shops/third"));
}

TEST_F(AppDirsTest, AFolderThatCannotBeCreatedIsASentenceNamingWhatStandsInItsWay) {
    const auto native = [](const QString& path) { return QDir::toNativeSeparators(path); };
    struct Case {
        const char* name;
        QString wanted;   // the data folder asked for
        QString blocker;  // a file made at this path, or a folder made read-only when `readOnly`
        bool readOnly;
        QString sentence;
    };
    const QString onTheWay = env.filePath("file/shop"), inPlace = env.filePath("taken"), under = env.filePath("locked/shop");
    const Case cases[] = {
        {"a file on the way", onTheWay, env.filePath("file"), false,
         QStringLiteral("A file is at %1, where a folder should be, so zarvel cannot create its data folder %2. Move or "
                        "rename that file, then start zarvel again.")
             .arg(native(env.filePath("file")), native(onTheWay))},
        {"a file in its place", inPlace, inPlace, false,
         QStringLiteral("A file is at %1, where zarvel's data folder should be, so zarvel cannot create its data folder "
                        "%1. Move or rename that file, then start zarvel again.")
             .arg(native(inPlace))},
        {"a read-only folder above", under, env.filePath("locked"), true,
         QStringLiteral("The folder %1 is read-only, so zarvel cannot create its data folder %2. Make it writable for "
                        "this user, then start zarvel again.")
             .arg(native(env.filePath("locked")), native(under))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.readOnly) {
            ASSERT_TRUE(QDir().mkpath(c.blocker));
            // Reading and entering stay allowed; only creating something inside is refused.
            ASSERT_TRUE(QFile::setPermissions(c.blocker, QFile::ReadOwner | QFile::ExeOwner));
        } else {
            // The file closes at the end of this block, so an empty file stands there before
            // data() is called.
            QFile blocker(c.blocker);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        EnvGuard variable(AppDirs::dataDirVariable, c.wanted);
        try {
            const QString made = AppDirs::data();
            // Root makes a folder in a read-only one all the same: nothing to refuse.
            EXPECT_TRUE(c.readOnly && ::geteuid() == 0) << "made " << made.toStdString();
        } catch (const UserError& e) {
            EXPECT_EQ(e.message(), c.sentence);
        }
        if (c.readOnly) QFile::setPermissions(c.blocker, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // What stood in the way must still be there: the refusal may not delete or replace it.
        if (!c.readOnly) EXPECT_TRUE(QFileInfo(c.blocker).isFile());
    }
}

TEST_F(AppDirsTest, BlankEnvironmentVariableIsIgnored) {
    EnvGuard home("XDG_DATA_HOME", xdg.path());
    // Two blanks are a usable relative name to the file system, but they count here as no value.
    EnvGuard variable(AppDirs::dataDirVariable, "  ");
    EXPECT_EQ(AppDirs::data(), QDir(xdg.path()).filePath("zarvel"));
}

}  // namespace
