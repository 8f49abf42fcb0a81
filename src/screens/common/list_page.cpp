#include "screens/common/list_page.h"

#include "utils/futures.h"

#include <QShortcut>

QShortcut* ListPageBody::selectionKeys(QWidget* page, std::function<void()> add, std::function<void()> selectAll) {
    const auto key = [page](QKeyCombination combination, std::function<void()> fn) {
        auto* shortcut = new QShortcut(QKeySequence(combination), page);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, page, std::move(fn));
        return shortcut;
    };
    key(Qt::CTRL | Qt::Key_N, std::move(add));
    QShortcut* all = key(Qt::CTRL | Qt::Key_A, std::move(selectAll));
    all->setEnabled(false);
    return all;
}

std::function<QFuture<bool>()> ListPageBody::stopSelectingFirst(std::function<bool()> selecting,
                                                                std::function<void()> stop) {
    return [selecting = std::move(selecting), stop = std::move(stop)]() -> QFuture<bool> {
        if (!selecting()) return readyFuture(true);
        stop();
        return readyFuture(false);
    };
}
