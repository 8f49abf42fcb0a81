#pragma once

#include <QString>
#include <functional>

class QEvent;
class QKeyEvent;
class QListView;
class QObject;
class ZAsyncView;
class ZEmptyState;
class ZSearchField;

// What the pickers over a search field and a list of rows share: the keys, and how the
// rows of an answer show. The picker installs itself as the event filter of the search's
// line edit and of the list, and calls `filter` first from its eventFilter.
class PickerKeys {
public:
    struct Actions {
        std::function<int()> rowCount;
        std::function<void(int row)> pick;
        std::function<void()> add;         // Enter over no rows; none: nothing
        std::function<void()> enterEarly;  // Enter before the rows of the text typed; none: ignored
    };

    PickerKeys(ZSearchField* search, QListView* list, ZAsyncView* states, Actions actions);

    // Up/Down move the current row, Enter picks it (the first when none is current), and a
    // key typed on the list goes on at the end of the search. True when the key was used.
    bool filter(QObject* watched, QEvent* event);

    // A new text typed: never null, as a null shown text means "nothing shown yet".
    QString begin(const QString& typed);
    bool isCurrent(const QString& text) const { return text == m_query; }
    // The rows of `text` are in the model: the first is current, the view shows them or
    // `empty` (made only when there are none).
    void shown(const QString& text, const std::function<ZEmptyState*()>& empty);
    // Before the first answer the view shows its skeleton; later ones keep the rows.
    void loading();
    const QString& query() const { return m_query; }
    // A key that types a character (no Ctrl, Alt or Meta).
    static bool typedKey(const QKeyEvent* key);
    const QString& shownQuery() const { return m_shown; }
    bool fresh() const { return m_shown == m_query; }

private:
    ZSearchField* m_search;
    QListView* m_list;
    ZAsyncView* m_states;
    Actions m_actions;
    QString m_query;
    QString m_shown;
};
