#include "widgets/scan_burst.h"

#include <QKeyEvent>
#include <QLineEdit>

ScanBurst::ScanBurst(QLineEdit* field) : QObject(field), m_field(field) {
    m_clock.start();
    m_now = [this] { return m_clock.elapsed(); };
    field->installEventFilter(this);
}

QString ScanBurst::takeCode() { return std::exchange(m_code, QString()); }

bool ScanBurst::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_field || event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // A key of the keyboard carries the window system's stamp of its press.
    const quint32 now = key->timestamp() ? quint32(key->timestamp()) : quint32(m_now());
    const bool quick = m_last && quint32(now - *m_last) <= gapMs;  // a stamp going back is no burst
    m_last = now;
    const int k = key->key();
    if (k == Qt::Key_Return || k == Qt::Key_Enter) {
        m_burst = quick && m_run.size() >= minDigits;
        m_code = m_burst && m_field->text().endsWith(m_run) ? m_run : QString();
        m_run.clear();
        return false;
    }
    const QString text = key->text();
    const bool digit = text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9') &&
                       !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!digit) {
        m_run.clear();
    } else if (quick && !m_run.isEmpty()) {
        m_run += text;
    } else {
        m_run = text;  // a new run; the first digit's own gap does not count
    }
    return false;
}
