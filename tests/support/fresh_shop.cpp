#include "support/fresh_shop.h"

#include "data/db/app_database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

namespace {

// The bytes of a shop file just made by AppDatabase and closed again: closing the last
// connection folds the write-ahead log into the file and removes it, so the one file is
// the whole database.
QByteArray makeFreshShopBytes() {
    QTemporaryDir dir;
    if (!dir.isValid()) throw std::runtime_error("fresh shop: no temporary folder");
    const QString path = QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName));
    {
        AppDatabase db(path);
        db.run([](Executor&) {}).waitForFinished();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || QFile::exists(path + QStringLiteral("-wal")))
        throw std::runtime_error("fresh shop: the new shop file cannot be read whole");
    return file.readAll();
}

}  // namespace

QString withFreshShop(const QString& dataDir) {
    static const QByteArray bytes = makeFreshShopBytes();
    const QString path = QDir(dataDir).filePath(QString::fromLatin1(AppDatabase::fileName));
    if (QFile::exists(path)) return dataDir;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("fresh shop: cannot write " + path.toStdString());
    return dataDir;
}
