#pragma once

#include "cloud/cloud_service.h"
#include "cloud/cloud_token_store.h"
#include "net/device_service.h"
#include "net/shop_id.h"
#include "screens/owner_pages_fixture.h"
#include "standin/cloud_files.h"
#include "support/manual_timers.h"
#include "widgets/whatsapp_code_form.h"

#include <QRegularExpression>
#include <QTcpServer>

// The owner's pages of a shop registered with the stand-in, whose cloud client talks to
// it (or to a closed port once the stand-in is "stopped") and whose timers the test moves.
class SyncPagesTest : public OwnerPagesTest {
protected:
    void SetUp() override {
        OwnerPagesTest::SetUp();
        platform.machine = QStringLiteral("{00000000-0000-4000-8000-000000000009}");
        platform.version = QStringLiteral("2.3.0");
        container->setClock([t = timers] { return t->now(); });
        container->overrideProvider<AppTimers>(appTimersProvider, [t = timers](ProviderContainer&) { return t; });
        container->overrideProvider<DeviceService>(deviceServiceProvider, [this](ProviderContainer& c) {
            return std::make_shared<DeviceService>(c.storage(), platform);
        });
        container->overrideProvider<CloudService>(cloudServiceProvider, [this](ProviderContainer& c) {
            return std::make_shared<CloudService>(c.storage(), c.read(deviceServiceProvider),
                                                  c.read(cloudTokenStoreProvider), ServiceClient(cloudUrl),
                                                  ServiceTimeouts::both(std::chrono::seconds(20)));
        });
        cloudUrl = standIn.url();
        setShop(kStandInShop);
    }

    // Cloud calls go to a port where nothing listens, as when the service is down.
    void stopStandIn() {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        cloudUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
        probe.close();
    }
    CloudService& cloud() { return container->read(cloudServiceProvider); }
    bool joined() { return awaitFuture(cloud().joined()); }
    // Stores a token the stand-in gives this computer.
    void signIn() {
        const QString machine = container->read(deviceServiceProvider).identity().deviceId;
        awaitFuture(container->read(cloudTokenStoreProvider)
                        .save(standin::cloudIssueToken(standIn.server(), kStandInShop, machine)));
    }
    // The last sign-in code the stand-in "sent on WhatsApp".
    QString lastCloudCode() {
        static const QRegularExpression re(QStringLiteral("cloud code (\\d+) for shop"));
        QString code;
        for (const QString& line : standIn.server().log())
            if (const auto m = re.match(line); m.hasMatch()) code = m.captured(1);
        return code;
    }
    WhatsAppCodeForm* codeForm() const { return inOverlay<WhatsAppCodeForm>(); }
    bool codeFormOpens() {
        return eventually([&] { return codeForm() != nullptr; });
    }
    // Types a code into the open code form and presses Verify; waits for the answer.
    void enterCode(const QString& code) {
        ASSERT_TRUE(codeForm());
        type(codeForm()->field(), code);
        click(codeForm()->verifyButton());
        eventually([&] { return !codeForm() || !codeForm()->isBusy(); });
        settle();
    }
    template <class T>
    static bool finished(const QFuture<T>& f) {
        return QTest::qWaitFor([&] { return f.isFinished(); }, kHungWaitMs);
    }

    FakePlatform platform;
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    QUrl cloudUrl;
};
