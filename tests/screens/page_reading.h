#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QWidget>

// Widgets of a page as it shows now: a block that a page replaced is hidden and deleted
// later, so the deletions due are carried out before looking.
template <class W = QWidget>
W* shownChild(const QWidget* root, const QString& name) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return root->findChild<W*>(name);
}
template <class W>
QList<W*> shownChildren(const QWidget* root, const QString& name = {}) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return root->findChildren<W*>(name);
}
