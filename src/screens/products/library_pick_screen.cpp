/*
 * Shows a search box above a list of library products and hands the chosen one back to the page
 * that opened it. Typing passes through a short delay to search(), which numbers each request,
 * asks the library service and lets only the newest answer write the results or the error.
 * render() then works out which of four bodies to show from the error, the results and the loading
 * flag, and rebuilds that part of the page. Keys from the box and the cards meet in eventFilter(),
 * which moves the focus, picks the first result or sends typing back to the box.
 */
#include "screens/products/library_pick_screen.h"

#include "constants/brand.h"
#include "library/library_providers.h"
#include "platform/app_timers.h"
#include "providers/core_providers.h"
#include "theme/z_spacing.h"
#include "ui/components/z_card.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "widgets/library_thumb.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScrollArea>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

constexpr int addMarkSize = 24;

constexpr double pickThumbSize = 44;

QString libraryTitle() { return QString::fromLatin1(Brand::productName) + QStringLiteral(" product library"); }

}  // namespace

// The unit part is added without a test, so the caption is never empty: with only the unit "kg"
// set it reads "per kg".
QString LibraryPickScreen::caption(const LibraryItem& item) {
    QStringList parts;
    if (!item.nameMl.isEmpty()) parts << item.nameMl;
    if (!item.brand.isEmpty()) parts << item.brand;
    parts << QStringLiteral("per ") + item.unit;
    if (!item.barcode.isEmpty()) parts << item.barcode;
    return parts.join(QStringLiteral(" · "));
}

LibraryPickScreen::LibraryPickScreen(ProviderContainer& container, const QString& startText, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container) {
    m_search = new ZSearchField(QStringLiteral("Name, Malayalam or Manglish (e.g. mulaku podi)"));
    m_search->setObjectName(QStringLiteral("librarySearch"));
    m_search->setText(startText);
    m_search->lineEdit()->installEventFilter(this);
    // Connected after the starting text is set, so filling the box here cannot start a typing
    // delay; the constructor searches for that text itself further down.
    connect(m_search, &ZTextField::changed, this, &LibraryPickScreen::typed);

    auto* body = new QWidget;
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(ZSpace::noMargins);
    m_column->setSpacing(ZSpace::s);

    ZPageSpec spec;
    spec.title = libraryTitle();
    spec.subtitle = QStringLiteral("Pick a product, then add your price");
    spec.maxWidth = 1040;
    spec.scrollable = true;
    spec.header = m_search;
    spec.autofocus = m_search->lineEdit();
    build(body, spec);

    if (startText.trimmed().size() >= 2) search(startText);
    render();
}

// Each change restarts the full delay: changes at 0 ms and 200 ms give one search at 550 ms.
// m_timer is only a handle; once it is deleted the QPointer turns null, which eventFilter() reads
// as no search waiting.
void LibraryPickScreen::typed(const QString& text) {
    delete m_timer.data();  // the pending search is cancelled
    m_timer = new QObject(this);
    m_container.read(appTimersProvider).after(m_timer, std::chrono::milliseconds(typingDelayMs), [this, text] {
        delete m_timer.data();
        search(text);
    });
}

void LibraryPickScreen::retry() { search(m_search->text()); }

void LibraryPickScreen::search(const QString& text) {
    // Counted up even for text too short to search, so an answer still on its way for the earlier
    // text cannot fill the page after the box was cleared.
    const quint64 number = ++m_searchNo;
    if (text.trimmed().size() < 2) {
        m_results.clear();
        m_error.reset();
        m_loading = false;
        render();
        return;
    }
    // The old results and error stay until the answer comes, which lets render() keep the cards on
    // screen while the user goes on typing.
    m_loading = true;
    render();
    QFuture<QList<LibraryItem>> answer = m_container.read(libraryServiceProvider).search(text);
    whenDone(this, answer, [this, number](const QFuture<QList<LibraryItem>>& f) {
        if (number != m_searchNo) return;  // a newer search started: this answer is stale
        if (const std::exception_ptr error = errorOf(f)) {
            m_error = describeError(error);  // a LibraryException's own sentence
        } else {
            if (f.isCanceled()) return;
            m_results = f.resultCount() > 0 ? f.result() : QList<LibraryItem>();
            m_error.reset();
        }
        m_loading = false;
        render();
    });
}

void LibraryPickScreen::render() {
    // Read before the old body is hidden, because hiding it takes the focus away from the widgets
    // inside.
    const bool hadFocus = m_shown && m_shown->isAncestorOf(QApplication::focusWidget());
    Body next = m_error                                  ? Body::error
                : m_results.isEmpty() && m_loading       ? Body::loading
                : m_results.isEmpty()                    ? Body::empty
                                                         : Body::results;
    // A search under way with results on screen keeps them.
    if (next == Body::results && m_body == Body::results && m_shown && m_loading) return;
    m_body = next;
    // Deleted later, not at once: "Try again" sits inside this widget and its signal leads here
    // through retry() and search(), so the sender must outlive the call.
    if (m_shown) {
        m_shown->hide();
        m_shown->deleteLater();
    }
    m_cards.clear();
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::s);
    switch (m_body) {
    case Body::error: {
        auto* state = new ZEmptyState(ZIcon("cloud_off"), QStringLiteral("Library not reachable"), *m_error,
                                      ZTone::neutral);
        state->setObjectName(QStringLiteral("libraryError"));
        state->setAction(QStringLiteral("Try again"));
        connect(state, &ZEmptyState::actionTriggered, this, &LibraryPickScreen::retry);
        column->addWidget(state);
        break;
    }
    case Body::loading:
        for (int i = 0; i < 2; ++i) column->addWidget(new ZSkeletonRow);
        break;
    case Body::empty: {
        // Goes by the trimmed text, so " m " is one letter and gets the prompt, while "mu" without
        // results reads "Nothing found".
        const bool typedEnough = m_search->text().trimmed().size() >= 2;
        auto* state = typedEnough
                          ? new ZEmptyState(ZIcon("search"), QStringLiteral("Nothing found"),
                                            QStringLiteral("Try another word, or add it yourself."), ZTone::brand)
                          : new ZEmptyState(ZIcon("search"), QStringLiteral("Search common products"),
                                            QStringLiteral("Type two letters or scan the barcode on the packet. "
                                                           "You fill in only your price."),
                                            ZTone::brand);
        state->setObjectName(QStringLiteral("libraryEmpty"));
        column->addWidget(state);
        break;
    }
    case Body::results:
        for (int i = 0; i < m_results.size(); ++i) {
            const LibraryItem& item = m_results[i];
            auto* card = new ZCard(ZCardTone::plain, 4);
            card->setTappable(true);
            card->setAccessibleName(item.name);
            auto* line = new QHBoxLayout;
            line->setContentsMargins(ZSpace::none, ZSpace::none, ZSpace::m, ZSpace::none);
            line->setSpacing(ZSpace::none);
            auto* row = new ZListRow(item.name, caption(item));
            row->setLeading(new LibraryThumb(item.imageUrl, pickThumbSize));
            row->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(row, 1);
            auto* mark = new ZIconView(ZIcon("add_circle"), addMarkSize, &ZColors::brand);
            mark->setFixedSize(addMarkSize, addMarkSize);
            line->addWidget(mark, 0, Qt::AlignVCenter);
            card->body()->addLayout(line);
            card->installEventFilter(this);
            // The captured index stays right because each change of m_results is followed by a
            // render() that builds new cards.
            connect(card, &ZControl::clicked, this, [this, i] { choose(i); });
            column->addWidget(card);
            m_cards << card;
        }
        break;
    }
    column->addStretch(1);
    m_column->addWidget(box);
    box->show();
    m_shown = box;
    if (hadFocus) m_search->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void LibraryPickScreen::choose(int index) {
    if (index < 0 || index >= m_results.size()) return;
    delete m_timer.data();
    ++m_searchNo;  // answers still on their way change nothing
    // Pops only as the top page, so a choice made with another page above this one does not close
    // that page.
    if (ZNavigator* nav = ZNavigator::of(this); nav && nav->top() == this)
        nav->pop(QVariant::fromValue(m_results[index]));
}

// A focus outside the cards gives -1 for the place. With three cards, Down from the box goes to
// card 0, Down on card 2 asks for 3 and is held at 2, and Up on card 0 gives -1, which means back
// to the box.
void LibraryPickScreen::moveFocus(int step) {
    if (m_cards.isEmpty() || m_body != Body::results) return;
    const int at = int(m_cards.indexOf(qobject_cast<ZCard*>(QApplication::focusWidget())));
    const int next = at < 0 ? (step > 0 ? 0 : -1) : at + step;
    // With this focus reason a QLineEdit selects its whole text, so the next letter typed starts a
    // new search word.
    if (next < 0) return m_search->lineEdit()->setFocus(Qt::BacktabFocusReason);
    ZCard* card = m_cards[std::min<int>(next, int(m_cards.size()) - 1)];
    ZFocusVisible::setKeyboard(true);
    card->setFocus(Qt::TabFocusReason);
    if (scrollArea()) scrollArea()->ensureWidgetVisible(card, 0, 8);
}

bool LibraryPickScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return ZPage::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Keys of the number pad carry KeypadModifier, so it is masked out; otherwise the pad's Enter
    // and arrows would not count as plain.
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool inSearch = watched == m_search->lineEdit();
    if (plain && key->key() == Qt::Key_Down) {
        moveFocus(1);
        return true;
    }
    if (plain && key->key() == Qt::Key_Up) {
        if (!inSearch) moveFocus(-1);
        return true;
    }
    if (inSearch && plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        // The shown results answer the text typed only once no search is pending.
        if (m_body == Body::results && !m_loading && !m_timer) choose(0);
        return true;
    }
    if (!inSearch && !key->text().isEmpty() && key->text().at(0).isPrint() &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Typing on a result goes on in the search box.
        if (key->key() == Qt::Key_Space) return ZPage::eventFilter(watched, event);
        m_search->lineEdit()->setFocus(Qt::OtherFocusReason);
        // Puts the cursor at the end with nothing selected, so the letter is appended: "mulak" and
        // a typed "u" give "mulaku".
        m_search->lineEdit()->end(false);
        QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
        // The copy passes through this filter again, now with the box as the watched object, and
        // goes on to the line edit as ordinary typing.
        QCoreApplication::sendEvent(m_search->lineEdit(), &copy);
        return true;
    }
    return ZPage::eventFilter(watched, event);
}
