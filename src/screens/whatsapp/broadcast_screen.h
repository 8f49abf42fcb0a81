#pragma once

#include "data/models/parties.h"
#include "ui/layout/z_page.h"
#include "utils/co_future.h"
#include "whatsapp/broadcast.h"
#include "whatsapp/broadcast_audiences.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

class BroadcastService;
class ProviderContainer;
class QListView;
class ZBanner;
class ZButton;
class ZCard;
class ZFilterChips;
class ZIconButton;
class ZListRow;
class ZSearchField;
class ZSectionHeader;
class ZSegmented;
class ZText;
class ZTextField;


// A photo cropped to fill a square with rounded corners, or a tile with a PDF icon (a
// PDF, or a photo that cannot be shown).
class BroadcastThumb : public QWidget {
    Q_OBJECT
public:
    BroadcastThumb(const BroadcastFile& file, int size, QWidget* parent = nullptr);
    bool showsPhoto() const { return !m_picture.isNull(); }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap m_picture;
    int m_size;
};

// The people of the "Pick people" sheet, filtered by a search, with the picked phones.
class BroadcastPeopleModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { PhoneRole = Qt::UserRole + 1, PickedRole };

    BroadcastPeopleModel(QList<BroadcastPerson> people, QSet<QString> on, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Shows the people whose name (in any case) or phone contains the trimmed text; all
    // for an empty text.
    void search(const QString& text);
    int shownCount() const { return int(m_shown.size()); }
    const BroadcastPerson& shown(int row) const { return m_people[m_shown[size_t(row)]]; }
    // Whether every shown person is picked (and somebody is shown).
    bool allShownPicked() const;
    void toggle(int row);
    // Picks (true) or drops every shown person.
    void setShown(bool on);
    const QSet<QString>& on() const { return m_on; }

signals:
    void pickedChanged();

private:
    QList<BroadcastPerson> m_people;
    std::vector<QString> m_lower;  // names in lower case, by person
    std::vector<int> m_shown;
    QSet<QString> m_on;
    int m_onShown = 0;  // how many shown people are picked
};

// The content of the "Pick people" sheet: a search, "<n> picked" with "Select all these"
// or "Clear these", the virtual list (Space ticks the current person, Enter closes) and
// "Done · <n>", which closes the sheet with the picked phones.
class BroadcastPeoplePicker : public QWidget {
    Q_OBJECT
public:
    BroadcastPeoplePicker(QList<BroadcastPerson> people, QSet<QString> on, QWidget* parent = nullptr);
    ZSearchField* searchField() const { return m_search; }
    QListView* list() const { return m_list; }
    BroadcastPeopleModel* model() const { return m_model; }
    ZButton* allButton() const { return m_all; }
    ZButton* doneButton() const { return m_done; }
    // Gives the picks (chosen) and closes the sheet.
    void done();

signals:
    void chosen(const QSet<QString>& phones);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showCounts();

    BroadcastPeopleModel* m_model;
    ZSearchField* m_search;
    ZText* m_picked;
    ZButton* m_all;
    QListView* m_list;
    QWidget* m_empty;
    ZButton* m_done;
};

// "WhatsApp broadcast": one message to many at once through the broadcast service. The
// owner chooses a template (or own words), writes the line, may attach one photo or PDF,
// chooses the audience and sees the message as it will read; Send asks the owner check
// and a confirmation, uploads the attachment once (an upload kept after a failed send is
// not made again) and sends once at a time. The page also manages the leads of this
// computer and lists the broadcasts sent.
class BroadcastScreen : public ZPage {
    Q_OBJECT
public:
    explicit BroadcastScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The flows behind the page's controls.
    QFuture<void> refreshPage();
    QFuture<void> send();
    void pickPeople();
    void attach(bool pdf);
    void removeFile();
    void addLead();
    void importLeads();
    void clearLeads();
    void chooseKind(BroadcastKind kind);
    void chooseAudience(BroadcastAudience audience);

    // The people of an audience, as the chips count them.
    QList<BroadcastPerson> people(BroadcastAudience audience);
    BroadcastKind kind() const { return m_kind; }
    BroadcastAudience audience() const { return m_audience; }
    bool isSending() const { return m_sending; }
    std::optional<int> credits() const { return m_credits; }
    const std::optional<BroadcastFile>& file() const { return m_file; }
    const std::optional<BroadcastMedia>& media() const { return m_media; }
    const QList<BroadcastPerson>& leads() const { return m_leads; }
    const QSet<QString>& picked() const { return m_picked; }
    QString previewText() const;

    ZTextField* lineField() const;
    ZFilterChips* kindChips() const { return m_kinds; }
    ZFilterChips* audienceChips() const { return m_audiences; }
    ZSegmented* language() const { return m_language; }
    ZButton* sendButton() const { return m_send; }
    // The warning of a failed overview; null while there is none.
    QWidget* errorBanner() const { return m_banner; }
    ZText* creditsText() const { return m_creditsText; }
    QWidget* sentList() const { return m_sentHolder; }
    ZSectionHeader* leadsHeader() const { return m_leadsHeader; }

signals:
    // A refresh read the customers, bills and leads and counted every audience.
    void peopleCounted();

private:
    // The page's sections, top to bottom, and the draft's parts.
    QList<QWidget*> creditsSection();
    QList<QWidget*> draftSection();
    QList<QWidget*> leadsSection();
    QList<QWidget*> sentSection();
    void addLineFields();
    QWidget* audienceBlock();
    QWidget* previewBlock();
    CoFuture<void> doRefresh();
    CoFuture<void> doSend();
    CoFuture<void> doImport();
    void setLine(bool ownWords);
    QString lineText() const;
    void showAll();
    void showOverview();
    void showAttachment();
    void showAudiences();
    void showPreview();
    void showSendButton();
    void showLeads();
    void showSent();
    void warn(const QString& message);

    ProviderContainer& m_container;
    BroadcastService& m_service;
    BroadcastKind m_kind = BroadcastKind::offer;
    BroadcastAudience m_audience = BroadcastAudience::customers;
    bool m_ml = false;
    bool m_sending = false;
    bool m_busy = false;       // a send flow (owner check, question, upload, send) is running
    bool m_leadsBusy = false;  // a change of the leads is running
    std::optional<int> m_credits;
    QList<BroadcastRecord> m_broadcasts;
    std::optional<QString> m_error;
    QList<CustomerWithBalance> m_customers;
    QMap<qint64, QDateTime> m_lastBills;
    QList<BroadcastPerson> m_leads;
    QSet<QString> m_picked;
    std::optional<BroadcastFile> m_file;
    std::optional<BroadcastMedia> m_media;
    QHash<int, QList<BroadcastPerson>> m_lists;
    int m_lineSize = 0;  // the line's length before the edit being checked

    ZText* m_creditsText;
    QWidget* m_bannerHolder;
    QWidget* m_banner = nullptr;
    QWidget* m_kindRow;
    ZFilterChips* m_kinds;
    ZTextField* m_lineOne;
    ZTextField* m_lineMany;
    QWidget* m_attachHolder;
    QWidget* m_attachment = nullptr;
    ZSegmented* m_language;
    ZFilterChips* m_audiences;
    ZButton* m_change;
    QWidget* m_previewThumbHolder;
    QWidget* m_previewThumb = nullptr;
    QWidget* m_detailsHolder;  // what the shop's details lack, when they do
    QWidget* m_details = nullptr;
    ZText* m_preview;
    ZButton* m_send;
    ZSectionHeader* m_leadsHeader;
    ZListRow* m_clearRow;
    QWidget* m_sentHolder;
    QWidget* m_sent = nullptr;
};
