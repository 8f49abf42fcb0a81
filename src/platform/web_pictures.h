#pragma once

#include <QCache>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;

// Pictures that screens show from web addresses (library thumbnails, video thumbnails),
// one loader for the app. Only https addresses are fetched (plain http to this machine
// too in builds with checks: the test stand-in); a body past maxBytes is stopped as soon
// as it passes; the picture's size is read from its header before it is decoded (off the
// UI thread) and a side past maxSide is refused. What loads is kept by address and size;
// a failure gives a null image and is not kept, so a later look asks again.
class WebPictures : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxBytes = 3 * 1024 * 1024;
    static constexpr int maxSide = 4096;
    static constexpr int timeoutMs = 12000;

    static WebPictures* instance();
    // Addresses that may be fetched: https with a host and no user part; in builds with
    // checks also http to this machine.
    static bool allowed(const QUrl& url);

    // The picture at `address`, scaled down so that its shorter side is `side` px (0: as
    // it is); a null image when it cannot be had. Loads of one address and side share
    // one fetch.
    QFuture<QImage> load(const QString& address, int side = 0);
    // The kept picture, when there is one.
    std::optional<QImage> cached(const QString& address, int side = 0) const;
    // For views that paint many rows: the kept picture, or none while it loads (started
    // here once) and for an address that failed this session (finished() tells when).
    enum class State { loading, ready, failed };
    State lookup(const QString& address, int side, QImage* image);
    qsizetype cachedCount() const { return m_images.count(); }
    // Bytes received by every fetch so far (tests: a body past the limit stops early).
    qint64 bytesReceived() const { return m_received; }
    // Empties the cache and forgets failures (tests).
    void clear();

signals:
    // A load of the address ended, with a picture or not.
    void finished(const QString& address);

private:
    WebPictures() = default;
    static QString keyOf(const QString& address, int side);
    QNetworkAccessManager& network();

    QNetworkAccessManager* m_network = nullptr;
    QCache<QString, QImage> m_images{16 * 1024};  // cost in KB
    QHash<QString, QFuture<QImage>> m_running;
    QSet<QString> m_failed;
    qint64 m_received = 0;
};
