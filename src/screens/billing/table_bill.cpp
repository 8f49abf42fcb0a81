/*
 * Keeps a table's stored order in step with the cart and runs the steps that depend on it: the
 * KOT, a move to another table, leaving, and closing the screen after a charge. A change to the
 * cart's lines queues a save on a chain of futures, so writes follow one another. KOT, move and
 * leave first wait for that chain through settled(), which retries a failed write. The outcome of
 * the last write is shared between them in m_unsaved and m_failure.
 */
#include "screens/billing/table_bill.h"

#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "data/models/app_settings.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "screens/billing/code_match_sheets.h"
#include "screens/tables/table_flows.h"
#include "settings/settings_controller.h"
#include "tables/table_providers.h"
#include "tables/table_service.h"
#include "ui/components/z_button.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QPromise>
#include <QSet>

#include <QTimer>
#include <memory>

namespace table_bill {


// Turns a finished write into a message; an empty string means stored. The error is looked at
// first because result() would rethrow it, and a write that ended without a result or with false
// gets the general text.
QString storeError(const QFuture<bool>& f) {
    const std::exception_ptr error = errorOf(f);
    if (!error && f.resultCount() > 0 && f.result()) return {};
    if (!error) return QStringLiteral("Table not saved. Try again.");  // cancelled, or nothing stored
    return describeAfter(QStringLiteral("Table not saved: "), error);
}

// The QPointer turns null when the widget is destroyed, so this may be asked after a long wait.
bool isShown(const QPointer<QWidget>& w) { return w && w->isVisible(); }

}  // namespace table_bill

// The chain starts with a finished future so that the first save has something to wait for. The
// cart's present key and lines become the baseline that onCart() compares with.
TableBill::TableBill(QWidget* screen, ProviderContainer& container)
    : QObject(screen), m_screen(screen), m_container(container), m_chain(readyFuture(true)) {
    CartController& cart = m_container.read(cartProvider);
    m_key = cart.state().tableKey;
    m_lines = cart.state().lines;
    connect(&cart, &CartController::changed, this, &TableBill::onCart);
}

void TableBill::onCart() {
    const CartState& cart = m_container.read(cartProvider).state();
    const bool sameTable = cart.tableKey == m_key;
    // Compares the lists' shared data, not their contents. Since m_lines holds a reference to that
    // data, an edit of the cart's list has to detach and shows up as new, while a change elsewhere
    // in the cart causes no write. It must be worked out before m_lines is replaced below.
    const bool newLines = !cart.lines.isSharedWith(m_lines);
    m_key = cart.tableKey;
    m_lines = cart.lines;
    // A new table (opened or moved to) already holds these lines.
    if (!cart.tableKey || !sameTable || !newLines) return;
    save();
}

// Puts a write at the end of the chain. The new future becomes the tail before the wait begins, so
// a save requested meanwhile queues behind this one. The result of the write before is ignored: a
// failure there doesn't stop this one.
QFuture<bool> TableBill::save() {
    auto done = startedPromise<bool>();
    const QFuture<bool> before = m_chain;
    m_chain = done->future();
    whenDone(this, before, [this, done](const QFuture<bool>&) { runStep(done); });
    return done->future();
}

// Reads the cart when its turn comes, not when it was queued, so a write that waited behind others
// stores the latest lines.
void TableBill::runStep(const std::shared_ptr<QPromise<bool>>& done) {
    CartController& controller = m_container.read(cartProvider);
    const CartState& cart = controller.state();
    // With no table, or while the cart is being charged, nothing is written and the step counts as
    // done; m_unsaved keeps its value.
    if (!cart.tableKey || controller.charging()) return settle(done, [] { return true; });
    const QString key = *cart.tableKey;
    const QString label = cart.tableLabel.value_or(key);
    const QList<CartLine> lines = cart.lines;
    QFuture<bool> written = m_container.read(tableServiceProvider).saveLines(key, label, lines);
    whenDone(this, written, [this, done](const QFuture<bool>& f) {
        const QString failure = table_bill::storeError(f);
        m_unsaved = !failure.isEmpty();
        if (!m_unsaved) {
            m_warned = false;
        } else {
            m_failure = failure;
            // Warns once per run of failures, and a success arms the warning again: fail, fail,
            // stored, fail gives two warnings.
            if (!m_warned && m_screen) ZFeedback::warn(m_screen, failure);
            m_warned = true;
        }
        settle(done, [&] { return !m_unsaved; });
    });
}

// Gives true once the table's lines are stored. If the last write failed it tries one more, so a
// caller gets a fresh attempt rather than an old failure.
QFuture<bool> TableBill::settled() {
    auto done = startedPromise<bool>();
    whenDone(this, m_chain, [this, done](const QFuture<bool>&) {
        if (!m_unsaved) return settle(done, [] { return true; });
        whenDone(this, save(), [this, done](const QFuture<bool>& f) {
            const bool ok = f.resultCount() > 0 && f.result();
            // After an earlier failure m_warned is still set and runStep() stays quiet, so the
            // message is shown here for the action that was just asked for.
            if (!ok && m_screen) ZFeedback::warn(m_screen, m_failure);
            settle(done, [&] { return ok; });
        });
    });
    return done->future();
}

QFuture<void> TableBill::kot() {
    auto done = startedPromise<void>();
    whenDone(this, settled(), [this, done](const QFuture<bool>& f) {
        // The key is read after the wait, as the cart may have changed tables or let go of its
        // table meanwhile.
        const std::optional<QString> key = m_container.read(cartProvider).state().tableKey;
        if (!(f.resultCount() > 0 && f.result()) || !table_bill::isShown(m_screen) || !key) return settle(done, [] {});
        whenDone(this, sendKot(m_screen, m_container, *key), [this, done](QFuture<bool> sent) {
            ZFailure::failed(table_bill::isShown(m_screen) ? m_screen.data() : nullptr, sent, QStringLiteral("KOT not sent: "));
            settle(done, [] {});
        });
    });
    return done->future();
}

// Saves first, then reads the open orders, offers the free tables, moves the stored order and
// lastly the cart. The future ends on each path, also when nothing was moved, and doesn't tell
// which it was.
QFuture<void> TableBill::move() {
    auto done = startedPromise<void>();
    const std::optional<QString> from = m_container.read(cartProvider).state().tableKey;
    const QString fromLabel = m_container.read(cartProvider).state().tableLabel.value_or(from.value_or(QString()));
    if (!from) {
        settle(done, [] {});
        return done->future();
    }
    whenDone(this, settled(), [this, done, from, fromLabel](const QFuture<bool>& f) {
        if (!(f.resultCount() > 0 && f.result())) return settle(done, [] {});
        QFuture<QList<TableOrder>> open =
            m_container.read(tableServiceProvider).all();
        whenDone(this, open, [this, done, from, fromLabel](const QFuture<QList<TableOrder>>& orders) {
            if (!table_bill::isShown(m_screen) || orders.resultCount() == 0) return settle(done, [] {});
            // Without the open orders no table is offered; the move ends unchanged.
            if (errorOf(orders)) return settle(done, [] {});
            QSet<QString> taken;
            for (const TableOrder& o : orders.result()) taken.insert(o.tableKey);
            QList<QWidget*> buttons;
            const int count = m_container.read(settingsProvider).state().tableCount;
            for (int n = 1; n <= count; ++n) {
                // Table n has the key "t" followed by n. With four tables and open orders on "t1"
                // and "t3", the sheet offers Table 2 and Table 4.
                if (taken.contains(QStringLiteral("t") + QString::number(n))) continue;
                auto* b = new ZButton(QStringLiteral("Table ") + QString::number(n), ZButtonVariant::outline, ZButtonSize::md);
                QObject::connect(b, &ZControl::clicked, b, [b, n] { ZFeedback::closeSheet(b, n); });
                buttons << b;
            }
            if (buttons.isEmpty()) {
                ZFeedback::warn(m_screen, QStringLiteral("Every table is taken"));
                return settle(done, [] {});
            }
            auto* flow = new ChipFlow(buttons, 8);
            flow->setObjectName(QStringLiteral("freeTables"));
            ZSheetOptions options;
            options.scrollable = true;
            const QFuture<std::optional<int>> chosen =
                ZFeedback::sheet<int>(m_screen, flow, QStringLiteral("Move ") + fromLabel + QStringLiteral(" to"), options);
            whenDone(this, chosen, [this, done, from](const QFuture<std::optional<int>>& c) {
                // A sheet closed without a choice gives no number, and the order stays where it
                // is.
                const std::optional<int> n = c.resultCount() > 0 ? c.result() : std::nullopt;
                if (!n || !table_bill::isShown(m_screen)) return settle(done, [] {});
                const QString label = QStringLiteral("Table ") + QString::number(*n);
                const QString to = QStringLiteral("t") + QString::number(*n);
                QFuture<bool> moved = m_container.read(tableServiceProvider).move(*from, label, to);
                whenDone(this, moved, [this, done, label, to](const QFuture<bool>& m) {
                    if (table_bill::storeError(m).isEmpty() && table_bill::isShown(m_screen)) {
                        CartController& cart = m_container.read(cartProvider);
                        // The cart follows only after the stored order has moved. Its key now
                        // differs from m_key, so onCart() takes this as a new table and queues no
                        // save.
                        cart.openTable(to, label, cart.state().lines);
                        ZFeedback::toast(m_screen, QStringLiteral("Moved to ") + label);
                    }
                    settle(done, [] {});
                });
            });
        });
    });
    return done->future();
}

// Repeats save and question until the lines are stored or the user chooses to leave anyway, both
// of which give true. It gives false when the screen is gone after a failed save, since there is
// nothing to ask on.
QFuture<bool> TableBill::mayLeave() {
    auto done = startedPromise<bool>();
    whenDone(this, settled(), [this, done](const QFuture<bool>& f) {
        if (f.resultCount() > 0 && f.result()) return settle(done, [] { return true; });
        if (!m_screen) return settle(done, [] { return false; });
        // Closing the question tries again: nothing is dropped without a choice.
        ZConfirmOptions o;
        o.cancelLabel = QStringLiteral("Try again");
        o.destructive = true;
        const QFuture<bool> asked = ZFeedback::confirm(
            m_screen, QStringLiteral("This table's last changes are not saved."),
            QStringLiteral("Leaving now keeps the table as it was last saved."), QStringLiteral("Leave anyway"), o);
        whenDone(this, asked, [this, done](const QFuture<bool>& a) {
            if (a.resultCount() > 0 && a.result()) return settle(done, [] { return true; });
            // Each retry is a whole new round whose answer is passed outwards, so the first
            // caller's future stays open until the last round ends.
            whenDone(this, mayLeave(), [done](const QFuture<bool>& again) {
                settle(done, [&] { return again.resultCount() > 0 && again.result(); });
            });
        });
    });
    return done->future();
}

// Remembers the table at the start of checkout; checkoutEnded() needs it to tell a charged bill
// from an abandoned one.
void TableBill::checkoutStarted() { m_chargingKey = m_container.read(cartProvider).state().tableKey; }

void TableBill::checkoutEnded() {
    // A table at the start and none now means the bill was charged. If the cart still has its
    // table, or had none to begin with, the screen stays.
    const bool charged = m_chargingKey && !m_container.read(cartProvider).state().tableKey;
    m_chargingKey.reset();
    if (!charged) return;
    if (ZNavigator* nav = ZNavigator::of(m_screen)) nav->popWhenOnTop(m_screen);
}
