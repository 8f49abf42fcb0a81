#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class PressListView;
class QShortcut;
class QWidget;
class SelectionBar;
class SelectionScope;

// The selection of a list page, by row id: selection mode and the picked ids, with what
// goes with them. While selecting, the window's selection scope is held (the main
// window's Back stops selecting), the page's head shows the selection bar ("N selected",
// stop, select all) in place of the page's own bar, and Ctrl+A selects all. The page's
// lists are attached: a click picks while selecting, a long press (right click,
// Ctrl+click, Space) starts selecting with its row, Escape stops.
//
// Picks survive a new search or filter and a refresh. When the page tells the ids it
// lists, a pick listed before and gone on the next listing (its row was removed or no
// longer matches) is dropped; a new filter (the listed ids unknown) drops nothing.
class ListSelection : public QObject {
    Q_OBJECT
public:
    // What "N selected" counts: every pick, or the picks among the ids listed now.
    enum class Counts { all, listed };
    // How the list was read again: under the same filter, or under another one.
    enum class ListChange { refreshed, refiltered };
    using IdsRead = std::function<QFuture<QList<qint64>>()>;

    // The rows of one list.
    struct Rows {
        std::function<std::optional<qint64>(int row)> idAt;  // a read row's id; none for a placeholder
        std::function<void(int row)> open;                   // a click outside selection mode, and Enter
        std::function<bool()> mayStart;                      // a long press may start selecting (unset: yes)
        bool enterPicks = false;                             // Enter picks while selecting, as a click does
    };

    explicit ListSelection(QWidget* page, Counts counts = Counts::all);
    ~ListSelection() override;

    bool isSelecting() const { return m_selecting; }
    const QSet<qint64>& picked() const { return m_picked; }
    // The picks counted: all of them, or those listed (all while the listed ids are unknown).
    QList<qint64> counted() const;
    int count() const;
    // A row's check mark: none outside selection mode.
    std::optional<bool> markOf(std::optional<qint64> id) const;

    // The rows of the list, for the bar ("Select all", or "Clear" once as many are counted).
    void setTotal(int total);
    int total() const { return m_total; }
    // The ids the list holds now; none: not known yet (a new filter). A pick listed before
    // and not now is dropped.
    void setListed(std::optional<QSet<qint64>> ids);
    // How the ids of the whole list (as filtered now) are read: for select all and, with
    // Counts::listed, for the listed ids. A failed select all shows `failure` and the reason.
    void setIdsRead(IdsRead read, const QString& failure);
    // The list was read again. With Counts::listed, while selecting, the listed ids are read
    // again; a new filter also forgets a select all still being read.
    void listChanged(ListChange change);

    // The page's head, for the page's header to hold: the selection bar while selecting
    // (boxed `side` px at each side), otherwise what `pageBar` builds. Built by rebuildHead().
    QWidget* makeHead(std::function<QWidget*()> pageBar, int side = 12);
    // Builds the head again (what the page's bar shows changed).
    void rebuildHead();
    QWidget* head() const { return m_head; }
    // The selection bar while selecting, otherwise null.
    SelectionBar* bar() const { return m_bar; }

    // Takes one list's clicks, long presses and keys.
    void attach(PressListView* list, Rows rows);
    // The page's leave check: Back while selecting stops selecting and stays.
    std::function<QFuture<bool>()> leaveCheck();

    // Enters selection mode, with `id` picked; while selecting, picks `id`.
    void start(std::optional<qint64> id = std::nullopt);
    // Leaves selection mode and drops the picks.
    void stop();
    void toggle(qint64 id);
    // Drops the picks and stays in selection mode.
    void clear();
    // The bar's "Select all": reads the ids of the whole list and picks them all; with every
    // one picked already, unpicks them (all picks with Counts::all) instead. Again after a
    // select all, with its ids still picked, it unpicks them at once.
    void selectAll();

signals:
    // Selection mode began or ended; the head is rebuilt already.
    void selectingChanged(bool selecting);
    // The picks, the counts or the head changed: the page shows its actions again.
    void changed();

private:
    void press(const Rows& rows, int row);
    bool allPicked(const QList<qint64>& ids) const;
    void unpick(const QList<qint64>& ids);
    void pickAll(const QList<qint64>& ids);
    void readListed();
    void update();
    template <class F>
    void afterRead(QFuture<QList<qint64>> ids, F&& fn);

    QWidget* m_page;
    Counts m_counts;
    bool m_selecting = false;
    QSet<qint64> m_picked;
    std::optional<QSet<qint64>> m_listed;
    int m_total = 0;
    int m_generation = 0;  // picks, filter or mode changed: a read started before is dropped
    int m_listing = 0;     // the newest read of the listed ids
    QList<qint64> m_all;   // the ids the last select all read, in generation m_allRead
    int m_allRead = -1;
    IdsRead m_read;
    QString m_failure;

    QWidget* m_holder = nullptr;
    std::function<QWidget*()> m_pageBar;
    int m_side = 12;
    QWidget* m_head = nullptr;
    SelectionBar* m_bar = nullptr;
    QShortcut* m_selectAllKey = nullptr;
    QList<QPointer<PressListView>> m_lists;
    QPointer<SelectionScope> m_scope;
};
