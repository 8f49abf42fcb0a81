#pragma once

#include "support/await.h"
#include "ui/components/z_button.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"

#include <QTest>

// The "Discard changes?" question open on top of `window`, or null.
inline QWidget* discardQuestion(QWidget* window) {
    QWidget* top = ZFeedback::topOverlay(window);
    if (!top) return nullptr;
    for (const ZText* t : top->findChildren<ZText*>())
        if (t->text() == QStringLiteral("Discard changes?")) return top;
    return nullptr;
}

// Waits for the "Discard changes?" question over `window` and answers it: "Discard", or
// "Keep editing". False when no such question opened.
inline bool answerDiscard(QWidget* window, bool discard = true) {
    QWidget* question = nullptr;
    if (!QTest::qWaitFor([&] { return (question = discardQuestion(window)) != nullptr; }, kHungWaitMs)) return false;
    const QString label = discard ? QStringLiteral("Discard") : QStringLiteral("Keep editing");
    for (ZButton* b : question->findChildren<ZButton*>())
        if (b->label() == label) {
            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
            if (!QTest::qWaitFor([&] { return discardQuestion(window) == nullptr; }, kHungWaitMs)) return false;
            QCoreApplication::processEvents();  // the sheet hears the answer
            return true;
        }
    return false;
}
