#pragma once

#include "ui/components/z_chip.h"
#include "ui/components/z_control.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

class QListView;
class ZDropdownPopup;

// A choice of one value from a list: a 50-px box under its label shows the chosen item
// (cut with an ellipsis) or the hint. A tap, Enter, Space or Alt+Down opens the list below
// the box, or above it when there is more room there; the list is a view over the items,
// so a thousand open at once. In the open list Up/Down move, typing jumps to the next item
// starting with the letters typed, Enter or a tap chooses, and Escape or a tap outside
// closes it and keeps the value. Closed, Up/Down and typing choose at once.
class ZDropdown : public ZControl {
    Q_OBJECT
public:
    static constexpr double boxHeight = 50;
    static constexpr double rowHeight = 44;

    explicit ZDropdown(const QList<ZChoice>& items = {}, QWidget* parent = nullptr);
    ~ZDropdown() override;

    void setItems(const QList<ZChoice>& items);
    void setLabel(const QString& label);
    // Shown while nothing is chosen.
    void setHint(const QString& hint);
    // Chooses the item of `value` (none matching: nothing chosen); no signal.
    void setCurrent(const QVariant& value);

    const QList<ZChoice>& items() const { return m_items; }
    QString label() const { return m_label; }
    QVariant current() const;
    int currentIndex() const { return m_current; }
    QString currentLabel() const;

    void open();
    void close();
    bool isOpen() const { return m_popup != nullptr; }
    // The open list, or null.
    QWidget* popup() const;
    QListView* popupList() const;

    QRectF boxRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::ComboBox; }
    QString accessibleText() const override;

signals:
    // The user chose another item.
    void currentChanged(const QVariant& value);

protected:
    void activate() override;
    QRectF hitBox() const override { return boxRect(); }
    double ringRadius() const override { return 16; }
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class ZDropdownPopup;
    double labelHeight() const;
    void choose(int index);
    // The next item from `from` (wrapping) whose label starts with the letters typed.
    int search(const QString& text, int from) const;
    // Adds `text` to the letters typed (begun again after a pause) and finds the item they
    // start, looking on from the item at `from`.
    int typeAhead(const QString& text, int from);
    bool isTyping() const;

    QList<ZChoice> m_items;
    QString m_label;
    QString m_hint;
    int m_current = -1;
    ZDropdownPopup* openPopup() const;

    QPointer<QWidget> m_popup;  // a ZDropdownPopup
    QString m_typed;
    QElapsedTimer m_typedAt;
};
