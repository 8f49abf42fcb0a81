#include "data/product_images.h"

#include "platform/file_picker.h"
#include "printing/picture_reader.h"
#include "utils/user_error.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

ProductImages::ProductImages(QString dataDir) : m_dataDir(std::move(dataDir)) {}

std::optional<QString> ProductImages::init() const {
    QMutexLocker lock(&m_mutex);
    if (m_folder) return m_folder;
    if (m_dataDir.isEmpty()) return std::nullopt;
    const QString folder = QDir::cleanPath(QDir(m_dataDir).absoluteFilePath(QString::fromLatin1(folderName)));
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) return std::nullopt;
    m_folder = folder;
    return m_folder;
}

std::optional<QString> ProductImages::baseName(const QString& name) {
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
    if (!name || name->contains(QLatin1Char('/'))) return;
    const auto path = file(name);
    if (!path) return;
    const QFileInfo info(*path);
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
    const auto folder = init();
    if (!folder) return std::nullopt;
    QMutexLocker lock(&m_mutex);  // two stores in one microsecond get two names
    qint64 micros = QDateTime::currentMSecsSinceEpoch() * 1000;
    micros = std::max(micros, m_lastStamp + 1);
    QString name;
    for (;; ++micros) {
        name = QStringLiteral("p_%1%2").arg(micros).arg(extension);
        if (!QFileInfo::exists(*folder + QLatin1Char('/') + name)) break;
    }
    m_lastStamp = micros;
    QSaveFile out(*folder + QLatin1Char('/') + name);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) return std::nullopt;
    return name;
}

QFuture<std::optional<QString>> ProductImages::pick(FilePicker& picker) const {
    QStringList filter = pictureExtensions();
    return picker.pick(QStringLiteral("Choose a photo"), filter)
        .then([this](const std::optional<PickedFile>& picked) -> std::optional<QString> {
            if (!picked) return std::nullopt;
            const QString suffix = photoSuffixOf(picked->name);
            if (!suffix.isEmpty() && !pictureExtensions().contains(suffix))
                throw UserError(QStringLiteral("This file is not a picture. Choose a JPG or PNG photo."));
            const auto image = PictureReader::read(picked->bytes, kLargestPhotoSide);
            if (!image) throw UserError(QStringLiteral("This picture could not be read. Choose another photo."));
            const QString extension = extensionOf(picked->name);
            if (image->width() <= pickSide && image->height() <= pickSide) {
                auto name = store(picked->bytes, extension);
                if (!name && !init()) return std::nullopt;
                if (!name) throw UserError(QStringLiteral("The photo could not be saved on this computer."));
                return name;
            }
            const auto scaled = PictureReader::readWithin(picked->bytes, pickSide, kLargestPhotoSide);
            if (!scaled) throw UserError(QStringLiteral("This picture could not be read. Choose another photo."));
            const bool png = extension == QLatin1String(".png");
            QImage flat = *scaled;
            if (!png && flat.hasAlphaChannel()) {
                QImage white(flat.size(), QImage::Format_RGB32);
                white.fill(Qt::white);
                QPainter(&white).drawImage(0, 0, flat);
                flat = white;
            }
            QByteArray encoded;
            QBuffer buffer(&encoded);
            buffer.open(QIODevice::WriteOnly);
            if (!flat.save(&buffer, png ? "PNG" : "JPEG", pickQuality))
                throw UserError(QStringLiteral("The photo could not be saved on this computer."));
            auto name = store(encoded, png ? QStringLiteral(".png") : QStringLiteral(".jpg"));
            if (!name && !init()) return std::nullopt;
            if (!name) throw UserError(QStringLiteral("The photo could not be saved on this computer."));
            return name;
        });
}

QHash<QString, QString> ProductImages::exportPhotos(const QStringList& names) const {
    QHash<QString, QString> out;
    if (!init()) return out;
    for (const QString& name : names) {
        if (name.isEmpty()) continue;
        const auto base = baseName(name);
        const auto path = file(name);
        if (!base || !path || out.contains(*base)) continue;
        QFile f(*path);
        if (!QFileInfo(*path).isFile() || !f.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = f.readAll();
        if (f.error() != QFileDevice::NoError) continue;
        out.insert(*base, QString::fromLatin1(bytes.toBase64()));
    }
    return out;
}

QString ProductImages::stage(const QList<QPair<QString, QString>>& entries,
                            const std::function<void(const QString&)>& beforeWrite) const {
    const auto folder = init();
    if (!folder) throw UserError(QStringLiteral("The photo folder of this shop could not be made."));
    const QString staging = *folder + QStringLiteral(".restoring");
    dropStaged(staging);  // what an earlier restore left
    if (!QDir().mkpath(staging))
        throw UserError(QStringLiteral("The photos could not be unpacked: the folder %1 could not be made.").arg(staging));
    try {
        for (const auto& [key, value] : entries) {
            const auto base = baseName(key);
            if (!base || *base != key) continue;
            if (!std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c.unicode() < 128; })) continue;
            const auto decoded =
                QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) continue;
            if (beforeWrite) beforeWrite(key);
            QSaveFile out(staging + QLatin1Char('/') + key);
            if (!out.open(QIODevice::WriteOnly) || out.write(decoded.decoded) != decoded.decoded.size() ||
                !out.commit())
                throw UserError(QStringLiteral("The photo %1 could not be unpacked: %2").arg(key, out.errorString()));
        }
    } catch (...) {
        dropStaged(staging);
        throw;
    }
    return staging;
}

void ProductImages::putStaged(const QString& staging) const {
    const auto folder = init();
    if (!folder) return;
    const QString aside = *folder + QStringLiteral(".replaced");
    QDir(aside).removeRecursively();
    const bool had = QFileInfo::exists(*folder);
    const bool movedAside = !had || QFile::rename(*folder, aside);
    if (movedAside && QFile::rename(staging, *folder)) {
        QDir(aside).removeRecursively();
        return;
    }
    // The folders could not be swapped: fill the photo folder in place.
    if (had && movedAside && !QFile::rename(aside, *folder)) QDir().mkpath(*folder);
    if (!had) QDir().mkpath(*folder);
    clear();
    const QFileInfoList files = QDir(staging).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& file : files) QFile::copy(file.absoluteFilePath(), *folder + QLatin1Char('/') + file.fileName());
    dropStaged(staging);
}

void ProductImages::dropStaged(const QString& staging) {
    if (!staging.isEmpty()) QDir(staging).removeRecursively();
}

void ProductImages::clear() const {
    const auto folder = init();
    if (!folder) return;
    const QFileInfoList files = QDir(*folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& info : files) QFile::remove(info.absoluteFilePath());
}
