// Starts the real app binary on temporary shop folders, as a user or a script would.
#include "data/db/app_database.h"
#include "data/models/app_settings.h"
#include "data/product_images.h"
#include "data/repositories/product_repository.h"
#include "platform/app_dirs.h"
#include "platform/instance_lock.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "support/await.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kTimeoutMs = 60000;

const QString kInUse = QStringLiteral("zarvel is already open for this shop.");

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// How the app is started: by itself on the offscreen platform, or through run.sh's
// run_app with or without a display.
enum class Via { app, runScriptHeadless, runScriptWithDisplay };

// One run of the app with no display: the offscreen platform (or an X server of run_app's
// when headless), the data folder given. It runs in a process group of its own, as a command
// started at a terminal does, with the stop signals' default handling.
class AppRun {
public:
    // `childSetup` runs in the child before the app starts (a limit on its files).
    explicit AppRun(const QString& dataDir, const QString& workingDir = {},
                    const QList<std::pair<QString, QString>>& extraEnv = {}, Via via = Via::app,
                    const std::function<void()>& childSetup = {}) {
        m_process.setProcessEnvironment(appEnvironment(dataDir, extraEnv, via));
        if (!workingDir.isEmpty()) m_process.setWorkingDirectory(workingDir);
        const QString app = qEnvironmentVariable("ZARVEL_APP");  // set by CTest
        if (via == Via::app) {
            m_process.setProgram(app);
        } else {
            m_process.setProgram(QStringLiteral("bash"));
            m_process.setArguments({QStringLiteral("-c"), QStringLiteral("source \"$0\" && run_app \"$@\""),
                                    qEnvironmentVariable("ZARVEL_RUN_APP_SCRIPT"), app});
        }
        m_process.setChildProcessModifier([childSetup] {
            ::setpgid(0, 0);
            for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
            if (childSetup) childSetup();
        });
        m_process.setReadChannel(QProcess::StandardError);  // what waitForReadyRead waits on
        m_process.start();
    }
    static QProcessEnvironment appEnvironment(const QString& dataDir,
                                              const QList<std::pair<QString, QString>>& extraEnv = {},
                                              Via via = Via::app) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ZARVEL_HEADLESS"}) env.remove(name);
        if (via != Via::runScriptHeadless) env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ZARVEL_DATA_DIR", dataDir);
        for (const auto& [name, value] : extraEnv) env.insert(name, value);
        return env;
    }
    ~AppRun() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(kTimeoutMs)) {
            m_process.kill();
            m_process.waitForFinished(kTimeoutMs);
        }
    }

    // Waits for the app to end on its own; false when it is still running at the time-out.
    bool finished() {
        const bool done = m_process.waitForFinished(kTimeoutMs);
        collect();
        return done;
    }
    int exitCode() const { return m_process.exitCode(); }
    bool crashed() const { return m_process.exitStatus() == QProcess::CrashExit; }
    // To the process, or to its whole group as a terminal's Ctrl-C or hang-up does.
    void signal(int signal, bool toGroup) {
        const auto pid = pid_t(m_process.processId());
        ::kill(toGroup ? -pid : pid, signal);
    }
    // Waits until the app's error output holds `text`; false when it ended or timed out first.
    bool waitForOutput(const QString& text) {
        const QDeadlineTimer deadline(kTimeoutMs);
        while (!m_err.contains(text)) {
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()) return false;
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            collect();
        }
        return true;
    }
    void crash() {
        m_process.kill();
        m_process.waitForFinished(kTimeoutMs);
    }
    const QString& errorOutput() const { return m_err; }
    pid_t pid() const { return pid_t(m_process.processId()); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }

private:
    void collect() {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        m_process.readAllStandardOutput();
    }

    QProcess m_process;
    QString m_err;
};

QString openedLine(const QString& dataDir) {
    return QStringLiteral("The shop %1 is open.")
        .arg(QDir::toNativeSeparators(QDir(dataDir).filePath(QString::fromLatin1(AppDatabase::fileName))));
}

}  // namespace

TEST(AppStart, AReadOnlyShopIsRefusedOnStderrAndInTheLogWithoutWaitingOnADialog) {
    QTemporaryDir dir;
    const QString db = QDir(dir.path()).filePath("zarvel.db");
    AppDatabase::openFile(db)->insert("customers", {{"name", "Anu"}, {"created_at", "x"}});
    ASSERT_TRUE(QFile::setPermissions(db, QFile::ReadOwner | QFile::ReadUser));
    const QByteArray bytes = readAll(db);

    AppRun app(dir.path());
    ASSERT_TRUE(app.finished()) << "the app must end by itself when nobody can see a dialog";
    EXPECT_EQ(app.exitCode(), 1);
    const QString sentence = QStringLiteral("The shop file %1 is read-only, so zarvel cannot open the shop. Make it "
                                            "writable for this user, then try again.")
                                 .arg(QDir::toNativeSeparators(db));
    EXPECT_TRUE(app.errorOutput().contains(sentence)) << app.errorOutput().toStdString();
    EXPECT_TRUE(QString::fromUtf8(readAll(QDir(dir.path()).filePath("zarvel.log"))).contains(sentence));
    EXPECT_EQ(readAll(db), bytes);
}

TEST(AppStart, ADamagedShopGivesASentenceAndTheDriverDetail) {
    QTemporaryDir dir;
    const QString db = QDir(dir.path()).filePath("zarvel.db");
    {
        QFile f(db);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    AppRun app(dir.path());
    ASSERT_TRUE(app.finished());
    EXPECT_EQ(app.exitCode(), 1);
    const QString log = QString::fromUtf8(readAll(QDir(dir.path()).filePath("zarvel.log")));
    for (const QString& out : {app.errorOutput(), log}) {
        EXPECT_TRUE(out.contains(QStringLiteral("The shop file %1 is damaged or is not a zarvel shop file.")
                                     .arg(QDir::toNativeSeparators(db))))
            << out.toStdString();
        EXPECT_TRUE(out.contains("Details:")) << out.toStdString();
        EXPECT_TRUE(out.contains("file is not a database")) << out.toStdString();
    }
    EXPECT_EQ(readAll(db), QByteArray(8192, 'x'));
}

TEST(AppStart, OneCopyPerShopAndACrashedCopysLockIsTakenOver) {
    QTemporaryDir dir, otherShop;
    auto first = std::make_unique<AppRun>(dir.path());
    ASSERT_TRUE(first->waitForOutput(openedLine(dir.path()))) << first->errorOutput().toStdString();

    {
        AppRun second(dir.path());
        ASSERT_TRUE(second.finished());
        EXPECT_EQ(second.exitCode(), 1);
        EXPECT_TRUE(second.errorOutput().contains(kInUse)) << second.errorOutput().toStdString();
        EXPECT_TRUE(QString::fromUtf8(readAll(QDir(dir.path()).filePath("zarvel.log"))).contains(kInUse));
    }
    {
        // Another shop on the same machine runs beside it.
        AppRun beside(otherShop.path());
        EXPECT_TRUE(beside.waitForOutput(openedLine(otherShop.path()))) << beside.errorOutput().toStdString();
    }

    first->crash();
    first.reset();
    ASSERT_TRUE(QFile::exists(QDir(dir.path()).filePath("zarvel.lock")));
    AppRun after(dir.path());
    EXPECT_TRUE(after.waitForOutput(openedLine(dir.path()))) << after.errorOutput().toStdString();
    EXPECT_FALSE(after.errorOutput().contains(kInUse));
}

TEST(AppStart, ARelativeDataFolderIsTakenFromTheCallersFolder) {
    QTemporaryDir caller;
    AppRun app(QStringLiteral("shops/counter-2"), caller.path());
    const QString expected = caller.filePath("shops/counter-2");
    EXPECT_TRUE(app.waitForOutput(openedLine(expected))) << app.errorOutput().toStdString();
    EXPECT_TRUE(QFile::exists(QDir(expected).filePath("zarvel.db")));
}

namespace {

int modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Every file and folder inside `dir` (not the folder itself) whose mode is not 0600 for a
// file or 0700 for a folder, with its mode.
QStringList notPrivateIn(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const int expected = entry.isDir() ? 0700 : 0600;
        if (modeOf(entry.filePath()) != expected)
            out << QStringLiteral("%1 %2").arg(QDir(dir).relativeFilePath(entry.filePath())).arg(modeOf(entry.filePath()), 0, 8);
    }
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes, int mode) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

}  // namespace

TEST(AppStart, TheShopFolderAndItsFilesAreThisUsersAloneAndAnOldFolderIsTightenedOnce) {
    // A new shop: the folder is made 0700, and every file the app writes in it 0600.
    QTemporaryDir parent;
    const QString fresh = parent.filePath("shop");
    {
        AppRun app(fresh);
        ASSERT_TRUE(app.waitForOutput(openedLine(fresh))) << app.errorOutput().toStdString();
        EXPECT_EQ(modeOf(fresh), 0700);
        EXPECT_EQ(modeOf(QDir(fresh).filePath("zarvel.db")), 0600);
        EXPECT_EQ(modeOf(QDir(fresh).filePath("zarvel.log")), 0600);
        EXPECT_EQ(notPrivateIn(fresh), QStringList());
    }
    EXPECT_EQ(notPrivateIn(fresh), QStringList());

    // A folder an earlier version left open to every account is tightened at the next start.
    QTemporaryDir old;
    ASSERT_EQ(::chmod(QFile::encodeName(old.path()).constData(), 0755), 0);
    AppDatabase::openFile(QDir(old.path()).filePath("zarvel.db"))->insert("customers", {{"name", "Anu"}, {"created_at", "x"}});
    ASSERT_EQ(::chmod(QFile::encodeName(QDir(old.path()).filePath("zarvel.db")).constData(), 0644), 0);
    writeFile(QDir(old.path()).filePath("preferences.json"), "{}", 0644);
    ASSERT_TRUE(QDir(old.path()).mkdir("product_images"));
    ASSERT_EQ(::chmod(QFile::encodeName(QDir(old.path()).filePath("product_images")).constData(), 0755), 0);
    writeFile(QDir(old.path()).filePath("product_images/p_1.jpg"), "jpg", 0644);
    writeFile(QDir(old.path()).filePath("kept.json"), "{}", 0444);  // read-only stays read-only
    {
        AppRun app(old.path());
        ASSERT_TRUE(app.waitForOutput(openedLine(old.path()))) << app.errorOutput().toStdString();
    }
    EXPECT_EQ(modeOf(old.path()), 0700);
    EXPECT_EQ(modeOf(QDir(old.path()).filePath("kept.json")), 0400);
    QFile::remove(QDir(old.path()).filePath("kept.json"));
    EXPECT_EQ(notPrivateIn(old.path()), QStringList());

    // Once: a mode the owner chooses afterwards stays.
    ASSERT_EQ(::chmod(QFile::encodeName(old.path()).constData(), 0750), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(QDir(old.path()).filePath("preferences.json")).constData(), 0640), 0);
    {
        AppRun app(old.path());
        ASSERT_TRUE(app.waitForOutput(openedLine(old.path()))) << app.errorOutput().toStdString();
    }
    EXPECT_EQ(modeOf(old.path()), 0750);
    EXPECT_EQ(modeOf(QDir(old.path()).filePath("preferences.json")), 0640);
}

TEST(AppStart, TheStartUpTimingRunEndsAtTheMainScreensFirstFrameOrANewSalesFirstTiles) {
    QTemporaryDir dir;
    {
        // A shop without tables, so that a new sale opens the sale screen, and with a few products.
        ProviderContainer container(dir.path());
        awaitFuture(container.read(settingsProvider).update([](AppSettings s) {
            s.tablesOnNewSale = false;
            return s;
        }));
        awaitFuture(container.database().run([](Executor& ex) {
            QList<Product> products;
            for (const char* name : {"Tea", "Salt", "Rice"}) {
                Product p;
                p.name = QString::fromLatin1(name);
                p.price = 20;
                products.append(p);
            }
            ProductRepository::saveAll(ex, products);
        }));
    }
    const struct {
        const char* mode;
        const char* line;
    } cases[] = {{"1", "zarvel: first frame of the main screen after "}, {"sale", "zarvel: first tiles of a new sale after "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        AppRun app(dir.path(), {}, {{QStringLiteral("ZARVEL_EXIT_AT_FIRST_FRAME"), QString::fromLatin1(c.mode)}});
        ASSERT_TRUE(app.finished()) << app.errorOutput().toStdString();
        EXPECT_EQ(app.exitCode(), 0);
        EXPECT_TRUE(app.errorOutput().contains(QLatin1String(c.line))) << app.errorOutput().toStdString();
        EXPECT_TRUE(app.errorOutput().contains(QLatin1String("(splash hold "))) << app.errorOutput().toStdString();
    }
}

namespace {

struct StopCase {
    const char* name;
    Via via;
    int signal;
    bool toGroup;  // as a terminal sends it: to every process of the foreground group
    int times;     // a second one comes while the shop is closing
    int gapUs = 0; // between the two signals
    bool secondOnceStopped = false;  // the second comes when the app has said it stopped
};

// The shop a stopped app left: its write-ahead log folded back, its lock released, whole, and
// holding what was written while the app ran.
void expectClosedAsByItsWindow(const QString& dir) {
    const QFileInfo wal(QDir(dir).filePath("zarvel.db-wal"));
    EXPECT_TRUE(!wal.exists() || wal.size() == 0) << wal.size();
    EXPECT_FALSE(QFile::exists(QDir(dir).filePath("zarvel.lock")));
    auto shop = AppDatabase::openFile(QDir(dir).filePath("zarvel.db"));
    EXPECT_EQ(shop->scalar("PRAGMA integrity_check").toText().toStdString(), "ok");
    EXPECT_EQ(shop->scalar("SELECT name FROM customers").toText().toStdString(), "Anu");
}

// A running process as /proc shows it: its pid and start time (a pid used again is another
// process), its parent, session and command.
struct Process {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t session = 0;
    quint64 started = 0;
    char state = '?';
    QString command;
};

std::optional<Process> processOf(pid_t pid) {
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    // "pid (command) state ppid ...": the command may hold blanks and brackets.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 20) return std::nullopt;
    Process p;
    p.pid = pid;
    p.state = fields[0].isEmpty() ? '?' : fields[0][0];
    p.parent = pid_t(fields[1].toInt());
    p.session = pid_t(fields[3].toInt());
    p.started = fields[19].toULongLong();
    p.command = QString::fromUtf8(stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1));
    return p;
}

// Every process below `root`, however deep.
QList<Process> descendantsOf(pid_t root) {
    QList<Process> all;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const pid_t pid = pid_t(name.toInt(&ok));
        if (ok)
            if (const auto p = processOf(pid)) all.append(*p);
    }
    QList<Process> found;
    QList<pid_t> parents{root};
    while (!parents.isEmpty()) {
        const pid_t parent = parents.takeFirst();
        for (const Process& p : all)
            if (p.parent == parent) {
                found.append(p);
                parents.append(p.pid);
            }
    }
    return found;
}

// Whether the process is still running (a zombie nobody reaped has ended).
bool running(const Process& p) {
    const auto now = processOf(p.pid);
    return now && now->started == p.started && now->state != 'Z';
}

QString commandsOf(const QList<Process>& processes) {
    QStringList names;
    for (const Process& p : processes) names << QStringLiteral("%1 %2").arg(p.pid).arg(p.command);
    return names.join(QStringLiteral(", "));
}

// Sends the stop `times` times, `gapUs` apart, and checks that the app closed the shop once
// and said so once, and that everything it ran (for run_app: xvfb-run, its X server) ended.
void stopAndExpectOneStop(AppRun& app, pid_t bash, const StopCase& c) {
    const QList<Process> started = descendantsOf(bash);
    for (int i = 0; i < c.times; ++i) {
        if (i > 0 && c.gapUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(c.gapUs));
        if (i > 0 && c.secondOnceStopped && !app.waitForOutput(QStringLiteral("zarvel stopped."))) break;
        app.signal(c.signal, c.toGroup);
    }
    ASSERT_TRUE(app.finished()) << app.errorOutput().toStdString() << "\nrunning: " << commandsOf(started).toStdString();
    EXPECT_FALSE(app.crashed());
    EXPECT_EQ(app.exitCode(), 0) << app.errorOutput().toStdString();
    const QStringList lines = app.errorOutput().trimmed().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.last().toStdString(), "zarvel stopped.") << app.errorOutput().toStdString();
    EXPECT_EQ(lines.count("zarvel stopped."), 1) << app.errorOutput().toStdString();
    EXPECT_FALSE(app.errorOutput().contains("X11")) << app.errorOutput().toStdString();
    // xvfb-run ends its X server without waiting for it.
    const auto left = [&started] {
        QList<Process> out;
        for (const Process& p : started)
            if (running(p)) out.append(p);
        return out;
    };
    EXPECT_TRUE(spinUntil([&] { return left().isEmpty(); })) << commandsOf(left()).toStdString();
}

}  // namespace

TEST(AppStop, CtrlCSigtermOrAHangUpClosesTheShopAsTheWindowsCloseDoesAndSaysSoOnce) {
    const StopCase cases[] = {
        {"SIGTERM", Via::app, SIGTERM, false, 1},
        {"SIGINT", Via::app, SIGINT, true, 1},
        {"SIGHUP", Via::app, SIGHUP, true, 1},
        {"Ctrl-C twice", Via::app, SIGINT, true, 2},
        // run.sh: the app alone gets the signal, and the X server outlives its close.
        {"run.sh, Ctrl-C, no display", Via::runScriptHeadless, SIGINT, true, 1},
        {"run.sh, SIGTERM to the script, no display", Via::runScriptHeadless, SIGTERM, false, 1},
        {"run.sh, terminal closed, no display", Via::runScriptHeadless, SIGHUP, true, 1},
        {"run.sh, Ctrl-C, a display", Via::runScriptWithDisplay, SIGINT, true, 1},
        // A second signal however soon after the first: what it ends in run.sh's group (any
        // child process of the shell) never cancels the stop.
        {"run.sh, Ctrl-C twice at once, no display", Via::runScriptHeadless, SIGINT, true, 2, 0},
        {"run.sh, Ctrl-C twice 1 ms apart, no display", Via::runScriptHeadless, SIGINT, true, 2, 1000},
        {"run.sh, Ctrl-C twice 10 ms apart, no display", Via::runScriptHeadless, SIGINT, true, 2, 10000},
        {"run.sh, SIGTERM twice 3 ms apart, no display", Via::runScriptHeadless, SIGTERM, false, 2, 3000},
        {"run.sh, terminal closed, two hang-ups 5 ms apart, no display", Via::runScriptHeadless, SIGHUP, true, 2, 5000},
        {"run.sh, Ctrl-C twice 2 ms apart, a display", Via::runScriptWithDisplay, SIGINT, true, 2, 2000},
        {"run.sh, a second Ctrl-C as the app has stopped, no display", Via::runScriptHeadless, SIGINT, true, 2, 0,
         true},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.via == Via::runScriptHeadless)
            ASSERT_FALSE(QStandardPaths::findExecutable("xvfb-run").isEmpty()) << "tools/install-deps installs it";
        QTemporaryDir dir;
        AppRun app(dir.path(), {}, {}, c.via);
        ASSERT_TRUE(app.waitForOutput(openedLine(dir.path()))) << app.errorOutput().toStdString();
        // Written beside the running app: it sits in the write-ahead log until the app's close.
        AppDatabase::openFile(QDir(dir.path()).filePath("zarvel.db"))
            ->insert("customers", {{"name", "Anu"}, {"created_at", "x"}});
        ASSERT_GT(QFileInfo(QDir(dir.path()).filePath("zarvel.db-wal")).size(), 0);

        stopAndExpectOneStop(app, app.pid(), c);
        expectClosedAsByItsWindow(dir.path());
    }
}

// A Ctrl-C (or two) that comes while run_app is still starting the app, before the app has
// written its pid or can take a signal: the stop is kept until the app can, and it stops once.
TEST(AppStop, AStopAskedBeforeTheAppHasStartedStopsItOnceItHas) {
    ASSERT_FALSE(QStandardPaths::findExecutable("xvfb-run").isEmpty()) << "tools/install-deps installs it";
    const StopCase cases[] = {
        {"Ctrl-C, no display", Via::runScriptHeadless, SIGINT, true, 1},
        {"Ctrl-C twice 1 ms apart, no display", Via::runScriptHeadless, SIGINT, true, 2, 1000},
        {"SIGTERM, a display", Via::runScriptWithDisplay, SIGTERM, false, 1},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        AppRun app(dir.path(), {}, {}, c.via);
        // The shell has set its traps once the app's launcher runs in a session of its own.
        ASSERT_TRUE(spinUntil([&app] {
            const QList<Process> children = descendantsOf(app.pid());
            return std::any_of(children.begin(), children.end(),
                               [&app](const Process& p) { return p.session != processOf(app.pid())->session; }) ||
                   !app.running();
        }));
        stopAndExpectOneStop(app, app.pid(), c);
        EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("zarvel.lock")));
    }
}

// A Ctrl-C that comes once the app has gone, while run.sh ends (it stops the stand-in then):
// run_app's caller goes on to its end and exits with the app's status.
TEST(AppStop, AStopSignalAfterTheAppHasGoneChangesNothing) {
    QTemporaryDir dir;
    QProcess shell;
    QProcessEnvironment env = AppRun::appEnvironment(dir.path(), {{QStringLiteral("ZARVEL_EXIT_AT_FIRST_FRAME"),
                                                                   QStringLiteral("1")}});
    shell.setProcessEnvironment(env);
    shell.setProgram(QStringLiteral("bash"));
    shell.setArguments({QStringLiteral("-c"),
                        QStringLiteral("source \"$0\" && run_app \"$1\"; s=$?; kill -s INT $$; echo after; exit $s"),
                        qEnvironmentVariable("ZARVEL_RUN_APP_SCRIPT"), qEnvironmentVariable("ZARVEL_APP")});
    shell.setChildProcessModifier([] {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
    });
    shell.start();
    ASSERT_TRUE(shell.waitForFinished(kTimeoutMs));
    EXPECT_EQ(shell.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    EXPECT_EQ(shell.readAllStandardOutput().trimmed().toStdString(), "after");
}

namespace {

// A start on a disk with `free` bytes left, then, with the space freed, a start that runs to
// the main screen's first frame; the app's error output and exit code of each.
struct SmallDiskStart {
    QString full, freed;
    int fullExit = -1, freedExit = -1;
};

// A real small disk where this user may make a mount namespace (unshare: no root needed, and
// nothing of it outlives the run): a 4 MB tmpfs filled to leave `free` bytes, where a write
// fails with ENOSPC. The script makes the shop first when asked, fills the disk, starts the
// app, frees the space and starts it again.
const char* const kSmallDiskScript = R"(set -u
dir=$1 app=$2 free=$3 existing=$4
mount -t tmpfs -o size=4m tmpfs "$dir" || exit 97
shop=$dir/shop
if [ "$existing" = 1 ]; then
  ZARVEL_EXIT_AT_FIRST_FRAME=1 ZARVEL_DATA_DIR=$shop "$app" 2>/dev/null || exit 98
fi
fill=$(( $(stat -f -c %a "$dir") * $(stat -f -c %S "$dir") - free ))
[ "$fill" -gt 0 ] && head -c "$fill" /dev/zero > "$dir/filler" 2>/dev/null
ZARVEL_DATA_DIR=$shop "$app"
echo "exit $?" >&2
echo "--- space freed" >&2
rm -f "$dir/filler"
ZARVEL_EXIT_AT_FIRST_FRAME=1 ZARVEL_DATA_DIR=$shop "$app"
echo "exit $?" >&2
)";

QStringList unshareArguments() {
    return {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"), QStringLiteral("sh"),
            QStringLiteral("-c")};
}

// Whether this machine lets this user mount a tmpfs in a namespace of its own.
bool tmpfsWorks() {
    static const bool works = [] {
        QTemporaryDir dir;
        QProcess probe;
        probe.start(QStringLiteral("unshare"),
                    unshareArguments() << QStringLiteral("mount -t tmpfs -o size=64k tmpfs \"$1\"") << QStringLiteral("sh")
                                       << dir.path());
        return probe.waitForFinished(kTimeoutMs) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }();
    return works;
}

int exitIn(const QString& out) {
    const qsizetype at = out.lastIndexOf(QStringLiteral("exit "));
    return at < 0 ? -1 : out.mid(at + 5).trimmed().section(QLatin1Char('\n'), 0, 0).toInt();
}

SmallDiskStart startOnTmpfs(qint64 free, bool existing) {
    QTemporaryDir mountPoint;
    QProcess run;
    run.setProcessEnvironment(AppRun::appEnvironment({}));
    run.start(QStringLiteral("unshare"), unshareArguments() << QString::fromLatin1(kSmallDiskScript) << QStringLiteral("sh")
                                                            << mountPoint.path() << qEnvironmentVariable("ZARVEL_APP")
                                                            << QString::number(free) << QString::number(existing ? 1 : 0));
    if (!run.waitForFinished(4 * kTimeoutMs)) run.kill();
    const QString out = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitCode(), 0) << out.toStdString();  // 97: no mount, 98: no shop made
    SmallDiskStart start;
    start.full = out.section(QStringLiteral("--- space freed"), 0, 0);
    start.freed = out.section(QStringLiteral("--- space freed"), 1);
    start.fullExit = exitIn(start.full);
    start.freedExit = exitIn(start.freed);
    return start;
}

// Where no namespace may be made: a limit of `free` bytes on the size of every file the app
// writes (RLIMIT_FSIZE, SIGXFSZ ignored), where a write past it fails with EFBIG.
SmallDiskStart startUnderFileSizeLimit(qint64 free, bool existing) {
    QTemporaryDir parent;
    const QString shop = parent.filePath(QStringLiteral("shop"));
    const QList<std::pair<QString, QString>> toFirstFrame = {{QStringLiteral("ZARVEL_EXIT_AT_FIRST_FRAME"), QStringLiteral("1")}};
    if (existing) {
        AppRun make(shop, {}, toFirstFrame);
        EXPECT_TRUE(make.finished() && make.exitCode() == 0) << make.errorOutput().toStdString();
    }
    SmallDiskStart start;
    {
        AppRun limited(shop, {}, {}, Via::app, [free] {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = rlim_t(free);
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        limited.finished();
        start.full = limited.errorOutput();
        start.fullExit = limited.exitCode();
    }
    AppRun freed(shop, {}, toFirstFrame);
    freed.finished();
    start.freed = freed.errorOutput();
    start.freedExit = freed.exitCode();
    return start;
}

}  // namespace

// With no room left (the lock cannot be written) or a few KB (the shop file's shared memory
// and log cannot grow), a new shop or one already there: start-up says the disk is full and
// what to do, and leaves the shop to open once space is freed.
TEST(AppStart, OnAFullDiskTheStartSaysTheDiskIsFullAndTheShopOpensOnceSpaceIsFreed) {
    const bool tmpfs = tmpfsWorks();
    RecordProperty("disk", tmpfs ? "tmpfs" : "file-size limit");
    const struct {
        qint64 free;
        bool existing;
    } cases[] = {{0, false}, {0, true}, {8 * 1024, false}, {8 * 1024, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (tmpfs ? "tmpfs, " : "file-size limit, ") << c.free << " bytes free, "
                                        << (c.existing ? "a shop already there" : "a new shop"));
        const SmallDiskStart start = tmpfs ? startOnTmpfs(c.free, c.existing) : startUnderFileSizeLimit(c.free, c.existing);
        EXPECT_EQ(start.fullExit, 1) << start.full.toStdString();
        EXPECT_TRUE(start.full.contains(QRegularExpression(
            QStringLiteral("error: The disk is full, so zarvel could not [^\n]+\\. Free some space on this computer, then "
                           "start zarvel again\\."))))
            << start.full.toStdString();
        EXPECT_FALSE(start.full.contains(QStringLiteral("read-only"))) << start.full.toStdString();
        EXPECT_EQ(start.freedExit, 0) << start.freed.toStdString();
        EXPECT_TRUE(start.freed.contains(QStringLiteral("first frame of the main screen"))) << start.freed.toStdString();
    }
}

namespace {

// The account a row's app runs as: as root, nobody, so that the permissions of files and
// folders bite as they do for a shopkeeper; otherwise this user.
constexpr uid_t kNobody = 65534;

bool asRoot() { return ::geteuid() == 0; }

QString accountName(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

// One row's data folder, reachable by the account the app runs as: as root, in a folder on the
// RAM disk that every account may pass through (the tests' own temporary folder is private),
// owned by nobody, beside a folder for the app's own temporary files.
class AccessShop {
public:
    AccessShop() : m_base(baseTemplate()) {
        QDir(m_base.path()).mkdir(QStringLiteral("shop"));
        QDir(m_base.path()).mkdir(QStringLiteral("tmp"));
        if (asRoot()) {
            ::chmod(QFile::encodeName(m_base.path()).constData(), 0711);
            own(dir());
            own(tmp());
        }
    }
    ~AccessShop() {
        // Read-only folders of the row would keep the files inside them.
        QDirIterator it(m_base.path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        ::chmod(QFile::encodeName(dir()).constData(), 0700);
        while (it.hasNext()) ::chmod(QFile::encodeName(it.next()).constData(), 0700);
    }
    QString dir() const { return m_base.filePath(QStringLiteral("shop")); }
    QString tmp() const { return m_base.filePath(QStringLiteral("tmp")); }
    QString at(const char* name) const { return QDir(dir()).filePath(QString::fromLatin1(name)); }

    // Hands a file or folder to the account the app runs as.
    static void own(const QString& path) {
        if (asRoot()) ::chown(QFile::encodeName(path).constData(), kNobody, kNobody);
    }
    // A file in the shop's folder holding `bytes`, made by the test's account.
    void file(const char* name, const QByteArray& bytes = {}) const {
        QFile f(at(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()) << name;
    }
    // A shop made and closed, whose file is the app's account's alone, as the app makes it.
    void makeShop() const {
        AppDatabase::openFile(at("zarvel.db"))->insert("customers", {{"name", "Anu"}, {"created_at", "x"}});
        ::chmod(QFile::encodeName(at("zarvel.db")).constData(), 0600);
        own(at("zarvel.db"));
    }

private:
    static QString baseTemplate() {
        const QString shared = QFileInfo(QStringLiteral("/dev/shm")).isDir() ? QStringLiteral("/dev/shm") : QStringLiteral("/tmp");
        return (asRoot() ? shared : QDir::tempPath()) + QStringLiteral("/zarvel-access-XXXXXX");
    }

    QTemporaryDir m_base;
};

// What is in a folder, to tell that nothing was written: every entry with its kind, size, its
// owner's permissions and time; aside are the log the failure is written to, the mark of a
// folder made private (which takes the permissions of other accounts away) and the empty photo
// folder that start-up makes before it opens the shop.
QStringList contentsOf(const QString& dir) {
    QStringList out;
    if (!QFileInfo(dir).isDir()) {
        const QFileInfo info(dir);
        return {QStringLiteral("%1 %2 %3").arg(info.size()).arg(modeOf(dir) & 0700, 0, 8).arg(info.lastModified().toMSecsSinceEpoch())};
    }
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = QDir(dir).relativeFilePath(info.filePath());
        if (name.startsWith(QLatin1String("zarvel.log")) || name == QLatin1String(AppDirs::privateMark)) continue;
        if (name == QLatin1String(ProductImages::folderName) && info.isDir() && QDir(info.filePath()).isEmpty()) continue;
        out << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(name, info.isDir() ? QStringLiteral("folder") : QStringLiteral("file"))
                   .arg(info.isDir() ? 0 : info.size())
                   .arg(modeOf(info.filePath()) & 0700, 0, 8)
                   .arg(info.lastModified().toMSecsSinceEpoch());
    }
    out.sort();
    return out;
}

}  // namespace

// Every start-up refusal names the file or folder it failed on and its true cause, with what to
// do, and writes nothing; only a copy that runs is "already open". The causes are made for real:
// a lock held by this process, folders at files' paths, read-only files and folders, files of
// another account. A log or photo folder the app cannot use is said and the app runs on.
TEST(AppStart, EachStartUpRefusalNamesTheFileItFailedOnAndItsTrueCause) {
    const QString me = accountName(::geteuid());
    struct Case {
        const char* name;
        std::function<void(AccessShop&)> make;
        // %1: the data folder. A sentence on stderr; the app ends with 1 unless it `starts`.
        QString sentence;
        bool otherAccount = false;  // the cause is a file of another account: only root can make one
        bool starts = false;
    };
    const QString startAgain = QStringLiteral("then start zarvel again.");
    std::unique_ptr<InstanceLock> holder;
    const Case cases[] = {
        {"another copy holds the lock",
         [&holder](AccessShop& s) {
             holder = std::make_unique<InstanceLock>(s.dir());
             holder->acquire();
         },
         kInUse},
        {"a folder where the lock file should be", [](AccessShop& s) { QDir().mkdir(s.at("zarvel.lock")); },
         QStringLiteral("A folder is at %1/zarvel.lock, where zarvel's lock file should be, so zarvel cannot open the shop. "
                        "Move or rename that folder, ") + startAgain},
        {"an empty lock file of another account",
         [](AccessShop& s) { s.file("zarvel.lock"); },
         QStringLiteral("zarvel's lock file %1/zarvel.lock belongs to another user of this computer (") + me +
             QStringLiteral("), so zarvel cannot open the shop. Delete it (zarvel makes a new one), ") + startAgain,
         true},
        {"a read-only lock file",
         [](AccessShop& s) {
             s.file("zarvel.lock");
             AccessShop::own(s.at("zarvel.lock"));
             ::chmod(QFile::encodeName(s.at("zarvel.lock")).constData(), 0400);
         },
         QStringLiteral("zarvel's lock file %1/zarvel.lock is read-only, so zarvel cannot open the shop. Make it writable "
                        "for this user, ") + startAgain},
        {"a lock left by a copy that ended, in a read-only data folder",
         [](AccessShop& s) {
             s.file("zarvel.lock", "2147483600\nzarvel\n" + QSysInfo::machineHostName().toUtf8() + "\n");  // no such process
             AccessShop::own(s.at("zarvel.lock"));
             ::chmod(QFile::encodeName(s.dir()).constData(), 0500);
         },
         QStringLiteral("zarvel's data folder %1 is read-only, so zarvel cannot open the shop. Make it writable for this "
                        "user, ") + startAgain},
        {"a read-only data folder", [](AccessShop& s) { ::chmod(QFile::encodeName(s.dir()).constData(), 0500); },
         QStringLiteral("zarvel's data folder %1 is read-only, so zarvel cannot open the shop. Make it writable for this "
                        "user, ") + startAgain},
        {"a data folder of another account", [](AccessShop& s) { ::chown(QFile::encodeName(s.dir()).constData(), 0, 0); },
         QStringLiteral("zarvel's data folder %1 belongs to another user of this computer (") + me +
             QStringLiteral("), so zarvel cannot open the shop. Have an administrator give it to this user, ") + startAgain,
         true},
        {"a file where the data folder should be",
         [](AccessShop& s) {
             QDir(s.dir()).removeRecursively();
             QFile(s.dir()).open(QIODevice::WriteOnly);
         },
         QStringLiteral("A file is at %1, where zarvel's data folder should be, so zarvel cannot create its data folder "
                        "%1. Move or rename that file, ") + startAgain},
        {"a read-only shop file",
         [](AccessShop& s) {
             s.makeShop();
             ::chmod(QFile::encodeName(s.at("zarvel.db")).constData(), 0400);
         },
         QStringLiteral("The shop file %1/zarvel.db is read-only, so zarvel cannot open the shop. Make it writable for "
                        "this user, then try again.")},
        {"a shop file of another account",
         [](AccessShop& s) {
             s.makeShop();
             ::chown(QFile::encodeName(s.at("zarvel.db")).constData(), 0, 0);
         },
         QStringLiteral("The shop file %1/zarvel.db belongs to another user of this computer (") + me +
             QStringLiteral("), so zarvel cannot open the shop. Have an administrator give it to this user, then try "
                            "again."),
         true},
        {"a folder where the shop file should be", [](AccessShop& s) { QDir().mkdir(s.at("zarvel.db")); },
         QStringLiteral("A folder is at %1/zarvel.db, where the shop file should be, so zarvel cannot open the shop. Move "
                        "or rename that folder, then try again.")},
        {"a folder where the shop's write-ahead log should be",
         [](AccessShop& s) {
             s.makeShop();
             QDir().mkdir(s.at("zarvel.db-wal"));
         },
         QStringLiteral("A folder is at %1/zarvel.db-wal, where the shop's write-ahead log should be, so zarvel cannot "
                        "open the shop. Move or rename that folder, then try again.")},
        {"a folder where the settings file should be", [](AccessShop& s) { QDir().mkdir(s.at("preferences.json")); },
         QStringLiteral("A folder is at %1/preferences.json, where the settings file should be, so zarvel cannot open the "
                        "shop. Move or rename that folder, ") + startAgain},
        {"a settings file of another account",
         [](AccessShop& s) {
             s.file("preferences.json", "{}");
             QFile::setPermissions(s.at("preferences.json"), QFile::ReadOwner | QFile::WriteOwner);
         },
         QStringLiteral("The settings file %1/preferences.json belongs to another user of this computer (") + me +
             QStringLiteral("), so zarvel cannot open the shop. Have an administrator give it to this user, ") + startAgain,
         true},
        {"a folder where the log file should be", [](AccessShop& s) { QDir().mkdir(s.at("zarvel.log")); },
         QStringLiteral("A folder is at %1/zarvel.log, where zarvel's log file should be, so zarvel keeps no log for now. "
                        "Move or rename that folder, ") + startAgain,
         false, true},
        {"a file where the photo folder should be", [](AccessShop& s) { s.file("product_images"); },
         QStringLiteral("A file is at %1/product_images, where zarvel's photo folder should be, so product photos cannot "
                        "be shown or saved. Move or rename that file, ") + startAgain,
         false, true},
    };
    QStringList skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root can give a file to another account, and as root the app runs as nobody.
        if (c.otherAccount && !asRoot()) {
            skipped << QString::fromLatin1(c.name);
            continue;
        }
        AccessShop shop;
        c.make(shop);
        const QStringList before = contentsOf(shop.dir());
        QList<std::pair<QString, QString>> env = {{QStringLiteral("TMPDIR"), shop.tmp()}, {QStringLiteral("HOME"), shop.tmp()}};
        if (c.starts) env.append({QStringLiteral("ZARVEL_EXIT_AT_FIRST_FRAME"), QStringLiteral("1")});
        AppRun app(shop.dir(), {}, env, Via::app, [] {
            if (!asRoot()) return;
            ::setgroups(0, nullptr);
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(97);
        });
        ASSERT_TRUE(app.finished()) << app.errorOutput().toStdString();
        EXPECT_EQ(app.exitCode(), c.starts ? 0 : 1) << app.errorOutput().toStdString();
        const QString sentence =
            c.sentence.contains(QLatin1String("%1")) ? c.sentence.arg(QDir::toNativeSeparators(shop.dir())) : c.sentence;
        EXPECT_TRUE(app.errorOutput().contains(sentence)) << "expected: " << sentence.toStdString() << "\n"
                                                          << app.errorOutput().toStdString();
        if (!c.starts)
            EXPECT_EQ(contentsOf(shop.dir()).join('\n').toStdString(), before.join('\n').toStdString()) << "nothing is written";
        if (c.sentence != kInUse) EXPECT_FALSE(app.errorOutput().contains(kInUse)) << app.errorOutput().toStdString();
        holder.reset();
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << "Only root can give a file to another account (the app then runs as nobody): the rows \""
                     << skipped.join(QStringLiteral("\", \"")).toStdString() << "\" were not run; the others were.";
}
