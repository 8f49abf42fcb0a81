#pragma once

#include <QApplication>

// The application: an exception that escapes an event handler is logged and shown as an
// error toast, and the app goes on (a bill half-way through is never lost to a closed
// window).
class ZarvelApp : public QApplication {
    Q_OBJECT
public:
    ZarvelApp(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
