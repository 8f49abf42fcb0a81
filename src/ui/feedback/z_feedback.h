#pragma once

#include "theme/z_icon.h"
#include "theme/z_palette.h"
#include "utils/futures.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <any>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

// A text that changes while a task runs ("Uploading 3 of 12"); the blocking dialog
// shows it under its label whenever it is not empty.
class ZLiveText : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QString text() const { return m_text; }
    void setText(const QString& text) {
        if (text == m_text) return;
        m_text = text;
        emit changed(m_text);
    }

signals:
    void changed(const QString& text);

private:
    QString m_text;
};

struct ZToastOptions {
    QString title;
    ZTone tone = ZTone::neutral;
    std::function<void()> undo;  // shows actionLabel: pressing it hides the toast, then runs this
    int durationMs = 3000;
    QString actionLabel = QStringLiteral("Undo");
};

struct ZConfirmOptions {
    QString cancelLabel = QStringLiteral("Cancel");
    bool destructive = false;
    ZIcon icon;  // none: a warning triangle when destructive, else a question mark
};

struct ZSheetOptions {
    QString subtitle;
    bool scrollable = false;
};

// How screens report results and ask questions. Everything is an overlay of the
// caller's window: toasts float at its bottom; a confirm dialog, a bottom sheet and the
// blocking progress dialog sit over a scrim that keeps input (mouse, keys, shortcuts,
// Tab) inside them, and give focus back to where it was when they close. Answers come
// as futures that finish on the UI thread; nothing runs a nested event loop. A caller
// whose window has gone gets the "no answer" value at once.
class ZFeedback {
public:
    ZFeedback() = delete;

    // Replaces the window's toast; closes by itself after the duration. Success gives a
    // light haptic, danger a heavy one. Dropped when `context` is no longer shown.
    static void toast(QWidget* context, const QString& message, const ZToastOptions& options = {});
    static void success(QWidget* context, const QString& message);
    static void warn(QWidget* context, const QString& message);
    static void error(QWidget* context, const QString& message, const QString& title = {});

    // True only when confirmed; Cancel, Escape or a tap outside give false. A destructive
    // confirm opens with focus on Cancel.
    static QFuture<bool> confirm(QWidget* context, const QString& title, const QString& message,
                                 const QString& confirmLabel, const ZConfirmOptions& options = {});

    // "Discard changes?" before typed input that nothing saved is left: true when the
    // user chose "Discard", false for "Keep editing", Escape or a tap outside.
    static QFuture<bool> discardChanges(QWidget* context);

    // A bottom sheet holding `content` (the sheet takes ownership). It finishes with the
    // value the content closes it with (closeSheet), or none when it is dismissed
    // (Escape, a tap outside, a drag down) or closed with a value of another type. A
    // dismissal while a field holds typed input (ZTypedInput) asks discardChanges() first;
    // the content's own close (a Cancel button) does not ask. Rows of chips in the content
    // wrap, so that no choice is hidden beyond an edge.
    template <class T>
    static QFuture<std::optional<T>> sheet(QWidget* context, QWidget* content, const QString& title,
                                           const ZSheetOptions& options = {}) {
        auto promise = startedPromise<std::optional<T>>();
        openSheet(context, content, title, options, [promise](const std::any& value) {
            settle(promise, [&] {
                const T* v = std::any_cast<T>(&value);
                return v ? std::optional<T>(*v) : std::nullopt;
            });
        });
        return promise->future();
    }
    // Closes the sheet that holds `inside` with `value` (empty: no value). False when
    // `inside` is in no open sheet.
    static bool closeSheet(QWidget* inside, std::any value = {});

    // Shows a progress dialog that neither Escape nor a tap closes, starts `task` at
    // once, and closes that dialog (and no other) when the task's future finishes. The
    // result is the task's: its value, or its error unchanged.
    template <class T>
    static QFuture<T> withBlocking(QWidget* context, const QString& label, const std::function<QFuture<T>()>& task,
                                   ZLiveText* live = nullptr) {
        QPointer<QWidget> dialog = openBlocking(context, label, live);
        QFuture<T> running;
        try {
            running = task();
        } catch (...) {
            closeBlocking(dialog);
            return failedFuture<T>();
        }
        // On this thread, whatever becomes of context: the dialog always closes.
        return chainHere(running, [dialog](QFuture<T> done) {
            closeBlocking(dialog);
            return done;
        });
    }

    // The toast now shown in `window`, if any (tests, screens that must know).
    static QWidget* currentToast(QWidget* window);
    // Marks `bar` as a bar on the window's bottom edge (a page's sticky bar, the bottom
    // navigation, a charge bar): toasts rise above it while it shows.
    static void keepClear(QWidget* bar);
    // Where a toast `height` px high goes in `window`: centred, at most 560 px wide,
    // 16 px above the bottom edge or 12 px above the highest shown bar under it.
    static QRect toastPlace(const QWidget* window, int width, int height);
    // The open overlay on top of `window` (a dialog, sheet or blocking dialog), if any.
    static QWidget* topOverlay(QWidget* window);

private:
    static void openSheet(QWidget* context, QWidget* content, const QString& title, const ZSheetOptions& options,
                          std::function<void(const std::any&)> done);
    static QWidget* openBlocking(QWidget* context, const QString& label, ZLiveText* live);
    static void closeBlocking(const QPointer<QWidget>& dialog);
};
