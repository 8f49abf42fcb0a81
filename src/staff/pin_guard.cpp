/*
 * Keeps the wrong-PIN count and the lock's end in memory and writes both to the key-value store
 * after a change; the constructor reads them back. failed() moves the count on and starts the
 * lock, and waitMessage() both reports a lock and clears one that has ended. Nothing here refuses
 * a PIN by itself: a prompt has to ask waitMessage() first. A storage error is only logged, so the
 * state in memory goes on counting and locking.
 */
#include "staff/pin_guard.h"

#include "net/storage_service.h"

#include <QDebug>

PinGuard::PinGuard(StorageService& storage, Clock clock) : m_storage(storage), m_clock(std::move(clock)) {
    try {
        bool ok = false;
        const int count = m_storage.getString(QLatin1String(countKey)).value_or(QString()).toInt(&ok);
        // Loads at most 4: the fifth wrong PIN is stored as count 0 plus a lock. A stored 9
        // becomes 4, so the next wrong PIN locks.
        if (ok) m_count = qBound(0, count, maxWrong - 1);
        const QString until = m_storage.getString(QLatin1String(untilKey)).value_or(QString());
        const QDateTime end = QDateTime::fromString(until, Qt::ISODateWithMs);
        if (!until.isEmpty() && !end.isValid()) {
            m_until = m_clock().addSecs(lockSeconds);  // an unreadable end still locks
        } else if (end.isValid()) {
            m_until = end;
        }
    } catch (const std::exception& e) {
        qWarning() << "The wrong-PIN count could not be read:" << e.what();
    }
}

void PinGuard::failed() {
    if (++m_count >= maxWrong) {
        m_count = 0;
        m_until = m_clock().addSecs(lockSeconds);
    }
    store();
}

std::optional<QString> PinGuard::waitMessage() {
    if (!m_until) return std::nullopt;
    const QDateTime now = m_clock();
    // With an end of 12:00:30 and a clock set back to 11:00:00, the end moves to 11:00:30 instead
    // of holding for an hour.
    if (now.msecsTo(*m_until) > qint64(lockSeconds) * 1000) {
        m_until = now.addSecs(lockSeconds);
        store();
    }
    // 29,400 ms left give 29 and show "30 s". 400 ms past the end still give 0 and show "1 s", so
    // the lock clears one full second after its end.
    const qint64 seconds = now.msecsTo(*m_until) / 1000;  // truncates toward zero
    if (seconds < 0) {
        m_until.reset();
        store();
        return std::nullopt;
    }
    // At the very instant of the lock the sum would read 31.
    return QStringLiteral("Too many wrong PINs. Try again in %1 s").arg(std::min<qint64>(seconds + 1, lockSeconds));
}

void PinGuard::reset() {
    if (m_count == 0 && !m_until) return;
    m_count = 0;
    m_until.reset();
    store();
}

void PinGuard::store() {
    try {
        m_storage.saveString(QLatin1String(countKey), QString::number(m_count));
        // Without a lock the old end is removed, or the next start would read it back.
        if (m_until)
            m_storage.saveString(QLatin1String(untilKey), m_until->toString(Qt::ISODateWithMs));
        else
            m_storage.remove(QLatin1String(untilKey));
    } catch (const std::exception& e) {
        qWarning() << "The wrong-PIN count could not be stored:" << e.what();
    }
}
