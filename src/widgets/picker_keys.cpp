/*
 * Handles the keys for a search field with a result list, and switches the view between loading,
 * rows and empty. Two texts carry the state: m_query is the last text typed, m_shown the text
 * whose rows are in the model. A picker calls begin() on typing, loading() while it waits and
 * shown() once the model is filled; Enter compares the two texts before it picks.
 */
#include "widgets/picker_keys.h"

#include "ui/components/z_field.h"
#include "ui/components/z_state.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>

bool PickerKeys::typedKey(const QKeyEvent* key) {
    const QString text = key->text();
    // Keys such as Backspace and Escape carry a control character as text, so a non-empty text is
    // not enough.
    return !text.isEmpty() && text.at(0).isPrint() &&
           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

PickerKeys::PickerKeys(ZSearchField* search, QListView* list, ZAsyncView* states, Actions actions)
    : m_search(search), m_list(list), m_states(states), m_actions(std::move(actions)) {}

bool PickerKeys::filter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Keypad keys carry their own modifier; without the mask, the keypad's Enter would not count
    // as plain.
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const int rows = m_actions.rowCount();
    // With -1 for no current row, Down gives min(0, rows - 1) = 0 and Up gives max(-2, 0) = 0, so
    // both land on the first row.
    const int current = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
    const auto moveTo = [this](int row) {
        const QModelIndex index = m_list->model()->index(row, 0);
        m_list->setCurrentIndex(index);
        m_list->scrollTo(index);
    };
    if (plain && key->key() == Qt::Key_Down && rows > 0) {
        moveTo(qMin(current + 1, rows - 1));
        return true;
    }
    if (plain && key->key() == Qt::Key_Up && rows > 0) {
        moveTo(qMax(current - 1, 0));
        return true;
    }
    if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        // Rows of an older text are not picked: the answer for the text typed is on its way.
        if (!fresh()) {
            if (m_actions.enterEarly) m_actions.enterEarly();
        } else if (rows == 0) {
            if (m_actions.add) m_actions.add();
        } else {
            m_actions.pick(current >= 0 ? current : 0);
        }
        return true;
    }
    if (watched == m_list && typedKey(key)) {
        QLineEdit* line = m_search->lineEdit();
        line->setFocus(Qt::OtherFocusReason);
        line->deselect();
        line->end(false);
        // The copy passes this filter again with the line edit as the watched object, so it skips
        // this branch and is typed.
        QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
        QCoreApplication::sendEvent(line, &copy);
        return true;
    }
    return false;
}

QString PickerKeys::begin(const QString& typed) {
    m_query = typed.isNull() ? QStringLiteral("") : typed;
    return m_query;
}

void PickerKeys::shown(const QString& text, const std::function<ZEmptyState*()>& empty) {
    const int rows = m_actions.rowCount();
    m_list->scrollToTop();
    if (rows > 0) {
        m_list->setCurrentIndex(m_list->model()->index(0, 0));
        m_states->showContent();
    } else {
        m_states->setEmptyState(empty());
        m_states->showEmpty();
    }
    m_shown = text;
}

void PickerKeys::loading() {
    if (m_shown.isNull()) m_states->showLoading();
}
