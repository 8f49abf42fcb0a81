/*
 * Lets screen tests run the WhatsApp and broadcast code with a clock, timers, file picker and
 * service address that the test controls. The overrides placed in the container during SetUp do
 * this, since the code under test reads its dependencies from there. The helpers write rows
 * straight to the shop's database, click widgets and poll for the result. Work ends
 * asynchronously, so a helper either awaits a database future or runs the event loop until a
 * condition holds.
 */
#pragma once

#include "data/db/app_database.h"
#include "data/repositories/customer_repository.h"
#include "platform/app_timers.h"
#include "screens/whatsapp/broadcast_providers.h"
#include "standin/routes_broadcast.h"
#include "standin/routes_whatsapp.h"
#include "support/await.h"
#include "support/fake_files.h"
#include "support/manual_timers.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/feedback/z_prompt.h"
#include "whatsapp/broadcast_service.h"
#include "whatsapp/wa_controller.h"
#include "whatsapp/wa_outbox.h"
#include "whatsapp/wa_providers.h"
#include "whatsapp/wa_service.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include "../shell_fixture.h"

// A shop registered with the stand-in service, whose WhatsApp and broadcast services
// call it; time stands at 10 am on 15 Jan 2025, timers move by hand and files are
// picked by the test.
class WaTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        container->setClock([this] { return timers.now(); });
        // The deleter does nothing because the fixture owns the timers as a plain member; a normal
        // shared_ptr would try to delete that member. The file picker below is handed out in the
        // same way.
        container->overrideProvider<AppTimers>(appTimersProvider, [this](ProviderContainer&) {
            return std::shared_ptr<AppTimers>(&timers, [](AppTimers*) {});
        });
        // The service shares the outbox's own database, so the rows addMessage writes are the ones
        // it works on.
        container->overrideProvider<WaService>(waServiceProvider, [this](ProviderContainer& c) {
            return std::make_shared<WaService>(c.read(waOutboxProvider).db(), c.read(storageServiceProvider),
                                               c.read(deviceServiceProvider), ServiceClient(serviceUrl));
        });
        container->overrideProvider<FilePicker>(filePickerProvider, [this](ProviderContainer&) {
            return std::shared_ptr<FilePicker>(&picker, [](FilePicker*) {});
        });
        container->overrideProvider<BroadcastService>(broadcastServiceProvider, [this](ProviderContainer& c) {
            return std::make_shared<BroadcastService>(c.read(storageServiceProvider), c.read(deviceServiceProvider), picker,
                                                      ServiceClient(serviceUrl),
                                                      BroadcastTimeouts{std::chrono::seconds(10), std::chrono::seconds(30)});
        });
        setShop(kStandInShop);
    }
    void TearDown() override {
        // What the pages and the WhatsApp controller queued on the database ends first.
        navigator.reset();
        // The empty task is queued behind earlier work, so awaiting it waits for that work too.
        // The navigator goes first so that its pages cannot queue more behind it.
        awaitFuture(container->database().run([](Executor&) {}));
        // Runs the event loop briefly so that results already posted to this thread arrive while
        // the container still exists.
        QTest::qWait(5);
        ShellTest::TearDown();
    }

    template <class F>
    auto db(F&& fn) {
        return awaitFuture(container->database().run(std::forward<F>(fn)));
    }
    qint64 addCustomer(const QString& name, const QString& phone, double owes = 0) {
        return db([=](Executor& ex) {
            Customer c;
            c.name = name;
            c.phone = phone;
            const qint64 id = CustomerRepository::save(ex, c);
            // The debt is a separate credit entry made after the save, because it needs the new
            // customer's id.
            if (owes > 0) CustomerRepository::addCredit(ex, id, std::nullopt, owes);
            return id;
        });
    }
    // Puts a message in the outbox in the wanted state. Each row is first added and then marked,
    // so waiting simply means no mark. The error text is used for failed rows alone.
    qint64 addMessage(WaKind kind, WaStatus status, const QString& key, const nlohmann::ordered_json& payload,
                      const QString& name = QStringLiteral("Ravi"), const QString& error = {}) {
        return db([=, this](Executor& ex) {
            WaMessage m;
            m.key = key;
            m.kind = kind;
            m.toPhone = QStringLiteral("9847012345");
            m.name = name;
            m.payload = payload;
            m.createdAt = timers.now().addSecs(-300);
            WaOutbox::add(ex, m);
            // The id is looked up by key, so a test must give each message a key of its own.
            const qint64 id = ex.scalar(QStringLiteral("SELECT id FROM wa_outbox WHERE msg_key = ?"), {key}).toInt();
            if (status == WaStatus::sent) WaOutbox::markSent(ex, id);
            if (status == WaStatus::failed) WaOutbox::markFailed(ex, id, error);
            return id;
        });
    }

    QWidget* overlay() const { return ZFeedback::topOverlay(navigator.get()); }
    template <class W>
    W* inOverlay() const {
        return overlay() ? overlay()->findChild<W*>() : nullptr;
    }
    // Confirms (or cancels) the open question.
    void answer(bool yes, const QString& label) {
        // A failed ASSERT leaves this helper but not the calling test. The wait is for the
        // confirming button even when the answer is no, as it shows that the right question is
        // open.
        ASSERT_TRUE(QTest::qWaitFor([&] { return buttonLabelled(overlay(), label) != nullptr; }, kHungWaitMs));
        click(yes ? buttonLabelled(overlay(), label) : buttonLabelled(overlay(), QStringLiteral("Cancel")));
    }
    QStringList overlayTexts() const {
        QStringList out;
        if (overlay())
            for (ZText* t : overlay()->findChildren<ZText*>()) out << t->text();
        return out;
    }
    bool toastShows(const QString& text) {
        return QTest::qWaitFor([&] { return toastText() == text; }, kHungWaitMs);
    }
    static void click(QWidget* w) {
        ASSERT_TRUE(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    template <class F>
    static bool eventually(F&& condition) {
        return QTest::qWaitFor(std::forward<F>(condition), kHungWaitMs);
    }
    // Gives a reference to the live settings; copy it to compare with a later state.
    const AppSettings& stored() { return settings().state(); }

    ManualTimers timers{QDateTime(QDate(2025, 1, 15), QTime(10, 0), Qt::LocalTime)};
    FakeFilePicker picker;
};
