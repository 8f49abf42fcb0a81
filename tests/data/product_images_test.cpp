/*
 * Runs the product photo store on real files in temporary folders that are removed after each
 * test. init() makes the photo folder and has to succeed before names resolve to files; picking,
 * exporting and removing then work inside that folder. Replacing the photos takes two steps:
 * stage() writes the new set apart and returns a stamp, and putStaged() swaps that set in.
 * settle() clears up after a swap that was cut short, using the stamp that was committed.
 */
#include "data/product_images.h"
#include "support/await.h"
#include "support/fake_files.h"
#include "utils/user_error.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The function returns void because ASSERT_TRUE can only be used in such functions. The three
// bytes written matter: the export test expects them as "anBn" in base64.
void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("jpg");
}

// Encodes a plain one-colour picture in memory. The buffer writes straight into bytes and has to
// be open before the image is saved to it.
QByteArray pictureBytes(int width, int height, const char* format = "JPEG") {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A file that cannot be opened gives empty bytes, so a comparison with real content fails instead
// of crashing.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Folders are listed along with files, so a staging folder left behind shows up in the
// comparisons.
QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }

}  // namespace

TEST(ProductImages, FilesResolveInsideThePhotoFolderOnlyAfterInit) {
    QTemporaryDir data;
    // Neither "shop" nor "nested" exists yet, so init() has to create the missing parent folders
    // too. Calling it again gives the same path.
    ProductImages photos(data.path() + QStringLiteral("/shop/nested"));
    EXPECT_FALSE(photos.file(QStringLiteral("p_1.jpg")));  // before init
    const auto folder = photos.init();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, data.path() + QStringLiteral("/shop/nested/product_images"));
    EXPECT_TRUE(QFileInfo(*folder).isDir());
    EXPECT_EQ(photos.init(), folder);

    const QString p1 = *folder + QStringLiteral("/p_1.jpg");
    // Slashes are cut away and the last part is used, but a backslash, a colon or a control
    // character in it refuses the name. A name that ends in a slash, or whose last part is a dot
    // or two, leaves nothing to use.
    const struct {
        std::optional<QString> name;
        std::optional<QString> file;
    } cases[] = {
        {QStringLiteral("p_1.jpg"), p1},           // need not exist
        {QStringLiteral("some/dir/p_1.jpg"), p1},  // only the base name counts
        {QStringLiteral("x/../p_1.jpg"), p1},
        {QStringLiteral("/etc/p_1.jpg"), p1},
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("dir/"), std::nullopt},
        {QStringLiteral("."), std::nullopt},
        {QStringLiteral(".."), std::nullopt},
        {QStringLiteral("a/.."), std::nullopt},
        {QStringLiteral("a\\b"), std::nullopt},
        {QStringLiteral("..\\..\\boot.ini"), std::nullopt},
        {QStringLiteral("C:p.jpg"), std::nullopt},
        {QStringLiteral("p\n1.jpg"), std::nullopt},
        {QStringLiteral("p\x01.jpg"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(photos.file(c.name), c.file) << c.name.value_or("(none)").toStdString();
}

TEST(ProductImages, InitFailsWhereTheFolderCannotBeMade) {
    QTemporaryDir data;
    // No folder can be made below a plain file, so init() fails without the test having to change
    // permissions.
    touch(data.path() + QStringLiteral("/blocked"));  // a file where the data folder should be
    ProductImages photos(data.path() + QStringLiteral("/blocked"));
    EXPECT_FALSE(photos.init());
    EXPECT_FALSE(photos.file(QStringLiteral("p_1.jpg")));
    photos.remove(QStringLiteral("p_1.jpg"));  // nothing to do, nothing raised
}

TEST(ProductImages, RemoveDeletesOnlyABaseNameInsideTheFolder) {
    QTemporaryDir data;
    ProductImages photos(data.path());
    const QString folder = *photos.init();
    QDir(folder).mkdir(QStringLiteral("a"));
    // The files stand where a wrong reading of the names below would land: "a/b" could mean the
    // file in the subfolder or, cut to its last part, "b" in the photo folder. "../x" has two such
    // targets as well.
    const QStringList files = {folder + "/p_1.jpg", folder + "/x", folder + "/a/b", folder + "/b", data.path() + "/x"};
    for (const QString& f : files) touch(f);

    // remove() is stricter than file(): a name with a folder part is ignored, not cut down to its
    // last part.
    for (const char* hostile : {"../x", "a/b", "a\\b", "", "/x", ".", "..", "a", "x\n"})
        photos.remove(QString::fromLatin1(hostile));
    photos.remove(std::nullopt);
    photos.remove(QStringLiteral("p_gone.jpg"));  // missing: nothing raised
    for (const QString& f : files) EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
    EXPECT_TRUE(QFileInfo(folder + "/a").isDir());

    photos.remove(QStringLiteral("p_1.jpg"));
    EXPECT_FALSE(QFile::exists(folder + "/p_1.jpg"));
}

TEST(ProductImages, ExportTakesEachExistingPhotoOnce) {
    QTemporaryDir data;
    ProductImages photos(data.path());
    const QString folder = *photos.init();
    touch(folder + QStringLiteral("/p_1.jpg"));
    // The first two names mean the same file and give one entry. The others add none: an empty
    // name, a photo that does not exist and a name that is no file.
    const auto map = photos.exportPhotos({QStringLiteral("p_1.jpg"), QStringLiteral("some/dir/p_1.jpg"), QString(),
                                          QStringLiteral("p_2.png"), QStringLiteral("..")});
    ASSERT_EQ(map.size(), 1);
    EXPECT_EQ(map.value(QStringLiteral("p_1.jpg")), QStringLiteral("anBn"));  // "jpg"
}

TEST(ProductImages, StagedPhotosReplaceTheFolderOnlyWhenPutInPlaceAndNothingIsWrittenOutsideIt) {
    QTemporaryDir data;
    ProductImages photos(data.path());
    const QString folder = *photos.init();
    touch(folder + QStringLiteral("/old.jpg"));
    QDir(folder).mkdir(QStringLiteral("keep"));
    // Taken after init() and before staging, so any folder left over from staging or swapping
    // would make a later listing differ.
    const QStringList around = filesIn(data.path());
    const QByteArray png = pictureBytes(4, 4, "PNG");
    const QString png64 = QString::fromLatin1(png.toBase64());

    // Seven of the eight entries are refused, and one bad entry does not stop the rest. "anBn" is
    // valid base64, so that entry fails only because its bytes are no picture.
    const ProductImages::Staged staged = photos.stage({
        {QStringLiteral("x/../p_9.jpg"), png64},  // a folder part: not a bare name
        {QStringLiteral(".."), png64},
        {QStringLiteral("."), png64},
        {QStringLiteral("a/../../x"), png64},
        {QStringLiteral("..\\evil.jpg"), png64},
        {QStringLiteral("p_bad.jpg"), QStringLiteral("not base64!")},
        {QStringLiteral("p_text.jpg"), QStringLiteral("anBn")},  // "jpg": no picture
        {QStringLiteral("p_2.png"), png64},
    });
    EXPECT_EQ(staged.skipped, 7);
    // Staged apart: the photos in use stay until the staged ones are put in place.
    EXPECT_EQ(filesIn(folder), (QStringList{QStringLiteral("keep"), QStringLiteral("old.jpg")}));
    // The folder is replaced as a whole, not merged: old.jpg and the subfolder "keep" both go, and
    // only the staged photo is there afterwards.
    photos.putStaged(staged.stamp);
    EXPECT_EQ(filesIn(folder), QStringList{QStringLiteral("p_2.png")});
    EXPECT_EQ(readAll(folder + QStringLiteral("/p_2.png")), png);
    EXPECT_EQ(filesIn(data.path()), around);  // nothing written beside the folder, no staging left
    EXPECT_FALSE(QFile::exists(data.path() + QStringLiteral("/x")));

    // A write that fails while staging leaves no staging folder and the photos as they were.
    EXPECT_THROW(photos.stage({{QStringLiteral("p_3.png"), png64}},
                              [](const QString&) { throw UserError(QStringLiteral("disk full")); }),
                 UserError);
    EXPECT_EQ(filesIn(folder), QStringList{QStringLiteral("p_2.png")});
    EXPECT_EQ(filesIn(data.path()), around);

    // An empty set is still a set: putting it in place clears the folder instead of leaving the
    // old photos.
    photos.putStaged(photos.stage({}).stamp);
    EXPECT_TRUE(filesIn(folder).isEmpty());
    photos.remove(QStringLiteral("p_9.jpg"));  // already gone: nothing raised
}

// What a swap cut short leaves, settled by the stamp the shop file carries: finished when
// it is the swap's, undone otherwise.
TEST(ProductImages, SettleFinishesASwapTheShopFileCarriesAndUndoesAnyOther) {
    struct Case {
        const char* what;
        QStringList folders;  // made, each with a file named after the folder
        qint64 committed;
        QStringList photos;  // the photo folder's files after settling
    };
    // The number in a folder name is the stamp of its swap: "next" holds the new photos and
    // "replaced" the old ones. With 3 committed, next-7 is dropped and the photos in use stay;
    // with 7 committed, next-7 takes their place. If the photo folder was made again between the
    // moves, its files are kept beside the new ones. Leftovers of stamp 5 are deleted once 7 is
    // committed.
    const QList<Case> cases = {
        {"cut before the commit", {"product_images", "product_images.next-7"}, 3, {"product_images"}},
        {"cut before the old photos moved", {"product_images", "product_images.next-7"}, 7, {"product_images.next-7"}},
        {"cut between the moves", {"product_images.replaced-7", "product_images.next-7"}, 7, {"product_images.next-7"}},
        {"cut between the moves, the folder made again since",
         {"product_images.replaced-7", "product_images.next-7", "product_images"}, 7,
         {"product_images", "product_images.next-7"}},
        {"cut before the old photos were deleted", {"product_images.replaced-7", "product_images"}, 7,
         {"product_images"}},
        {"an older swap another one outdated", {"product_images", "product_images.replaced-5", "product_images.next-5"},
         7, {"product_images"}},
    };
    for (const Case& c : cases) {
        QTemporaryDir data;
        for (const QString& name : c.folders) {
            ASSERT_TRUE(QDir(data.path()).mkdir(name));
            // The file inside carries its folder's name, so after settling it shows which folder
            // the photos came from.
            touch(data.path() + QLatin1Char('/') + name + QLatin1Char('/') + name);
        }
        ProductImages::settle(data.path(), c.committed);
        // Whatever the case, no "next" or "replaced" folder may remain.
        EXPECT_EQ(filesIn(data.path()), QStringList{QStringLiteral("product_images")}) << c.what;
        EXPECT_EQ(filesIn(data.path() + QStringLiteral("/product_images")), c.photos) << c.what;
    }
}

TEST(ProductImages, PickStoresOnlyPicturesAndScalesLargeOnesDown) {
    QTemporaryDir data;
    ProductImages photos(data.path());
    FakeFilePicker picker;
    EXPECT_EQ(awaitFuture(photos.pick(picker)), std::nullopt);  // nothing picked

    const QByteArray small = pictureBytes(300, 200);
    // Both the ending and the content count. A real picture named .pdf is refused, and so is text
    // named .jpg. An accepted ending is stored in lower case, and a name without one gets .jpg for
    // these JPEG bytes.
    const struct {
        QString fileName;
        QByteArray bytes;
        QString ending;  // empty: refused
    } cases[] = {
        {QStringLiteral("IMG.JPEG"), small, QStringLiteral(".jpeg")},
        {QStringLiteral("camera_shot"), small, QStringLiteral(".jpg")},
        {QStringLiteral("logo.png"), pictureBytes(100, 100, "PNG"), QStringLiteral(".png")},
        {QStringLiteral("notes.jpg"), QByteArray("just some text, not a picture"), QString()},
        {QStringLiteral("picture.pdf"), small, QString()},
        {QStringLiteral("empty.png"), QByteArray(), QString()},
    };
    for (const auto& c : cases) {
        picker.next = PickedFile{c.bytes, c.fileName};
        const QString what = c.fileName;
        if (c.ending.isEmpty()) {
            EXPECT_THROW(awaitFuture(photos.pick(picker)), UserError) << what.toStdString();
            continue;
        }
        const auto name = awaitFuture(photos.pick(picker));
        ASSERT_TRUE(name) << what.toStdString();
        EXPECT_TRUE(name->startsWith(QStringLiteral("p_")) && name->endsWith(c.ending)) << name->toStdString();
        // Small pictures are stored byte for byte, without being encoded again.
        EXPECT_EQ(readAll(*photos.file(name)), c.bytes) << what.toStdString();
    }

    // The sides keep their ratio: 3000 scaled to 480 is a factor of 0.16, which brings 4000 down
    // to 640.
    picker.next = PickedFile{pictureBytes(4000, 3000), QStringLiteral("DSC0001.jpg")};
    const auto big = awaitFuture(photos.pick(picker));
    ASSERT_TRUE(big);
    const QImage stored(*photos.file(big));
    EXPECT_EQ(stored.width(), ProductImages::pickSide);
    EXPECT_EQ(stored.height(), 480);
    // Every pick got its own file.
    EXPECT_EQ(QDir(*photos.init()).entryList(QDir::Files).size(), 4);
}
