#pragma once

#include "theme/z_icon.h"
#include "theme/z_palette.h"

#include <QWidget>

class ZButton;

// The colour `t` (0..1) of the way from `from` to `to`, channel by channel.
QColor zBlend(const QColor& from, const QColor& to, double t);

// A list with nothing to show: an icon in a tinted circle of a tone, a title, a text and
// an optional action button, centred.
class ZEmptyState : public QWidget {
    Q_OBJECT
public:
    ZEmptyState(ZIcon icon, const QString& title, const QString& text = {}, ZTone tone = ZTone::brand,
                QWidget* parent = nullptr);
    // Shows the action button; its clicks emit actionTriggered().
    void setAction(const QString& label);
    QString title() const { return m_title; }
    ZButton* actionButton() const { return m_action; }

signals:
    void actionTriggered();

private:
    QString m_title;
    ZButton* m_action = nullptr;
};

// A read that failed: "Could not load" with its message.
class ZErrorState : public ZEmptyState {
    Q_OBJECT
public:
    explicit ZErrorState(const QString& message, QWidget* parent = nullptr);
};

// A grey placeholder of a list row while its data loads.
class ZSkeletonRow : public QWidget {
    Q_OBJECT
public:
    explicit ZSkeletonRow(double height = 72, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_height;
};
