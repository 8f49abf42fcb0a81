#pragma once

#include "theme/z_spacing.h"
#include "ui/layout/z_page.h"

#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

class ListSelection;
class ZSearchField;

// The body of a list page: the content (a loading, error or empty state, or the list
// block) over the holder of the selection's actions, which starts hidden. The content
// and the holder span the page's column less its side space.
struct ListPageBody {
    QWidget* body = nullptr;
    QWidget* content = nullptr;
    QVBoxLayout* contentLayout = nullptr;
    QWidget* actionsHolder = nullptr;
    QVBoxLayout* bodyLayout = nullptr;  // for what goes below the actions

    ListPageBody(int sideSpace, int actionsBelow) {
        body = new QWidget;
        bodyLayout = new QVBoxLayout(body);
        bodyLayout->setContentsMargins(sideSpace, ZSpace::none, sideSpace, ZSpace::none);
        bodyLayout->setSpacing(ZSpace::none);
        content = new QWidget;
        contentLayout = new QVBoxLayout(content);
        contentLayout->setContentsMargins(ZSpace::noMargins);
        bodyLayout->addWidget(content, 1);
        actionsHolder = new QWidget;
        auto* actions = new QVBoxLayout(actionsHolder);
        actions->setContentsMargins(ZSpace::none, ZSpace::s, ZSpace::none, actionsBelow);
        bodyLayout->addWidget(actionsHolder);
        actionsHolder->hide();
    }

    // Shows `next` (named `name`; null: nothing) in the content in place of `current`,
    // which is hidden at once and deleted later.
    void swapState(QWidget*& current, QWidget* next, const QString& name) const {
        if (current) {
            contentLayout->removeWidget(current);
            current->hide();
            current->deleteLater();
        }
        current = next;
        if (!current) return;
        current->setObjectName(name);
        contentLayout->addWidget(current, 1);
        current->show();  // at once, not by the layout's queued call: what the page shows is settled now
    }
    // The same for the selection's actions below the content; the holder shows while
    // there are some.
    template <class Actions>
    void swapActions(Actions*& current, Actions* next, const QString& name) const {
        if (current) {
            actionsHolder->layout()->removeWidget(current);
            current->setObjectName(QString());
            current->hide();
            current->deleteLater();
        }
        current = next;
        if (current) {
            current->setObjectName(name);
            actionsHolder->layout()->addWidget(current);
        }
        actionsHolder->setVisible(current != nullptr);
    }

    // A list page's spec: no back button of its own (the head holds the bar), flush to the
    // column, its header and its search (focused when the page opens); Back while selecting
    // stops selecting and stays.
    static ZPageSpec spec(QWidget* header, ZSearchField* search, ListSelection* selection, double maxWidth);
    // Ctrl+N on a list page adds a row (its search's Ctrl+F is the page's own).
    static void addKey(QWidget* page, std::function<void()> add);
};
