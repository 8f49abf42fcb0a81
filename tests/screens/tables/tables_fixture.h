/*
 * Lets a test write table orders into the same database the screens read, then look at what the
 * page makes of them. Each helper that touches the database runs a closure there, waits for it and
 * calls deliverWrites before returning. The clock is pinned first, and order ages and KOT numbers
 * are counted from that evening, so results don't hang on the real date. Widgets catch up when the
 * event loop runs, so a write is usually followed by settle or a wait.
 */
#pragma once

#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/models/printer_settings.h"
#include "providers/data_providers.h"
#include "screens/app/app_screens.h"
#include "screens/billing/sale_screen.h"
#include "screens/common/screen_routes.h"
#include "screens/shell_fixture.h"
#include "screens/tables/table_flows.h"
#include "settings/settings_controller.h"
#include "support/await.h"
#include "support/loopback_printer.h"
#include "support/temp_shop.h"
#include "tables/kot.h"
#include "tables/table_repository.h"

// A restaurant on a fresh shop: its clock, its app's routes, open orders written straight
// into the database and a network printer on a loopback socket (KOT printing on, as a new
// shop has it; the printer chosen only when a test asks).
class TablesTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        clock.now = QDateTime(QDate(2025, 3, 5), QTime(20, 30));
        container->setClock(clock.clock());
        registerAppScreens(container->read(screenRoutesProvider));
    }

    CartController& cart() { return container->read(cartProvider); }

    template <class F>
    auto db(F&& fn) {
        auto future = container->database().run(std::forward<F>(fn));
        // A guard rather than a call after the wait: its destructor runs once the result is ready,
        // in the void and the value branch alike, and also if the wait throws.
        struct Deliver {
            ProviderContainer& c;
            ~Deliver() { deliverWrites(c); }
        } deliver{*container};
        // Picks the branch from what fn returns for an Executor&: a closure that only saves gives
        // nothing back, one that reads gives db its return value.
        if constexpr (std::is_void_v<std::invoke_result_t<std::decay_t<F>&, Executor&>>)
            awaitFuture(future);
        else
            return awaitFuture(future);
    }

    static CartLine line(const QString& name, double qty, double price, const QString& unit = QStringLiteral("pc"),
                         std::optional<QString> ml = std::nullopt, std::optional<qint64> product = std::nullopt) {
        CartLine l;
        l.productId = product;
        // A line without a product id is an open item, so one made from just a name, quantity and
        // price is open.
        l.isOpenItem = !product;
        l.name = name;
        l.qty = qty;
        l.unitPrice = price;
        l.unit = unit;
        l.nameMl = ml;
        return l;
    }
    // Stores an order on `key`, made `minutesAgo` minutes before now; `told` marks its
    // lines as sent to the kitchen.
    void saveOrder(const QString& key, const QList<CartLine>& lines, int minutesAgo = 0, bool told = false,
                   const QString& note = {}) {
        TableOrder o;
        o.tableKey = key;
        // "t4" becomes "Table 4" and "p2" becomes "Parcel 2"; a key that doesn't start with p is
        // labelled a table.
        o.label = (key.startsWith(u'p') ? QStringLiteral("Parcel ") : QStringLiteral("Table ")) + key.mid(1);
        o.lines = lines;
        o.note = note;
        // With now at 20:30, an order made 12 minutes ago is stamped 20:18.
        o.createdAt = clock.now.addSecs(-60 * minutesAgo);
        if (told) o = Kot::sent(o, o.createdAt);
        const QDateTime at = o.createdAt;
        db([o, at](Executor& ex) { TableRepository::save(ex, o, at); });
    }
    // The result is optional: a test that dereferences it must have saved that key first.
    std::optional<TableOrder> stored(const QString& key) {
        return db([key](Executor& ex) { return TableRepository::byKey(ex, key); });
    }
    // The date has to match the one SetUp gives the clock.
    int nextKot() {
        return db([](Executor& ex) { return TableRepository::nextKotNumber(ex, QDate(2025, 3, 5)); });
    }
    // Passing nullopt gives a network printer with no address.
    void usePrinter(const std::optional<QString>& address) {
        container->read(printerSettingsProvider).update([&](PrinterSettings s) {
            s.link = PrinterLink::network;
            s.printerAddress = address;
            return s;
        });
    }
    void settle(int ms = 30) {
        QTest::qWait(ms);
        QCoreApplication::processEvents();
    }
    QWidget* overlay() const { return ZFeedback::topOverlay(navigator.get()); }
    QStringList overlayTexts() const { return shownTexts(overlay()); }
    // Keeps each different toast it sees while polling, so a timeout can name what came instead.
    bool waitForToast(const QString& text, int ms = kHungWaitMs) {
        QStringList seen;
        const bool ok = QTest::qWaitFor(
            [&] {
                if (!toastText().isEmpty() && !seen.contains(toastText())) seen << toastText();
                return toastText() == text;
            },
            ms);
        if (!ok) ADD_FAILURE() << "toasts: " << seen.join(QStringLiteral(" | ")).toStdString();
        return ok;
    }
    static void click(QWidget* w) {
        // ASSERT ends this helper only; the calling test is marked failed and goes on.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }

    ManualClock clock;
    LoopbackPrinter printer;
};
