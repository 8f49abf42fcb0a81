#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class ProductImages;

// The sync engine's view of the product photos of one device, over its ProductImages
// (the photo folder of that device's own data folder). A photo is named by its product's
// "image_path"; only a plain file name (no folder part, nothing ProductImages refuses)
// is ever looked at, read, written or deleted, whatever another device or the store
// sends. Blocks on the file system: call off the UI thread. Without photos (none given)
// nothing exists and nothing is written.
class SyncProductPhotos {
public:
    explicit SyncProductPhotos(const ProductImages* images = nullptr) : m_images(images) {}

    // True for a plain file name that ProductImages takes as it is.
    static bool plainName(const QString& name);

    // True when the photo file of that name is on this device; false for an empty or
    // refused name, or while the photo folder is not known yet.
    bool exists(const QString& name) const;
    // The file's bytes; none when there is no such file or it cannot be read.
    std::optional<QByteArray> read(const QString& name) const;
    // Makes sure the photo folder exists, then writes the bytes to the photo file of that
    // name, atomically and flushed. False when no file can be formed or written.
    bool write(const QString& name, const QByteArray& bytes) const;
    // Deletes the photo file of that name; errors are ignored.
    void remove(const QString& name) const;

private:
    std::optional<QString> pathOf(const QString& name) const;

    const ProductImages* m_images;
};
