#pragma once

#include <QObject>

class QSocketNotifier;

// Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal gone) as a request to stop, told on the
// event loop. The handler only writes the signal's number to a pipe, which a socket notifier
// reads: nothing of the app runs inside a handler. The first signal emits stopAsked once;
// later ones are read and dropped, so a second Ctrl-C while the shop is closing changes
// nothing. One instance at a time; its destruction gives the signals back the handling they
// had, or, once a stop came, leaves them ignored for the rest of the process. Where these
// signals do not exist (Windows) it does nothing.
class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Whether a stop signal came, also one after the event loop ended.
    bool received();

signals:
    void stopAsked();

private:
    void readPending();

    QSocketNotifier* m_notifier = nullptr;
    bool m_received = false;
};
