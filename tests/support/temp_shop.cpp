#include "support/temp_shop.h"

#include <QDir>

TempShop::TempShop() : m_db(std::make_unique<AppDatabase>(dbPath())) {}

TempShop::~TempShop() = default;

QString TempShop::dbPath() const { return QDir(m_dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)); }
