#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class FilePicker;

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
    std::optional<QString> init() const;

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

    // The largest side of a picked photo; larger ones are stored re-encoded to fit, at
    // this quality.
    static constexpr int pickSide = 640;
    static constexpr int pickQuality = 72;
    // The extensions a photo may have, without the dot.
    static const QStringList& pictureExtensions();
    // The extension of a path's file name with its dot, lower-cased, when it is one of
    // pictureExtensions(); ".jpg" for any other or none.
    static QString extensionOf(const QString& path);

    // Stores the bytes of a picture as a new photo "p_<microseconds><extension>" and gives
    // its name; none when they do not decode as a picture or the folder cannot be made
    // or written. The caller owns the file until a saved product names it.
    std::optional<QString> store(const QByteArray& bytes, const QString& extension) const;

    // A photo from the picker: none when nothing was picked or the folder cannot be
    // made. A file whose name has an extension that is not a picture's, or whose bytes
    // do not decode, fails with a UserError; one larger than pickSide either way is
    // stored scaled down (a PNG stays PNG, anything else becomes JPEG).
    QFuture<std::optional<QString>> pick(FilePicker& picker) const;

    // Base name -> Base64 of the bytes for each distinct stored name whose file exists,
    // for a backup; unreadable files are skipped. Blocks: run off the UI thread.
    QHash<QString, QString> exportPhotos(const QStringList& names) const;
    // The photos of a restore, written apart first: a fresh staging folder beside the
    // photo folder receives each entry whose key is a bare photo name (baseName() of itself,
    // no folder part) and whose value is strict Base64; other entries are skipped. Gives
    // the staging folder. A folder or file that cannot be written throws UserError and
    // leaves no staging folder. beforeWrite, when set, runs before each file (tests make
    // it fail). Blocks.
    QString stage(const QList<QPair<QString, QString>>& entries,
                  const std::function<void(const QString&)>& beforeWrite = {}) const;
    // Puts a staged folder in place of the photo folder (the old photos go). Never fails:
    // when the folders cannot be swapped, the photo folder is emptied and the staged
    // photos copied in one by one, errors skipped. Blocks.
    void putStaged(const QString& staging) const;
    // Removes a staging folder that will not be used.
    static void dropStaged(const QString& staging);
    // Deletes every file directly in the folder (sub-folders stay); errors are ignored.
    void clear() const;

private:
    QString m_dataDir;
    mutable QMutex m_mutex;
    mutable std::optional<QString> m_folder;
    mutable qint64 m_lastStamp = 0;
};
