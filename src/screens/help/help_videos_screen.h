#pragma once

#include "content/help_library.h"
#include "providers/provider_container.h"
#include "ui/components/z_card.h"
#include "ui/layout/z_page.h"

#include <functional>

class ZFilterChips;
class ZVideoThumb;

// One video in the list: the thumbnail, the title for the language, and pills for a
// version in another language and for a YouTube address. A tap (Enter, Space) plays it.
class HelpVideoTile : public ZCard {
    Q_OBJECT
public:
    HelpVideoTile(const HelpVideo& video, const QString& language, std::function<void()> onTap,
                  QWidget* parent = nullptr);

    // Where the medium thumbnail of a YouTube video is fetched: base + "/vi/<id>/mqdefault.jpg".
    static void setThumbnailBase(const QString& base);
    static QString thumbnailUrl(const QString& youtubeId);
    // The pills a video shows for a language: its version's language when that is not
    // the one asked for ("English" for en, else the code in capitals), and "YouTube".
    static QStringList pillsFor(const HelpVideo& video, const QString& language);

    const HelpVideo& video() const { return m_video; }
    QString titleText() const;
    QStringList pills() const { return pillsFor(m_video, m_language); }
    ZVideoThumb* thumb() const { return m_thumb; }
    // True once the thumbnail request has ended (or when there is none to make).
    bool thumbnailFinished() const { return m_thumbDone; }

signals:
    // A thumbnail request ended (loaded or not).
    void thumbnailDone();

private:
    void fetchThumbnail(const QString& id);

    HelpVideo m_video;
    QString m_language;
    ZVideoThumb* m_thumb;
    bool m_thumbDone = true;
};

// Plays a help video: a YouTube address in the browser (the toast "Could not open
// YouTube" when that fails), any other in the video page.
void playHelpVideo(QWidget* context, ProviderContainer& container, const HelpVideo& video, const QString& language);

// "How-to videos": the maker's videos by topic in the chosen language, with language
// chips when the videos come in more than one. F5 or pulling down asks the service again.
class HelpVideosScreen : public ZPage {
    Q_OBJECT
public:
    explicit HelpVideosScreen(ProviderContainer& container, QWidget* parent = nullptr);

    ZFilterChips* languageChips() const { return m_chips; }
    QList<HelpVideoTile*> tiles() const;
    QStringList topicTitles() const;
    // "loading", "error", "empty" or "list".
    QString state() const { return m_state; }

private:
    void rebuild(const AsyncValue<HelpLibrary>& library);
    QWidget* buildList(const HelpLibrary& library);

    ProviderContainer& m_container;
    QWidget* m_holder = nullptr;
    QWidget* m_content = nullptr;
    ZFilterChips* m_chips = nullptr;
    ProviderSubscription m_watch;
    QString m_state;
};
