#include "widgets/scan_burst.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// One key as the window system hands it over: stamped with the milliseconds of its press.
void pressStamped(QLineEdit& field, int key, const QString& text, quint32 stamp) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    press.setTimestamp(stamp);
    QApplication::sendEvent(&field, &press);
}

struct StampedKeys {
    QString typedFirst;  // by hand, long before the keys below
    QString keys;        // then Enter
    quint32 start;       // the first key's stamp
    quint32 gapMs;       // between the keys' stamps
    int stallAfter;      // the program is busy after this many keys (-1: never)
    QString code;        // what the burst gives at Enter
};

}  // namespace

// The gaps that count are those of the presses, not of the moments the program got to them:
// keys that waited while it was busy are still the gun's burst, and a person's keys handled
// in one go are still a person's.
TEST(ScanBurstStamps, TheGapsAreThoseOfThePresses) {
    const StampedKeys cases[] = {
        {{}, QStringLiteral("8901725181222"), 5000, 3, -1, QStringLiteral("8901725181222")},
        {{}, QStringLiteral("8901725181222"), 5000, 3, 4, QStringLiteral("8901725181222")},
        {{}, QStringLiteral("8901725181222"), 5000, 3, 0, QStringLiteral("8901725181222")},
        {QStringLiteral("tea"), QStringLiteral("4000000000017"), 5000, 2, 6, QStringLiteral("4000000000017")},
        {{}, QStringLiteral("8901725181222"), 0xFFFFFFF0u, 3, 5, QStringLiteral("8901725181222")},  // the stamps wrap
        {{}, QStringLiteral("1234567"), 5000, 150, -1, {}},  // typed by hand
        {{}, QStringLiteral("123"), 5000, 3, -1, {}},        // too short for a code
    };
    for (const StampedKeys& c : cases) {
        SCOPED_TRACE(c.keys.toStdString() + " stall after " + std::to_string(c.stallAfter));
        QLineEdit field;
        ScanBurst burst(&field);
        field.setText(c.typedFirst);
        quint32 stamp = c.start;
        for (int i = 0; i < c.keys.size(); ++i) {
            if (i == c.stallAfter) QThread::msleep(2 * ScanBurst::gapMs);  // a long paint, a busy disk
            pressStamped(field, Qt::Key_0 + c.keys.at(i).digitValue(), c.keys.mid(i, 1), stamp);
            stamp += c.gapMs;
        }
        pressStamped(field, Qt::Key_Return, QStringLiteral("\r"), stamp);
        EXPECT_EQ(field.text(), c.typedFirst + c.keys);
        EXPECT_EQ(burst.takeCode(), c.code);
        EXPECT_EQ(burst.takeCode(), QString());  // once
    }
}

TEST(ScanBurstStamps, AStampGoingBackIsNoBurst) {
    QLineEdit field;
    ScanBurst burst(&field);
    quint32 stamp = 9000;
    for (const QChar c : QStringLiteral("8901725")) pressStamped(field, Qt::Key_0 + c.digitValue(), QString(c), stamp += 3);
    for (const QChar c : QStringLiteral("181222")) pressStamped(field, Qt::Key_0 + c.digitValue(), QString(c), stamp -= 500);
    pressStamped(field, Qt::Key_Return, QStringLiteral("\r"), stamp + 3);
    EXPECT_EQ(burst.takeCode(), QString());
}
