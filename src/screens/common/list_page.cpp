/*
 * Gives list pages their add shortcut and their page spec, wiring widgets the caller has already
 * built.
 */
#include "screens/common/list_page.h"

#include "ui/components/z_field.h"
#include "widgets/list_selection.h"

#include <QShortcut>

void ListPageBody::addKey(QWidget* page, std::function<void()> add) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), page);
    // Answers only while focus is on the page or inside it, so another page in the same window
    // keeps its own Ctrl+N.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, page, std::move(add));
}

ZPageSpec ListPageBody::spec(QWidget* header, ZSearchField* search, ListSelection* selection, double maxWidth) {
    ZPageSpec spec;
    spec.back = false;
    spec.padding = ZSpace::noMargins;
    spec.maxWidth = maxWidth;
    spec.header = header;
    spec.autofocus = search;
    spec.search = search;
    spec.mayPop = selection->leaveCheck();
    return spec;
}
