#include "platform/app_dirs.h"
#include "utils/user_error.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Sets an environment variable for one test and puts the old value back afterwards.
class EnvGuard {
public:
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
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

class AppDirsTest : public ::testing::Test {
protected:
    QTemporaryDir xdg, env, caller;
};

TEST_F(AppDirsTest, FollowsXdgDataHomeAndCreatesTheFolder) {
    EnvGuard noEnv(AppDirs::dataDirVariable, QString());
    EnvGuard home("XDG_DATA_HOME", xdg.path());
    const QString expected = QDir(xdg.path()).filePath("zarvel");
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
    for (const char* relative : {"shops/second", "./shops/second", "shops/../shops/second/"}) {
        EnvGuard variable(AppDirs::dataDirVariable, relative);
        EXPECT_EQ(AppDirs::data(caller.path()), caller.filePath("shops/second")) << relative;
    }
    EXPECT_TRUE(QFileInfo(caller.filePath("shops/second")).isDir());
    // Without a folder given, the process's working folder is the caller's.
    EnvGuard variable(AppDirs::dataDirVariable, "shops/third");
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(env.path()));
    const QString chosen = AppDirs::data();
    QDir::setCurrent(before);
    EXPECT_EQ(chosen, env.filePath("shops/third"));
}

TEST_F(AppDirsTest, AFolderThatCannotBeCreatedIsASentence) {
    QFile blocker(env.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString wanted = env.filePath("not-a-folder/shop");
    EnvGuard variable(AppDirs::dataDirVariable, wanted);
    try {
        AppDirs::data();
        FAIL() << "a folder under a file cannot be created";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("zarvel cannot create its data folder %1. Check that the folder is not "
                                              "read-only and that this user may write to it.")
                                   .arg(QDir::toNativeSeparators(wanted)));
    }
}

TEST_F(AppDirsTest, BlankEnvironmentVariableIsIgnored) {
    EnvGuard home("XDG_DATA_HOME", xdg.path());
    EnvGuard variable(AppDirs::dataDirVariable, "  ");
    EXPECT_EQ(AppDirs::data(), QDir(xdg.path()).filePath("zarvel"));
}

}  // namespace
