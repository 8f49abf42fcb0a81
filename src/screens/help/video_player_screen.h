#pragma once

#include "providers/provider_container.h"

#include <QObject>
#include <QUrl>
#include <QWidget>
#include <memory>

class ZText;

// A platform video player for one address. It starts loading on load(), then reports
// ready() or failed() once; view() draws the picture.
class VideoBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QWidget* view() = 0;
    virtual void load(const QUrl& url) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;

signals:
    void ready();
    void failed();
    // Anything else the player reports (buffering, position).
    void changed();
};

// Makes the players of the video page; tests replace it with a fake.
class VideoBackends {
public:
    virtual ~VideoBackends() = default;
    // QMediaPlayer drawing into a QVideoWidget, with sound.
    virtual std::unique_ptr<VideoBackend> make();
};

extern const Provider<VideoBackends> videoBackendsProvider;

// The video page: black, a black bar with the title and a back control, the player's
// picture, a spinner until it shows, or the failure text. Owns its player from opening
// to closing; leaving stops and releases it.
class VideoPlayerScreen : public QWidget {
    Q_OBJECT
public:
    VideoPlayerScreen(const QString& url, const QString& title, std::unique_ptr<VideoBackend> backend,
                      QWidget* parent = nullptr);
    ~VideoPlayerScreen() override;

    static QString failureText();
    bool hasFailed() const { return m_failed; }
    bool isPlaying() const { return m_playing; }
    QString title() const { return m_title; }
    QWidget* backButton() const { return m_back; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void release();

    QString m_title;
    std::unique_ptr<VideoBackend> m_backend;
    QWidget* m_back = nullptr;
    QWidget* m_spinner = nullptr;
    ZText* m_failure = nullptr;
    bool m_failed = false;
    bool m_playing = false;
};
