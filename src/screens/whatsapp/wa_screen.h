#pragma once

#include "data/models/settings/wa_settings.h"
#include "providers/provider_container.h"
#include "ui/components/z_control.h"
#include "ui/layout/z_page.h"
#include "whatsapp/wa_outbox.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class ProviderContainer;
class ZAsyncView;
class ZButton;
class ZFilterChips;
class ZProgressBar;
class ZSectionHeader;
class ZSegmented;
class ZText;
class ZTextField;
class ZToggleRow;
struct WaUsage;

// The messages of the outbox painted as list rows in one card: name (or phone), what
// the message is and its age, the error of a failed one, and a state pill. A failed row
// retries its own message on a click, or on Enter or Space once Up and Down have moved
// the keyboard to it.
class WaMessageRows : public ZControl {
    Q_OBJECT
public:
    explicit WaMessageRows(QWidget* parent = nullptr);
    // The rows in the order given (newest first); ages are counted to `now`.
    void setMessages(const QList<WaMessage>& messages, const QDateTime& now);
    const QList<WaMessage>& messages() const { return m_messages; }

    // The painted texts of a row.
    static QString titleOf(const WaMessage& m);
    static QString subtitleOf(const WaMessage& m, const QDateTime& now);
    static QString stateText(WaStatus status);
    // The row's box at the current width.
    QRectF rowRect(int index) const;
    // The failed row the keyboard is on; -1 for none.
    int current() const { return m_current; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::List; }
    QString accessibleText() const override { return QStringLiteral("Messages on this computer"); }

signals:
    void retry(qint64 id);

protected:
    void activate() override;
    QRectF ringRect() const override;
    double ringRadius() const override { return 12; }
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row;
    QList<double> heightsAt(int width) const;
    int rowAt(const QPointF& pos) const;
    void moveTo(int step);

    QList<WaMessage> m_messages;
    QDateTime m_now;
    int m_current = -1;
    int m_pressed = -1;
};

// "WhatsApp messages": this month's allowance, the automatic messages switched on or
// off with their schedules, quiet hours and language, "Remind all who owe", and the
// newest messages of this computer's outbox. Every change asks the owner check and saves
// at once; the controls always show the stored settings (a refused change shows the
// stored value again). The day-end number field keeps what was typed and saves its
// digits.
class WaScreen : public ZPage {
    Q_OBJECT
public:
    explicit WaScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // Switches by JSON key: "bill", "paid", "due", "end", "quiet".
    ZToggleRow* toggle(const QString& key) const { return m_toggles.value(key); }
    // Chip rows by JSON key: "rep", "day", "every", "mday", "rhour", "min", "skip",
    // "endHour", "qFrom", "qTo"; the row is the chips' parent.
    ZFilterChips* chips(const QString& key) const { return m_chips.value(key); }
    ZTextField* numberField() const { return m_number; }
    ZSegmented* language() const { return m_language; }
    ZButton* remindAllButton() const { return m_remindAll; }
    WaMessageRows* messageRows() const { return m_rows; }
    ZAsyncView* messageView() const { return m_messagesView; }
    ZSectionHeader* messagesHeader() const { return m_messagesHeader; }
    ZProgressBar* usageBar() const { return m_bar; }
    QString usageText() const;

    // Asks about reminding everyone who owes, then queues the reminders.
    void remindAll();

private:
    // Asks the owner check, then saves `change` applied to the stored WaSettings. The
    // controls show the stored settings again whatever the answer.
    void set(std::function<void(WaSettings&)> change);
    // Every control from the stored settings.
    void showSettings();
    void showUsage();
    void showMessages();
    void showHeader();
    // The page's sections, top to bottom.
    QList<QWidget*> usageSection();
    QList<QWidget*> sendSection();
    QList<QWidget*> reminderSection();
    QList<QWidget*> dayEndSection();
    QList<QWidget*> quietSection();
    QList<QWidget*> languageSection();
    QList<QWidget*> messagesSection();
    QWidget* choices(const QString& key, const QString& label, const QList<std::pair<int, QString>>& options,
                     std::function<void(WaSettings&, int)> apply);
    QFuture<void> refreshPage();

    ProviderContainer& m_container;
    QHash<QString, ZToggleRow*> m_toggles;
    QHash<QString, ZFilterChips*> m_chips;
    ZText* m_usage;
    ZProgressBar* m_bar;
    QWidget* m_dueHeader;
    QWidget* m_dueCard;
    QWidget* m_endHeader;
    QWidget* m_endCard;
    ZTextField* m_number;
    ZSegmented* m_language;
    ZButton* m_remindAll;
    ZSectionHeader* m_messagesHeader;
    ZAsyncView* m_messagesView;
    WaMessageRows* m_rows;
    ProviderSubscription m_usageWatch;
    ProviderSubscription m_messagesWatch;
    bool m_reminding = false;
};
