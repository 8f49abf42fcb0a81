#include "support/temp_shop.h"

#include "platform/app_dirs.h"

#include <QDir>

TempShop::TempShop() {
    AppDirs::setDataOverride(m_dir.path());
    m_db = std::make_unique<AppDatabase>(dbPath());
}

TempShop::~TempShop() {
    m_db.reset();
    AppDirs::setDataOverride({});
}

QString TempShop::dbPath() const { return QDir(m_dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)); }
