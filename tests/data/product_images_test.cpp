#include "data/product_images.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("jpg");
}

}  // namespace

TEST(ProductImages, FilesResolveInsideThePhotoFolderOnlyAfterInit) {
    QTemporaryDir data;
    ProductImages photos(data.path() + QStringLiteral("/shop/nested"));
    EXPECT_FALSE(photos.file(QStringLiteral("p_1.jpg")));  // before init
    const auto folder = photos.init();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, data.path() + QStringLiteral("/shop/nested/product_images"));
    EXPECT_TRUE(QFileInfo(*folder).isDir());
    EXPECT_EQ(photos.init(), folder);

    const QString p1 = *folder + QStringLiteral("/p_1.jpg");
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
    const QStringList files = {folder + "/p_1.jpg", folder + "/x", folder + "/a/b", folder + "/b", data.path() + "/x"};
    for (const QString& f : files) touch(f);

    for (const char* hostile : {"../x", "a/b", "a\\b", "", "/x", ".", "..", "a", "x\n"})
        photos.remove(QString::fromLatin1(hostile));
    photos.remove(std::nullopt);
    photos.remove(QStringLiteral("p_gone.jpg"));  // missing: nothing raised
    for (const QString& f : files) EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
    EXPECT_TRUE(QFileInfo(folder + "/a").isDir());

    photos.remove(QStringLiteral("p_1.jpg"));
    EXPECT_FALSE(QFile::exists(folder + "/p_1.jpg"));
}
