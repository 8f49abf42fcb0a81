#pragma once

#include "ui/components/z_control.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class ZReorderList;

// The grip at the start of a reorder list's row: the only place a drag starts. Assistive
// technology reads it as "Drag " and the row's label.
class ZDragHandle : public ZControl {
    Q_OBJECT
public:
    ZDragHandle(ZReorderList* list, const QString& key, const QString& label, QWidget* parent);
    QString key() const { return m_key; }
    QSize sizeHint() const override { return {40, 40}; }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return QStringLiteral("Drag ") + m_label; }

protected:
    double ringRadius() const override { return 12; }
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ZReorderList* m_list;
    QString m_key;
    QString m_label;
};

// Rows in an order the user changes: each row, keyed, follows its drag handle. Dragging a
// handle lifts the row, a line shows where it will drop, and letting go moves it there;
// Alt+Up and Alt+Down move the row that holds the focus. Every move emits moved() with the
// row's key and its new index. The list does not scroll by itself: its height is its rows'.
class ZReorderList : public QWidget {
    Q_OBJECT
public:
    explicit ZReorderList(QWidget* parent = nullptr);

    // Adds `row` (the list takes it) under `key` at the end; `label` names its handle.
    void addRow(const QString& key, const QString& label, QWidget* row);
    void clear();
    QStringList keys() const;
    QWidget* row(const QString& key) const;
    ZDragHandle* handle(const QString& key) const;
    // Moves the row of `key` to index `to` (held within the list), as the user would.
    void moveRow(const QString& key, int to);
    // Where the drop line is while a row is dragged (none: -1): the index the row goes to.
    int dropIndex() const { return m_dragging >= 0 ? m_drop : -1; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void moved(const QString& key, int to);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class ZDragHandle;
    struct Item {
        QString key;
        QWidget* box = nullptr;   // holds the handle and the row
        ZDragHandle* handle = nullptr;
        QWidget* row = nullptr;
    };
    int indexOf(const QString& key) const;
    int rowHeight(const Item& item, int width) const;
    void arrange();
    void startDrag(const QString& key, double y);
    void dragTo(double y);
    void drop();

    QList<Item> m_items;
    QWidget* m_line = nullptr;  // the drop line
    int m_dragging = -1;        // the index of the row being dragged
    double m_grab = 0;          // where in that row the pointer holds it
    double m_dragY = 0;
    int m_drop = -1;
};
