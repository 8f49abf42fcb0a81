/*
 * Fetches pictures over the network, decodes them in the background and keeps the results by side
 * and address. A load looks first at the kept images, then at a fetch already running, and only
 * then checks the address and starts a transfer. The body is gathered in limited pieces, decoded,
 * and passed to a last step that updates the records and emits finished. Failures arrive as a null
 * image; lookup() remembers them, while a direct load() of a permitted address tries again.
 */
#include "platform/web_pictures.h"

#include "utils/futures.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHostAddress>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {

// Decodes a fetched body: the header's size first, nothing past maxSide; then scaled so
// that the shorter side is `side`.
QImage decodePicture(const QByteArray& bytes, int side) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Qt counts this limit in megabytes: four bytes a pixel at 4096x4096 make 64, and one is
    // added.
    reader.setAllocationLimit(int(4LL * WebPictures::maxSide * WebPictures::maxSide / (1024 * 1024)) + 1);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > WebPictures::maxSide || size.height() > WebPictures::maxSide) return {};
    // Expanding makes the shorter side match: 1280x720 with side 180 becomes 320x180. Smaller
    // pictures are not enlarged.
    if (side > 0 && std::min(size.width(), size.height()) > side)
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatioByExpanding));
    QImage image = reader.read();
    return image.isNull() ? QImage() : image;
}

}  // namespace

WebPictures* WebPictures::instance() {
    // The pointer turns null when the application deletes its child, so a later call makes a new
    // loader instead of returning a dangling one.
    static QPointer<WebPictures> pictures;
    if (!pictures) {
        pictures = new WebPictures;
        pictures->setParent(QCoreApplication::instance());
    }
    return pictures;
}

bool WebPictures::allowed(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
#ifndef NDEBUG
    if (url.scheme() == QLatin1String("http")) {
        if (url.host() == QLatin1String("localhost")) return true;
        const QHostAddress address(url.host());
        return !address.isNull() && address.isLoopback();
    }
#endif
    return false;
}

// The side contains no space, so the first space ends it and two different pairs cannot share a
// key.
QString WebPictures::keyOf(const QString& address, int side) { return QString::number(side) + QLatin1Char(' ') + address; }

QNetworkAccessManager& WebPictures::network() {
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        // A redirect from https to plain http is refused.
        m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return *m_network;
}

std::optional<QImage> WebPictures::cached(const QString& address, int side) const {
    if (const QImage* image = m_images.object(keyOf(address, side))) return *image;
    return std::nullopt;
}

void WebPictures::clear() {
    m_images.clear();
    m_failed.clear();
}

WebPictures::State WebPictures::lookup(const QString& address, int side, QImage* image) {
    const QString key = keyOf(address, side);
    if (const QImage* kept = m_images.object(key)) {
        if (image) *image = *kept;
        return State::ready;
    }
    // Without this, a view that repaints would start a new fetch for a broken address each time.
    if (m_failed.contains(key)) return State::failed;
    if (!m_running.contains(key)) load(address, side);
    if (const QImage* kept = m_images.object(key)) {  // a failure known at once
        if (image) *image = *kept;
        return State::ready;
    }
    return m_failed.contains(key) ? State::failed : State::loading;
}

QFuture<QImage> WebPictures::load(const QString& address, int side) {
    const QString key = keyOf(address, side);
    if (const QImage* image = m_images.object(key)) return readyFuture(*image);
    if (auto running = m_running.find(key); running != m_running.end()) return *running;
    const QUrl url(address.trimmed());
    if (!allowed(url)) {
        m_failed.insert(key);
        return readyFuture(QImage());
    }

    QNetworkRequest request(url);
    // This runs out when no bytes move for that long; it does not cap the whole transfer.
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = network().get(request);
    // The network thread buffers no more than this ahead of `take`, so a huge body is not
    // pulled in before the abort below reaches it.
    reply->setReadBufferSize(256 * 1024);
    auto fetched = startedPromise<QByteArray>();
    // The body is taken as it comes and the transfer stopped as soon as it passes the
    // limit, whatever the header says it holds.
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    const auto take = [this, reply, body, tooLarge] {
        if (*tooLarge) return;
        // Asking for one byte beyond the limit tells a body of exactly 3145728 bytes, which
        // passes, from a longer one.
        const QByteArray chunk = reply->read(maxBytes + 1 - body->size());
        m_received += chunk.size();
        body->append(chunk);
        // A missing length header reads as 0 and leaves the decision to the bytes counted.
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (body->size() > maxBytes || declared > maxBytes) {
            *tooLarge = true;
            // The flag is set before this call because abort() can emit finished at once, and that
            // handler must already see it.
            reply->abort();
        }
    };
    connect(reply, &QIODevice::readyRead, reply, take);
    connect(reply, &QNetworkReply::finished, reply, [reply, fetched, body, tooLarge, take] {
        reply->deleteLater();
        // Collects what arrived since the last readyRead. This can itself pass the limit, so the
        // flag is tested again below.
        if (!*tooLarge && reply->error() == QNetworkReply::NoError) take();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool ok = !*tooLarge && reply->error() == QNetworkReply::NoError && status == 200 && !body->isEmpty();
        settle(fetched, [&] { return ok ? *body : QByteArray(); });
    });

    QFuture<QImage> decoded = chainHere(fetched->future(), [side](const QByteArray& bytes) {
        if (bytes.isEmpty()) return readyFuture(QImage());
        return inBackground([bytes, side] { return decodePicture(bytes, side); });
    });
    QFuture<QImage> done = thenOn(this, decoded, [this, key, address](QFuture<QImage> f) {
        // Removed before finished is emitted, so that a slot calling load() after a failure starts
        // a new fetch instead of getting this future.
        m_running.remove(key);
        QImage image;
        try {
            // A future without a result and one that throws both leave the image null.
            if (f.resultCount() > 0) image = f.result();
        } catch (...) {
        }
        if (!image.isNull()) {
            m_failed.remove(key);
            // The cost is in KB and at least 1, so tiny pictures count too; 320x180 at four bytes
            // a pixel costs 225.
            m_images.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
        } else {
            m_failed.insert(key);
        }
        emit finished(address);
        return image;
    });
    // The last step's remove() has to come after this insert, or the ended load would stay listed
    // as running.
    m_running.insert(key, done);
    return done;
}
