#include "platform/app_dirs.h"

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
    void SetUp() override { AppDirs::setDataOverride({}); }
    void TearDown() override { AppDirs::setDataOverride({}); }
    QTemporaryDir xdg, env, over;
};

TEST_F(AppDirsTest, FollowsXdgDataHomeAndCreatesTheFolder) {
    EnvGuard noEnv(AppDirs::dataDirVariable, QString());
    EnvGuard home("XDG_DATA_HOME", xdg.path());
    const QString expected = QDir(xdg.path()).filePath("zarvel");
    EXPECT_FALSE(QFileInfo::exists(expected));
    EXPECT_EQ(AppDirs::data(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
}

TEST_F(AppDirsTest, EnvironmentVariableAndOverrideTakePrecedence) {
    EnvGuard home("XDG_DATA_HOME", xdg.path());
    EnvGuard variable(AppDirs::dataDirVariable, env.filePath("second/shop"));
    EXPECT_EQ(AppDirs::data(), env.filePath("second/shop"));
    EXPECT_TRUE(QFileInfo(env.filePath("second/shop")).isDir());

    AppDirs::setDataOverride(over.path());
    EXPECT_EQ(AppDirs::data(), QDir(over.path()).absolutePath());
    AppDirs::setDataOverride({});
    EXPECT_EQ(AppDirs::data(), env.filePath("second/shop"));
}

TEST_F(AppDirsTest, BlankEnvironmentVariableIsIgnored) {
    EnvGuard home("XDG_DATA_HOME", xdg.path());
    EnvGuard variable(AppDirs::dataDirVariable, "  ");
    EXPECT_EQ(AppDirs::data(), QDir(xdg.path()).filePath("zarvel"));
}

}  // namespace
