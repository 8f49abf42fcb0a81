#pragma once

#include "content/announcement.h"

#include <QList>
#include <QObject>
#include <QString>

class ContentService;

// The announcements to show now. Starts empty and loads at once (in the next turn of
// the event loop); the main screen reloads it after every status reply.
class AnnouncementsController : public QObject {
    Q_OBJECT
public:
    explicit AnnouncementsController(ContentService& content, QObject* parent = nullptr);

    const QList<Announcement>& state() const { return m_state; }
    // Replaces the state with the live, unclosed announcements. A store that cannot be
    // read leaves the state as it is.
    void reload();
    // Takes the announcement off the state at once, then records it as closed.
    void dismiss(const QString& id);

signals:
    void changed();

private:
    ContentService& m_content;
    QList<Announcement> m_state;
};

// The chosen video language: "ml" until the stored code has loaded.
class VideoLanguageController : public QObject {
    Q_OBJECT
public:
    explicit VideoLanguageController(ContentService& content, QObject* parent = nullptr);

    const QString& state() const { return m_state; }
    // Sets the state at once, then stores the code. A load still pending is dropped.
    void set(const QString& code);

signals:
    void changed();

private:
    ContentService& m_content;
    QString m_state = QStringLiteral("ml");
    bool m_chosen = false;  // set() came before the stored code loaded
};
