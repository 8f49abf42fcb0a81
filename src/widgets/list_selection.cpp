/*
 * Keeps the picks of a page's lists by id, so they do not depend on which rows are loaded, and
 * swaps the page's head for a selection bar while selecting. Gestures from attached lists lead to
 * start, toggle or stop, and update passes the state on to bar, lists and listeners. Ids for
 * select all and for the current listing come from the reader given to setIdsRead, possibly late.
 * m_generation marks when such an answer is out of date: refiltering, clear and stop raise it.
 */
#include "widgets/list_selection.h"

#include "theme/z_spacing.h"
#include "ui/feedback/z_failure.h"
#include "ui/layout/z_layout.h"
#include "utils/futures.h"
#include "widgets/paged.h"
#include "widgets/selection.h"

#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

ListSelection::ListSelection(QWidget* page, Counts counts) : QObject(page), m_page(page), m_counts(counts) {
    m_selectAllKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_A), page);
    m_selectAllKey->setContext(Qt::WidgetWithChildrenShortcut);
    // Off until selecting starts, so Ctrl+A stays with the focused widget.
    m_selectAllKey->setEnabled(false);
    connect(m_selectAllKey, &QShortcut::activated, this, &ListSelection::selectAll);
}

ListSelection::~ListSelection() {
    // The scope holds a callback that uses this object, so it must be let go first.
    if (m_scope) m_scope->release(this);
}

// Under Counts::all every pick counts, otherwise only those in the listing: picks 1, 2, 3 with 2,
// 3, 4 listed give 2 and 3. While the listing is unknown all picks count.
QList<qint64> ListSelection::counted() const {
    QList<qint64> out;
    for (qint64 id : m_picked)
        if (m_counts == Counts::all || !m_listed || m_listed->contains(id)) out << id;
    return out;
}

int ListSelection::count() const { return m_counts == Counts::all ? int(m_picked.size()) : int(counted().size()); }

// No value means that nothing is being selected; a row without an id gives false.
std::optional<bool> ListSelection::markOf(std::optional<qint64> id) const {
    if (!m_selecting) return std::nullopt;
    return id && m_picked.contains(*id);
}

void ListSelection::setTotal(int total) {
    if (total == m_total) return;
    m_total = total;
    update();
}

// Drops picks that were in the old listing and have left it; picks that were outside it already
// stay. With picks 1 and 5, going from 1, 2 to 2, 3 drops 1 and keeps 5.
void ListSelection::setListed(std::optional<QSet<qint64>> ids) {
    if (ids && m_listed) {
        for (auto it = m_picked.begin(); it != m_picked.end();) {
            if (m_listed->contains(*it) && !ids->contains(*it))
                it = m_picked.erase(it);
            else
                ++it;
        }
    }
    m_listed = std::move(ids);
    update();
}

void ListSelection::setIdsRead(IdsRead read, const QString& failure) {
    m_read = std::move(read);
    m_failure = failure;
}

void ListSelection::listChanged(ListChange change) {
    if (change == ListChange::refiltered) {
        ++m_generation;
        // Forgetting the listing keeps setListed from taking rows hidden by a new filter for rows
        // that are gone.
        m_listed.reset();
    }
    if (m_selecting && m_counts == Counts::listed) readListed();
    update();
}

// A read that finished already (the rows at hand) is taken at once; the others when they land.
template <class F>
void ListSelection::afterRead(QFuture<QList<qint64>> ids, F&& fn) {
    // Here fn runs before afterRead returns, so callers must have their counters ready beforehand.
    if (ids.isFinished())
        fn(ids);
    else
        whenDone(this, std::move(ids), std::forward<F>(fn));
}

void ListSelection::readListed() {
    if (!m_read) return;
    const int generation = m_generation;
    // The generation does not change on a plain reload, so a second counter tells overlapping
    // reads apart: only the newest may set the listing.
    const int listing = ++m_listing;
    afterRead(m_read(), [this, generation, listing](const QFuture<QList<qint64>>& done) {
        if (generation != m_generation || listing != m_listing || !m_selecting) return;
        // Unread ids leave the listing as it was: the picks are counted as before.
        if (const std::optional<QList<qint64>> ids = valueOf(done)) setListed(QSet<qint64>(ids->begin(), ids->end()));
    });
}

// ---- the head ----

QWidget* ListSelection::makeHead(std::function<QWidget*()> pageBar, int side) {
    m_holder = new QWidget;
    auto* l = new QVBoxLayout(m_holder);
    l->setContentsMargins(ZSpace::noMargins);
    m_pageBar = std::move(pageBar);
    m_side = side;
    return m_holder;
}

void ListSelection::rebuildHead() {
    if (!m_holder) return;
    QWidget* next = nullptr;
    // The old bar goes with the old head, so the pointer is cleared before update could use it.
    m_bar = nullptr;
    if (m_selecting)
        next = boxedSelectionBar(this, [this] { stop(); }, [this] { selectAll(); }, m_bar, m_side);
    else
        next = m_pageBar();
    replaceBlock(m_holder, m_head, next);
    update();
}

void ListSelection::update() {
    if (m_bar) m_bar->setCounts(count(), m_total);
    m_selectAllKey->setEnabled(m_selecting);
    for (const QPointer<PressListView>& list : std::as_const(m_lists)) {
        if (!list) continue;
        if (PagedListModel* model = list->pagedModel()) model->setSelecting(m_selecting);  // the list takes Escape
        list->viewport()->update();
    }
    emit changed();
}

// ---- the lists ----

void ListSelection::attach(PressListView* list, Rows rows) {
    m_lists << list;
    connect(list, &PressListView::tapped, this, [this, rows](int row) {
        if (!m_selecting) {
            if (rows.open) rows.open(row);
        } else if (const std::optional<qint64> id = rows.idAt(row)) {
            toggle(*id);
        }
    });
    connect(list, &PagedListView::opened, this, [this, rows](int row) {
        // Without enterPicks, this signal opens the row even while selecting.
        if (!m_selecting || !rows.enterPicks) {
            if (rows.open) rows.open(row);
        } else if (const std::optional<qint64> id = rows.idAt(row)) {
            toggle(*id);
        }
    });
    connect(list, &PressListView::longPressed, this, [this, rows](int row) { press(rows, row); });
    connect(list, &PressListView::picked, this, [this, rows](int row) { press(rows, row); });
    connect(list, &PressListView::stopRequested, this, [this] {
        if (m_selecting) stop();
    });
}

void ListSelection::press(const Rows& rows, int row) {
    // mayStart guards only the beginning; once selecting, a press toggles without asking.
    if (!m_selecting && rows.mayStart && !rows.mayStart()) return;
    const std::optional<qint64> id = rows.idAt(row);
    if (!id) return;
    if (m_selecting)
        toggle(*id);
    else
        start(*id);
}

// The first attempt to leave while selecting only ends the selection and answers false; the next
// one goes through. The guarded pointer lets the check outlive this object.
std::function<QFuture<bool>()> ListSelection::leaveCheck() {
    return [self = QPointer<ListSelection>(this)]() -> QFuture<bool> {
        if (!self || !self->m_selecting) return readyFuture(true);
        self->stop();
        return readyFuture(false);
    };
}

// ---- picking ----

void ListSelection::start(std::optional<qint64> id) {
    // Starting again adds the row to the picks and never removes it, unlike toggle.
    if (m_selecting) {
        if (id) m_picked.insert(*id);
        update();
        return;
    }
    m_picked.clear();
    if (id) m_picked.insert(*id);
    m_selecting = true;
    m_scope = SelectionScope::of(m_page);
    if (m_scope) m_scope->hold(this, [this] { stop(); });
    // Must follow m_selecting = true, as listChanged reads the ids only while selecting.
    if (m_counts == Counts::listed) listChanged(ListChange::refiltered);  // the listing may have moved on since
    rebuildHead();
    emit selectingChanged(true);
}

void ListSelection::stop() {
    if (m_scope) m_scope->release(this);
    // Without this a select all still being read could land in a later selection and fill it.
    ++m_generation;
    const bool was = m_selecting;
    m_selecting = false;
    m_picked.clear();
    if (!was) {
        update();
        return;
    }
    rebuildHead();
    emit selectingChanged(false);
}

void ListSelection::toggle(qint64 id) {
    if (!m_picked.remove(id)) m_picked.insert(id);
    update();
}

// Selecting goes on with nothing picked; a select all on its way is dropped.
void ListSelection::clear() {
    ++m_generation;
    m_picked.clear();
    update();
}

// Under Counts::all the ids are ignored and every pick goes; otherwise picks outside ids stay.
void ListSelection::unpick(const QList<qint64>& ids) {
    if (m_counts == Counts::all) {
        m_picked.clear();
    } else {
        for (qint64 id : ids) m_picked.remove(id);
    }
    update();
}

void ListSelection::pickAll(const QList<qint64>& ids) {
    m_picked.reserve(m_picked.size() + ids.size());
    for (qint64 id : ids) m_picked.insert(id);
    update();
}

// True for an empty list, so select all over no rows takes the unpick branch.
bool ListSelection::allPicked(const QList<qint64>& ids) const {
    return std::all_of(ids.begin(), ids.end(), [this](qint64 id) { return m_picked.contains(id); });
}

void ListSelection::selectAll() {
    if (!m_selecting) return;
    // Again after a select all, with its ids still picked: "Clear", at once.
    if (m_allRead == m_generation && allPicked(m_all)) {
        unpick(m_all);
        return;
    }
    if (!m_read) return;
    const int generation = m_generation;
    afterRead(m_read(), [this, generation](const QFuture<QList<qint64>>& done) {
        // Checked before result(), which would throw for a failed read.
        if (ZFailure::failed(m_page, done, m_failure)) return;
        if (generation != m_generation || !m_selecting) return;
        const QList<qint64> ids = done.result();
        m_all = ids;
        m_allRead = generation;
        if (allPicked(ids))
            unpick(ids);
        else
            pickAll(ids);
    });
}
