/*
 * Shows the how-to videos as tiles grouped by topic and plays the one tapped. The page watches the
 * library provider, and rebuild() turns its loading, error, empty or filled state into one content
 * widget that takes the place of the last one under m_holder. The language setting drives the same
 * path: a tapped chip writes it, its change signal calls rebuild(), and buildList() reads it back
 * for the titles, pills and addresses. A tile fetches its own thumbnail, while playing goes
 * through playHelpVideo(), which picks the browser or the player page.
 */
#include "screens/help/help_videos_screen.h"

#include "content/content_controllers.h"
#include "net/external_links.h"
#include "platform/url_opener.h"
#include "platform/web_pictures.h"
#include "providers/shell_providers.h"
#include "screens/common/screen_blocks.h"
#include "screens/help/video_player_screen.h"
#include "theme/z_spacing.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_media.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// One string shared by all tiles, created on first use. The address is put together when a tile
// asks for its picture, so a new base affects later requests and not those already sent.
QString& thumbnailBaseSetting() {
    static QString base = QStringLiteral("https://img.youtube.com");
    return base;
}

}  // namespace

// ---- HelpVideoTile ----

void HelpVideoTile::setThumbnailBase(const QString& base) { thumbnailBaseSetting() = base; }

QString HelpVideoTile::thumbnailUrl(const QString& youtubeId) {
    return thumbnailBaseSetting() + QStringLiteral("/vi/") + youtubeId + QStringLiteral("/mqdefault.jpg");
}

// The language pill comes first, then "YouTube". Asked for "ml", a video whose version is "en"
// gives "English" and one whose version is "hi" gives "HI"; a version in the language asked for
// gives no language pill.
QStringList HelpVideoTile::pillsFor(const HelpVideo& video, const QString& language) {
    QStringList out;
    const QString lang = video.langFor(language);
    if (lang != language) out << (lang == QLatin1String("en") ? QStringLiteral("English") : lang.toUpper());
    if (HelpVideo::isYoutube(video.urlFor(language))) out << QStringLiteral("YouTube");
    return out;
}

// Builds the whole tile once for one language. Nothing here follows a later language change; the
// page makes new tiles instead.
HelpVideoTile::HelpVideoTile(const HelpVideo& video, const QString& language, std::function<void()> onTap, QWidget* parent)
    : ZCard(ZCardTone::plain, 12, parent), m_video(video), m_language(language) {
    setTappable(true);
    connect(this, &ZControl::clicked, this, std::move(onTap));
    auto* line = new QHBoxLayout;
    line->setSpacing(ZSpace::ml);
    m_thumb = new ZVideoThumb;
    line->addWidget(m_thumb, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(ZSpace::xs);
    auto* title = new ZText(titleText(), ZTextKind::bodyStrong);
    title->setMaxLines(2);
    texts->addWidget(title);
    // Without pills no row is added, so the text column gets no extra spacing under the title.
    const QStringList pills = this->pills();
    if (!pills.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(ZSpace::xs);
        for (const QString& text : pills) {
            // The tone is chosen by the pill's text, so this literal must stay the same as the one
            // pillsFor() adds.
            auto* pill = new ZPill(text, text == QLatin1String("YouTube") ? ZTone::danger : ZTone::neutral);
            pill->setCompact(true);
            row->addWidget(pill);
        }
        row->addStretch(1);
        texts->addLayout(row);
    }
    texts->addStretch(1);
    line->addLayout(texts, 1);
    body()->addLayout(line);
    // Only an address that yields a YouTube id starts a request. For others m_thumbDone keeps its
    // initial true, so thumbnailFinished() holds at once and thumbnailDone() is not emitted.
    if (const auto id = HelpVideo::youtubeId(video.urlFor(language))) fetchThumbnail(*id);
}

QString HelpVideoTile::titleText() const { return m_video.titleFor(m_language); }

void HelpVideoTile::fetchThumbnail(const QString& id) {
    // Cleared before the request starts, so that a result setting it to true cannot be overwritten
    // here.
    m_thumbDone = false;
    // A picture that cannot be had leaves the placeholder.
    whenResult(this, WebPictures::instance()->load(thumbnailUrl(id)), [this](const QImage& picture) {
        if (!picture.isNull()) m_thumb->setPicture(QPixmap::fromImage(picture));
        // Set before the signal, so a slot on thumbnailDone() already sees thumbnailFinished() as
        // true. Both happen for a null picture too.
        m_thumbDone = true;
        emit thumbnailDone();
    });
}

// ---- playing ----

void playHelpVideo(QWidget* context, ProviderContainer& container, const HelpVideo& video, const QString& language) {
    // The address depends on the language, so the same video may open in the browser for one
    // language and in the player page for another.
    const QString url = video.urlFor(language);
    if (HelpVideo::isYoutube(url)) {
        if (ExternalLinks::openWeb(container.read(urlOpenerProvider), url) != ExternalLinks::Opened::opened)
            ZFeedback::error(context, QStringLiteral("Could not open YouTube"));
        return;
    }
    // The player page needs a navigator around the context widget; without one the tap does
    // nothing.
    ZNavigator* nav = ZNavigator::of(context);
    if (!nav) return;
    nav->push(new VideoPlayerScreen(url, video.titleFor(language), container.read(videoBackendsProvider).make()));
}

// ---- HelpVideosScreen ----

HelpVideosScreen::HelpVideosScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container) {
    // The holder stays for the life of the page and only the content inside it changes. It has to
    // exist before build() and before the first rebuild(), as both use it.
    m_holder = new QWidget;
    auto* column = new QVBoxLayout(m_holder);
    column->setContentsMargins(ZSpace::noMargins);
    ZPageSpec spec;
    spec.title = QStringLiteral("How-to videos");
    spec.subtitle = QStringLiteral("Watch, then try it in your shop");
    spec.scrollable = true;
    spec.maxWidth = 1040;
    spec.onRefresh = [this]() -> QFuture<void> {
        // Invalidating first makes the read below start a new load rather than hand back the
        // result already held. The future returned is tied to that read, which lets the refresh
        // wait for it.
        m_container.invalidate(helpLibraryProvider);
        return thenOn(this, m_container.read(helpLibraryProvider), [](const HelpLibrary&) {});
    };
    build(m_holder, spec);
    m_watch = container.watch(this, helpLibraryProvider, [this](const AsyncValue<HelpLibrary>& v) { rebuild(v); });
    // A language change needs no new load: the list is built again from the library state already
    // held, as titles, pills and addresses are fixed when a tile is made.
    connect(&container.read(videoLanguageProvider), &VideoLanguageController::changed, this,
            [this] { rebuild(m_container.peek(helpLibraryProvider)); });
}

// Empty until the first rebuild() has put content in place, and also in the loading, error and
// empty states, whose content holds no tiles.
QList<HelpVideoTile*> HelpVideosScreen::tiles() const {
    return m_content ? m_content->findChildren<HelpVideoTile*>() : QList<HelpVideoTile*>();
}

QStringList HelpVideosScreen::topicTitles() const {
    QStringList out;
    if (!m_content) return out;
    for (ZSectionHeader* h : m_content->findChildren<ZSectionHeader*>()) out << h->title();
    return out;
}

void HelpVideosScreen::rebuild(const AsyncValue<HelpLibrary>& library) {
    QWidget* next = nullptr;
    // The old chips belong to the content about to be replaced, so the pointer is dropped first.
    // It stays null unless buildList() makes new ones.
    m_chips = nullptr;
    // The value is tested before the error, so a state that carries both shows the videos and not
    // the error.
    if (library.hasValue()) {
        if (library.value().videos.isEmpty()) {
            m_state = QStringLiteral("empty");
            next = new ZEmptyState(ZIcon("ondemand_video"), QStringLiteral("Videos are on their way"),
                                   QStringLiteral("Short how-to videos will show here. Until then, ask us on WhatsApp "
                                                  "— we will guide you."),
                                   ZTone::brand);
        } else {
            m_state = QStringLiteral("list");
            next = buildList(library.value());
        }
    } else if (library.hasError()) {
        m_state = QStringLiteral("error");
        next = new ZErrorState(library.errorMessage());
    } else {
        m_state = QStringLiteral("loading");
        next = new QWidget;
        auto* rows = new QVBoxLayout(next);
        rows->setContentsMargins(ZSpace::none, ZSpace::s, ZSpace::none, ZSpace::none);
        for (int i = 0; i < 3; ++i) rows->addWidget(new ZSkeletonRow);
    }
    replaceBlock(m_holder, m_content, next);
}

QWidget* HelpVideosScreen::buildList(const HelpLibrary& library) {
    const QString language = m_container.read(videoLanguageProvider).state();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::sm);

    const QList<HelpLanguage> spoken = library.spoken();
    // With one language or none there is nothing to choose, so no chips are made and
    // languageChips() returns null.
    if (spoken.size() > 1) {
        column->addWidget(new ZText(QStringLiteral("Video language"), ZTextKind::label));
        QList<ZChoice> choices;
        // Starts with the first language in case the stored one is not offered. With "en" and "hi"
        // offered and "ml" stored, the "en" chip is marked; the stored setting is left as it is.
        QVariant chosen = spoken.first().code;
        for (const HelpLanguage& l : spoken) {
            choices << ZChoice{l.code, l.nativeName, {}};
            if (l.code == language) chosen = l.code;
        }
        m_chips = new ZFilterChips(choices);
        m_chips->setWrap(true);
        m_chips->setSelected(chosen);
        connect(m_chips, &ZFilterChips::chosen, this,
                [this](const QVariant& code) { m_container.read(videoLanguageProvider).set(code.toString()); });
        column->addWidget(m_chips);
    }

    // Topics keep the library's order, and videos keep theirs within a topic. A topic without
    // videos gets no header, and a video is placed only by a topic code equal to its own.
    for (const HelpTopic& topic : library.topics) {
        QList<const HelpVideo*> videos;
        for (const HelpVideo& v : library.videos)
            if (v.topic == topic.code) videos << &v;
        if (videos.isEmpty()) continue;
        // The nameMl title is used only for "ml" and only when filled in; otherwise the topic
        // falls back to its plain name.
        const QString name = language == QLatin1String("ml") && !topic.nameMl.isEmpty() ? topic.nameMl : topic.name;
        auto* header = new ZSectionHeader(name);
        column->addSpacing(ZSpace::xs);
        column->addWidget(header);
        QList<QWidget*> tiles;
        for (const HelpVideo* v : videos) {
            // The tap handler outlives this call, while v points into the library passed in.
            // Copying the video lets the handler keep its own.
            const HelpVideo video = *v;
            tiles << new HelpVideoTile(video, language,
                                       [this, video, language] { playHelpVideo(this, m_container, video, language); });
        }
        column->addWidget(new ZWrapGrid(tiles));
    }
    column->addStretch(1);
    return content;
}
