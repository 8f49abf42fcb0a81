#pragma once

#include <QMutex>
#include <QString>
#include <optional>

// The product photos of one shop: files in the folder "product_images" of its data
// folder. A product names its photo by a file name alone; whatever folder part a stored
// name carries (from another device, a backup, an import) is never followed, so no
// file outside the photo folder is ever read or deleted. Safe to use from any thread.
class ProductImages {
public:
    static constexpr const char* folderName = "product_images";

    explicit ProductImages(QString dataDir);

    // Makes the photo folder (with any missing parents) and remembers it for file();
    // gives its path, or none when it cannot be made (the next call tries again).
    std::optional<QString> init();

    // The photo file of a stored name: the name's last "/" part inside the photo folder.
    // None for no name, before init() has made the folder, and for a last part that is
    // empty, "." or "..", or holds a backslash, a colon or a control character. The file
    // need not exist.
    std::optional<QString> file(const std::optional<QString>& name) const;

    // Deletes the photo of that name when it exists. Nothing for a name file() refuses
    // or one with any folder part; errors are ignored.
    void remove(const std::optional<QString>& name) const;

    // The file name a stored name stands for (its last "/" part), or none as file() says.
    static std::optional<QString> baseName(const QString& name);

private:
    QString m_dataDir;
    mutable QMutex m_mutex;
    std::optional<QString> m_folder;
};
