/*
 * Lets the user add, rename and delete product categories from one list, by button or by keyboard.
 * Edits go to the product service as futures and do not touch the rows themselves; the rows are
 * rebuilt from what categoriesProvider delivers. The shown rows and the category list are kept in
 * the same order, so a focused row's index finds its category. The whole widget is opened as a
 * sheet by the function at the end.
 */
#include "screens/products/category_manager.h"

#include "data/db/app_database.h"
#include "products/product_providers.h"
#include "products/product_service.h"
#include "providers/data_providers.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_state.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

CategoryList::CategoryList(ProviderContainer& container, QWidget* parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("categoryList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::m);
    auto* line = new QHBoxLayout;
    line->setSpacing(ZSpace::sm);
    m_name = new ZTextField;
    m_name->setObjectName(QStringLiteral("newCategory"));
    m_name->setHint(QStringLiteral("New category, e.g. Snacks"));
    m_name->setMaxLength(80);
    m_name->setAutofocus(true);
    connect(m_name, &ZTextField::submitted, this, &CategoryList::add);
    line->addWidget(m_name, 1);
    m_add = new ZButton(QStringLiteral("Add"), ZButtonVariant::primary, ZButtonSize::md);
    m_add->setObjectName(QStringLiteral("addCategory"));
    m_add->setIcon(ZIcon("add"));
    connect(m_add, &ZControl::clicked, this, &CategoryList::add);
    line->addWidget(m_add, 0, Qt::AlignTop);
    column->addLayout(line);

    auto* rows = new QWidget;
    m_list = new QVBoxLayout(rows);
    m_list->setContentsMargins(ZSpace::noMargins);
    m_list->setSpacing(ZSpace::xxxs);
    m_states = new ZAsyncView(rows);
    m_states->setSkeletonRows(2);
    m_states->setEmptyState(new ZEmptyState(ZIcon("category"), QStringLiteral("No categories yet"), QString(), ZTone::brand, true));
    column->addWidget(m_states);
    // Subscribed last, because the callback uses the row layout and the state view built above.
    // The rows are replaced before the state view follows the value, and shown() comes after both,
    // so its receivers find the new rows in place.
    m_sub = m_container.watch(this, categoriesProvider, [this](const AsyncValue<QList<Category>>& v) {
        if (v.hasValue()) showCategories(v.value());
        m_states->follow(v, [](const QList<Category>& c) { return c.isEmpty(); });
        if (v.hasValue()) emit shown();
    });
}

// Rebuilds every row from the given list. m_categories and m_rows must be refilled together:
// eventFilter uses one index for both.
void CategoryList::showCategories(const QList<Category>& categories) {
    m_categories = categories;
    m_rows.clear();
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // A rebuild may start while a row's own click or key event is still being handled, so
            // the widget is deleted later; hiding it keeps the old row from showing beside the new
            // ones until then.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the layout item, and deleting that does not delete its widget.
        delete item;
    }
    for (const Category& c : categories) {
        auto* row = new ZListRow(c.name);
        row->setIcon(ZIcon("label"), ZTone::brand);
        // Key events reach the filter below only while a row has focus, so rows must accept it by
        // Tab and by click.
        row->setFocusPolicy(Qt::StrongFocus);
        auto* actions = new QWidget;
        auto* buttons = new QHBoxLayout(actions);
        buttons->setContentsMargins(ZSpace::noMargins);
        buttons->setSpacing(ZSpace::none);
        auto* edit = new ZIconButton(ZIcon("edit"), QStringLiteral("Rename"));
        edit->setObjectName(QStringLiteral("renameCategory"));
        // The category is captured by value, since a later rebuild replaces the list it came from.
        connect(edit, &ZControl::clicked, this, [this, c] { rename(c); });
        auto* del = new ZIconButton(ZIcon("delete"), QStringLiteral("Delete"));
        del->setObjectName(QStringLiteral("deleteCategory"));
        del->setColor(&ZColors::danger);
        connect(del, &ZControl::clicked, this, [this, c] { remove(c); });
        buttons->addWidget(edit);
        buttons->addWidget(del);
        actions->setFixedSize(actions->sizeHint());
        row->setTrailing(actions);
        row->installEventFilter(this);
        m_list->addWidget(row);
        m_rows << row;
    }
}

// Keyboard control of the rows: F2 renames, Delete removes, Up and Down move the focus. With three
// rows, Down on index 2 is passed on to the base class, while Up on index 0 goes to the name
// field.
bool CategoryList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        // A watched object that is not a row casts to null, which is not in m_rows, so the index
        // is -1 and the key is passed on.
        const qsizetype at = m_rows.indexOf(qobject_cast<ZListRow*>(watched));
        auto* key = static_cast<QKeyEvent*>(event);
        if (at >= 0 && at < m_categories.size()) {
            if (key->key() == Qt::Key_F2) {
                rename(m_categories[at]);
                return true;
            }
            if (key->key() == Qt::Key_Delete) {
                remove(m_categories[at]);
                return true;
            }
            if (key->key() == Qt::Key_Down && at + 1 < m_rows.size()) {
                m_rows[at + 1]->setFocus(Qt::TabFocusReason);
                return true;
            }
            if (key->key() == Qt::Key_Up) {
                if (at > 0)
                    m_rows[at - 1]->setFocus(Qt::BacktabFocusReason);
                else
                    m_name->input()->setFocus(Qt::BacktabFocusReason);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// `what` is a verb phrase that completes the message: "add the category" gives "Could not add the
// category: ". `done` may be left empty, as rename does; calling an empty std::function would
// throw, hence the check.
void CategoryList::write(const QString& what, QFuture<void> written, std::function<void()> done) {
    ZFailure::onDone(this, written, QStringLiteral("Could not %1: ").arg(what), [done] {
        if (done) done();
    });
}

// Runs for both Enter and the Add button. A name of only spaces is ignored.
void CategoryList::add() {
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) return;
    Category c;
    c.name = name;
    c.sortOrder = 0;
    write(QStringLiteral("add the category"), m_container.read(productServiceProvider).saveCategory(c),
          [this, typed = m_name->text()] {
              // The field is cleared only if it still holds the text that was submitted. If
              // "Snacks" is being saved and the user has already typed "Drinks", "Drinks" stays.
              if (m_name->text() == typed) m_name->setText(QString());
          });
}

void CategoryList::rename(const Category& category) {
    ZPromptTextOptions o;
    o.initial = category.name;
    o.capitalization = ZCapitalization::words;
    // A prompt closed without an answer becomes an empty string and ends like a blank name, with
    // nothing written.
    whenResult(this, zPromptText(this, QStringLiteral("Rename category"), o), [this, category](const std::optional<QString>& typed) {
        const QString name = typed.value_or(QString()).trimmed();
        if (name.isEmpty()) return;
        // Changing a copy keeps the id and the other fields, so the save applies to the same
        // category.
        Category c = category;
        c.name = name;
        write(QStringLiteral("rename the category"), m_container.read(productServiceProvider).saveCategory(c));
    });
}

void CategoryList::remove(const Category& category) {
    // A category without an id has no stored row to delete, and reading the empty optional would
    // be undefined.
    if (!category.id) return;
    const qint64 id = *category.id;
    whenResult(this,
               ZFeedback::confirm(this, QStringLiteral("Delete \"%1\"?").arg(category.name),
                                  QStringLiteral("Products in it are kept, just without a category."), QStringLiteral("Delete"),
                                  ZConfirmOptions{.cancelLabel = QStringLiteral("Cancel"), .destructive = true, .icon = {}}),
               [this, id](bool yes) {
                   if (!yes) return;
                   // The focused row goes away with the deleted category, so the focus is moved to
                   // the name field, which survives rebuilds.
                   write(QStringLiteral("delete the category"), m_container.read(productServiceProvider).deleteCategory(id),
                         [this] { m_name->input()->setFocus(Qt::OtherFocusReason); });
               });
}

// The returned future finishes once the sheet's own result arrives; that result is dropped,
// because each edit has already been sent to the service on its own.
QFuture<void> showCategoryManager(QWidget* context, ProviderContainer& container) {
    return thenHere(ZFeedback::sheet<bool>(context, new CategoryList(container), QStringLiteral("Categories"),
                                           {.subtitle = QStringLiteral("Group products so they are quicker to find at the counter"),
                                            .scrollable = true}),
                    [](const std::optional<bool>&) {});
}
