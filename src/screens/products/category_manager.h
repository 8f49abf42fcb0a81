#pragma once

#include "data/models/catalogue.h"
#include "providers/provider_container.h"

#include <QFuture>
#include <QList>
#include <QWidget>
#include <functional>

class QVBoxLayout;
class ZAsyncView;
class ZButton;
class ZListRow;
class ZTextField;

// The shop's categories in the category manager sheet: a field and "Add" to make one
// (Enter adds too), and one row per category with rename (F2 on the focused row) and
// delete (Delete on the focused row, after its question). Products of a deleted category
// stay, without a category. A write that fails says so in a toast and keeps the input.
class CategoryList : public QWidget {
    Q_OBJECT
public:
    explicit CategoryList(ProviderContainer& container, QWidget* parent = nullptr);

    ZTextField* nameField() const { return m_name; }
    ZButton* addButton() const { return m_add; }
    ZAsyncView* states() const { return m_states; }
    QList<ZListRow*> rows() const { return m_rows; }
    QList<Category> shownCategories() const { return m_categories; }

    void add();
    void rename(const Category& category);
    void remove(const Category& category);

signals:
    // The list shows the categories as read.
    void shown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCategories(const QList<Category>& categories);
    // Runs a write; on failure the toast "Could not <what>: <reason>".
    void write(const QString& what, QFuture<void> written, std::function<void()> done = {});

    ProviderContainer& m_container;
    ZTextField* m_name;
    ZButton* m_add;
    ZAsyncView* m_states;
    QVBoxLayout* m_list;
    QList<ZListRow*> m_rows;
    QList<Category> m_categories;
    ProviderSubscription m_sub;
};

// Opens the "Categories" sheet; completes when it is closed.
QFuture<void> showCategoryManager(QWidget* context, ProviderContainer& container);
