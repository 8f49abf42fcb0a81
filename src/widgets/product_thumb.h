#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>

class ProductImages;
class QPainter;
struct Product;

// Product photos made small for lists: decoded off the UI thread at about 1.6 times the
// size shown, in device pixels, and kept by path, size and modification time. Photos
// come from other devices and backups, so each is checked first: a file that is not an
// image, or that states a side over 10,000 px, is refused without being decoded.
class ProductThumbs : public QObject {
    Q_OBJECT
public:
    static constexpr int maxSide = 10000;
    static constexpr qint64 cacheBytes = 48LL * 1024 * 1024;

    static ProductThumbs* instance();

    // The width a photo is decoded at for a square of `size` logical px: round(dpr × size × 1.6).
    static int decodeWidth(double size, double dpr);
    // Reads the photo at `width` px wide (never wider than it is), or a null image when
    // the file is missing, not an image, states a side over maxSide or fails to decode.
    static QImage decode(const QString& path, int width);

    enum class State { pending, ready, missing };
    struct Lookup {
        State state = State::missing;
        QImage image;
    };
    // The decoded photo when ready; pending while it decodes (started here once); missing
    // for no file and for a refused or unreadable one.
    Lookup lookup(const QString& path, int width);
    // Empties the cache (tests, benchmarks).
    void clear();

signals:
    // A decode ended: lookups of this path give its result now.
    void finished(const QString& path);

private:
    ProductThumbs() = default;
    static QString keyOf(const QString& path, int width, qint64 mtime, qint64 size);

    QCache<QString, QImage> m_images{int(cacheBytes / 1024)};  // cost in KB
    QSet<QString> m_failed;
    QSet<QString> m_running;
};

// A product's photo in a rounded square, or its initials when it has none or the file
// cannot be shown. The photos come from the shop's ProductImages, found through the
// provider container of the widget's window unless given.
class ProductPhoto : public QWidget {
    Q_OBJECT
public:
    ProductPhoto(const QString& name, const std::optional<QString>& imagePath, double size, QWidget* parent = nullptr);
    void setImages(const ProductImages* images);
    // Shows another name (its initials) and photo file name.
    void setPhoto(const QString& name, const std::optional<QString>& imagePath);

    enum class Shown { decoding, photo, initials };
    Shown shown() const { return m_shown; }
    QSize sizeHint() const override;

    // Paints the photo state of (name, file) at `box`: the photo covering the square with
    // corners of 0.28 × size, a sunken square while decoding, else the initials.
    static Shown paint(QPainter& p, const QRectF& box, const QString& name, const std::optional<QString>& file,
                       double dpr);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;

private:
    std::optional<QString> file() const;

    QString m_name;
    std::optional<QString> m_imagePath;
    double m_size;
    const ProductImages* m_images = nullptr;
    Shown m_shown = Shown::initials;
};

// The photo (or initials) of a product at a size.
class ProductThumb : public ProductPhoto {
    Q_OBJECT
public:
    ProductThumb(const Product& product, double size, QWidget* parent = nullptr);
};
