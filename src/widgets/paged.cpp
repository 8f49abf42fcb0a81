/*
 * Shows long lists by watching pages of rows around the view, and swaps one such list for the
 * next. The view reports the rows on screen to the model, which drops pages far from them at once
 * and starts missing reads from a timer; arriving counts grow or shrink the rows, and arriving
 * pages repaint theirs. Selection lives in the model as row numbers, so the delegate, the keys and
 * the clicks all work from the same set. The later classes vary the view: one takes its visible
 * part from a surrounding scroll area, another turns clicks and keys into signals. A swap helper
 * holds back a new model until its head is read, and the last functions build the product model
 * and draw the focus ring.
 */
#include "widgets/paged.h"

#include "providers/data_providers.h"
#include "ui/components/z_list.h"
#include "ui/components/z_text.h"
#include "theme/z_palette.h"
#include "theme/z_tokens.h"
#include "utils/z_format.h"
#include "widgets/selection.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

// The cap is tested first, so from 100,000 on `atLeast` makes no difference. Below it, 1 gives the
// singular, while 1 with `atLeast` gives "1+" and the plural.
QString countLabel(int count, const QString& singular, const QString& plural, bool atLeast) {
    if (count >= 100000) return ZFormat::number(100000) + QStringLiteral("+ ") + plural;
    if (atLeast) return ZFormat::number(count) + QStringLiteral("+ ") + plural;
    return ZFormat::number(count) + QLatin1Char(' ') + (count == 1 ? singular : plural);
}

// ---- PagedListModel ----

PagedListModel::PagedListModel(QObject* parent) : QAbstractListModel(parent) {
    // One shot, restarted by each change of the visible rows: during a flick every step pushes the
    // read back until the view rests.
    m_rest.setSingleShot(true);
    connect(&m_rest, &QTimer::timeout, this, &PagedListModel::settle);
}

// Runs from the subclass constructor, because watchPage() is pure virtual here. Page 0 matches the
// initial m_readFirst and m_readLast, so the first scroll down counts as moving on, not as a jump.
void PagedListModel::begin() { m_pages.emplace(0, watchPage(0)); }

int PagedListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

QVariant PagedListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows) return {};
    const int row = index.row();
    // The selection roles are answered before the page is looked up, so a row that is not read yet
    // can still show its check mark.
    switch (role) {
    case SelectingRole:
        return m_selecting;
    case SelectedRole:
        return m_selected.contains(row);
    default:
        break;
    }
    const int page = pageOf(row), position = positionOf(row);
    // A short page leaves placeholders too: with 30 items read, positions 30 to 49 have none.
    const bool placeholder = position >= pageItems(page);  // -1 while unread
    if (role == PlaceholderRole) return placeholder;
    // Must come before pageItemData(), which looks the page up with at() and indexes into its
    // items unchecked.
    if (placeholder) return {};
    return pageItemData(page, position, role);
}

// Takes each state of the count. One without a value (loading or failed) is stored and announced
// but leaves the rows as they are, so a failed refresh does not empty the list.
void PagedListModel::countArrived(const AsyncValue<int>& count) {
    m_count = count;
    if (count.hasValue()) {
        const int rows = std::max(0, count.value());
        // Rows come and go at the end, so the view keeps its place.
        if (rows > m_rows) {
            // The range is inclusive: growing from 50 to 120 rows announces 50 to 119. m_rows must
            // change between the begin and end calls, as Qt requires.
            beginInsertRows({}, m_rows, rows - 1);
            m_rows = rows;
            endInsertRows();
        } else if (rows < m_rows) {
            beginRemoveRows({}, rows, m_rows - 1);
            m_rows = rows;
            // Selected rows past the new end go with them; otherwise they would come back selected
            // if the list grew again.
            for (auto it = m_selected.begin(); it != m_selected.end();)
                it = *it >= rows ? m_selected.erase(it) : std::next(it);
            endRemoveRows();
        }
    }
    // Sent even when the number of rows is the same, since a failure matters too: PagedModelSwap
    // waits on this signal for an error as well as for a value.
    emit countChanged();
}

// The count must exceed the bound to be short: with a bound of 1,000, a count of 1,001 is short
// and 1,000 is the whole list.
bool PagedListModel::countIsShort() const {
    const int* n = m_count.latest();
    return m_shortBound > 0 && n && *n > m_shortBound;
}

// With a bound of 1,000 and 1,001 counted this gives 1,000, for a label such as "1,000+"; with no
// count read yet it gives 0.
int PagedListModel::shownCount() const {
    const int* n = m_count.latest();
    return !n ? 0 : countIsShort() ? m_shortBound : *n;
}

// A bound of 0 means the count is whole or the whole one was asked for already. Clearing it before
// the watch starts makes repeated calls, as from scrolling near the end, do nothing.
void PagedListModel::countWhole() {
    if (m_shortBound == 0) return;
    m_shortBound = 0;
    watchWholeCount();
}

// The range is cut at the last row: page 2 of a 130-row list repaints 100 to 129. A page that
// arrives before the count has no rows to repaint, but pageLoaded is still sent, as headRead() may
// now hold.
void PagedListModel::pageChanged(int page) {
    const int first = page * pageSize;
    const int last = std::min(m_rows, first + pageSize) - 1;
    if (last >= first) emitRows(first, last);
    emit pageLoaded(page);
}

void PagedListModel::emitRows(int first, int last, const QList<int>& roles) {
    emit dataChanged(index(first), index(last), roles);
}

// A page read with no items gives 0 and counts as loaded; -1 means not read.
bool PagedListModel::isLoaded(int page) const { return pageItems(page) >= 0; }

QList<int> PagedListModel::heldPages() const {
    QList<int> out;
    for (const auto& [page, sub] : m_pages) out << page;
    return out;
}

void PagedListModel::setVisibleRows(int first, int last) {
    // The view reports on every scroll step and resize. Returning here for the same rows keeps the
    // rest timer from being restarted for nothing.
    if (first == m_first && last == m_last) return;
    m_first = first;
    m_last = last;
    // With nothing in view the held pages stay, among them page 0, which is watched before there
    // are any rows.
    if (last < first) return;
    // With 1,001 rows counted so far, the whole count is asked for once row 951 comes into view.
    if (countIsShort() && last >= m_rows - pageSize) countWhole();
    const int pf = pageOf(first), pl = pageOf(last);
    // Dropping does not wait for the rest timer. Rows 120 to 160 lie on pages 2 and 3, so pages 1
    // to 4 are kept.
    dropOutside(pf - 1, pl + 1);
    // Moving on from the pages read last (a scroll by rows or screens) reads at once; a
    // jump waits until the view rests, so the pages a flick passes are never read.
    const bool near = pf <= m_readLast + 1 && pl >= m_readFirst - 1;
    // After reading pages 2 and 3, a view touching any of pages 1 to 4 is near. Even then the read
    // goes through a zero timer, so several reports in one pass of the event loop end in one
    // settle().
    m_rest.start(near ? 0 : jumpRestMs);
}

void PagedListModel::dropOutside(int firstPage, int lastPage) {
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (it->first < firstPage || it->first > lastPage) {
            // Items and watch go together, so the rows turn back into placeholders. The iterator
            // is still needed here, hence the erase comes after.
            forgetPage(it->first);
            it = m_pages.erase(it);  // ends the watch; the provider drops its value
        } else {
            ++it;
        }
    }
}

// Starts the reads for the pages in view now, not those in view when the timer started.
// Neighbouring pages are kept by dropOutside() but not read ahead, and a page already held is not
// watched again.
void PagedListModel::settle() {
    if (m_last < m_first) return;
    const int pf = pageOf(m_first), pl = pageOf(m_last);
    m_readFirst = pf;
    m_readLast = pl;
    for (int page = pf; page <= pl; ++page)
        if (!m_pages.count(page)) m_pages.emplace(page, watchPage(page));
}

void PagedListModel::setSelecting(bool selecting) {
    if (m_selecting == selecting) return;
    m_selecting = selecting;
    // Cleared on entering as well as on leaving, so each selection starts empty.
    m_selected.clear();
    // An empty list has no valid index to report, hence the check.
    if (m_rows > 0) emitRows(0, m_rows - 1, {SelectingRole, SelectedRole});
    emit selectionChanged();
}

void PagedListModel::toggle(int row) {
    if (!m_selecting || row < 0 || row >= m_rows) return;
    if (!m_selected.remove(row)) m_selected.insert(row);
    emitRows(row, row, {SelectedRole});
    emit selectionChanged();
}

// Selects by row number, placeholders included, over the rows known now. Rows inserted later, as
// when a whole count replaces a short one, are not selected by this call.
void PagedListModel::selectAll() {
    if (!m_selecting) return;
    m_selected.reserve(m_rows);
    for (int row = 0; row < m_rows; ++row) m_selected.insert(row);
    if (m_rows > 0) emitRows(0, m_rows - 1, {SelectedRole});
    emit selectionChanged();
}

void PagedListModel::clearSelection() {
    m_selected.clear();
    if (m_rows > 0) emitRows(0, m_rows - 1, {SelectedRole});
    emit selectionChanged();
}

// ---- PagedRowDelegate ----

PagedRowDelegate::PagedRowDelegate(QAbstractItemDelegate* rows, double rowHeight, QObject* parent)
    : QStyledItemDelegate(parent), m_rows(rows), m_height(rowHeight) {
    // A delegate without a parent is taken over and deleted with this one; one that has a parent
    // stays that parent's, and must outlive this delegate.
    if (!rows->parent()) rows->setParent(this);
}

QSize PagedRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), int(m_height));
}

void PagedRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.data(PagedListModel::PlaceholderRole).toBool()) return;  // an empty box until read
    QStyleOptionViewItem o = option;
    if (index.data(PagedListModel::SelectingRole).toBool()) {
        const QRectF mark(o.rect.left() + 12, o.rect.center().y() - SelectMark::size / 2 + 0.5, SelectMark::size,
                          SelectMark::size);
        SelectMark::paint(*painter, mark, index.data(PagedListModel::SelectedRole).toBool() ? 1 : 0, ZTheme::colors());
        // Narrows the row so that the wrapped delegate draws to the right of the mark.
        o.rect.setLeft(o.rect.left() + 12 + int(SelectMark::size));
        // The view runs with NoSelection, so Qt does not set this state; it comes from the model's
        // own set.
        if (index.data(PagedListModel::SelectedRole).toBool()) o.state |= QStyle::State_Selected;
    }
    m_rows->paint(painter, o, index);
}

// ---- PagedListView ----

PagedListView::PagedListView(QWidget* parent) : QListView(parent) {
    // Lets the view measure one row and use that for all, instead of asking the delegate for each
    // row of a long list.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    // Move events are needed without a button held: PagedPageList sets the cursor from them.
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &PagedListView::tellVisible);
}

void PagedListView::setModel(QAbstractItemModel* model) {
    QListView::setModel(model);
    // Another query starts at its first row, whatever the last one was scrolled to.
    scrollToTop();
    // Null for any other kind of model; the view then works as a plain list, without page reports
    // or selection mode.
    m_model = qobject_cast<PagedListModel*>(model);
    if (!m_model) return;
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &PagedListView::tellVisible);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &PagedListView::tellVisible);
    connect(m_model, &QAbstractItemModel::modelReset, this, &PagedListView::tellVisible);
    connect(m_model, &PagedListModel::selectionChanged, this, [this] { viewport()->update(); });
    // The model may hold rows already, in which case no insert signal follows to trigger the first
    // report.
    tellVisible();
}

// The scope's stop action calls back in here with false, which also releases the hold, so
// selection ends the same way from Escape and from the scope.
void PagedListView::setSelecting(bool selecting) {
    if (!m_model) return;
    m_model->setSelecting(selecting);
    if (SelectionScope* scope = SelectionScope::of(this)) {
        if (selecting)
            scope->hold(this, [this] { setSelecting(false); });
        else
            scope->release(this);
    }
}

QRect PagedListView::shownArea() const { return viewport()->rect(); }

void PagedListView::tellVisible() {
    if (!m_model) return;
    const int rows = m_model->rowCount();
    const QRect shown = shownArea();
    if (rows == 0 || shown.isEmpty()) {
        m_model->setVisibleRows(0, -1);
        return;
    }
    // Looks up the rows at the top and bottom edge of the shown area. Where the rows end above the
    // bottom edge there is no index, and the last row is taken: three rows in a tall view give 0
    // to 2.
    const QModelIndex top = indexAt(QPoint(1, shown.top()));
    const QModelIndex bottom = indexAt(QPoint(1, shown.bottom()));
    const int first = top.isValid() ? top.row() : 0;
    const int last = bottom.isValid() ? bottom.row() : rows - 1;
    m_model->setVisibleRows(first, std::max(first, last));
}

void PagedListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    tellVisible();
}

// Space and Escape are taken only in selection mode and otherwise go to QListView. Enter opens the
// current row in either mode.
void PagedListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (current.isValid()) {
            emit opened(current.row());
            return;
        }
        break;
    case Qt::Key_Space:
        if (m_model && m_model->isSelecting() && current.isValid()) {
            m_model->toggle(current.row());
            return;
        }
        break;
    case Qt::Key_Escape:
        if (m_model && m_model->isSelecting()) {
            setSelecting(false);
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void PagedListView::mouseReleaseEvent(QMouseEvent* event) {
    // The row is looked up before the base class handles the release, so nothing that sets off can
    // change which row was clicked.
    const QModelIndex at = indexAt(event->position().toPoint());
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !at.isValid()) return;
    if (m_model && m_model->isSelecting())
        m_model->toggle(at.row());
    else
        emit opened(at.row());
}

// ---- PagedPageList ----

PagedPageList::PagedPageList(int rowHeight, QWidget* parent) : PagedListView(parent), m_rowHeight(std::max(1, rowHeight)) {
    // The list is laid out at the full height of its rows (fixed at sizeHint()), and the page
    // around it scrolls. The row height is kept at 1 or more because moveCursor() divides by it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAutoFillBackground(false);
}

void PagedPageList::setModel(QAbstractItemModel* model) {
    PagedListView::setModel(model);
    if (!model) return;
    // The height follows the number of rows, so the layout must ask for it again when they change.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, [this] { updateGeometry(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { updateGeometry(); });
    updateGeometry();
}

// Without an `openable` check each existing row opens. Row -1, from an invalid current index, is
// refused.
bool PagedPageList::isOpenable(int row) const {
    return model() && row >= 0 && row < model()->rowCount() && (!m_openable || m_openable(row));
}

QSize PagedPageList::sizeHint() const {
    // A widget is at most QWIDGETSIZE_MAX high: about 230,000 rows of 72 px.
    const qint64 rows = model() ? model()->rowCount() : 0;
    // Multiplied in 64 bits and then capped: 40 million rows of 72 px would overflow an int before
    // the cap applied.
    return QSize(200, int(std::min<qint64>(rows * m_rowHeight, QWIDGETSIZE_MAX)));
}

// The nearest scroll area above the list that has a widget; scrollTo() maps positions into that
// widget.
QScrollArea* PagedPageList::pageScroll() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(w); scroll && scroll->widget()) return scroll;
    return nullptr;
}

// Runs at each show. The same scroll area returns early, so nothing is connected twice; after a
// move to another page the old one is let go first.
void PagedPageList::followPage() {
    QScrollArea* scroll = pageScroll();
    if (scroll == m_followed) return;
    if (m_followed) {
        m_followed->verticalScrollBar()->disconnect(this);
        m_followed->viewport()->removeEventFilter(this);
    }
    m_followed = scroll;
    if (!scroll) return;
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &PagedPageList::tellVisible);
    scroll->viewport()->installEventFilter(this);
}

void PagedPageList::showEvent(QShowEvent* event) {
    PagedListView::showEvent(event);
    followPage();
    tellVisible();
}

bool PagedPageList::eventFilter(QObject* watched, QEvent* event) {
    // A resized page shows more or fewer rows even when its scroll bar does not move.
    if (m_followed && watched == m_followed->viewport() && event->type() == QEvent::Resize) tellVisible();
    return PagedListView::eventFilter(watched, event);
}

QRect PagedPageList::shownArea() const {
    QScrollArea* scroll = m_followed ? m_followed.data() : pageScroll();
    if (!scroll) return viewport()->rect();
    const QRect page = scroll->viewport()->rect();
    // The page's viewport in the list's coordinates, cut to the list. With the list's top 720 px
    // above a 600 px viewport this is y 720 to 1319, rows 10 to 18 at 72 px. Scrolled wholly out
    // of sight it is empty, and tellVisible() reports no rows.
    return QRect(viewport()->mapFrom(scroll->viewport(), page.topLeft()), page.size()) & viewport()->rect();
}

QModelIndex PagedPageList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // The list's own viewport is as high as all its rows, so Qt's page step would run to the end;
    // the other moves are left to Qt.
    if (action != MovePageUp && action != MovePageDown) return PagedListView::moveCursor(action, modifiers);
    const int rows = model() ? model()->rowCount() : 0;
    if (rows == 0) return {};
    // A page is what the page's scroll area shows, less a row.
    QScrollArea* scroll = pageScroll();
    const int shown = scroll ? scroll->viewport()->height() : (window() ? window()->height() : height());
    // A 600 px page of 72 px rows holds 8 whole rows, so the step is 7 and Page Down goes from row
    // 3 to row 10.
    const int step = std::max(1, shown / m_rowHeight - 1);
    const int from = currentIndex().isValid() ? currentIndex().row() : 0;
    const int row = std::clamp(action == MovePageDown ? from + step : from - step, 0, rows - 1);
    return model()->index(row, 0);
}

// The list has nothing to scroll itself, so the page is scrolled instead and the hint is ignored.
// The margin is half a row plus 8 px around the row's centre: 44 px for a 72 px row.
void PagedPageList::scrollTo(const QModelIndex& index, ScrollHint) {
    QScrollArea* scroll = pageScroll();
    if (!index.isValid() || !scroll) return;
    const QRect row = visualRect(index);
    const QPoint at = viewport()->mapTo(scroll->widget(), row.center());
    scroll->ensureVisible(at.x(), at.y(), 0, row.height() / 2 + 8);
}

void PagedPageList::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !isOpenable(currentIndex().row())) {
        // Accepted, so that Enter on a refused row does not travel on to a parent widget.
        event->accept();
        return;
    }
    PagedListView::keyPressEvent(event);
}

void PagedPageList::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex at = indexAt(event->position().toPoint());
    viewport()->setCursor(at.isValid() && isOpenable(at.row()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    PagedListView::mouseMoveEvent(event);
}

void PagedPageList::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex at = indexAt(event->position().toPoint());
    if (at.isValid() && !isOpenable(at.row()) && !(pagedModel() && pagedModel()->isSelecting())) {
        // Goes straight to QListView, past the base class that would emit opened(). While
        // selecting this branch is not taken, so a refused row can still be toggled.
        QListView::mouseReleaseEvent(event);
        return;
    }
    PagedListView::mouseReleaseEvent(event);
}

// ---- PressListView ----

bool PressListView::event(QEvent* event) {
    // While selecting, Escape is the list's (stop selecting), not the page's shortcut.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        pagedModel() && pagedModel()->isSelecting()) {
        // Accepting the override makes Qt send Escape on as an ordinary key press, which
        // keyPressEvent() turns into stopRequested().
        event->accept();
        return true;
    }
    return PagedListView::event(event);
}

// Acts through signals and leaves the model's selection alone; whoever listens decides what a pick
// means. Other keys go to QListView directly, as the base class would toggle rows itself.
void PressListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (current.isValid()) emit opened(current.row());
        return;
    case Qt::Key_Space:
        if (current.isValid()) emit picked(current.row());
        return;
    case Qt::Key_Escape:
        emit stopRequested();
        // The signal is sent in either mode, and the key is left unaccepted so a parent can act on
        // it too.
        event->ignore();
        return;
    default:
        QListView::keyPressEvent(event);
    }
}

void PressListView::mousePressEvent(QMouseEvent* event) {
    // Every button moves the current row; only the release acts.
    const QModelIndex at = indexAt(event->position().toPoint());
    if (at.isValid()) setCurrentIndex(at);
    QListView::mousePressEvent(event);
}

void PressListView::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex at = indexAt(event->position().toPoint());
    // Skips PagedListView's handler, which would open or toggle the row in addition to the signals
    // below.
    QListView::mouseReleaseEvent(event);
    if (!at.isValid()) return;
    const bool longPress =
        event->button() == Qt::RightButton || (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier));
    if (longPress)
        emit longPressed(at.row());
    else if (event->button() == Qt::LeftButton)
        emit tapped(at.row());
}

// ---- PickMoreHint ----

PickMoreHint::PickMoreHint(QWidget* parent) : QWidget(parent) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 12, 0, 12);
    auto* note = new ZText(text(), ZTextKind::caption);
    note->setAlignment(Qt::AlignHCenter);
    l->addWidget(note);
}

// ---- PagedModelSwap ----

PagedModelSwap::PagedModelSwap(QObject* owner, std::function<void(PagedListModel*)> adopt)
    : m_owner(owner), m_adopt(std::move(adopt)) {
    m_limit.setSingleShot(true);
    m_limit.setInterval(limitMs);
    // The owner is the context object, so the timeout no longer calls in once the owner is
    // destroyed.
    QObject::connect(&m_limit, &QTimer::timeout, owner, [this] { this->adopt(); });
}

void PagedModelSwap::offer(PagedListModel* next, bool now) {
    delete m_next;  // offered before and never shown: its reads go with it
    m_next = next;
    // adopt() also stops a limit timer still running from an earlier offer.
    if (now) return adopt();
    QObject::connect(next, &PagedListModel::countChanged, m_owner, [this] { adoptWhenRead(); });
    QObject::connect(next, &PagedListModel::pageLoaded, m_owner, [this] { adoptWhenRead(); });
    m_limit.start();
    adoptWhenRead();  // a list read before is read at once
}

void PagedModelSwap::adoptWhenRead() {
    // A failed count is handed over as well, so the view can show the error instead of the old
    // rows.
    if (m_next && (m_next->countValue().hasError() || m_next->headRead())) adopt();
}

void PagedModelSwap::adopt() {
    m_limit.stop();
    // Cleared before the callback runs, so pending() is false inside it and a new offer made there
    // does not delete the model being shown.
    PagedListModel* next = std::exchange(m_next, nullptr);
    if (!next) return;
    // Cuts every connection from the model to the owner, not just the two made in offer(). The
    // owner should therefore connect its own within the adopt callback.
    QObject::disconnect(next, nullptr, m_owner, nullptr);
    m_adopt(next);
}

// ---- the product list ----

PagedRowModel<Product>* productPagedModel(ProviderContainer& container, const ProductQuery& query, QObject* parent) {
    // The sources are kept by the model and may be called after the container is gone; they then
    // give an empty subscription.
    QPointer<ProviderContainer> shop(&container);
    const auto countOf = [shop](ProductQuery q) {
        return [shop, q](QObject* receiver, std::function<void(const AsyncValue<int>&)> onChange) {
            return shop ? shop->watch(receiver, productTotalProvider, q, std::move(onChange)) : ProviderSubscription();
        };
    };
    auto page = [shop, query](QObject* receiver, int page, std::function<void(const AsyncValue<QList<Product>>&)> onChange) {
        return shop ? shop->watch(receiver, productPageProvider, PageKey<ProductQuery>{page, query}, std::move(onChange))
                    : ProviderSubscription();
    };
    auto roles = [](const Product& p, int role) -> QVariant {
        switch (role) {
        case Qt::DisplayRole:
            return p.name;
        case ZListRowDelegate::SubtitleRole:
            return ZFormat::money(p.price) + QStringLiteral(" / ") + p.unit;
        case ZListRowDelegate::TrailingRole:
            return p.stockQty ? ZFormat::number(*p.stockQty) + QLatin1Char(' ') + p.unit : QString();
        case Qt::DecorationRole:
            return QVariant::fromValue(ZIcon("inventory_2"));
        default:
            return {};
        }
    };
    // The count the first page is read with: a search's stops past searchCountShown, and
    // the whole count follows when the list needs it.
    ProductQuery counted = query;
    // The limit goes into the count's query alone; pages are read with the query as given. Without
    // a limit one count serves the whole list. Otherwise the unlimited count is passed along too,
    // and is watched once countWhole() runs.
    counted.limit = ProductRepository::headCount(query);
    if (!counted.limit) return new PagedRowModel<Product>(countOf(counted), page, roles, parent);
    return new PagedRowModel<Product>(countOf(counted), ProductRepository::searchCountShown, countOf(query), page, roles, parent);
}

void paintRowFocus(QPainter& p, const QRect& row, bool table, const ZColors& c) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.brand, ZTokens::focusWidth));
    p.setBrush(Qt::NoBrush);
    // A pen is drawn centred on its path, so moving in by half its width keeps the ring inside the
    // row. A card's ring is a further 4 px in at top and bottom.
    const double h = ZTokens::focusWidth / 2;
    const QRectF r = table ? QRectF(row).adjusted(h, h, -h, -h) : QRectF(row).adjusted(h, 4 + h, -h, -4 - h);
    p.drawRoundedRect(r, table ? 4 : 14, table ? 4 : 14);
    p.restore();
}
