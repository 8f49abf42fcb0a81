/*
 * Holds the state that screens show and passes the user's changes on to the content service. Both
 * controllers load first from a zero timer, which runs after the constructor has returned, so a
 * listener can connect before the first changed(). A user's change is applied and signalled before
 * it is stored, so a failing store does not take it back.
 */
#include "content/content_controllers.h"

#include "content/content_service.h"

#include <QTimer>

AnnouncementsController::AnnouncementsController(ContentService& content, QObject* parent)
    : QObject(parent), m_content(content) {
    QTimer::singleShot(0, this, &AnnouncementsController::reload);
}

void AnnouncementsController::reload() {
    try {
        m_state = m_content.announcements();
    } catch (const std::exception&) {
        return;
    }
    emit changed();
}

void AnnouncementsController::dismiss(const QString& id) {
    m_state.removeIf([&id](const Announcement& a) { return a.id == id; });
    emit changed();
    try {
        m_content.dismiss(id);
    } catch (const std::exception&) {
        // Closed for this run; it may show again after a restart.
    }
}

VideoLanguageController::VideoLanguageController(ContentService& content, QObject* parent)
    : QObject(parent), m_content(content) {
    QTimer::singleShot(0, this, [this] {
        // set() came before this timer fired; loading now would overwrite the user's choice with
        // the older stored code.
        if (m_chosen) return;
        try {
            m_state = m_content.videoLanguage();
        } catch (const std::exception&) {
            return;
        }
        emit changed();
    });
}

void VideoLanguageController::set(const QString& code) {
    m_chosen = true;
    m_state = code;
    emit changed();
    try {
        m_content.setVideoLanguage(code);
    } catch (const std::exception&) {
        // Chosen for this run.
    }
}
