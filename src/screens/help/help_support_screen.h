#pragma once

#include "net/settings_service.h"
#include "providers/provider_container.h"
#include "ui/components/z_control.h"
#include "ui/layout/z_page.h"

#include <QUrl>
#include <optional>

class ZFilterChips;
class ZIconButton;
class ZListRow;
class ZTextField;

// One common question and its answer.
struct FAQItem {
    QString question;
    QString answer;
};

// A question that opens its answer below it; the chevron turns and the question takes
// the accent colour while open.
class FaqRow : public ZControl {
    Q_OBJECT
public:
    FaqRow(const FAQItem& item, QWidget* parent = nullptr);
    void setOpen(bool open);
    bool isOpen() const { return m_open; }
    const FAQItem& item() const { return m_item; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return m_item.question; }
    void addAccessibleState(QAccessible::State& state) const override;

protected:
    double ringRadius() const override { return 12; }
    void paintEvent(QPaintEvent*) override;

private:
    FAQItem m_item;
    bool m_open = false;
    ZTween m_turn;
};

// What the request sheet closes with.
struct SupportRequest {
    QString message;  // trimmed
    QString topic;    // "guide", "printer", "bug" or "other"
};

// The request sheet's form: topic chips, the message and "Send".
class SupportRequestForm : public QWidget {
    Q_OBJECT
public:
    explicit SupportRequestForm(QWidget* parent = nullptr);
    ZTextField* messageField() const { return m_message; }
    ZFilterChips* topics() const { return m_topics; }
    // Closes the sheet with the request, or shows "Write a short message".
    void send();

private:
    ZFilterChips* m_topics;
    ZTextField* m_message;
    QString m_topic = QStringLiteral("guide");
};

// "Help & contact us": the support contacts, the shop id to copy, a request sent through
// the service (WhatsApp when it cannot be delivered), the how-to videos, common questions
// and the maker.
class HelpSupportScreen : public ZPage {
    Q_OBJECT
public:
    explicit HelpSupportScreen(ProviderContainer& container, QWidget* parent = nullptr);

    static QList<FAQItem> questions();

    ZListRow* contactRow(const QString& title) const;
    QList<FaqRow*> faqRows() const { return m_faq; }
    ZIconButton* copyButton() const { return m_copy; }
    const SupportContacts& contacts() const { return m_contacts; }

private:
    QWidget* heroCard();
    QWidget* contactGroup();
    QWidget* faqCard();
    QWidget* buildBody();
    void applyContacts(const SupportContacts& contacts);
    void toggle(FaqRow* row);
    void copyShopId();
    void openRequest();
    void sendRequest(const SupportRequest& request);
    QString shopId() const;
    // Opens a call or e-mail link in another app; false when there is none or nothing opened it.
    bool openContact(const std::optional<QUrl>& url);

    ProviderContainer& m_container;
    SupportContacts m_contacts = SupportContacts::builtIn();
    ProviderSubscription m_watch;
    QList<ZListRow*> m_rows;
    QList<FaqRow*> m_faq;
    ZIconButton* m_copy = nullptr;
};
