/*
 * Writes log records to a size-limited file and, if set, to an echo stream. Qt's message handler
 * is a plain function, so install() publishes the log through a global pointer and handle() passes
 * messages on to write(). Under one mutex, write() echoes the record, opens or rotates the file
 * when needed, then appends and flushes. open() and rotate() rely on write() holding that mutex.
 */
#include "platform/app_log.h"

#include "platform/write_access.h"

#include <QDateTime>
#include <QDir>

#include <atomic>
#include <cerrno>

namespace AppLogDetail {

std::atomic<AppLog*> installed{nullptr};

void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (AppLog* log = installed.load()) log->write(type, text);
}

const char* levelName(QtMsgType type) {
    switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "error";
    case QtFatalMsg: return "fatal";
    }
    return "info";
}

}  // namespace AppLogDetail

AppLog::AppLog(const QString& folder, Options options)
    : m_path(QDir(folder).filePath(QString::fromLatin1(fileName))), m_options(options), m_file(m_path) {}

AppLog::~AppLog() {
    if (m_installed) {
        qInstallMessageHandler(m_previous);
        AppLog* self = this;
        // Cleared only if it still points here, so another log installed since then stays in
        // place.
        AppLogDetail::installed.compare_exchange_strong(self, nullptr);
    }
}

void AppLog::install() {
    // A second pass would store handle() itself in m_previous and lose the handler to give back.
    if (m_installed) return;
    AppLogDetail::installed.store(this);
    m_previous = qInstallMessageHandler(AppLogDetail::handle);
    m_installed = true;
}

bool AppLog::write(QtMsgType type, const QString& text) {
    QString body = QString::fromLatin1(AppLogDetail::levelName(type)) + QStringLiteral(": ") + text;
    body.replace(QLatin1Char('\n'), QStringLiteral("\n    "));
    QMutexLocker lock(&m_mutex);
    if (m_options.echo) {
        const QByteArray line = QByteArrayLiteral("zarvel: ") + body.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), m_options.echo);
        std::fflush(m_options.echo);
    }
    if (type == QtDebugMsg) return false;
    const QByteArray record =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz ")) + body).toUtf8() + '\n';
    // Tried again for each record while closed, so logging starts once the file can be opened.
    if (!m_file.isOpen() && !open()) return false;
    // With maxBytes 1048576 and a file of 1048500 bytes, a record of 76 still fits and one of 77
    // rotates. An empty file takes a record of any size.
    if (m_file.size() > 0 && m_file.size() + record.size() > m_options.maxBytes) {
        rotate();
        if (!m_file.isOpen()) return false;
    }
    const bool written = m_file.write(record) == record.size();
    return m_file.flush() && written;
}

bool AppLog::open() {
    errno = 0;
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Append)) return true;
    const int systemError = errno;
    if (m_toldUnwritable || !m_options.echo) return false;
    m_toldUnwritable = true;
    const WriteAccess::Finding found = WriteAccess::ofFile(m_path, systemError);
    const QString why =
        found ? WriteAccess::sentence(found, {QStringLiteral("zarvel's log file"), QStringLiteral("zarvel's data folder"), true},
                                      QStringLiteral("zarvel keeps no log for now"), QStringLiteral("start zarvel again"))
              : QStringLiteral("zarvel's log file %1 could not be opened (%2), so zarvel keeps no log for now.")
                    .arg(QDir::toNativeSeparators(m_path), m_file.errorString());
    // Goes straight to the echo: a Qt message could come back into write() and wait for the mutex
    // held here.
    const QByteArray line = QByteArrayLiteral("zarvel: warning: ") + why.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), m_options.echo);
    std::fflush(m_options.echo);
    return false;
}

// zarvel.log becomes zarvel.log.1, .1 becomes .2 and so on; the oldest goes.
void AppLog::rotate() {
    m_file.close();
    const auto numbered = [this](int n) { return m_path + QLatin1Char('.') + QString::number(n); };
    if (m_options.keep > 0) {
        // QFile::rename() does not overwrite, so the last name is freed first and the loop runs
        // downwards: with keep 3, n is 2, then 1.
        QFile::remove(numbered(m_options.keep));
        for (int n = m_options.keep - 1; n >= 1; --n) QFile::rename(numbered(n), numbered(n + 1));
        QFile::rename(m_path, numbered(1));
    }
    // With keep 0 nothing was renamed, so Truncate empties the file; otherwise Append keeps the
    // old records should the rename have failed.
    m_file.open(QIODevice::WriteOnly | (m_options.keep > 0 ? QIODevice::Append : QIODevice::Truncate));
}
