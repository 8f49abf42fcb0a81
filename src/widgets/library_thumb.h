#pragma once

#include <QString>
#include <QWidget>

class QPainter;

// A library item's picture in a square with corners of 12 on the muted surface: the
// picture at the address covering the square; while the address is empty, while it
// loads and when it cannot be had, an inventory box of half the size in the muted
// colour. Pictures come through WebPictures.
class LibraryThumb : public QWidget {
    Q_OBJECT
public:
    LibraryThumb(const QString& address, double size, QWidget* parent = nullptr);

    enum class Shown { fallback, picture };
    Shown shown() const { return m_shown; }
    QString address() const { return m_address; }
    QSize sizeHint() const override;

    // Paints the thumbnail of `address` at `box` (views of many rows); starts its load.
    static Shown paint(QPainter& p, const QRectF& box, const QString& address, double dpr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_address;
    double m_size;
    Shown m_shown = Shown::fallback;
};
