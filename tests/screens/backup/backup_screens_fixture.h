#pragma once

#include "../owner_pages_fixture.h"
#include "data/archive/archive_seed.h"
#include "backup/backup_service.h"
#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_token_store.h"
#include "data/db/app_database.h"
#include "data/journal/sync_meta_keys.h"
#include "screens/common/danger_confirm.h"
#include "standin/cloud_files.h"
#include "support/fake_files.h"
#include "support/sync_support.h"
#include "sync/sync_controller.h"
#include "sync/sync_providers.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_small.h"
#include "ui/feedback/z_overlay.h"
#include "utils/z_format.h"

#include <QDirIterator>
#include <QLineEdit>
#include <chrono>
#include <nlohmann/json.hpp>

// The shop-wide screens over a real shop: the app's routes, fake owner checks, the file
// dialogs of the tests, the shared-documents folder inside the test's folder, and a cloud
// client that reaches the in-process stand-in (or, with `cloudDown`, a closed port).
class BackupScreensTest : public OwnerPagesTest {
protected:
    void SetUp() override {
        m_cache = qgetenv("XDG_CACHE_HOME");
        OwnerPagesTest::SetUp();
        qputenv("XDG_CACHE_HOME", QDir(dir.path()).filePath(QStringLiteral("cache")).toUtf8());
        container->overrideProvider<FileSaver>(fileSaverProvider, [this](ProviderContainer&) {
            return std::shared_ptr<FileSaver>(&saver, [](FileSaver*) {});
        });
        container->overrideProvider<FilePicker>(filePickerProvider, [this](ProviderContainer&) {
            return std::shared_ptr<FilePicker>(&picker, [](FilePicker*) {});
        });
        container->overrideProvider<CloudService>(cloudServiceProvider, [this](ProviderContainer& pc) {
            const QUrl url = cloudDown ? QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort())) : serviceUrl;
            return std::make_shared<CloudService>(pc.storage(), pc.read(deviceServiceProvider),
                                                  pc.read(cloudTokenStoreProvider), ServiceClient(url),
                                                  ServiceTimeouts::both(std::chrono::seconds(10)));
        });
    }
    void TearDown() override {
        OwnerPagesTest::TearDown();
        if (m_cache.isNull())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", m_cache);
    }

    AppDatabase& db() { return container->database(); }
    template <class F>
    auto seed(F&& fn) {
        return awaitFuture(db().run(std::forward<F>(fn)));
    }
    qint64 count(const QString& table) {
        return seed([table](Executor& ex) { return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); });
    }
    BackupService& backup() { return container->read(backupServiceProvider); }

    // This shop syncs through the cloud as device "aaaaaaaaaaaa", with `devices` as its last
    // read list; the controller has loaded it.
    void syncWith(const nlohmann::ordered_json& devices) {
        seed([devices](Executor& ex) {
            startSync(ex, QStringLiteral("aaaaaaaaaaaa"));
            AppDatabase::setMeta(ex, SyncMeta::provider, QStringLiteral("cloud"));
            AppDatabase::setMeta(ex, SyncMeta::devices, QString::fromStdString(devices.dump()));
        });
        SyncController& sync = container->read(syncControllerProvider);
        ASSERT_TRUE(eventually([&] { return sync.state().phase != SyncPhase::off; }));
    }
    static nlohmann::ordered_json device(const char* id, const char* label, const char* app) {
        return {{"id", id}, {"label", label}, {"series", ""}, {"lastSeen", nullptr}, {"app", app}};
    }
    // The shop's id at the stand-in and a token of it: zarvel Cloud is joined.
    void joinStandIn() {
        container->storage().saveString(QStringLiteral("tenant_id"), kStandInShop);
        awaitFuture(settings().updateProfile([](BusinessProfile p) {
            p.tenantId = kStandInShop;
            return p;
        }));
        const QString machine = container->read(deviceServiceProvider).identity().deviceId;
        awaitFuture(container->read(cloudTokenStoreProvider)
                        .save(standin::cloudIssueToken(standIn.server(), kStandInShop, machine)));
    }

    // Answers the typed-word sheet open now: types `word` and confirms.
    void confirmWord(const QString& word) {
        ASSERT_TRUE(eventually([&] { return inOverlay<DangerForm>() != nullptr; }));
        DangerForm* form = inOverlay<DangerForm>();
        QTest::keyClicks(form->field()->lineEdit(), word);
        click(form->confirmButton());
        settle();
    }
    // Presses the button of that label on the top overlay (a question, a sheet).
    void press(const QString& label) {
        ASSERT_TRUE(eventually([&] { return buttonLabelled(overlay(), label) != nullptr; })) << label.toStdString();
        click(buttonLabelled(overlay(), label));
        settle();
    }
    QStringList dangerLines() const {
        QStringList out;
        if (auto* form = inOverlay<DangerForm>())
            for (ZText* t : form->findChildren<ZText*>()) out << t->text();
        return out;
    }
    // Waits for `flow` to end (it may wait on overlays the test answers meanwhile).
    static bool ended(const QFuture<void>& flow) {
        return QTest::qWaitFor([&] { return flow.isFinished(); }, kHungWaitMs);
    }

    FakeFileSaver saver;
    FakeFilePicker picker;
    bool cloudDown = false;

private:
    QByteArray m_cache;
};
