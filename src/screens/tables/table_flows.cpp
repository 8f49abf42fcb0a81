/*
 * Carries a table's order from storage into the cart and the sale page, and sends its kitchen
 * ticket by print or on screen. openTable() loads the cart first and then navigates; sendKot()
 * gives the sender two hooks, one showing print progress and one opening the ticket sheet, and
 * then reports the result. Both flows outlast the call that starts them, so they hold the screen
 * through a QPointer and test it again before using it. KotOnScreen is the sheet's content, and
 * its closing value travels back through showKotOnScreen() to the sender as the answer of the show
 * hook.
 */
#include "screens/tables/table_flows.h"

#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "platform/haptics.h"
#include "providers/core_providers.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_routes.h"
#include "tables/kot_sender.h"
#include "tables/table_providers.h"
#include "tables/table_service.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/z_format.h"

#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The QPointer turns null when the widget is destroyed, so the first test must come before
// isVisible(). A page that still exists but is hidden counts as not shown.
bool shown(const QPointer<QWidget>& w) { return w && w->isVisible(); }

}  // namespace

QFuture<void> openTable(QWidget* context, ProviderContainer& container, const QString& tableKey, const QString& label) {
    const CartState& cart = container.read(cartProvider).state();
    // Loading a table replaces the cart's lines, so a filled cart passes only when it belongs to
    // this same table. A bill without a table has no key, which never equals `tableKey`, and is
    // stopped too; an empty cart passes whatever its key.
    if (!cart.lines.isEmpty() && cart.tableKey != tableKey) {
        ZFeedback::warn(context, cart.tableKey ? cart.tableLabel.value_or(*cart.tableKey) + QStringLiteral(" is still open")
                                               : QStringLiteral("Finish or discard the bill in progress first"));
        return readyFuture();
    }
    QFuture<std::optional<TableOrder>> stored =
        container.read(tableServiceProvider).byKey(tableKey);
    // The callback runs after the lookup, so key and label are captured by value, while
    // `container` is held by reference and must outlive the flow.
    QPointer<QWidget> screen(context);
    return chainOn(context, stored, [screen, &container, tableKey, label](const std::optional<TableOrder>& order) {
        // The order's note stays with the order; the cart takes its label and lines.
        container.read(cartProvider).openTable(tableKey, order ? order->label : label, order ? order->lines : QList<CartLine>{});
        // By now the cart holds the table, even if the screen has gone during the lookup; only the
        // navigation is left out then.
        ZNavigator* nav = shown(screen) ? ZNavigator::of(screen) : nullptr;
        if (!nav) return readyFuture();
        QWidget* sale = container.read(screenRoutesProvider).page(container, Route::saleScreen, QStringLiteral("New sale"));
        return thenHere(nav->push(sale), [](const QVariant&) {});
    });
}

QFuture<bool> sendKot(QWidget* context, ProviderContainer& container, const QString& tableKey) {
    QPointer<QWidget> screen(context);
    KotHooks hooks;
    hooks.printing = [screen](const QFuture<bool>& print) {
        // The lambda hands back the print already under way, so the blocking display waits on it
        // and starts no second one. Without the screen, nothing is displayed.
        if (screen) ZFeedback::withBlocking<bool>(screen, QStringLiteral("Printing KOT…"), [print] { return print; });
    };
    // With the screen gone nobody can read the ticket out, so the answer is false: the kitchen was
    // not told.
    hooks.show = [screen](const KotTicket& ticket) { return screen ? showKotOnScreen(screen, ticket) : readyFuture(false); };
    QFuture<KotResult> sent = container.read(kotSenderProvider).send(context, tableKey, hooks);
    // On this thread whatever becomes of the screen: a ticket that reached the kitchen
    // counts as sent without it.
    return thenHere(sent, [screen](const KotResult& result) {
        if (result.sent()) Haptics::mediumImpact();
        const QString message = result.message();
        // An empty message means there is nothing to report. The screen test covers only the
        // feedback; the returned value is the same without it.
        if (!message.isEmpty() && shown(screen)) {
            if (result.outcome == KotResult::Outcome::printFailed) ZFeedback::error(screen, message);
            else ZFeedback::toast(screen, message);
        }
        return result.sent();
    });
}

// ---- the on-screen ticket ----

QString KotOnScreen::lineText(const KotEntry& e) {
    // The sign becomes the word CANCEL and the figure is shown without it: -2 "pc" of Tea gives
    // "CANCEL 2 × Tea". The unit "pc" is left out, others follow the number, as in "3 plate ×
    // Rice". A second name that is blank adds nothing.
    QString text = e.qty < 0 ? QStringLiteral("CANCEL ") : QString();
    text += ZFormat::number(std::abs(e.qty));
    if (e.unit != QLatin1String("pc")) text += QLatin1Char(' ') + e.unit;
    text += QStringLiteral(" × ") + e.name;
    if (e.nameMl && !e.nameMl->trimmed().isEmpty()) text += QStringLiteral("  ·  ") + *e.nameMl;
    return text;
}

KotOnScreen::KotOnScreen(const QList<KotEntry>& changes, const QString& note, QWidget* parent)
    : QWidget(parent), m_told(new ZButton(QStringLiteral("Told the kitchen"), ZButtonVariant::primary, ZButtonSize::lg)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::l);
    auto* card = new ZCard(ZCardTone::plain);
    card->setObjectName(QStringLiteral("kotCard"));
    card->body()->setSpacing(ZSpace::s);
    for (const KotEntry& e : changes) {
        auto* line = new ZText(lineText(e), ZTextKind::bodyStrong);
        line->setSize(18);
        line->setWeight(600);
        if (e.qty < 0) line->setColor(&ZColors::danger);
        card->add(line);
        // Kept in display order, entries first and the note last, so texts() returns what the card
        // shows without searching its widgets.
        m_texts << line->text();
    }
    const QString trimmed = note.trimmed();
    if (!trimmed.isEmpty()) {
        auto* noteText = new ZText(QStringLiteral("Note: ") + trimmed, ZTextKind::body);
        noteText->setObjectName(QStringLiteral("kotNote"));
        card->add(noteText);
        m_texts << noteText->text();
    }
    column->addWidget(card);
    m_told->setObjectName(QStringLiteral("toldKitchen"));
    m_told->setIcon(ZIcon("check"));
    m_told->setExpand(true);
    m_told->setKeyHint(QStringLiteral("Enter"));
    connect(m_told, &ZControl::clicked, this, [this] { ZFeedback::closeSheet(this, true); });
    // The button is created without a parent in the initializer list; adding it to the layout
    // makes this widget its owner.
    column->addWidget(m_told);
    // Focus given to this widget lands on the button, so the keyboard can confirm at once.
    setFocusProxy(m_told);
}

QStringList KotOnScreen::texts() const { return m_texts; }

// Return and the keypad's Enter close the sheet with true, the same answer as the button. The
// event is accepted first so that it does not travel on to a parent; other keys take QWidget's
// default path.
void KotOnScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        ZFeedback::closeSheet(this, true);
        return;
    }
    QWidget::keyPressEvent(event);
}

QFuture<bool> showKotOnScreen(QWidget* context, const KotTicket& ticket) {
    auto* content = new KotOnScreen(ticket.changes, ticket.note);
    ZSheetOptions options;
    options.subtitle = QStringLiteral("Tell the kitchen");
    options.scrollable = true;
    const QString title = QStringLiteral("KOT #") + QString::number(ticket.number) + QStringLiteral(" · ") + ticket.label;
    // A sheet closed without an answer yields no value, which counts as not told; only the button
    // or Enter gives true.
    return thenHere(ZFeedback::sheet<bool>(context, content, title, options),
                    [](const std::optional<bool>& told) { return told.value_or(false); });
}
