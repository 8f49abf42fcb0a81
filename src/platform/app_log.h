#pragma once

#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>
#include <cstdio>

struct AppLogOptions {
    qint64 maxBytes = 1024 * 1024;  // a file is rotated before a record would take it past this
    int keep = 3;                   // rotated files kept: "zarvel.log.1" (the newest) to ".<keep>"
    FILE* echo = stderr;            // every record also goes here; nullptr: the file only
};

// The app's log "zarvel.log" in the data folder, for what a person or support needs
// after the fact: start-up, failures and warnings. Each record is one line "<local time>
// <level>: <text>" (further lines of the text indented), flushed at once, and echoed to
// stderr. Records are appended across runs; a few older files are kept. Debug output is
// echoed only. A log that cannot be written does not stop the app: the echo says once what
// keeps it from being written.
class AppLog {
public:
    using Options = AppLogOptions;
    static constexpr const char* fileName = "zarvel.log";

    explicit AppLog(const QString& folder, Options options = {});
    ~AppLog();  // gives Qt's messages back to the handler that had them
    AppLog(const AppLog&) = delete;
    AppLog& operator=(const AppLog&) = delete;

    QString filePath() const { return m_path; }
    // True when the record reached the file (debug output is echoed only: false).
    bool write(QtMsgType type, const QString& text);
    // Routes Qt's messages (qInfo, qWarning, qCritical, qFatal) here while this log lives.
    void install();

private:
    void rotate();
    // Opens the file to append; the first time it cannot, tells the echo why.
    bool open();

    QString m_path;
    Options m_options;
    QMutex m_mutex;
    QFile m_file;
    bool m_installed = false;
    bool m_toldUnwritable = false;
    QtMessageHandler m_previous = nullptr;
};
