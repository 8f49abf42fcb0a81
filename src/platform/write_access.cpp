#include "platform/write_access.h"

#include "platform/disk_space.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <optional>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace WriteAccess {

namespace {

QString native(const QString& path) { return QDir::toNativeSeparators(QDir::cleanPath(path)); }

Finding makeFinding(Problem problem, const QString& path, int above, const QString& owner = {}) {
    return Finding{.problem = problem, .path = path, .above = above, .owner = owner};
}

// What is at `path`: nothing, a folder, or something else.
enum class Kind { none, folder, other };

#ifdef Q_OS_UNIX

QString accountOf(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("user %1").arg(uid);
}

Kind kindOf(const QString& path, struct stat* st) {
    if (::stat(QFile::encodeName(path).constData(), st) != 0) return Kind::none;
    return S_ISDIR(st->st_mode) ? Kind::folder : Kind::other;
}

// Why this user may not write what stands at `path`, whose kind is right; none when it may.
// A file or folder whose owner took away its write permission counts as read-only even for a
// user who could override it (root): the owner meant it.
std::optional<Finding> unwritable(const QString& path, const struct stat& st, int above) {
    const QByteArray name = QFile::encodeName(path);
    if (::access(name.constData(), W_OK) != 0) {
        if (errno == EROFS) return makeFinding(Problem::readOnlyDisk, path, above);
        if (st.st_uid != ::geteuid()) return makeFinding(Problem::otherOwner, path, above, accountOf(st.st_uid));
        return makeFinding(Problem::readOnly, path, above);
    }
    if ((st.st_mode & S_IWUSR) == 0) return makeFinding(Problem::readOnly, path, above);
    return std::nullopt;
}

#else

struct WinStat {
    QFileInfo info;
};

Kind kindOf(const QString& path, WinStat* st) {
    st->info = QFileInfo(path);
    if (!st->info.exists()) return Kind::none;
    return st->info.isDir() ? Kind::folder : Kind::other;
}

// Windows folders carry the read-only attribute for other purposes: only files are judged.
std::optional<Finding> unwritable(const QString& path, const WinStat& st, int above) {
    if (st.info.isDir() || st.info.isWritable()) return std::nullopt;
    return makeFinding(Problem::readOnly, path, above);
}

#endif

#ifdef Q_OS_UNIX
using Stat = struct stat;
#else
using Stat = WinStat;
#endif

// The folder at `path` or, when it is missing and `walkUp`, the nearest one above it that is
// there, as a folder that is to hold new files; `above` counts from the one asked for.
std::optional<Finding> ofFolderOrAbove(const QString& path, int above, bool walkUp) {
    QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (;;) {
        Stat st{};
        switch (kindOf(at, &st)) {
        case Kind::folder: return unwritable(at, st, above);
        case Kind::other: return makeFinding(Problem::fileAtFolder, at, above);
        case Kind::none: break;
        }
        const QString parent = QFileInfo(at).absolutePath();
        if (!walkUp || parent == at) return std::nullopt;
        at = parent;
        ++above;
    }
}

// A file (not a folder) on the way to the file at `path`: where a write met "not a folder".
std::optional<Finding> fileOnTheWay(const QString& path) {
    QString at = QFileInfo(path).absolutePath();
    for (int above = 1;; ++above) {
        Stat st{};
        const Kind kind = kindOf(at, &st);
        if (kind == Kind::other) return makeFinding(Problem::fileAtFolder, at, above);
        if (kind == Kind::folder) return std::nullopt;
        const QString parent = QFileInfo(at).absolutePath();
        if (parent == at) return std::nullopt;
        at = parent;
    }
}

Finding fullOrNone(const QString& path, int systemError) {
    if (systemError != 0 && DiskSpace::full(path, systemError)) return makeFinding(Problem::full, path, 0);
    return {};
}

// The app's name is written in lower case, also at the start of a sentence.
QString capitalised(QString text) {
    if (!text.isEmpty() && !text.startsWith(QLatin1String("zarvel"))) text[0] = text[0].toUpper();
    return text;
}

}  // namespace

Finding ofFile(const QString& path, int systemError) {
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    Stat st{};
    switch (kindOf(file, &st)) {
    case Kind::folder: return makeFinding(Problem::folderAtFile, file, 0);
    case Kind::other:
        if (const auto found = unwritable(file, st, 0)) return *found;
        break;
    case Kind::none: break;
    }
    if (const auto found = ofFolderOrAbove(QFileInfo(file).absolutePath(), 1, false)) return *found;
    if (const auto found = fileOnTheWay(file)) return *found;
    return fullOrNone(file, systemError);
}

Finding ofFolder(const QString& path, int systemError) {
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (const auto found = ofFolderOrAbove(folder, 0, true)) return *found;
    return fullOrNone(folder, systemError);
}

QString cause(const Finding& finding, const Naming& naming) {
    const QString at = native(finding.path);
    // The file or folder asked for, and the folder that holds it, by their names; any other
    // folder above is a folder.
    const bool holder = finding.above == 1 && !naming.folder.isEmpty();
    const QString named = finding.asked() ? naming.thing : holder ? naming.folder : QStringLiteral("the folder");
    switch (finding.problem) {
    case Problem::none: break;
    case Problem::folderAtFile: return QStringLiteral("a folder is at %1, where %2 should be").arg(at, naming.thing);
    case Problem::fileAtFolder:
        return QStringLiteral("a file is at %1, where %2 should be")
            .arg(at, finding.asked() ? naming.thing : holder ? naming.folder : QStringLiteral("a folder"));
    case Problem::otherOwner:
        return QStringLiteral("%1 %2 belongs to another user of this computer (%3)").arg(named, at, finding.owner);
    case Problem::readOnly: return QStringLiteral("%1 %2 is read-only").arg(named, at);
    case Problem::readOnlyDisk: return QStringLiteral("the disk that holds %1 is read-only").arg(at);
    case Problem::full: return QStringLiteral("the disk is full");
    }
    return QString();
}

QString remedy(const Finding& finding, const Naming& naming) {
    const bool remadeFile = finding.asked() && naming.remade;
    switch (finding.problem) {
    case Problem::none: break;
    case Problem::folderAtFile: return QStringLiteral("move or rename that folder");
    case Problem::fileAtFolder: return QStringLiteral("move or rename that file");
    case Problem::otherOwner:
        return remadeFile ? QStringLiteral("delete it (zarvel makes a new one)")
                          : QStringLiteral("have an administrator give it to this user");
    case Problem::readOnly: return QStringLiteral("make it writable for this user");
    case Problem::readOnlyDisk: return QStringLiteral("check that the disk is not write-protected");
    case Problem::full: return QStringLiteral("free some space on this computer");
    }
    return QString();
}

QString sentence(const Finding& finding, const Naming& naming, const QString& consequence, const QString& retry) {
    return QStringLiteral("%1, so %2. %3, then %4.")
        .arg(capitalised(cause(finding, naming)), consequence, capitalised(remedy(finding, naming)), retry);
}

}  // namespace WriteAccess
