#pragma once

#include <QObject>

// A notifier for the container's tests: a number with a changed() signal.
class LevelNotifier : public QObject {
    Q_OBJECT
public:
    int value = 1;
    void set(int v) {
        value = v;
        emit changed();
    }
signals:
    void changed();
};
