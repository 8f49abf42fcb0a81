/*
 * Builds a provider container over a temporary folder and passes on the database's posted writes.
 * The folder member is declared before the container, so it exists first and is removed last.
 */
#include "support/temp_shop.h"

#include "support/fresh_shop.h"

#include <QDir>

void deliverWrites(ProviderContainer& container) { container.database().deliverWrites(); }

TempShop::TempShop(Start start)
    : m_container(std::make_unique<ProviderContainer>(start == Start::withShopFile ? withFreshShop(m_dir.path())
                                                                                     : m_dir.path())) {}

TempShop::~TempShop() = default;

QString TempShop::dbPath() const { return QDir(m_dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)); }
