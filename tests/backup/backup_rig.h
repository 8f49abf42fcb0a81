#pragma once

#include "backup/backup_service.h"
#include "backup/google_drive_service.h"
#include "data/db/app_database.h"
#include "data/product_images.h"
#include "net/settings_service.h"
#include "net/storage_service.h"
#include "support/service_support.h"
#include "support/temp_shop.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <map>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

class CloudService;

// A shop's backup service over a shop's database, its own preferences and photos, a
// folder for the files the test saves and a clock the test moves.
struct BackupRig {
    BackupRig(TempShop& shop, StorageService& storage, CloudService* cloud = nullptr)
        : shop(shop), storage(storage), settings(storage), repo(shop.db()), images(shop.dataDir()),
          service(repo, settings, storage, drive, cloud, environment()) {
        images.init();
    }

    BackupService::Environment environment() {
        BackupService::Environment env;
        env.images = &images;
        env.dataDir = shop.dataDir();
        env.appVersion = [] { return std::optional<QString>(QStringLiteral("2.3.0")); };
        env.clock = clock.clock();
        return env;
    }

    QString photoPath(const QString& name) const { return QDir(shop.dataDir()).filePath("product_images/" + name); }
    void writePhoto(const QString& name, const QByteArray& bytes) const {
        QFile f(photoPath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Every file of the photo folder with its bytes.
    QMap<QString, QByteArray> photos() const {
        QMap<QString, QByteArray> out;
        const QDir dir(QDir(shop.dataDir()).filePath(QStringLiteral("product_images")));
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::ReadOnly);
            out.insert(name, f.readAll());
        }
        return out;
    }

    TempShop& shop;
    StorageService& storage;
    SettingsService settings;
    GoogleDriveService drive;
    RepositoryHandle<BackupRepository> repo;
    ProductImages images;
    QTemporaryDir docs;
    ManualClock clock;
    BackupService service;
};

// A small picture's file bytes, one colour all over.
QByteArray backupPicture(const QColor& colour, int side = 4, const char* format = "PNG");

// A small shop: a category, an active product with a photo and an inactive one whose
// photo is missing, a customer with a khata entry, a bill with a line, an expense, an
// open table, number counters, sync state, a journal operation and a queued message.
void seedBackupShop(TempShop& shop, BackupRig& rig);

// Every row of a table in rowid order, as JSON text, for comparing two shops.
QStringList backupTableDump(TempShop& shop, const QString& table);
// The dumps of every shop table, "meta" without "replace_stamp", "photos_stamp" and "sync_" keys.
std::map<std::string, std::vector<std::string>> backupShopDump(TempShop& shop);
