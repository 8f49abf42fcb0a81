/*
 * Gives sync access to product photo files by bare name, through ProductImages. Every method needs
 * an image store and a name that plainName() accepts; otherwise it returns none or false, or does
 * nothing.
 */
#include "sync/sync_photos.h"

#include "data/product_images.h"
#include "platform/file_write.h"

#include <QFile>
#include <QFileInfo>

bool SyncProductPhotos::plainName(const QString& name) {
    if (name.isEmpty()) return false;
    const std::optional<QString> base = ProductImages::baseName(name);
    // A name that baseName() would alter is refused, not shortened, so it cannot stand for another
    // file.
    return base && *base == name;
}

std::optional<QString> SyncProductPhotos::pathOf(const QString& name) const {
    if (!m_images || !plainName(name)) return std::nullopt;
    return m_images->file(name);
}

bool SyncProductPhotos::exists(const QString& name) const {
    const std::optional<QString> path = pathOf(name);
    return path && QFileInfo(*path).isFile();
}

// An empty file gives an empty array; none means there is no usable path or the file did not open.
std::optional<QByteArray> SyncProductPhotos::read(const QString& name) const {
    const std::optional<QString> path = pathOf(name);
    if (!path) return std::nullopt;
    QFile file(*path);
    if (!QFileInfo(*path).isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

bool SyncProductPhotos::write(const QString& name, const QByteArray& bytes) const {
    // init() must succeed before the path is asked for and written to.
    if (!m_images || !plainName(name) || !m_images->init()) return false;
    const std::optional<QString> path = m_images->file(name);
    if (!path) return false;
    try {
        FileWrite::bytes(*path, bytes, {QStringLiteral("the photo")});
    } catch (const FileWriteError&) {  // logged; the photo is fetched again next time
        return false;
    }
    return true;
}

void SyncProductPhotos::remove(const QString& name) const {
    if (m_images && plainName(name)) m_images->remove(name);
}
