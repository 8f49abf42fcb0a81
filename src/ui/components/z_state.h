#pragma once

#include "theme/z_icon.h"
#include "theme/z_theme.h"
#include "ui/components/z_control.h"

#include <QString>
#include <functional>
#include <optional>

class QScrollArea;
class QStackedLayout;
class QVariantAnimation;
class QVBoxLayout;
class ZButton;
class ZText;
template <class T>
class AsyncValue;

// Nothing to show yet: a tinted halo with an icon, a title, an optional message and an
// optional tonal action. In a short area it scrolls rather than overflowing.
class ZEmptyState : public QWidget {
    Q_OBJECT
public:
    ZEmptyState(ZIcon icon, const QString& title, const QString& message = {}, ZTone tone = ZTone::brand,
                bool compact = false, QWidget* parent = nullptr);

    // Shows the action button, which emits actionTriggered().
    void setAction(const QString& label);
    // Shows another title, for a state that follows what was typed.
    void setTitle(const QString& title);

    QString title() const { return m_title; }
    QString message() const { return m_message; }
    ZTone tone() const { return m_tone; }
    bool isCompact() const { return m_compact; }
    ZButton* actionButton() const { return m_action; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The panel inside the scroll area.
    QWidget* panel() const { return m_panel; }

    // The whole panel at the current width, so a layout with room (a scrolling page)
    // shows it without a scroll bar; the minimum stays small for short areas.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

signals:
    void actionTriggered();

private:
    QString m_title;
    QString m_message;
    ZTone m_tone;
    bool m_compact;
    QScrollArea* m_scroll;
    QWidget* m_panel;
    QVBoxLayout* m_column;
    ZText* m_heading;
    ZButton* m_action = nullptr;
};

// Loading failed: a cloud-off empty state in the danger tone, "Could not load" over the
// message (or a default one).
class ZErrorState : public ZEmptyState {
    Q_OBJECT
public:
    static QString defaultMessage() { return QStringLiteral("Check your connection and try again."); }
    explicit ZErrorState(const QString& message = {}, bool compact = false, QWidget* parent = nullptr);
};

// A placeholder block with a light band sweeping across it every 1,350 ms; it holds
// still at the middle of its sweep while animations are off.
class ZSkeleton : public QWidget {
    Q_OBJECT
public:
    static constexpr int cycleMs = 1350;

    // A width of none takes the width offered.
    ZSkeleton(std::optional<double> width, double height, double radius = 8, QWidget* parent = nullptr);

    double value() const { return m_v; }
    bool isRunning() const;
    // The gradient of a box at shimmer value v (x from -1 at the left edge to 1 at the right).
    static QLinearGradient gradient(const QRectF& box, double v, const ZColors& c);

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void sync();

    std::optional<double> m_width;
    double m_height;
    double m_radius;
    double m_v = 0.5;
    QVariantAnimation* m_animation;
};

// A placeholder shaped like a list row; lists stack a few while they load.
class ZSkeletonRow : public QWidget {
    Q_OBJECT
public:
    explicit ZSkeletonRow(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The content of a screen in its four states: skeleton rows while it loads, the error
// state when the read failed, the empty state when there is nothing, else the content.
// follow() takes the state of a provider's value as it comes.
class ZAsyncView : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, error, empty, content };

    explicit ZAsyncView(QWidget* content, QWidget* parent = nullptr);

    // The empty state shown for no rows (owned); a plain one until set.
    void setEmptyState(ZEmptyState* empty);
    void setSkeletonRows(int rows);

    void showLoading();
    void showError(const QString& message = {});
    void showEmpty();
    void showContent();

    // Loading (with nothing read before) shows the skeleton; a reload keeps what is
    // shown; a failure shows the error; a value shows the empty state when isEmpty says
    // so, else the content.
    template <class T, class IsEmpty>
    void follow(const AsyncValue<T>& value, IsEmpty&& isEmpty) {
        if (value.hasValue())
            isEmpty(value.value()) ? showEmpty() : showContent();
        else if (value.hasError())
            showError(value.errorMessage());
        else if (!value.latest() || m_state == State::loading)
            showLoading();
    }

    State state() const { return m_state; }
    QWidget* content() const { return m_content; }
    ZEmptyState* emptyState() const { return m_empty; }
    ZErrorState* errorState() const { return m_error; }
    QWidget* skeleton() const { return m_skeleton; }

signals:
    void stateChanged(ZAsyncView::State state);

private:
    void setState(State state, QWidget* shown);

    QStackedLayout* m_stack;
    QWidget* m_content;
    QWidget* m_skeleton;
    QVBoxLayout* m_skeletonColumn;
    ZEmptyState* m_empty;
    ZErrorState* m_error = nullptr;
    State m_state = State::loading;
};
