/*
 * Gives the bill tests a shop to work in, on top of ShellTest: a clock they can set, helpers that
 * write customers and bills to the database, and a page provider that records what the screens
 * open. Helpers that touch the database wait for the result, so a test can use the returned id or
 * sale on its next line. Those that deal with dialogs and toasts run the event loop until the
 * expected state shows or the time runs out.
 */
#pragma once

#include "../shell_fixture.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "data/repositories/sales_seed.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "screens/bills/bill_pages.h"
#include "screens/common/screen_routes.h"
#include "support/await.h"
#include "support/statement_log.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "utils/futures.h"

#include <QElapsedTimer>

// A shop with bills: customers and bills saved through the repositories, a fixed clock,
// and recording stand-ins for the pages the bill screens open.
class RecordingBillPages : public BillPages {
public:
    using BillPages::BillPages;
    // Entries stand in the order the pages were asked for; a return editor adds the bill number,
    // or none when it is opened without a bill.
    QStringList opened;
    int sends = 0;
    QWidget* saleScreen() override {
        opened << QStringLiteral("SaleScreen");
        return placeholderPage(QStringLiteral("New sale"));
    }
    QWidget* returnEditor(const std::optional<Sale>& bill) override {
        opened << QStringLiteral("ReturnEditor ") + (bill ? bill->billNo : QStringLiteral("none"));
        return placeholderPage(QStringLiteral("Return or exchange"));
    }
    QWidget* printerSettings() override {
        opened << QStringLiteral("PrinterSettings");
        return placeholderPage(QStringLiteral("Printer"));
    }
    QWidget* resetSales() override {
        opened << QStringLiteral("ResetSales");
        return placeholderPage(QStringLiteral("Clear all bills"));
    }
    // Counts the request and returns without using the receipt.
    QFuture<void> whatsappPdf(QWidget*, const ReceiptData&) override {
        ++sends;
        return readyFuture();
    }
};

class BillsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The clock reads now through this at each call, so a test that assigns now moves the
        // shop's time.
        container->setClock([this] { return now; });
        container->overrideProvider<BillPages>(billPagesProvider, [this](ProviderContainer& c) {
            auto made = std::make_shared<RecordingBillPages>(c);
            // The returned shared pointer carries the ownership; pages only watches the object and
            // must not be used once the container has let go of it.
            pages = made.get();
            return made;
        });
    }

    AppDatabase& db() { return container->database(); }
    template <class F>
    auto run(F&& fn) {
        return awaitFuture(db().run(std::forward<F>(fn)));
    }
    RecordingBillPages& billPages() {
        // Reading the provider makes sure the factory in SetUp has run, since that is what fills
        // pages; before it the pointer is null.
        container->read(billPagesProvider);
        return *pages;
    }

    qint64 customer(const QString& name, const QString& phone) {
        Customer c;
        c.name = name;
        c.phone = phone;
        return run([c](Executor& ex) { return CustomerRepository::save(ex, c); });
    }
    // A bill of one line of `amount`, `paid` of it, at `at`.
    Sale bill(double amount, const char* at, std::optional<double> paid = std::nullopt,
              std::optional<qint64> customerId = std::nullopt, PaymentMethod method = PaymentMethod::cash,
              const QString& customerName = {}) {
        Sale draft = SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Item"), amount, 1)},
                                          customerId, paid, at);
        // method counts only when paid is left out. With an amount in paid, the draft keeps the
        // method billDraft gave it and the argument is ignored.
        if (!paid) draft.paymentMethod = method;
        if (!customerName.isEmpty()) draft.customerName = customerName;
        if (customerId) draft.customerPhone = QStringLiteral("9876543210");
        return run([draft](Executor& ex) { return SalesSeed::saveBill(ex, draft); });
    }

    QWidget* overlay() const { return ZFeedback::topOverlay(navigator.get()); }
    QStringList overlayTexts() const {
        QStringList out;
        // With no overlay open the list is empty, so the texts can be polled while a dialog is
        // still on its way.
        if (QWidget* o = overlay())
            for (ZText* t : o->findChildren<ZText*>()) out << t->text();
        return out;
    }
    // Waits for a dialog or sheet and clicks its button labelled `label`.
    void answer(const QString& label) {
        // A failed ASSERT here ends only this helper; the test that called it goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return buttonLabelled(overlay(), label) != nullptr; }, kHungWaitMs)) << qPrintable(label);
        QTest::mouseClick(buttonLabelled(overlay(), label), Qt::LeftButton);
        // Waiting until no overlay is left keeps the next call from finding a button of the dialog
        // just answered. A button that leads straight to another dialog would fail here.
        EXPECT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, kHungWaitMs));
    }
    void waitToast(const QString& text) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return toastText() == text; }, kHungWaitMs)) << "toast: " << qPrintable(toastText());
    }

    // The shop prints to a network printer at the address.
    void useNetworkPrinter(const QString& address) {
        container->read(printerSettingsProvider).update([address](const PrinterSettings& p) {
            // Changing a copy of the current settings keeps the other printer settings as they
            // were.
            PrinterSettings next = p;
            next.link = PrinterLink::network;
            next.printerAddress = address;
            return next;
        });
    }

    // Records the statements of the shop's connection until endLog; both run on its thread.
    StatementLog* startLog() {
        // The caller holds the log until it passes it to endLog, which deletes it, so each log is
        // ended exactly once.
        return run([](Executor& ex) { return new StatementLog(ex); });
    }
    QStringList endLog(StatementLog* log) {
        return run([log](Executor&) {
            // The statements are copied out first, because the log is gone after the delete.
            const QStringList out = log->statements();
            delete log;
            return out;
        });
    }

    // Runs the loop until cond holds (30 s at most).
    static void waitFor(const std::function<bool()>& cond) { ASSERT_TRUE(spinUntil(cond)) << "condition not met"; }

    QDateTime now = SalesSeed::at("2025-03-01T12:00:00.000");
    RecordingBillPages* pages = nullptr;
};
