/*
 * Builds and lays out an app page: a title bar, an optional header, a body that may scroll, a
 * sticky bottom bar, a floating button and pull-to-refresh, along with smaller pieces for forms
 * and sheets. The geometry rules at the top are pure functions of the page width, and the page's
 * relayout step turns their results into child geometry on each resize, show and layout request.
 * The page has no layout of its own, so a change to a part's size or visibility must lead back to
 * that step. Back steps go from the bar to the page and on to the navigator, whose stack changes
 * decide whether the back button shows. Refresh can start from a key, a drag or the wheel, and one
 * flag keeps a second run from starting meanwhile.
 */
#include "ui/layout/z_page.h"

#include "platform/haptics.h"
#include "theme/z_style.h"
#include "theme/z_theme.h"
#include "theme/z_tokens.h"
#include "ui/components/z_button.h"
#include "ui/components/z_field.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/motion/z_motion_widgets.h"
#include "utils/futures.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

// ---- rules ----

double ZPageRules::column(double maxWidth) { return maxWidth > 720 ? 1440 : 1080; }

// The column is centred in the page (the area beside the side navigation) at every width:
// on a desktop window at most column(maxWidth) wide and 16 px from each side, elsewhere at
// most maxWidth wide.
double ZPageRules::columnWidth(double pageWidth, bool desktop, double maxWidth) {
    // An infinite maxWidth means there is no column, so the page's full width is used. content(),
    // bar() and fabShift() make the same test and must agree with this one.
    if (!std::isfinite(maxWidth)) return pageWidth;
    // On a desktop window maxWidth only picks the cap: 600 gives 1080 and 800 gives 1440. A page
    // 1000 px wide then gets min(1080, 1000 - 32) = 968. The outer max keeps a page narrower than
    // its two sides from getting a negative width.
    if (desktop) return std::max(0.0, std::min(column(maxWidth), pageWidth - 2 * desktopSide));
    return std::max(0.0, std::min(maxWidth, pageWidth));
}

QRectF ZPageRules::content(const QRectF& page, bool desktop, double maxWidth) {
    if (!std::isfinite(maxWidth)) return page;
    const double w = columnWidth(page.width(), desktop, maxWidth);
    // Half of the spare width goes on each side: a 968 px column in a 1000 px page starts 16 px
    // in.
    return QRectF(page.left() + (page.width() - w) / 2, page.top(), w, page.height());
}

// Works in the coordinates of whatever holds the bar, as `top` and `height` pass straight through.
// The width doesn't depend on `height`, so relayout() can call this with height 0 just to learn
// the width.
QRectF ZPageRules::bar(double pageWidth, double top, double height, bool desktop, double maxWidth) {
    if (!std::isfinite(maxWidth)) return QRectF(0, top, pageWidth, height);
    if (desktop) {
        // At the right end of the content column.
        const double box = columnWidth(pageWidth, true, maxWidth);
        // (pageWidth + box) / 2 is the column's right edge: for a 1000 px page with a 968 px
        // column it is 984, and the bar ends there.
        const double w = std::min(barCapDesktop, box);
        return QRectF((pageWidth + box) / 2 - w, top, w, height);
    }
    double w = std::min(maxWidth, pageWidth);
    if (maxWidth > barCapNarrow) w = std::min(w, barCapNarrow);
    return QRectF((pageWidth - w) / 2, top, w, height);
}

// How far the column's right edge lies from the page's: (1000 - 968) / 2 = 16. relayout() moves
// the floating button left by this much, so that it stays over the column.
double ZPageRules::fabShift(double pageWidth, bool desktop, double maxWidth) {
    if (!std::isfinite(maxWidth)) return 0;
    return std::max(0.0, (pageWidth - columnWidth(pageWidth, desktop, maxWidth)) / 2);
}

// ---- ZAppBar ----

ZAppBar::ZAppBar(const QString& title, const QString& subtitle, bool back, const QList<QWidget*>& actions,
                 ZIconButton* leading, QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(0);
    if (leading) {
        row->addWidget(leading);
    } else {
        // The button is made even when `back` is false, so that setBack() can show it later. With
        // a `leading` button m_back stays null and setBack() does nothing.
        m_back = new ZIconButton(ZIcon("arrow_back"), QStringLiteral("Back"));
        m_back->setIconSize(20);
        m_back->setColor(&ZColors::text);
        connect(m_back, &ZControl::clicked, this, &ZAppBar::backRequested);
        row->addWidget(m_back);
        // Visibility is set after addWidget() has given the button a parent: showing a widget
        // without one would open it as a window. The gap below follows the same order.
        m_back->setVisible(back);
    }
    // 8 px after a button (room for its focus ring), 12 without one.
    auto* gap = new QWidget;
    // These 4 px and the fixed 8 px after them make the 12 px used when no button stands before
    // the titles. setBack() finds the gap by its object name and switches it along with the
    // button.
    gap->setFixedWidth(4);
    gap->setObjectName(QStringLiteral("appBarGap"));
    row->addWidget(gap);
    gap->setVisible(!leading && !back);
    row->addSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->addStretch(1);
    m_titles = titles;
    if (!title.isEmpty()) setTitle(title);
    // The bottom stretch must be in place before setSubtitle(), which inserts just before the last
    // item. With only the top stretch there, the subtitle would land above it and lose its
    // vertical centring.
    titles->addStretch(1);
    if (!subtitle.isEmpty()) setSubtitle(subtitle);
    row->addLayout(titles, 1);
    for (QWidget* action : actions) row->addWidget(action);
}

void ZAppBar::setBack(bool back, bool close) {
    if (!m_back) return;
    m_back->setIcon(close ? ZIcon("close") : ZIcon("arrow_back"));
    m_back->setToolTip(close ? QStringLiteral("Close") : QStringLiteral("Back"));
    m_back->setVisible(back);
    if (auto* gap = findChild<QWidget*>(QStringLiteral("appBarGap"))) gap->setVisible(!back);
}

// The title and subtitle labels are made only when there is text: a hidden label in the bar
// changes where the keyboard focus goes.
void ZAppBar::setSubtitle(const QString& subtitle) {
    if (!m_subtitle) {
        if (subtitle.isEmpty()) return;
        m_subtitle = new ZText(subtitle, ZTextKind::caption);
        m_subtitle->setMaxLines(1);
        m_titles->insertWidget(m_titles->count() - 1, m_subtitle);  // above the bottom stretch
        return;
    }
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

void ZAppBar::setTitle(const QString& title) {
    if (!m_title) {
        if (title.isEmpty()) return;
        m_title = new ZText(title, ZTextKind::h3);
        m_title->setMaxLines(1);
        m_titles->insertWidget(1, m_title);  // after the top stretch, above any subtitle
        return;
    }
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
}

QString ZAppBar::title() const { return m_title ? m_title->text() : QString(); }
QString ZAppBar::subtitle() const { return m_subtitle ? m_subtitle->text() : QString(); }

// ---- ZRefreshIndicator ----

ZRefreshIndicator::ZRefreshIndicator(QWidget* parent) : QWidget(parent), m_spin(this) {
    setFixedSize(40, 40);
    // The indicator lies over the page's content, so clicks and drags pass through it to what is
    // below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void ZRefreshIndicator::setRunning(bool running) {
    m_running = running;
    m_spin.setRunning(running);
    update();
}

void ZRefreshIndicator::setPull(double amount) {
    // A drag may go past the threshold or back above its start; clamping keeps the arc between
    // nothing and its full sweep.
    m_pull = std::clamp(amount, 0.0, 1.0);
    update();
}

void ZRefreshIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZColors& c = ZTheme::colors();
    const QRectF circle = QRectF(rect()).adjusted(2, 2, -2, -2);
    for (const ZShadow& s : c.e1()) s.paint(p, circle, circle.width() / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(c.surface);
    p.drawEllipse(circle);
    const QRectF arc = circle.adjusted(10, 10, -10, -10);
    if (m_running) {
        zPaintSpinner(p, arc, c.brand, ZTokens::progressStroke, m_spin.phase());
    } else {
        QPen pen(c.brand, ZTokens::progressStroke);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Qt counts angles in sixteenths of a degree, from three o'clock, counterclockwise. The
        // arc thus starts at twelve o'clock and the minus sign makes it grow clockwise: a pull of
        // 0.5 sweeps 135 degrees, a full one 270.
        p.drawArc(arc, 90 * 16, -int(270 * 16 * m_pull));
    }
}

// ---- ZPage ----

namespace {

// The strip under the sticky bar: background with a line on top, the width of the page.
class ZStickyStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ZColors& c = ZTheme::colors();
        p.fillRect(rect(), c.background);
        p.fillRect(QRect(0, 0, width(), 1), c.border);
    }
};

}  // namespace

ZPage::ZPage(QWidget* body, ZPageSpec spec, QWidget* parent) : ZPage(Deferred{}, parent) { build(body, std::move(spec)); }

// A page fills all of itself (paintEvent): what lies under it is never painted.
ZPage::ZPage(Deferred, QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

// Makes the parts the spec asks for and leaves the others null, which the later methods test for.
// Its own children are placed by the relayout() at the end, so each part must exist before that
// call.
void ZPage::build(QWidget* body, ZPageSpec spec) {
    m_spec = std::move(spec);
    m_body = body;
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));

    m_column = new QWidget(this);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // False only when the spec sets back to false. An unset value means that the navigator
    // decides, so a bar is made now, hidden if it has nothing else to show, and updateBack()
    // reveals it once the page can be popped.
    const bool hasBack = m_spec.back.value_or(false) || !m_spec.back.has_value();
    if (!m_spec.title.isEmpty() || !m_spec.actions.isEmpty() || m_spec.leading || hasBack) {
        m_appBar = new ZAppBar(m_spec.title, m_spec.subtitle, m_spec.back.value_or(false), m_spec.actions,
                               m_spec.leading);
        connect(m_appBar, &ZAppBar::backRequested, this, &ZPage::goBack);
        column->addWidget(m_appBar);
        // Without a title or actions, the bar exists only for a back button.
        if (m_spec.title.isEmpty() && m_spec.actions.isEmpty() && !m_spec.leading && !m_spec.back.value_or(false))
            m_appBar->hide();
    }
    if (m_spec.header) column->addWidget(m_spec.header);

    QWidget* content = m_body;
    if (m_spec.entrance && m_body) content = new ZEntrance(m_body, 0, ZEntrance::pageRise);
    QWidget* holder = m_spec.scrollable ? new ZScrollBody : new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    m_holder = holderLayout;
    holderLayout->setSpacing(0);
    if (m_spec.scrollable) {
        // The scroll area measures what it is given: it gets the holder while it is empty,
        // so that the body is measured once, when the page is laid out to be shown.
        // The scroll area spans the page's width, so its bar runs down the page's right
        // edge and the wheel scrolls anywhere on the page; a slot in the column says
        // where it starts and ends, and the holder's margins keep the body in the column.
        m_scrollSlot = new QWidget;
        // The slot moves when the header or app bar changes height, even if the page keeps its
        // size. The filter then lets placeScroll() move the scroll area after it.
        m_scrollSlot->installEventFilter(this);
        column->addWidget(m_scrollSlot, 1);
        // A child of the page, not of the column, as the column's layout would hold it to the
        // column's width.
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        ZStyle::reserveGutter(m_scroll);
        m_scroll->viewport()->setAutoFillBackground(false);
        m_scroll->setWidget(holder);
        holder->setAutoFillBackground(false);  // setWidget() turns it on
        // Mouse and wheel events that reach the viewport drive the pull in eventFilter().
        m_scroll->viewport()->installEventFilter(this);
        if (content) holderLayout->addWidget(content);
        // The stretch takes the spare height, so a short body stays at the top. A body that
        // doesn't scroll gets the whole height instead.
        holderLayout->addStretch(1);
    } else {
        if (content) holderLayout->addWidget(content, 1);
        column->addWidget(holder, 1);
        holder->installEventFilter(this);
    }
    // A first value only: the column has no real geometry yet, and relayout() works the margins
    // out again.
    updatePadding();

    if (m_spec.bottomBar) {
        m_strip = new ZStickyStrip(this);
        ZFeedback::keepClear(m_strip);
        // The strip spans the page while this box holds the bar's content. The strip has no
        // layout, so relayout() sizes the box with ZPageRules::bar().
        m_barBox = new QWidget(m_strip);
        auto* barLayout = new QVBoxLayout(m_barBox);
        barLayout->setContentsMargins(20, 12, 20, 12);
        barLayout->addWidget(m_spec.bottomBar);
    }
    if (m_spec.floatingButton) {
        m_spec.floatingButton->setParent(this);
        // setParent() hides a widget, so it has to be shown again.
        m_spec.floatingButton->show();
    }
    if (m_spec.onRefresh) {
        m_indicator = new ZRefreshIndicator(this);
        for (const QKeySequence& key : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
            auto* shortcut = new QShortcut(key, this);
            // The shortcut works only while the focus is on the page or inside it, so pages kept
            // alive lower in the stack don't answer the same keys.
            shortcut->setContext(Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, this, &ZPage::refresh);
        }
    }
    if (ZSearchField* search = m_spec.search) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // With `search` as the context, the connection ends when the field is destroyed and the
        // captured pointer isn't used after that.
        connect(shortcut, &QShortcut::activated, search, [search] {
            search->lineEdit()->setFocus(Qt::ShortcutFocusReason);
            search->lineEdit()->selectAll();
        });
    }
    if (m_spec.onAdd) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { m_spec.onAdd(); });
    }
    relayout();
}

// The app bar comes last although it is drawn at the top, so the content is reached before the
// back button. Parts that weren't built are left out.
QList<QWidget*> ZPage::focusOrder() const {
    QList<QWidget*> order;
    for (QWidget* w : {m_spec.header, m_scroll ? static_cast<QWidget*>(m_scroll) : m_body, m_barBox,
                       static_cast<QWidget*>(m_appBar)})
        if (w) order << w;
    return order;
}

bool ZPage::desktop() const { return ZLayout::desktop(this); }

void ZPage::setSubtitle(const QString& subtitle) {
    m_spec.subtitle = subtitle;
    if (m_appBar) m_appBar->setSubtitle(subtitle);
}

void ZPage::setTitle(const QString& title) {
    // Stored as well as shown, because updateBack() reads the title from the spec to decide
    // whether the bar is needed. A page built without an app bar only stores it.
    m_spec.title = title;
    if (m_appBar) m_appBar->setTitle(title);
}

void ZPage::setBottomBarShown(bool shown) {
    if (!m_strip) return;
    m_strip->setVisible(shown);
    // relayout() skips a hidden strip, so the column gets its height back or gives it up again.
    relayout();
}

// Without a page there is no window to measure, and the larger case for narrow windows,
// roomBelowSpace, is returned.
double ZPage::belowSpace(const QWidget* page, bool roomBelow) {
    if (!roomBelow) return defaultBelow;
    const QWidget* window = page ? page->window() : nullptr;
    // The room is for the floating bottom bar, which narrow windows show.
    return window && window->width() >= ZLayout::sideRailWidth ? defaultBelow : roomBelowSpace;
}

// The body's margins: the page's own padding, or 20 at the sides and the room below. In the
// page-wide scroll area they add the room beside the column, less the bar's gutter on the
// right, so the body sits in the column.
void ZPage::updatePadding() {
    if (!m_holder) return;
    QMargins padding =
        m_spec.padding.value_or(QMargins(int(sideSpace), 0, int(sideSpace), int(belowSpace(this, m_spec.roomBelow))));
    if (m_scroll) {
        const QRect col = m_column->geometry();
        padding.setLeft(col.left() + padding.left());
        // QRect::right() is the last pixel inside, hence the + 1. With a column from 100 to 1099
        // in a 1200 px page and 20 px of padding, the right margin is 100 + 20 less the gutter.
        // The max keeps it from going negative where the column reaches the page's edge.
        padding.setRight(std::max(0, width() - (col.right() + 1) + padding.right() - ZStyle::barExtent));
    }
    // Set only on a change, since relayout() comes here often and new margins ask for another
    // layout pass.
    if (m_holder->contentsMargins() != padding) m_holder->setContentsMargins(padding);
}

void ZPage::placeScroll() {
    if (!m_scroll || !m_column) return;
    // The slot's geometry is relative to the column, so the column's position is added to get page
    // coordinates. Only the top and height are used; the width is the page's.
    const QRect slot = m_scrollSlot->geometry().translated(m_column->pos());
    const QRect place(0, slot.top(), width(), slot.height());
    if (m_scroll->geometry() != place) m_scroll->setGeometry(place);
}

void ZPage::relayout() {
    // The page may be resized or shown before build() has run, when there is nothing to place yet.
    if (!m_column) return;
    const bool desk = desktop();
    int stripHeight = 0;
    // isHidden() tells only whether the strip itself was hidden. isVisible() would also be false
    // while the page isn't on screen, and the bar would get no room in a layout made before the
    // page shows.
    if (m_strip && !m_strip->isHidden()) {
        // The width has to be known first, because a bar with wrapping content gets its height
        // from its width.
        const QRectF probe = ZPageRules::bar(width(), 0, 0, desk, m_spec.maxWidth);
        const int barWidth = int(probe.width());
        const int h = m_barBox->layout()->hasHeightForWidth() ? m_barBox->layout()->heightForWidth(barWidth)
                                                                : m_barBox->sizeHint().height();
        stripHeight = h;
        m_strip->setGeometry(0, height() - stripHeight, width(), stripHeight);
        m_barBox->setGeometry(ZPageRules::bar(width(), 0, stripHeight, desk, m_spec.maxWidth).toRect());
        m_strip->raise();
    }
    // The column ends where the strip begins: in an 800 px page with a 72 px strip it is 728 px
    // high.
    const QRectF area(0, 0, width(), height() - stripHeight);
    m_column->setGeometry(ZPageRules::content(area, desk, m_spec.maxWidth).toRect());
    if (m_scroll) {
        // Runs the column's layout now, so that placeScroll() reads the slot's new place and not
        // the one from before the resize. updatePadding() follows because it reads the column's
        // new geometry.
        m_column->layout()->activate();
        placeScroll();
    }
    updatePadding();
    if (QWidget* fab = m_spec.floatingButton) {
        const QSize s = fab->sizeHint();
        // Ends 16 px inside the column's right edge, and 16 px above the strip when there is one.
        const double x = width() - 16 - s.width() - ZPageRules::fabShift(width(), desk, m_spec.maxWidth);
        fab->setGeometry(int(x), int(area.bottom() - 16 - s.height()), s.width(), s.height());
        fab->raise();
    }
    if (m_indicator) {
        int top = m_column->y();
        if (m_appBar && !m_appBar->isHidden()) top += ZAppBar::barHeight;
        if (m_spec.header) top += m_spec.header->sizeHint().height();
        m_indicator->move(m_column->x() + (m_column->width() - m_indicator->width()) / 2, top + int(refreshTop));
        m_indicator->raise();
    }
}

void ZPage::updateBack() {
    // A back value set in the spec or a leading button of the page's own is final; only an unset
    // one follows the stack.
    if (!m_appBar || m_spec.back.has_value() || m_spec.leading) return;
    const bool can = m_navigator && m_navigator->canPopFrom(this);
    m_appBar->setBack(can, ZNavigator::isFullscreenDialog(this));
    const bool needed = can || !m_spec.title.isEmpty() || !m_spec.actions.isEmpty();
    m_appBar->setVisible(needed);
    relayout();
}

// The spec's onBack replaces the whole step, so mayPop() isn't asked here. Otherwise maybePop()
// asks the top page before it pops it.
void ZPage::goBack() {
    if (m_spec.onBack) {
        m_spec.onBack();
    } else if (ZNavigator* nav = ZNavigator::of(this)) {
        nav->maybePop();
    }
}

// The spec's own check comes first and replaces the typed-input question. Without either, the
// future is already finished with true.
QFuture<bool> ZPage::mayPop() {
    if (m_spec.mayPop) return m_spec.mayPop();
    if (m_spec.keepsTypedInput && ZTypedInput::anyIn(this)) return ZFeedback::discardChanges(this);
    return readyFuture(true);
}

// Returns false when the page can't refresh or is already doing so, and true when a refresh was
// started, even if it failed at once.
bool ZPage::refresh() {
    if (!m_spec.onRefresh || m_refreshing) return false;
    // Set before onRefresh() is called, so that a call back into refresh() from there is turned
    // away.
    m_refreshing = true;
    m_indicator->setRunning(true);
    m_indicator->show();
    relayout();
    QFuture<void> running;
    try {
        running = m_spec.onRefresh();
    } catch (...) {
        // onRefresh() threw before it gave a future, so nothing would end the refresh later. It is
        // ended here, and refreshFinished() is emitted as for any other.
        endRefresh();
        return true;
    }
    // Ends whatever way the work ends; nothing runs when the page went first.
    whenDone(this, running, [this](const QFuture<void>&) { endRefresh(); });
    return true;
}

void ZPage::endRefresh() {
    m_refreshing = false;
    m_indicator->setRunning(false);
    m_indicator->hide();
    emit refreshFinished();
}

void ZPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // WA_OpaquePaintEvent tells Qt not to clear the widget first, so the whole rect must be filled
    // or old pixels would stay.
    p.fillRect(rect(), ZTheme::colors().background);
}

void ZPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void ZPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ZNavigator* nav = ZNavigator::of(this);
    // The page can be shown under another navigator than before. The old connection is dropped so
    // that only the current stack updates the back button.
    if (nav != m_navigator) {
        if (m_navigator) disconnect(m_navigator, nullptr, this, nullptr);
        m_navigator = nav;
        if (nav) connect(nav, &ZNavigator::stackChanged, this, &ZPage::updateBack);
    }
    updateBack();
    // Needed as well, because updateBack() returns early for a page whose bar doesn't follow the
    // stack.
    relayout();
}

bool ZPage::event(QEvent* event) {
    // With no layout on the page, Qt sends it this event when a child's size hint changes, and the
    // parts are placed again.
    if (event->type() == QEvent::LayoutRequest) relayout();
    return QWidget::event(event);
}

// Watches the slot for placement, and the viewport or plain holder for pulls. It passes the events
// on to the base, so the content still gets its clicks and scrolling.
bool ZPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scrollSlot) {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) placeScroll();
        return QWidget::eventFilter(watched, event);
    }
    // Past this point onRefresh is set, so build() has made m_indicator and it can be used without
    // a test.
    if (!m_spec.onRefresh || m_refreshing) return QWidget::eventFilter(watched, event);
    const bool atTop = !m_scroll || m_scroll->verticalScrollBar()->value() == m_scroll->verticalScrollBar()->minimum();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // A pull starts only from the top; a drag begun further down leaves m_pullStart empty and
        // the moves are ignored. A page without a scroll area counts as at the top.
        if (e->button() == Qt::LeftButton && atTop) m_pullStart = e->position().y();
        break;
    }
    case QEvent::MouseMove: {
        if (!m_pullStart) break;
        const double pulled = static_cast<QMouseEvent*>(event)->position().y() - *m_pullStart;
        // The first 8 px show nothing, so a click with a slightly moving hand doesn't flash the
        // indicator.
        m_indicator->setVisible(pulled > 8);
        m_indicator->setPull(pulled / pullToRefresh);
        break;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_pullStart) break;
        const double pulled = static_cast<QMouseEvent*>(event)->position().y() - *m_pullStart;
        m_pullStart.reset();
        // The place of release decides, not the farthest point reached, so dragging back up
        // cancels the refresh.
        if (pulled >= pullToRefresh)
            refresh();
        else
            m_indicator->hide();
        break;
    }
    case QEvent::Wheel: {
        // Scrolling up past the top pulls too: three notches refresh.
        const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (!atTop || dy <= 0) {
            // A step down, or any step away from the top, starts the count again.
            m_wheelPull = 0;
            break;
        }
        // A usual wheel notch is 120, so three make 360. Finer devices send smaller steps that add
        // up: nine steps of 40 refresh too.
        m_wheelPull += dy;
        if (m_wheelPull >= 360) {
            m_wheelPull = 0;
            refresh();
        }
        break;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- ZPageHeader ----

ZPageHeader::ZPageHeader(const QString& title, const QString& overline, const QString& subtitle, QWidget* trailing,
                         const QMargins& padding, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->setContentsMargins(0, 0, 0, 0);
    if (!overline.isEmpty()) texts->addWidget(new ZText(overline, ZTextKind::caption));
    auto* t = new ZText(title, ZTextKind::h1);
    t->setMaxLines(2);
    texts->addWidget(t);
    if (!subtitle.isEmpty()) texts->addWidget(new ZText(subtitle, ZTextKind::small));
    row->addLayout(texts, 1);
    if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
}

// ---- ZFormRow ----

ZFormRow::ZFormRow(const QList<QWidget*>& children, QWidget* parent) : ZArrangedBox(parent) {
    for (QWidget* child : children) adopt(child);
}

// Three fields need 3 * minFieldWidth + 2 * gap. With no fields it returns false, which sends
// arrange() to the stacked branch and keeps it from dividing by zero.
bool ZFormRow::sideBySideAt(int width) const {
    const int n = int(shown().size());
    return n > 0 && width >= n * minFieldWidth + (n - 1) * gap;
}

// Returns the height needed at `width`. Measuring and placing share this code, and only `apply`
// moves the fields, so the two can't disagree.
int ZFormRow::arrange(int width, bool apply) const {
    const QList<QWidget*> fields = shown();
    if (!sideBySideAt(width)) {
        int y = 0;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i > 0) y += gap;
            const int h = heightOf(fields[i], width);
            if (apply) fields[i]->setGeometry(0, y, width, h);
            y += h;
        }
        return y;
    }
    const qsizetype n = fields.size();
    const double w = (width - (n - 1) * gap) / double(n);
    int tallest = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // Measured at the width rounded down, so wrapping text isn't measured wider than the field
        // it gets.
        const int h = heightOf(fields[i], int(w));
        // Each place is worked out from the exact width and rounded by itself, so the rounding
        // doesn't add up along the row.
        if (apply) fields[i]->setGeometry(QRectF(i * (w + gap), 0, w, h).toRect());
        tallest = std::max(tallest, h);
    }
    return tallest;
}

// ---- ZSheetOption ----

ZSheetOption::ZSheetOption(const QString& title, const QString& subtitle, ZIcon icon, ZTone tone, QWidget* parent)
    : ZControl(parent),
      m_title(title),
      m_subtitle(subtitle),
      m_icon(icon),
      m_tone(tone),
      m_amount(this, ZTokens::frameChangeMs, ZTokens::cubic(0.4, 0.0, 0.2, 1.0), [this] { update(); }) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Long texts wrap, so layouts must ask heightForWidth() and not rely on the height in
    // sizeHint().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ZSheetOption::setSelected(bool selected) {
    // Setting the same state again leaves a running change alone.
    if (selected == m_selected) return;
    m_selected = selected;
    m_amount.setTarget(selected ? 1 : 0);
    update();
}

double ZSheetOption::textWidth(double width) const {
    // Takes off 16 px of padding on each side, 32 for an icon with its gap, 12 before the circle
    // and 22 for the circle itself. At 360 px that leaves 262 with an icon and 294 without; very
    // narrow cards still count 40.
    return std::max(40.0, width - 32 - (m_icon.isNull() ? 0 : 32) - 12 - 22);
}

int ZSheetOption::heightForWidth(int width) const {
    const ZTextStyles t = ZTheme::text();
    const double w = textWidth(width);
    // A choice is read whole: its title and description take the lines they need.
    double text = t.body().withWeight(600).heightFor(m_title, w);
    if (!m_subtitle.isEmpty()) text += 2 + t.caption().heightFor(m_subtitle, w);
    // At least as high as the 22 px circle: a 20 px title alone gives 54, and with a 16 px
    // description 32 + 38 = 70. The text styles and the 2 px gap must match paintEvent(), or the
    // text won't fit the card.
    return int(std::ceil(32 + std::max(22.0, text)));
}

QSize ZSheetOption::sizeHint() const { return QSize(360, heightForWidth(360)); }

QSize ZSheetOption::minimumSizeHint() const { return QSize(160, heightForWidth(160)); }

void ZSheetOption::addAccessibleState(QAccessible::State& state) const {
    state.checkable = true;
    state.checked = m_selected;
}

// Gives the haptic click and passes the action on. The card's mark is changed through
// setSelected(), not here.
void ZSheetOption::activate() {
    Haptics::selectionClick();
    ZControl::activate();
}

void ZSheetOption::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZColors& c = ZTheme::colors();
    const ZTextStyles t = ZTheme::text();
    const ZToneColors tone = ZToneColors::resolve(m_tone, c);
    const QColor main = [&] {
        switch (m_tone) {
        case ZTone::neutral: return c.textMuted;
        case ZTone::brand: return c.brand;
        case ZTone::success: return c.success;
        case ZTone::warning: return c.warning;
        case ZTone::danger: return c.danger;
        case ZTone::accent: return c.accent;
        }
        return c.brand;
    }();
    // Runs from 0 (not selected) to 1 (selected), and the colours and the border's width are
    // blended by it, so the change is gradual.
    const double a = m_amount.value();
    // Inset by half of the widest border, 1.6 px when selected, so the stroke isn't cut off at the
    // widget's edge.
    const QRectF card = QRectF(rect()).adjusted(0.8, 0.8, -0.8, -0.8);
    p.setBrush(ZColorMath::lerp(c.sunken, tone.background, a));
    p.setPen(QPen(ZColorMath::lerp(c.border, ZColorMath::withOpacity(main, 0.5), a), 1 + 0.6 * a));
    p.drawRoundedRect(card, 16, 16);
    paintInk(p, card, 16);

    double x = 16;
    const QRectF inner = QRectF(rect()).adjusted(16, 16, -16, -16);
    if (!m_icon.isNull()) {
        m_icon.paint(p, QRectF(x, inner.center().y() - 10, 20, 20), 20, ZColorMath::lerp(c.textMuted, main, a));
        x += 32;
    }
    const double w = textWidth(width());
    const ZTextStyle title = t.body().withWeight(600).withColor(c.text);
    const ZTextStyle sub = t.caption();
    double textHeight = title.heightFor(m_title, w);
    if (!m_subtitle.isEmpty()) textHeight += 2 + sub.heightFor(m_subtitle, w);
    // The title and description are centred as one block, so their height is measured together
    // before either is drawn.
    double y = inner.center().y() - textHeight / 2;
    y += title.drawLines(p, QRectF(x, y, w, textHeight), m_title);
    if (!m_subtitle.isEmpty()) sub.drawLines(p, QRectF(x, y + 2, w, textHeight), m_subtitle);

    // The 1.8 px pen is drawn half outside its path, so the path is inset by 0.9: 20.2 px across,
    // 22 with the stroke, as textWidth() reserves.
    const QRectF circle(inner.right() - 22 + 0.9, inner.center().y() - 11 + 0.9, 22 - 1.8, 22 - 1.8);
    p.setPen(QPen(ZColorMath::lerp(c.borderStrong, main, a), 1.8));
    p.setBrush(a > 0 ? ZColorMath::withOpacity(main, a) : QColor(Qt::transparent));
    p.drawEllipse(circle);
    if (a > 0) {
        QColor check = c.isDark() ? ZColorMath::argb(0xFF04222B) : QColor(Qt::white);
        check.setAlphaF(a);
        ZIcon("check").paint(p, circle, 14, check);
    }
}
