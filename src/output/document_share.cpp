/*
 * Writes documents into one folder under cleaned-up names and passes written files on to the share
 * sink. Both write() forms end in the same path: make the name safe, make or check the folder,
 * remove old documents, then stream the bytes. The folder must be checked before the removal, so
 * that nothing is deleted in a folder that has just been refused. share() and whatsapp() only
 * adjust the type and forward the file.
 */
#include "output/document_share.h"

#include "platform/file_write.h"
#include "utils/user_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

bool documentNameBreaks(QChar c) {
    static const QString unsafe = QStringLiteral("\\/:*?\"<>|");
    const char16_t u = c.unicode();
    // Beyond the listed marks this catches spaces, the control ranges on both sides of 0x7F, and
    // invisible format characters such as the right-to-left override, which can make a name
    // display in another order than it is stored.
    return unsafe.contains(c) || c.isSpace() || u < 0x20 || (u >= 0x7F && u < 0xA0) || c.category() == QChar::Other_Format;
}

// The longest start of text whose UTF-8 form fits the bytes, never splitting a character.
QString documentNameCut(const QString& text, int bytes) {
    QString out;
    int used = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is measured and copied as one character, 4 bytes in UTF-8; cutting
        // between its halves would leave an invalid string.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const QString ch = text.mid(i, pair ? 2 : 1);
        const int size = int(ch.toUtf8().size());
        if (used + size > bytes) break;
        out += ch;
        used += size;
        if (pair) ++i;
    }
    return out;
}

}  // namespace

// The sink is held by reference and copies of this object share it, so it must outlive background
// work that holds a copy.
DocumentShare::DocumentShare(ShareSink& sink, QString folder) : m_sink(sink), m_folder(std::move(folder)) {}

QString DocumentShare::folderFor(const QString& dataDir) { return QDir(dataDir).filePath(QStringLiteral("handover")); }

QString DocumentShare::mimeOf(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // The dot stays in the extension to match the keys below: "Bill.PDF" gives ".pdf".
    const QString ext = dot < 0 ? QString() : fileName.mid(dot).toLower();
    static const QHash<QString, QString> types{
        {".pdf", "application/pdf"},
        {".csv", "text/csv"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {".zip", "application/zip"},
        {".json", "application/json"},
        {".xml", "application/xml"},
    };
    return types.value(ext, QStringLiteral("application/octet-stream"));
}

QString DocumentShare::safeName(const QString& fileName) {
    QString name;
    name.reserve(fileName.size());
    bool inRun = false;
    for (const QChar c : fileName) {
        if (documentNameBreaks(c)) {
            if (!inRun) name += QLatin1Char('_');
            inRun = true;
        } else {
            name += c;
            inRun = false;
        }
    }
    // The extension is what follows the last dot, when it is short; the rest is the stem.
    QString ext;
    if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot >= 0 && dot + 1 < name.size()) {
        // The 16 includes the dot. A longer tail is treated as part of the stem and may be cut
        // with it.
        if (name.size() - dot <= 16) {
            ext = name.mid(dot);
            name.truncate(dot);
        }
    }
    qsizetype lead = 0;
    while (lead < name.size() && name.at(lead) == QLatin1Char('.')) ++lead;
    name.remove(0, lead);
    // ".pdf" is all extension: the stem is empty here, and the name becomes "document.pdf".
    if (name.isEmpty()) name = QStringLiteral("document");
    // Only the stem is cut. ".pdf" takes 4 of the 150 bytes and leaves 146; an extension of at
    // most 16 UTF-16 units cannot use up the limit.
    return documentNameCut(name, maxNameBytes - int(ext.toUtf8().size())) + ext;
}

void DocumentShare::ensureFolder() const {
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(m_folder);
    struct stat st {};
    // lstat() reports a link itself instead of following it, which the check for a plain folder
    // below depends on.
    if (::lstat(path.constData(), &st) != 0) {
        // Only a missing folder is made. The parents come from mkpath(), but the last step uses
        // mkdir() so the folder starts out with mode 0700. EEXIST is accepted because another
        // process may have made it in between; the second lstat() then gives the checks below its
        // real state.
        if (errno != ENOENT || !QDir().mkpath(QFileInfo(m_folder).absolutePath()) ||
            (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) || ::lstat(path.constData(), &st) != 0)
            throw UserError(QStringLiteral("Could not make the documents folder %1.").arg(m_folder));
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        throw UserError(QStringLiteral("The documents folder %1 is not a plain folder, so nothing was written there.")
                            .arg(m_folder));
    if (st.st_uid != ::geteuid())
        throw UserError(QStringLiteral("The documents folder %1 belongs to another user, so nothing was written there.")
                            .arg(m_folder));
    // An existing folder with a wider mode, such as 0755, is narrowed to 0700. Ownership is
    // checked first, since the mode of another user's folder is not ours to change.
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        throw UserError(QStringLiteral("Could not make the documents folder %1 private.").arg(m_folder));
#else
    const QFileInfo info(m_folder);
    if (info.isSymLink() || info.isJunction() || (info.exists() && !info.isDir()))
        throw UserError(QStringLiteral("The documents folder %1 is not a plain folder, so nothing was written there.")
                            .arg(m_folder));
    if (!QDir().mkpath(m_folder))
        throw UserError(QStringLiteral("Could not make the documents folder %1.").arg(m_folder));
#endif
}

void DocumentShare::removeOld(const QDateTime& now) const {
    const QDateTime cutoff = now.addSecs(-keepSeconds);
    const QDir dir(m_folder);
    // Hidden files are listed too, while subfolders and links are left alone.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& file : files) {
        // A file changed exactly keepSeconds ago is kept; only strictly older ones go.
        if (!file.isFile() || file.isSymLink() || file.lastModified() >= cutoff) continue;
        if (!QFile::remove(file.absoluteFilePath())) return;  // the clean-up ends quietly; the write goes on
    }
}

SharedFile DocumentShare::write(const QString& fileName, const QByteArray& bytes, const QDateTime& now) const {
    return write(fileName, [&bytes](QIODevice& out) { out.write(bytes); }, now);
}

SharedFile DocumentShare::write(const QString& fileName, const std::function<void(QIODevice&)>& fill,
                                const QDateTime& now) const {
    const QString name = safeName(fileName);
    ensureFolder();
    removeOld(now);
    const QString path = QDir(m_folder).filePath(name);
    FileWrite::stream(path, fill, {name}, {.ownerOnly = true});
    return SharedFile{path, mimeOf(name)};
}

namespace {

SharedFile documentTyped(const SharedFile& file, const std::optional<QString>& mime) {
    SharedFile typed = file;
    // Only the copy's type changes; the caller's file keeps its own.
    if (mime && *mime != file.mime) typed.mime = *mime;
    return typed;
}

}  // namespace

QFuture<void> DocumentShare::share(const SharedFile& file, const QString& text, const std::optional<QString>& mime,
                                   const std::optional<QString>& subject) const {
    // completeBaseName() cuts at the last dot only, so "Bill-1.2.pdf" gives "Bill-1.2".
    const QString title = subject ? *subject : QFileInfo(file.path).completeBaseName();
    return m_sink.shareFile(documentTyped(file, mime), text, title);
}

QFuture<void> DocumentShare::whatsapp(const SharedFile& file, const QString& text,
                                      const std::optional<QString>& mime) const {
    return m_sink.whatsappFile(documentTyped(file, mime), text);
}
