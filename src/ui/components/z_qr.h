#pragma once

#include <QString>
#include <QWidget>

// A QR code that a phone's camera reads in any theme: square modules in near-black ink
// on white, in a white box with 16 px of padding, 20-px rounded corners and a thin
// border. An empty or too long text leaves the box blank.
class ZQrCode : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 16;

    explicit ZQrCode(const QString& text, int codeSize = 240, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    int m_codeSize;
};
