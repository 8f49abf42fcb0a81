#pragma once

#include "ui/components/z_control.h"

#include <QFuture>
#include <QString>
#include <functional>
#include <optional>

class ZText;
class PinDots;

// One round key of the PIN pad: a digit, or the delete key (empty digit).
class PinKey : public ZControl {
    Q_OBJECT
public:
    static constexpr int edge = 66;

    explicit PinKey(const QString& digit, QWidget* parent = nullptr);
    QString digit() const { return m_digit; }
    QSize sizeHint() const override { return QSize(edge, edge); }

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return m_digit.isEmpty() ? toolTip() : m_digit; }

protected:
    QRectF hitBox() const override;
    double ringRadius() const override { return edge / 2.0; }
    void paintEvent(QPaintEvent*) override;

private:
    QString m_digit;
};

// The four-digit keypad of every PIN prompt: four dots, a line for the error text, the
// keys 1 to 9, 0 and delete, and an optional footer. The keyboard's digits, Backspace
// and Enter work too. The fourth digit hands the PIN to onComplete and makes the pad
// busy (presses are ignored) until its future gives an error text to show, or nothing;
// the digits are then cleared. The error stays until the next digit.
class PinPad : public QWidget {
    Q_OBJECT
public:
    using Complete = std::function<QFuture<std::optional<QString>>(const QString& pin)>;
    static constexpr int length = 4;

    explicit PinPad(Complete onComplete, QWidget* footer = nullptr, QWidget* parent = nullptr);

    QString digits() const { return m_digits; }
    QString error() const { return m_error; }
    bool isBusy() const { return m_busy; }
    PinKey* key(const QString& name) const;  // "pin-0" ... "pin-9", "pin-del"

    void pressDigit(QChar digit);
    void pressDelete();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish(const std::optional<QString>& result);
    void refresh();

    Complete m_onComplete;
    QString m_digits;
    QString m_error;
    bool m_busy = false;
    PinDots* m_dots;
    ZText* m_errorText;
};
