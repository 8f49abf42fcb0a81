/*
 * Finds or creates the app's data folder and closes it to other accounts. data() picks the path,
 * makes what is missing and throws an error with the likely cause when that fails; then it hands
 * the folder to makePrivate(), which tightens what is already there. keepNewFilesPrivate() covers
 * what the process creates afterwards, so it has to run before the first file is made.
 */
#include "platform/app_dirs.h"

#include "platform/disk_space.h"
#include "platform/write_access.h"
#include "utils/user_error.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

QString AppDirs::data(const QString& workingDir) {
    QString chosen = qEnvironmentVariable(dataDirVariable).trimmed();
    if (chosen.isEmpty()) {
        QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
        chosen = base + QStringLiteral("/zarvel");
    }
    // An absolute path passes through unchanged; "../shop2" with the working folder /srv/app
    // becomes /srv/shop2.
    const QDir from(workingDir.isEmpty() ? QDir::currentPath() : workingDir);
    const QString dir = QDir::cleanPath(from.absoluteFilePath(chosen));
    const QFileInfo info(dir);
    int systemError = 0;
    if (!info.exists()) {
        // The parents as any folder is made; the shop's own folder private from the start.
        const QString parent = info.absolutePath();
        // Cleared first and read right after the calls, since later calls may overwrite errno.
        errno = 0;
        if (QDir().mkpath(parent)) QDir().mkdir(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        systemError = errno;
    }
    // Tests the outcome, not the return values, so a folder another process made meanwhile will
    // do.
    if (!QFileInfo(dir).isDir()) {
        if (DiskSpace::full(dir, systemError))
            throw UserError(
                DiskSpace::cannotStart(QStringLiteral("create its data folder %1").arg(QDir::toNativeSeparators(dir))));
        // A file in its place or on the way, or a folder above it that this user may not write.
        if (const WriteAccess::Finding found = WriteAccess::ofFolder(dir, systemError))
            throw UserError(WriteAccess::sentence(
                found, {QStringLiteral("zarvel's data folder")},
                QStringLiteral("zarvel cannot create its data folder %1").arg(QDir::toNativeSeparators(dir)),
                QStringLiteral("start zarvel again")));
        throw UserError(QStringLiteral("zarvel cannot create its data folder %1. Check that the folder is not "
                                       "read-only and that this user may write to it.")
                            .arg(QDir::toNativeSeparators(dir)));
    }
    makePrivate(dir);
    return dir;
}

void AppDirs::makePrivate(const QString& dir) {
#ifdef Q_OS_UNIX
    const QString mark = QDir(dir).filePath(QString::fromLatin1(privateMark));
    if (QFileInfo::exists(mark) || !QFileInfo(dir).isDir()) return;
    // Only the bits of other accounts go: a file its owner made read-only stays so.
    const auto tighten = [](const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        struct stat st {};
        // lstat() sees a link itself, and links are skipped because chmod() would change their
        // target. 0640 & 0700 gives 0600; a mode of 0600 has no bits in 077 and is left alone.
        if (::lstat(name.constData(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & 077) != 0)
            ::chmod(name.constData(), st.st_mode & 0700);
    };
    tighten(dir);
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) tighten(it.next());
    // Written last: if the walk is cut short there is no mark, and the next start repeats it.
    QFile marker(mark);
    if (marker.open(QIODevice::WriteOnly)) marker.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
#else
    Q_UNUSED(dir);
#endif
}

void AppDirs::keepNewFilesPrivate() {
#ifdef Q_OS_UNIX
    ::umask(077);
#endif
}
