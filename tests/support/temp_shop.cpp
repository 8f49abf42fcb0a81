#include "support/temp_shop.h"

#include <QDir>

TempShop::TempShop() : m_container(std::make_unique<ProviderContainer>(m_dir.path())) {}

TempShop::~TempShop() = default;

QString TempShop::dbPath() const { return QDir(m_dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)); }
