/*
 * Plays one video address on a full page with a back bar, over a backend that hides the media
 * library. The page puts the backend's view under an overlay with the spinner and the failure
 * text, connects to its signals and only then loads the address. The first verdict decides what
 * follows: ready hides the spinner and starts playback, failed swaps the spinner for the text. On
 * the way out release() cuts the signals, stops the player and takes the view back before the
 * backend is destroyed.
 */
#include "screens/help/video_player_screen.h"

#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_control.h"
#include "ui/components/z_media.h"
#include "ui/components/z_text.h"
#include "ui/layout/z_navigator.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QMediaPlayer>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

constexpr int kBarHeight = 58;  // the player's control bar

// Wraps Qt's media player and reduces its status and error reports to a single verdict, ready or
// failed, with changed() sent on each status change.
class QtVideoBackend : public VideoBackend {
public:
    QtVideoBackend() {
        m_view = new QVideoWidget;
        m_player.setVideoOutput(m_view);
        m_player.setAudioOutput(&m_audio);
        connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            // Loading may pass through both states. With m_told, Loaded followed by Buffered emits
            // ready() once, so the page does not start playback a second time.
            if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) {
                if (!m_told) {
                    m_told = true;
                    emit ready();
                }
            } else if (status == QMediaPlayer::InvalidMedia) {
                fail();
            }
            emit changed();
        });
        connect(&m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString&) {
            if (error != QMediaPlayer::NoError) fail();
        });
    }
    ~QtVideoBackend() override {
        m_player.stop();
        // The player lets go of the widget before it is deleted. The cast picks one overload,
        // since a bare nullptr would fit several.
        m_player.setVideoOutput(static_cast<QObject*>(nullptr));
        delete m_view;  // the page may have given it a parent; it is ours either way
    }
    QWidget* view() override { return m_view; }
    void load(const QUrl& url) override {
        m_player.setSource(url);
        // Some backends report a source they cannot use only through the missing player.
        if (!m_player.isAvailable()) fail();
    }
    void play() override { m_player.play(); }
    void stop() override { m_player.stop(); }

private:
    // One bad source can arrive as InvalidMedia, as an error and as a missing player. The first
    // call emits failed() and the rest return; after ready() has been sent this does nothing.
    void fail() {
        if (m_told) return;
        m_told = true;
        emit failed();
    }

    QMediaPlayer m_player;
    QAudioOutput m_audio;
    // Clears itself when the widget is deleted elsewhere, for instance by a parent, so the
    // destructor's delete then acts on null and is harmless.
    QPointer<QVideoWidget> m_view;
    bool m_told = false;
};

}  // namespace

std::unique_ptr<VideoBackend> VideoBackends::make() {
#ifdef Q_OS_LINUX
    // Qt 6.4's GStreamer backend crashes while making a player when GStreamer's base
    // plugins are missing; its FFmpeg backend needs nothing more. Read once, at the first
    // player; an explicit choice stands.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
#endif
    return std::make_unique<QtVideoBackend>();
}

const Provider<VideoBackends> videoBackendsProvider{"videoBackends",
                                                   [](ProviderContainer&) { return std::make_shared<VideoBackends>(); }};

QString VideoPlayerScreen::failureText() {
    return QStringLiteral("The video could not be played. Check your internet and try again.");
}

// The backend may be null; the page then opens straight in its failed state, with the bar and
// "Back" still working.
VideoPlayerScreen::VideoPlayerScreen(const QString& url, const QString& title, std::unique_ptr<VideoBackend> backend,
                                     QWidget* parent)
    : QWidget(parent), m_title(title), m_backend(std::move(backend)) {
    // The page paints its own backdrop in paintEvent(), so the automatic palette fill is not
    // wanted.
    setAutoFillBackground(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::none);

    auto* bar = new QWidget;
    bar->setFixedHeight(kBarHeight);
    auto* barLine = new QHBoxLayout(bar);
    barLine->setContentsMargins(ZSpace::s, ZSpace::none, ZSpace::l, ZSpace::none);
    auto* back = new ZIconButton(ZIcon("arrow_back"), QStringLiteral("Back"));
    back->setColor(ZMediaStage::text());
    connect(back, &ZControl::clicked, this, [this] {
        // The navigator is looked up at the click, not here, because the page is not yet inside
        // one while it is being built.
        if (ZNavigator* nav = ZNavigator::of(this)) nav->maybePop();
    });
    m_back = back;
    barLine->addWidget(back);
    auto* heading = new ZText(title, ZTextKind::h3);
    heading->setColor(ZMediaStage::text());
    heading->setMaxLines(1);
    barLine->addWidget(heading, 1, Qt::AlignVCenter);
    column->addWidget(bar);

    auto* stage = new QWidget;
    auto* stack = new QStackedLayout(stage);
    // StackAll keeps every layer visible, where the default mode would show the overlay and hide
    // the video.
    stack->setStackingMode(QStackedLayout::StackAll);
    if (QWidget* view = m_backend ? m_backend->view() : nullptr) {
        // From here the stage is the view's Qt parent and would delete it along with itself;
        // release() undoes this first.
        view->setParent(stage);
        stack->addWidget(view);
    }
    auto* overlay = new QWidget;
    auto* centre = new QVBoxLayout(overlay);
    m_spinner = new ZMediaSpinner;
    centre->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_failure = new ZText(failureText(), ZTextKind::body);
    m_failure->setColor(ZMediaStage::textMuted());
    m_failure->setAlignment(Qt::AlignHCenter);
    m_failure->hide();
    centre->addWidget(m_failure, 0, Qt::AlignCenter);
    stack->addWidget(overlay);
    // Being current puts the overlay in front of the view, so the spinner and the failure text are
    // not covered by the video.
    stack->setCurrentWidget(overlay);
    overlay->raise();
    column->addWidget(stage, 1);

    if (!m_backend) {
        m_failed = true;
        m_spinner->hide();
        m_failure->show();
        // Leaves before the connections and the load, which all need a backend.
        return;
    }
    // The player's reports reach this page only while it is open; the context ends them.
    connect(m_backend.get(), &VideoBackend::changed, this, qOverload<>(&QWidget::update));
    // Playback starts from this report rather than right after load(), so the spinner stays until
    // the media is loaded.
    connect(m_backend.get(), &VideoBackend::ready, this, [this] {
        m_spinner->hide();
        m_playing = true;
        m_backend->play();
        update();
    });
    connect(m_backend.get(), &VideoBackend::failed, this, [this] {
        m_failed = true;
        m_spinner->hide();
        m_failure->show();
        update();
    });
    // Comes last, because load() can emit failed() before it returns, and that report would be
    // lost without the connections above.
    m_backend->load(QUrl(url));
}

VideoPlayerScreen::~VideoPlayerScreen() { release(); }

// The order matters: disconnecting first keeps reports caused by stop() away from a page that is
// closing, and the view loses its parent before the backend deletes it. A second call finds no
// backend and returns, so it can be repeated.
void VideoPlayerScreen::release() {
    if (!m_backend) return;
    m_backend->disconnect(this);
    m_backend->stop();
    if (QWidget* view = m_backend->view()) view->setParent(nullptr);
    m_backend.reset();
}

void VideoPlayerScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ZMediaStage::backdrop());
}
