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

class Executor;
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
    // Why the photo folder cannot be made or written, as the sentence of a failure that left
    // `undone` ("the photo was not saved"): the folder, or what stands in its place, named,
    // and what to do before `retry`.
    QString folderRefusal(const QString& undone, const QString& retry = QStringLiteral("try again")) const;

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
    // its name; none when they do not decode as a picture or the folder cannot be made.
    // A file the disk refuses throws FileWriteError. The caller owns the file until a saved
    // product names it.
    std::optional<QString> store(const QByteArray& bytes, const QString& extension) const;

    // A photo from the picker: none when nothing was picked or the folder cannot be
    // made. A file whose name has an extension that is not a picture's, or whose bytes
    // do not decode, fails with a UserError; one larger than pickSide either way is
    // stored scaled down (a PNG stays PNG, anything else becomes JPEG).
    QFuture<std::optional<QString>> pick(FilePicker& picker) const;

    // Base name -> Base64 of the bytes for each distinct stored name whose file exists,
    // for a backup; unreadable files are skipped. Blocks: run off the UI thread.
    QHash<QString, QString> exportPhotos(const QStringList& names) const;

    // The largest photo file taken from outside (a restore).
    static constexpr qint64 maxPhotoBytes = qint64(4) << 20;
    // True for bytes a photo may hold: at most maxPhotoBytes, and a picture whose header
    // gives a size within the largest side a photo may have. Nothing is decoded.
    static bool looksLikePhoto(const QByteArray& bytes);

    // Replacing the whole photo folder along with a database transaction (a restore, a
    // wipe, a reset of everything). The new photos are written apart under a stamp
    // (stage); the transaction records that stamp under stampKey in "meta"; once it has
    // committed, putStaged swaps the folders. When the process ends between the commit and
    // the swap, or before the commit, the next open of the shop settles what is left
    // (settle): the stamp in the shop file says which photos go with it.
    static constexpr const char* stampKey = "photos_stamp";
    struct Staged {
        qint64 stamp = 0;
        int skipped = 0;  // entries left out: not a bare photo name, not Base64, not a photo
    };
    // The steps of a swap, for a test that stops the process between them.
    enum class SwapStep { committed, oldAside, newInPlace };

    // Writes the photos of a restore into a fresh folder beside the photo folder: each
    // entry whose key is a bare photo name (baseName() of itself, no folder part, short
    // enough for a file name) and whose value is strict Base64 of bytes that
    // looksLikePhoto(); the others are skipped and counted. A folder or file that cannot
    // be written throws UserError (FileWriteError for a file) and leaves nothing staged. beforeWrite, when set, runs
    // before each file (tests make it fail). Blocks.
    Staged stage(const QList<QPair<QString, QString>>& entries,
                 const std::function<void(const QString&)>& beforeWrite = {}) const;
    // Makes the staged photos the shop's along with the caller's transaction: records the
    // stamp under stampKey and, once the transaction has committed, puts them in place.
    // After a rollback the staged folder is the caller's to drop (or the next open's).
    void swapAfterCommit(Executor& tx, const Staged& staged) const;
    // Puts the staged folder in place of the photo folder (the old photos go). Never
    // fails: when the folders cannot be swapped, the photo folder is emptied and the
    // staged photos copied in one by one, errors skipped. Blocks.
    void putStaged(qint64 stamp) const;
    // Removes a staged folder that will not be used.
    void dropStaged(qint64 stamp) const;
    // Finishes or undoes the swaps that were cut short in the data folder: a swap whose
    // stamp is `committed` (the stamp the shop file carries) is finished, every other one
    // is undone (the photos in use stay or go back). Errors are skipped. Blocks.
    static void settle(const QString& dataDir, qint64 committed);
    // Called at each step of a swap, on the thread that swaps; for tests.
    void setSwapHook(std::function<void(SwapStep)> hook) { m_swapHook = std::move(hook); }

private:
    QString m_dataDir;
    mutable QMutex m_mutex;
    mutable std::optional<QString> m_folder;
    mutable qint64 m_lastStamp = 0;
    mutable qint64 m_lastSwap = 0;
    std::function<void(SwapStep)> m_swapHook;
};
