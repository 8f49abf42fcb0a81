#pragma once

#include "theme/z_spacing.h"

#include <QFuture>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

class QShortcut;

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

    // The keys of a page whose rows can be selected (its search's Ctrl+F is the page's own):
    // Ctrl+N adds one and Ctrl+A selects all; the last, returned, is enabled only while selecting.
    static QShortcut* selectionKeys(QWidget* page, std::function<void()> add, std::function<void()> selectAll);
    // The page's leave check: Back while selecting stops selecting and stays.
    static std::function<QFuture<bool>()> stopSelectingFirst(std::function<bool()> selecting,
                                                             std::function<void()> stop);
};
