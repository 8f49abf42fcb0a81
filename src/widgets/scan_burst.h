#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

class QLineEdit;

// Tells a barcode gun from a person in a one-line field: a gun types its digits a few
// milliseconds apart and ends them with Enter. Watches the field's key presses; at
// Enter, the digits that came in such a burst are the scanned code, whatever the field
// held before them. The gaps are those between the presses themselves, as the window
// system stamps them, so a burst that waits in the queue while the program is busy
// stays one burst.
class ScanBurst : public QObject {
    Q_OBJECT
public:
    // Keys further apart than this are a person typing.
    static constexpr qint64 gapMs = 40;
    // Fewer digits than this are never taken for a scan.
    static constexpr int minDigits = 4;

    explicit ScanBurst(QLineEdit* field);

    // The code of the burst that the last Enter ended, once; empty when that Enter
    // ended no burst (or was already asked about).
    QString takeCode();
    // Whether the last Enter ended a gun's burst, whatever the field kept of its digits (a
    // field that takes fewer); once.
    bool takeBurst() { return std::exchange(m_burst, false); }
    // Where the milliseconds of keys without a time stamp (sent by the program itself, or
    // by tests) come from; a steady clock by default.
    void setClock(std::function<qint64()> now) { m_now = std::move(now); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_field;
    QElapsedTimer m_clock;
    std::function<qint64()> m_now;
    std::optional<quint32> m_last;  // the last key's milliseconds; stamps wrap at 32 bits
    QString m_run;
    QString m_code;
    bool m_burst = false;
};
