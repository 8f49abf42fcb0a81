/*
 * Decodes product photos in the background, caches them scaled down, and paints them as rounded
 * squares with initials as the fallback. Painting asks the shared cache for a file: a ready image
 * is drawn, a pending one gets a plain tile, and otherwise the initials appear. When a decode
 * ends, the cache stores the outcome and signals the path, and widgets showing that file repaint
 * and ask again. Painting therefore never waits for a decode.
 */
#include "widgets/product_thumb.h"

#include "data/models/catalogue.h"
#include "data/product_images.h"
#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "theme/z_theme.h"
#include "ui/components/z_avatar.h"
#include "utils/futures.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <cmath>

// ---- ProductThumbs ----

ProductThumbs* ProductThumbs::instance() {
    // The guarded pointer turns null if the object is deleted, so a later call makes a new one and
    // does not return a dangling pointer.
    static QPointer<ProductThumbs> self;
    if (!self) self = new ProductThumbs;
    return self;
}

// The factor 1.6 leaves room for cropping: a photo up to 1.6 times as wide as it is tall still has
// enough pixel rows to fill the square. Size 36 at ratio 1 gives 57.6, so 58.
int ProductThumbs::decodeWidth(double size, double dpr) { return int(std::lround(dpr * size * 1.6)); }

QImage ProductThumbs::decode(const QString& path, int width) {
    if (width <= 0) return {};
    QImageReader reader(path);
    // The content decides, not the name: a text file called ".jpg" is no photo.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return {};
    const QSize stated = reader.size();
    // The size stated in the header is checked before any pixels are decoded; a file that states
    // none is refused too.
    if (!stated.isValid() || stated.width() > maxSide || stated.height() > maxSide) return {};
    if (stated.width() > width) {
        // Keeps the proportions: 800 by 600 at width 58 gives 43.5, so 44. A very flat image, such
        // as 1000 by 5, would round to 0, hence the minimum of 1. Smaller images are not enlarged.
        const int height = std::max(1, int(std::lround(double(width) * stated.height() / stated.width())));
        reader.setScaledSize(QSize(width, height));
    }
    // The reader's allocation limit stays in force: nothing decodes past it.
    QImage image = reader.read();
    if (image.isNull()) return {};
    return image;
}

// Time and size are in the key, so a file replaced under the same path is decoded afresh and an
// old failure no longer applies. The path is filled in last because a "%1" inside it would
// otherwise be replaced by a later argument.
QString ProductThumbs::keyOf(const QString& path, int width, qint64 mtime, qint64 size) {
    return QStringLiteral("%1|%2|%3|%4").arg(width).arg(mtime).arg(size).arg(path);
}

// Answers at once from the cache or the failed set, else starts a decode and reports pending. A
// missing file gives an empty lookup without being recorded as failed, so it is found as soon as
// it exists.
ProductThumbs::Lookup ProductThumbs::lookup(const QString& path, int width) {
    const QFileInfo info(path);
    if (!info.isFile()) return {};
    const QString key = keyOf(path, width, info.lastModified().toMSecsSinceEpoch(), info.size());
    if (const QImage* image = m_images.object(key)) return {State::ready, *image};
    if (m_failed.contains(key)) return {};
    if (!m_running.contains(key)) {
        // Repeated paints ask for the same key while it decodes; this entry keeps them from
        // starting it again.
        m_running.insert(key);
        whenResult(this, inBackground([path, width] { return decode(path, width); }),
                   [this, key, path](const QImage& image) {
                       // The key leaves the running set and the outcome is stored before the
                       // signal, so a repaint it causes finds the result. The cache owns the copy,
                       // and its cost is in KiB, at least 1: 58 by 44 pixels at 4 bytes is 10208
                       // bytes, so 9.
                       m_running.remove(key);
                       if (image.isNull())
                           m_failed.insert(key);
                       else
                           m_images.insert(key, new QImage(image),
                                           int(std::max<qint64>(1, image.sizeInBytes() / 1024)));
                       emit finished(path);
                   });
    }
    return {State::pending, {}};
}

// Failed files get another try after this. Decodes under way are not stopped and still store their
// outcome.
void ProductThumbs::clear() {
    m_images.clear();
    m_failed.clear();
}

// ---- ProductPhoto ----

ProductPhoto::ProductPhoto(const QString& name, const std::optional<QString>& imagePath, double size, QWidget* parent)
    : QWidget(parent), m_name(name), m_imagePath(imagePath), m_size(size) {
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
    // The signal comes for every decoded path, so each widget compares it with its own file first.
    connect(ProductThumbs::instance(), &ProductThumbs::finished, this, [this](const QString& path) {
        if (file() == path) update();
    });
}

// The pointer is borrowed, so the store must outlive this widget or be replaced here.
void ProductPhoto::setImages(const ProductImages* images) {
    m_images = images;
    update();
}

void ProductPhoto::setPhoto(const QString& name, const std::optional<QString>& imagePath) {
    m_name = name;
    m_imagePath = imagePath;
    if (!m_images && m_imagePath)
        if (ProviderContainer* container = ProviderContainer::of(this)) m_images = &container->read(productImagesProvider);
    update();
}

QSize ProductPhoto::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

void ProductPhoto::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Looks for the container on showing, as the widget may not have been placed under one when it
    // was built. A store already set is kept.
    if (m_images || !m_imagePath) return;
    if (ProviderContainer* container = ProviderContainer::of(this)) m_images = &container->read(productImagesProvider);
}

std::optional<QString> ProductPhoto::file() const {
    if (!m_images || !m_imagePath) return std::nullopt;
    return m_images->file(m_imagePath);
}

// Shared by the widget and list delegates, and returns what was drawn. It starts from initials, so
// no file, a missing one and a failed decode all end there.
ProductPhoto::Shown ProductPhoto::paint(QPainter& p, const QRectF& box, const QString& name,
                                        const std::optional<QString>& file, double dpr) {
    const ZColors& c = ZTheme::colors();
    const double size = box.width();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    Shown shown = Shown::initials;
    if (file) {
        const ProductThumbs::Lookup found = ProductThumbs::instance()->lookup(*file, ProductThumbs::decodeWidth(size, dpr));
        const double radius = 0.28 * size;
        if (found.state == ProductThumbs::State::pending) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.sunken);
            p.drawRoundedRect(box, radius, radius);
            shown = Shown::decoding;
        } else if (found.state == ProductThumbs::State::ready) {
            QPainterPath clip;
            clip.addRoundedRect(box, radius, radius);
            p.setClipPath(clip);
            // Cover the square: the shorter side fills it, the rest is cut.
            const QSizeF img = found.image.size();
            // The larger ratio wins: an image of 58 by 44 in a box of 36 gives 0.62 and 0.82, so
            // it is drawn about 47 by 36 and the clip cuts some 6 from each side.
            const double scale = std::max(box.width() / img.width(), box.height() / img.height());
            const QSizeF drawn = img * scale;
            p.drawImage(QRectF(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), found.image);
            shown = Shown::photo;
        }
    }
    if (shown == Shown::initials) ZAvatar::paintFace(p, box, name.trimmed().isEmpty() ? QStringLiteral("?") : name, ZIcon(), true, c);
    p.restore();
    return shown;
}

void ProductPhoto::paintEvent(QPaintEvent*) {
    QPainter p(this);
    m_shown = paint(p, QRectF(0, 0, m_size, m_size), m_name, file(), devicePixelRatioF());
}

// ---- ProductThumb ----

ProductThumb::ProductThumb(const Product& product, double size, QWidget* parent)
    : ProductPhoto(product.name, product.imagePath, size, parent) {}
