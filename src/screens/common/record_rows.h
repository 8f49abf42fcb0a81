#pragma once

#include "theme/z_icon.h"
#include "theme/z_palette.h"
#include "ui/components/z_list.h"
#include "widgets/paged.h"

#include <QAbstractListModel>
#include <QListView>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

struct ZColors;
class QPainter;

// A pill at a row's end.
struct RowPill {
    QString text;
    ZTone tone = ZTone::neutral;
    friend bool operator==(const RowPill&, const RowPill&) = default;
};

// What one row of the purchase and supplier lists shows: an icon tile (or the avatar of
// `avatar`), title over subtitle, and at the end the amount (struck through and muted when
// cancelled) over the pill; in selection mode a check mark follows.
struct RecordRowLook {
    QString title;
    QString subtitle;
    ZIcon icon;
    ZTone tone = ZTone::brand;
    std::optional<QString> avatar;  // the name whose avatar leads, in place of the icon
    std::optional<double> amount;
    // In place of the amount's money: a text of its own ("+₹10.00") in a colour of its own.
    QString amountText;
    QColor ZColors::*amountColor = nullptr;
    bool struck = false;
    std::optional<RowPill> pill;
    std::optional<bool> selected;  // none outside selection mode
    bool chevron = true;
};

namespace RecordRow {
inline constexpr double height = 72;
// Paints `look` as a row of `row` (a list view's item rectangle).
void paint(QPainter& p, const QRectF& row, const RecordRowLook& look, bool hover, const ZColors& c);
// `look` as a tappable list row of a card (the detail pages).
ZListRow* widget(const RecordRowLook& look, std::function<void()> onTap);
// The end of `look`'s row as a widget: the amount over its pill.
QWidget* trail(const RecordRowLook& look);
// A picker's list of painted rows: no frame, uniform rows scrolled by pixel, one pick at a
// time, at least `rows` rows high.
QListView* listView(const QString& objectName, int rows);
}  // namespace RecordRow

// The rows of one list read whole (at most a few thousand): the view asks the delegate,
// which asks the screen for each row's look, so no widget is made per row.
template <class T>
class RecordListModel : public QAbstractListModel {
public:
    using Title = std::function<QString(const T&)>;
    RecordListModel(Title title, QObject* parent = nullptr) : QAbstractListModel(parent), m_title(std::move(title)) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_rows.size()) return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return m_title(m_rows[index.row()]);
        return {};
    }
    void setRows(const QList<T>& rows) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    const QList<T>& rows() const { return m_rows; }
    const T* at(int row) const { return row >= 0 && row < m_rows.size() ? &m_rows[row] : nullptr; }
    // Repaints every row (a change of the picked set).
    void repaint() {
        if (!m_rows.isEmpty()) emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    }

private:
    Title m_title;
    QList<T> m_rows;
};

// Paints each row of a view from its look; a row without one stays blank. Only rows that
// `hoverable` takes (every row without it) light up under the pointer.
class RecordRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using LookAt = std::function<std::optional<RecordRowLook>(int row)>;
    using Hoverable = std::function<bool(int row)>;
    explicit RecordRowDelegate(LookAt look, QObject* parent = nullptr, Hoverable hoverable = {});
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    LookAt m_look;
    Hoverable m_hoverable;
};

namespace RecordRow {
// Rows of `model` laid into a scrolling page (PagedPageList), painted from `look`; the rows
// `openable` refuses take no hover, click or Enter. The list takes a model without a parent.
PagedPageList* pageList(const QString& objectName, QAbstractItemModel* model, RecordRowDelegate::LookAt look,
                        PagedPageList::Openable openable);

// Gives `list` a model of `T` read whole, its rows painted from `look` and a click handing the
// row's record to `clicked` (while `context` lives).
template <class T>
RecordListModel<T>* bindList(QListView* list, typename RecordListModel<T>::Title title,
                             std::function<RecordRowLook(const T&)> look, QObject* context,
                             std::function<void(const T&)> clicked) {
    auto* model = new RecordListModel<T>(std::move(title), list);
    list->setModel(model);
    list->setItemDelegate(new RecordRowDelegate(
        [model, look = std::move(look)](int row) -> std::optional<RecordRowLook> {
            const T* record = model->at(row);
            if (!record) return std::nullopt;
            return look(*record);
        },
        list));
    QObject::connect(list, &QAbstractItemView::clicked, context, [model, clicked = std::move(clicked)](const QModelIndex& index) {
        if (const T* record = model->at(index.row())) clicked(*record);
    });
    return model;
}
}  // namespace RecordRow
