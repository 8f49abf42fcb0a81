#pragma once

#include "providers/provider_container.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>
#include <functional>
#include <map>

// The count line above a paged list: "1 bill", "12,345 bills", and "1,00,000+ bills"
// from 100,000 on; with atLeast, "1,000+ bills" for a count that stopped early.
QString countLabel(int count, const QString& singular, const QString& plural, bool atLeast = false);

// The rows of a long list, read in pages of 50 as they come into view. The row count
// comes from the list's count; a row whose page is not read yet (or failed, or is
// shorter than expected) is a placeholder of the list's row height. Only the pages in
// view start a read, after the view rests when it jumped (a flick or End) or at once
// when it moved on from the pages read before; pages in view and one each side are
// kept, the others dropped. A count may stop early ("1,000+"): the model then reads the
// whole count once its view nears the last row, or when asked (select-all). The model
// also holds the list's selection mode.
class PagedListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int pageSize = 50;
    static constexpr int jumpRestMs = 40;  // how long a jumped view must rest before reading
    enum Role {
        PlaceholderRole = Qt::UserRole + 60,  // bool: not read yet
        SelectingRole,                        // bool: the list is in selection mode
        SelectedRole,                         // bool
    };

    static int pageOf(int index) { return index / pageSize; }
    static int positionOf(int index) { return index - pageSize * pageOf(index); }

    explicit PagedListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The count as read: loading, failed or the number of rows.
    const AsyncValue<int>& countValue() const { return m_count; }
    // The count stopped early: the list holds more than shownCount() rows, of which the
    // rows so far are those counted.
    bool countIsShort() const;
    // The count to show: shortened to its bound while short.
    int shownCount() const;
    // Reads the whole count now, for a count that may stop early.
    void countWhole();

    // The view's rows in view (inclusive); last < first: none.
    void setVisibleRows(int first, int last);
    // Pages watched (read, or being read) now, in order.
    QList<int> heldPages() const;
    bool isLoaded(int page) const;
    // The count and the first page are read (a list of no rows has no page to read).
    bool headRead() const { return m_count.hasValue() && (m_rows == 0 || isLoaded(0)); }

    // Selection mode and the selected rows.
    void setSelecting(bool selecting);
    bool isSelecting() const { return m_selecting; }
    void toggle(int row);
    void selectAll();
    void clearSelection();
    const QSet<int>& selectedRows() const { return m_selected; }

signals:
    void countChanged();
    void pageLoaded(int page);
    void selectionChanged();

protected:
    // Starts watching one page; the subclass calls pageChanged() as its state changes.
    virtual ProviderSubscription watchPage(int page) = 0;
    // Forgets a page's items.
    virtual void forgetPage(int page) = 0;
    // Items of a page read so far; -1 while none was read.
    virtual int pageItems(int page) const = 0;
    virtual QVariant pageItemData(int page, int position, int role) const = 0;

    void pageChanged(int page);
    void countArrived(const AsyncValue<int>& count);
    // The count may stop past `bound`; the subclass then watches the whole count.
    void setShortBound(int bound) { m_shortBound = bound; }
    virtual void watchWholeCount() {}
    // Begins with the first page, before the count is known: the list opens at its top.
    void begin();

private:
    void settle();
    void dropOutside(int firstPage, int lastPage);
    void emitRows(int first, int last, const QList<int>& roles = {});

    AsyncValue<int> m_count;
    int m_shortBound = 0;  // 0: the count is whole
    int m_rows = 0;
    std::map<int, ProviderSubscription> m_pages;
    int m_first = 0;
    int m_last = -1;
    int m_readFirst = 0;  // the pages in view when reads last started
    int m_readLast = 0;
    QTimer m_rest;
    bool m_selecting = false;
    QSet<int> m_selected;
};

// The paged model of one item type over a count source and a page source (for products,
// the product total and page providers).
template <class T>
class PagedRowModel : public PagedListModel {
public:
    using CountSource = std::function<ProviderSubscription(QObject* receiver, std::function<void(const AsyncValue<int>&)>)>;
    using PageSource =
        std::function<ProviderSubscription(QObject* receiver, int page, std::function<void(const AsyncValue<QList<T>>&)>)>;
    // What a row gives for a role (DisplayRole and those of the row delegate).
    using Roles = std::function<QVariant(const T& item, int role)>;

    PagedRowModel(CountSource count, PageSource page, Roles roles, QObject* parent = nullptr)
        : PagedListModel(parent), m_pageSource(std::move(page)), m_roles(std::move(roles)) {
        begin();
        m_countSub = count(this, [this](const AsyncValue<int>& v) { countArrived(v); });
    }
    // The same over a count that stops past `bound` ("1,000+") and the whole count.
    PagedRowModel(CountSource count, int bound, CountSource whole, PageSource page, Roles roles, QObject* parent = nullptr)
        : PagedRowModel(std::move(count), std::move(page), std::move(roles), parent) {
        m_whole = std::move(whole);
        setShortBound(bound);
    }

    // The item of a row once its page is read.
    const T* item(int row) const {
        auto it = m_items.find(pageOf(row));
        if (it == m_items.end() || positionOf(row) >= it->second.size()) return nullptr;
        return &it->second[positionOf(row)];
    }

protected:
    ProviderSubscription watchPage(int page) override {
        return m_pageSource(this, page, [this, page](const AsyncValue<QList<T>>& v) {
            if (const QList<T>* items = v.latest()) {
                m_items[page] = *items;
                pageChanged(page);
            }
        });
    }
    void watchWholeCount() override {
        if (!m_whole) return;
        // The short count stays until the whole one is read.
        m_countSub = std::exchange(m_whole, {})(this, [this](const AsyncValue<int>& v) {
            if (v.latest() || !v.isLoading()) countArrived(v);
        });
    }
    void forgetPage(int page) override { m_items.erase(page); }
    int pageItems(int page) const override {
        auto it = m_items.find(page);
        return it == m_items.end() ? -1 : int(it->second.size());
    }
    QVariant pageItemData(int page, int position, int role) const override {
        return m_roles(m_items.at(page)[position], role);
    }

private:
    PageSource m_pageSource;
    Roles m_roles;
    std::map<int, QList<T>> m_items;
    ProviderSubscription m_countSub;
    CountSource m_whole;
};

// The swap of a view's paged list for the next one (a new filter or search): the rows shown
// stay until the next list's count and first page are read, so the view is painted once,
// with the new rows, rather than empty between the two; a read that takes longer than
// limitMs hands the next list over while it loads. The owner keeps the models (their parent).
class PagedModelSwap {
public:
    static constexpr int limitMs = 150;

    // adopt(next) shows a model; the owner then deletes the one it showed before.
    PagedModelSwap(QObject* owner, std::function<void(PagedListModel*)> adopt);
    // The next list; with `now` (nothing is shown yet) it is adopted at once. A list offered
    // before and not shown yet is deleted.
    void offer(PagedListModel* next, bool now = false);
    // A list offered is not shown yet.
    bool pending() const { return bool(m_next); }

private:
    void adoptWhenRead();
    void adopt();

    QObject* m_owner;
    std::function<void(PagedListModel*)> m_adopt;
    QPointer<PagedListModel> m_next;
    QTimer m_limit;
};

struct ZColors;
class QPainter;

// The focus ring of a paged list's current row: a table row's edge, or a card's inset.
void paintRowFocus(QPainter& p, const QRect& row, bool table, const ZColors& c);

// Draws a paged list's rows through another delegate at one fixed height: placeholders
// as empty boxes, and in selection mode a check mark before each row.
class PagedRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    PagedRowDelegate(QAbstractItemDelegate* rows, double rowHeight, QObject* parent = nullptr);
    double rowHeight() const { return m_height; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QAbstractItemDelegate* m_rows;
    double m_height;
};

// The view of a paged list: rows of one height, told to the model as they come into
// view. Arrows, PageUp/PageDown and Home/End move; Enter opens the current row; Space
// (or a click) toggles it in selection mode, where the window's selection scope holds
// the list's stop action.
class PagedListView : public QListView {
    Q_OBJECT
public:
    explicit PagedListView(QWidget* parent = nullptr);
    void setModel(QAbstractItemModel* model) override;
    PagedListModel* pagedModel() const { return m_model; }

    // Enters or leaves selection mode.
    void setSelecting(bool selecting);

signals:
    void opened(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The part of the viewport the person sees (all of it unless the list is laid into a
    // scrolling page).
    virtual QRect shownArea() const;
    // Tells the model the rows in shownArea().
    void tellVisible();

private:
    PagedListModel* m_model = nullptr;
};

// A list laid into a scrolling page rather than scrolling itself: as high as its rows,
// which are `rowHeight` each, and the rows the page's scroll area shows are the rows in
// view (a paged model reads those pages only). Up/Down, Page Up/Down (a page's height),
// Home and End move the current row and the page scrolls to keep it in view. Rows
// `openable` refuses show no hover or hand, and a click or Enter on them opens nothing.
class PagedPageList : public PagedListView {
    Q_OBJECT
public:
    using Openable = std::function<bool(int row)>;

    explicit PagedPageList(int rowHeight, QWidget* parent = nullptr);
    void setModel(QAbstractItemModel* model) override;
    void setOpenable(Openable openable) { m_openable = std::move(openable); }
    bool isOpenable(int row) const;
    int rowHeight() const { return m_rowHeight; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    QRect shownArea() const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScrollArea* pageScroll() const;
    void followPage();

    int m_rowHeight;
    Openable m_openable;
    QPointer<QScrollArea> m_followed;
};

// A paged list whose rows answer a tap and a long press: a right click or Ctrl+click is
// the long press; Enter opens, Space picks (a long press outside selection mode), Escape
// stops selecting.
class PressListView : public PagedListView {
    Q_OBJECT
public:
    using PagedListView::PagedListView;

signals:
    void tapped(int row);
    void longPressed(int row);
    void picked(int row);
    void stopRequested();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// The note under a product picker that shows its first 60 matches only.
class PickMoreHint : public QWidget {
    Q_OBJECT
public:
    static QString text() {
        return QStringLiteral("Showing the first 60. Type more of the name, or scan, to find others.");
    }
    explicit PickMoreHint(QWidget* parent = nullptr);
};

struct Product;
struct ProductQuery;
class ProviderContainer;

// The product list's rows over the shop's product count and pages of a query: name,
// price and unit, the price at the end.
PagedRowModel<Product>* productPagedModel(ProviderContainer& container, const ProductQuery& query,
                                          QObject* parent = nullptr);
