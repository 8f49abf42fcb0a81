/*
 * Keeps product photos as files in one folder and can replace that whole folder in step with a
 * database transaction. A picked picture is checked, shrunk when too large and handed to store,
 * which gives it a fresh name. A replacement goes through stage, which writes into a sibling
 * folder under a stamp, then swapAfterCommit, which records the stamp and has putStaged run after
 * the commit; settle later compares leftover folders with the recorded stamp. The mutex guards the
 * remembered folder and the last stamps, and names resolve to files only once init has succeeded.
 */
#include "data/product_images.h"

#include "data/db/app_database.h"
#include "platform/file_picker.h"
#include "platform/file_write.h"
#include "platform/picture_reader.h"
#include "platform/write_access.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

ProductImages::ProductImages(QString dataDir) : m_dataDir(std::move(dataDir)) {}

std::optional<QString> ProductImages::init() const {
    QMutexLocker lock(&m_mutex);
    // After the first success the remembered path is given without looking at the disk again.
    if (m_folder) return m_folder;
    if (m_dataDir.isEmpty()) return std::nullopt;
    const QString folder = QDir::cleanPath(QDir(m_dataDir).absoluteFilePath(QString::fromLatin1(folderName)));
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) return std::nullopt;
    m_folder = folder;
    return m_folder;
}

QString ProductImages::folderRefusal(const QString& undone, const QString& retry) const {
    // Worked out afresh, since m_folder is still unset when init has failed. When the access check
    // finds nothing to blame, the sentence falls back to a disk that may not be connected.
    const QString folder = QDir::cleanPath(QDir(m_dataDir).absoluteFilePath(QString::fromLatin1(folderName)));
    if (const WriteAccess::Finding found = WriteAccess::ofFolder(folder))
        return WriteAccess::sentence(found, {QStringLiteral("zarvel's photo folder"), QStringLiteral("zarvel's data folder")},
                                     undone, retry);
    return QStringLiteral("zarvel's photo folder %1 could not be made, so %2. Check that the disk is connected, then %3.")
        .arg(QDir::toNativeSeparators(folder), undone, retry);
}

std::optional<QString> ProductImages::baseName(const QString& name) {
    // "old/p_5.jpg" gives "p_5.jpg", while "old/" has an empty last part and gives none.
    const QString base = name.section(QLatin1Char('/'), -1);
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")) return std::nullopt;
    for (const QChar c : base) {
        // A backslash or colon is a folder or drive on Windows; control characters
        // belong in no file name.
        if (c == QLatin1Char('\\') || c == QLatin1Char(':') || c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    return base;
}

std::optional<QString> ProductImages::file(const std::optional<QString>& name) const {
    if (!name || name->isEmpty()) return std::nullopt;
    const auto base = baseName(*name);
    if (!base) return std::nullopt;
    QMutexLocker lock(&m_mutex);
    if (!m_folder) return std::nullopt;
    return *m_folder + QLatin1Char('/') + *base;
}

void ProductImages::remove(const std::optional<QString>& name) const {
    // Refused before file() sees it, because file() would cut "old/p_5.jpg" down to "p_5.jpg" and
    // the photo of that name would be deleted.
    if (!name || name->contains(QLatin1Char('/'))) return;
    const auto path = file(name);
    if (!path) return;
    const QFileInfo info(*path);
    // A link whose target is gone is not a file by isFile(), so links are asked for separately; a
    // folder of that name is left alone.
    if (info.isFile() || info.isSymLink()) QFile::remove(*path);
}

const QStringList& ProductImages::pictureExtensions() {
    static const QStringList list{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                  QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("bmp")};
    return list;
}

namespace {

// The lower-cased extension of a path's file name, without the dot; empty for none.
QString photoSuffixOf(const QString& path) {
    const QString base = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    // "Photo.JPG" gives "jpg". A dot at the very start, as in ".png", begins a hidden file's name
    // and counts as no extension.
    return dot <= 0 ? QString() : base.mid(dot + 1).toLower();
}

// Pictures from a camera can be large; a side past this is not a photo we take.
constexpr int kLargestPhotoSide = 12000;

}  // namespace

QString ProductImages::extensionOf(const QString& path) {
    const QString suffix = photoSuffixOf(path);
    return pictureExtensions().contains(suffix) ? QLatin1Char('.') + suffix : QStringLiteral(".jpg");
}

std::optional<QString> ProductImages::store(const QByteArray& bytes, const QString& extension) const {
    if (bytes.isEmpty() || !PictureReader::read(bytes, kLargestPhotoSide)) return std::nullopt;
    // init() takes the same mutex, which is not recursive, so it has to be called before the lock
    // below.
    const auto folder = init();
    if (!folder) return std::nullopt;
    QMutexLocker lock(&m_mutex);  // two stores in one microsecond get two names
    // The clock gives milliseconds, so the last three digits start at 000 and change only by
    // counting up: a second photo in the same millisecond gets a stamp ending in 001.
    qint64 micros = QDateTime::currentMSecsSinceEpoch() * 1000;
    micros = std::max(micros, m_lastStamp + 1);
    QString name;
    for (;; ++micros) {
        name = QStringLiteral("p_%1%2").arg(micros).arg(extension);
        if (!QFileInfo::exists(*folder + QLatin1Char('/') + name)) break;
    }
    // Noted before the write, so a name whose write throws is not handed out again by this object.
    // The lock is held until the write has ended.
    m_lastStamp = micros;
    FileWrite::bytes(*folder + QLatin1Char('/') + name, bytes,
                     {.what = QStringLiteral("the photo"),
                      .own = {QStringLiteral("the photo's file"), QStringLiteral("zarvel's photo folder")}});
    return name;
}

QFuture<std::optional<QString>> ProductImages::pick(FilePicker& picker) const {
    QStringList filter = pictureExtensions();
    const QFuture<std::optional<PickedFile>> chosen = picker.pick(QStringLiteral("Choose a photo"), filter);
    // The continuation captures this object, which must therefore outlive the returned future.
    return thenHere(chosen, [this](const std::optional<PickedFile>& picked) -> std::optional<QString> {
        if (!picked) return std::nullopt;
        // A shop without a data folder keeps no photos; one whose photo folder cannot be made says why.
        const auto noFolder = [this]() -> std::optional<QString> {
            if (m_dataDir.isEmpty()) return std::nullopt;
            throw WholeSentenceError(folderRefusal(QStringLiteral("the photo was not saved")));
        };
        const QString suffix = photoSuffixOf(picked->name);
        // A name without an extension passes here and is judged by its bytes alone; extensionOf
        // then treats it as ".jpg".
        if (!suffix.isEmpty() && !pictureExtensions().contains(suffix))
            throw UserError(QStringLiteral("This file is not a picture. Choose a JPG or PNG photo."));
        const auto image = PictureReader::read(picked->bytes, kLargestPhotoSide);
        if (!image) throw UserError(QStringLiteral("This picture could not be read. Choose another photo."));
        const QString extension = extensionOf(picked->name);
        // Both sides must fit: 640 by 480 is stored byte for byte, 641 by 480 is scaled and
        // encoded anew.
        if (image->width() <= pickSide && image->height() <= pickSide) {
            auto name = store(picked->bytes, extension);
            // store gives none both for a missing folder and for bytes it cannot read; asking
            // init() again tells the two apart, so the user gets the fitting message.
            if (!name && !init()) return noFolder();
            if (!name) throw UserError(QStringLiteral("The photo could not be saved on this computer."));
            return name;
        }
        const auto scaled = PictureReader::readWithin(picked->bytes, pickSide, kLargestPhotoSide);
        if (!scaled) throw UserError(QStringLiteral("This picture could not be read. Choose another photo."));
        const bool png = extension == QLatin1String(".png");
        QImage flat = *scaled;
        // JPEG has no transparency, so the picture is laid on white first; otherwise the
        // see-through parts would take whatever colour is stored beneath them.
        if (!png && flat.hasAlphaChannel()) {
            QImage white(flat.size(), QImage::Format_RGB32);
            white.fill(Qt::white);
            // The unnamed painter is destroyed at the end of this statement, so painting has ended
            // before the image is assigned below.
            QPainter(&white).drawImage(0, 0, flat);
            flat = white;
        }
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        if (!flat.save(&buffer, png ? "PNG" : "JPEG", pickQuality))
            throw UserError(QStringLiteral("The photo could not be saved on this computer."));
        // The extension follows the new encoding, not the picked name: a large "a.webp" is stored
        // as ".jpg".
        auto name = store(encoded, png ? QStringLiteral(".png") : QStringLiteral(".jpg"));
        if (!name && !init()) return noFolder();
        if (!name) throw UserError(QStringLiteral("The photo could not be saved on this computer."));
        return name;
    });
}

QHash<QString, QString> ProductImages::exportPhotos(const QStringList& names) const {
    QHash<QString, QString> out;
    // Called for its effect too: until init() has remembered the folder, file() gives none for
    // every name.
    if (!init()) return out;
    for (const QString& name : names) {
        if (name.isEmpty()) continue;
        const auto base = baseName(name);
        const auto path = file(name);
        // Keyed by base name, so "old/p_5.jpg" and "p_5.jpg" make one entry.
        if (!base || !path || out.contains(*base)) continue;
        QFile f(*path);
        if (!QFileInfo(*path).isFile() || !f.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = f.readAll();
        // readAll gives what it had read when an error struck, so without this check a cut-off
        // photo could enter the backup.
        if (f.error() != QFileDevice::NoError) continue;
        out.insert(*base, QString::fromLatin1(bytes.toBase64()));
    }
    return out;
}

bool ProductImages::looksLikePhoto(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > maxPhotoBytes) return false;
    QBuffer buffer;
    // The data must be set before opening, as QBuffer ignores setData while it is open.
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    QImageReader reader(&buffer);
    // Read from the header alone; an unknown format gives an invalid size, which the next line
    // turns into false.
    const QSize size = reader.size();
    return size.isValid() && !size.isEmpty() && size.width() <= kLargestPhotoSide && size.height() <= kLargestPhotoSide;
}

namespace {

// Stamp 42 gives "product_images.next-42" for the new photos and "product_images.replaced-42" for
// the old ones. Both stand beside the photo folder so that renaming can swap them, and settle
// finds them again by these marks.
const QString kNextMark = QStringLiteral(".next-");
const QString kReplacedMark = QStringLiteral(".replaced-");

// The longest file name, in bytes of its encoded form, that common file systems take.
constexpr qsizetype kLongestFileName = 255;

QString photoFolderIn(const QString& dataDir) {
    return QDir::cleanPath(QDir(dataDir).absoluteFilePath(QString::fromLatin1(ProductImages::folderName)));
}
QString swapNext(const QString& folder, qint64 stamp) { return folder + kNextMark + QString::number(stamp); }
QString swapAside(const QString& folder, qint64 stamp) { return folder + kReplacedMark + QString::number(stamp); }

// Empties `folder` (made when missing) and copies the files of `from` into it; errors are
// skipped. For when two folders cannot be swapped by renaming.
void copyPhotosOver(const QString& folder, const QString& from) {
    QDir().mkpath(folder);
    // Only files are removed; subfolders stay.
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(info.absoluteFilePath());
    for (const QFileInfo& file : QDir(from).entryInfoList(QDir::Files | QDir::Hidden)) {
        try {
            FileWrite::copy(file.absoluteFilePath(), folder + QLatin1Char('/') + file.fileName(), {file.fileName()});
        } catch (const FileWriteError&) {  // logged; the photo is left out
        }
    }
}

// Puts the folder staged under `stamp` in place of `folder`; the old photos go.
void swapIn(const QString& folder, qint64 stamp, const std::function<void(ProductImages::SwapStep)>& hook) {
    // The staged folder must exist when this is called, because the fallback below empties the
    // photo folder before copying from it.
    const QString next = swapNext(folder, stamp);
    const QString aside = swapAside(folder, stamp);
    if (hook) hook(ProductImages::SwapStep::committed);
    bool swapped = false;
    if (QFileInfo::exists(folder) && QFileInfo::exists(aside)) {
        // The old photos are aside already: what stands at the folder was made after the
        // swap was cut short, and its files join the new ones.
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
            if (!QFileInfo::exists(next + QLatin1Char('/') + file.fileName()))
                QFile::rename(file.absoluteFilePath(), next + QLatin1Char('/') + file.fileName());
        // A file whose name was already among the staged ones was not moved and goes with this
        // folder. The photo folder is then gone, so the next step needs no move aside.
        QDir(folder).removeRecursively();
    }
    if (!QFileInfo::exists(folder) || QFile::rename(folder, aside)) {
        if (hook) hook(ProductImages::SwapStep::oldAside);
        // Between the two renames no photo folder stands at all. A stop there leaves both marked
        // folders on disk, and settle finishes or undoes the swap by the recorded stamp.
        swapped = QFile::rename(next, folder);
        if (swapped && hook) hook(ProductImages::SwapStep::newInPlace);
        // The new folder could not be moved in, so the old one goes back before the copying
        // fallback is tried.
        if (!swapped && !QFileInfo::exists(folder)) QFile::rename(aside, folder);
    }
    if (!swapped) copyPhotosOver(folder, next);
    // The staged folder stands until the copying has ended, so a stop during the copy leaves
    // settle something to start again from.
    QDir(next).removeRecursively();
    QDir(aside).removeRecursively();
}

}  // namespace

ProductImages::Staged ProductImages::stage(const QList<QPair<QString, QString>>& entries,
                                           const std::function<void(const QString&)>& beforeWrite) const {
    const auto folder = init();
    if (!folder) throw WholeSentenceError(folderRefusal(QStringLiteral("nothing was changed")));
    Staged staged;
    {
        QMutexLocker lock(&m_mutex);
        // The lock covers only the choice of the stamp. m_lastSwap keeps a second call on this
        // object from choosing the same one before the folder exists, and the loop steps past
        // stamps whose folders are left on disk.
        qint64 stamp = std::max(QDateTime::currentMSecsSinceEpoch(), m_lastSwap + 1);
        while (QFileInfo::exists(swapNext(*folder, stamp)) || QFileInfo::exists(swapAside(*folder, stamp))) ++stamp;
        m_lastSwap = stamp;
        staged.stamp = stamp;
    }
    const QString next = swapNext(*folder, staged.stamp);
    if (!QDir().mkpath(next)) {
        if (const WriteAccess::Finding found = WriteAccess::ofFolder(next))
            throw WholeSentenceError(WriteAccess::sentence(
                found, {QStringLiteral("the folder"), QStringLiteral("zarvel's photo folder")},
                QStringLiteral("the photos could not be unpacked and nothing was changed"), QStringLiteral("try again")));
        throw UserError(QStringLiteral("The photos could not be unpacked: the folder %1 could not be made.").arg(next));
    }
    // Base64 of maxPhotoBytes, padding included.
    constexpr qsizetype longestText = (maxPhotoBytes + 2) / 3 * 4;
    try {
        for (const auto& [key, value] : entries) {
            const auto base = baseName(key);
            // A key with a folder part is skipped, not shortened. The name is measured encoded,
            // since one letter can take several bytes. The text limit works out to 5,592,408
            // characters for 4,194,304 bytes and is checked before anything is decoded. Characters
            // past ASCII are refused here because toLatin1 could replace them before the strict
            // decoding sees them.
            if (!base || *base != key || QFile::encodeName(key).size() > kLongestFileName || value.size() > longestText ||
                !std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c.unicode() < 128; })) {
                ++staged.skipped;
                continue;
            }
            const auto decoded =
                QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded || !looksLikePhoto(decoded.decoded)) {
                ++staged.skipped;
                continue;
            }
            if (beforeWrite) beforeWrite(key);
            FileWrite::bytes(next + QLatin1Char('/') + key, decoded.decoded,
                             {QStringLiteral("the photos of the backup"), true, QStringLiteral(" and nothing was changed")});
        }
    } catch (...) {
        // The caller never receives the stamp when this throws, so it could not drop the folder
        // itself.
        QDir(next).removeRecursively();
        throw;
    }
    return staged;
}

void ProductImages::swapAfterCommit(Executor& tx, const Staged& staged) const {
    // Written inside the transaction, so a rollback takes the stamp back too and settle then
    // treats the staged folder as not committed.
    AppDatabase::setMeta(tx, QString::fromLatin1(stampKey), QString::number(staged.stamp));
    // In the task that commits, not in a continuation that could race the database thread
    // finishing the future.
    tx.afterCommit([this, stamp = staged.stamp] { putStaged(stamp); });
}

void ProductImages::putStaged(qint64 stamp) const {
    // An empty path means the current folder to QDir, so without this check the swap would work on
    // folders beside wherever the program runs.
    if (m_dataDir.isEmpty()) return;
    swapIn(photoFolderIn(m_dataDir), stamp, m_swapHook);
}

void ProductImages::dropStaged(qint64 stamp) const {
    if (!m_dataDir.isEmpty()) QDir(swapNext(photoFolderIn(m_dataDir), stamp)).removeRecursively();
}

void ProductImages::settle(const QString& dataDir, qint64 committed) {
    const QString folder = photoFolderIn(dataDir);
    const QString prefix = QFileInfo(folder).fileName();
    QList<qint64> stamps;
    // The pattern is wider than the two marks; the loop below picks out the real ones.
    const QStringList names = QDir(dataDir).entryList({prefix + QStringLiteral(".*-*")},
                                                      QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : names) {
        const QString rest = name.mid(prefix.size());
        for (const QString& mark : {kNextMark, kReplacedMark}) {
            bool ok = false;
            // "product_images.next-42" leaves ".next-42" and then 42. A folder whose ending is not
            // a number gives no stamp and is left untouched.
            const qint64 stamp = rest.startsWith(mark) ? rest.mid(mark.size()).toLongLong(&ok) : 0;
            // One stamp can have both a staged and a set-aside folder but is settled once.
            if (ok && !stamps.contains(stamp)) stamps.append(stamp);
        }
    }
    std::sort(stamps.begin(), stamps.end());
    for (const qint64 stamp : stamps) {
        const QString next = swapNext(folder, stamp);
        const QString aside = swapAside(folder, stamp);
        // A committed stamp whose staged folder is gone has its new photos in place already; it
        // falls through to the end, where only the old photos set aside are left to remove.
        if (stamp == committed && QFileInfo::exists(next)) {
            qWarning("A replacement of the product photos was cut short after the shop was saved; the new photos "
                     "are put in place.");
            // No hook here: this is static and has no object to take one from.
            swapIn(folder, stamp, {});
            continue;
        }
        // Cut short before the shop file took it (or outdated by a later one): the photos in
        // use stay, or go back when they had been moved aside.
        if (stamp != committed && QFileInfo::exists(aside) && !QFileInfo::exists(folder)) QFile::rename(aside, folder);
        QDir(next).removeRecursively();
        QDir(aside).removeRecursively();
    }
}
