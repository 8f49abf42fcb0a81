#pragma once

#include "theme/z_icon.h"
#include "ui/components/z_control.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

class ZButton;
class ZIconButton;
class ZText;
class QHBoxLayout;

// "Click to select", or the count and " selected".
QString selectionTitle(int count);

// Whether a list of one main window is in selection mode: the action that ends the
// selection in progress, held for the list that set it. The main window's Back runs it
// before anything else; a narrow window hides its bottom bar while it is held. One scope
// per main window, made on first use.
class SelectionScope : public QObject {
    Q_OBJECT
public:
    // The scope of the window that holds `widget`.
    static SelectionScope* of(QWidget* widget);

    // `owner` (a list) holds the scope with its stop-selecting action. Destroying the
    // owner releases it.
    void hold(QObject* owner, std::function<void()> stop);
    // Empties the scope, only while `owner` holds it.
    void release(QObject* owner);
    bool isActive() const { return bool(m_stop); }
    QObject* owner() const { return m_owner; }

    // For the window's Back: ends the selection in progress (true), or false when there
    // is none.
    bool handleBack();

signals:
    void activeChanged(bool active);

private:
    explicit SelectionScope(QObject* parent) : QObject(parent) {}

    QPointer<QObject> m_owner;
    QMetaObject::Connection m_ownerGone;
    std::function<void()> m_stop;
};

// "Select all", or "Clear" once everything is selected; both run the same action.
class SelectAllButton : public QWidget {
    Q_OBJECT
public:
    explicit SelectAllButton(bool allSelected = false, QWidget* parent = nullptr);
    void setAllSelected(bool allSelected);
    ZButton* button() const { return m_button; }

signals:
    void pressed();

private:
    ZButton* m_button;
};

// The bar above a list while rows are selected: stop selecting, the title, select all.
class SelectionBar : public QWidget {
    Q_OBJECT
public:
    explicit SelectionBar(QWidget* parent = nullptr);
    void setCounts(int count, int total);

    int count() const { return m_count; }
    int total() const { return m_total; }
    ZIconButton* closeButton() const { return m_close; }
    // Null while total is 0.
    SelectAllButton* selectAllButton() const;
    QString title() const;

signals:
    void closeRequested();
    void selectAllRequested();

private:
    int m_count = 0;
    int m_total = 0;
    ZIconButton* m_close;
    ZText* m_title;
    SelectAllButton* m_selectAll;
};

// A selection bar named "selectionBar" in a box 9 px above and below and `side` px at each
// side (a page's app-bar insets, so nothing jumps when selection starts), its close and
// select all wired to `close` and `selectAll` while `context` lives; the bar through `bar`.
QWidget* boxedSelectionBar(QObject* context, std::function<void()> close, std::function<void()> selectAll,
                           SelectionBar*& bar, int side = 12);

// One action on the selected rows; `danger` marks a destructive one.
struct SelectionAction {
    ZIcon icon;
    QString label;
    std::function<void()> onTap;
    bool danger = false;
};

// The actions for the selected rows: one as a full-width large button, several as a row
// of equal cells (icon over label). Not enabled, they are drawn disabled or greyed and
// ignore taps.
class SelectionActions : public QWidget {
    Q_OBJECT
public:
    explicit SelectionActions(const QList<SelectionAction>& actions, bool enabled = false, QWidget* parent = nullptr);
    void setActionsEnabled(bool enabled);
    bool isActionsEnabled() const { return m_enabled; }
    // The button (one action) or the cells (several), in order.
    QList<ZControl*> controls() const { return m_controls; }

private:
    QList<SelectionAction> m_actions;
    QList<ZControl*> m_controls;
    bool m_enabled;
};

// The round check mark of a selectable row.
class SelectMark : public QWidget, public ZAccessibleInfo {
    Q_OBJECT
public:
    static constexpr double size = 24;

    explicit SelectMark(bool selected = false, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return QSize(int(size), int(size)); }

    // Paints a mark at `box` (24 px) with `amount` between not selected (0) and selected (1).
    static void paint(QPainter& p, const QRectF& box, double amount, const ZColors& c);

    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    void addAccessibleState(QAccessible::State& state) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_selected;
    ZTween m_amount;
};
