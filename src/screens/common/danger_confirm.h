#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

class ProviderContainer;
class ZButton;
class ZTextField;
class ZToggleRow;

// What a shop-wide destructive action asks before it runs.
struct DangerAsk {
    // An extra choice the caller owns, shown as a switch only when `value` is set; the
    // value follows the switch and the caller reads it after a true answer.
    struct Switch {
        QString label;
        QString subtitle;
        std::shared_ptr<bool> value;
    };

    QString title;         // the sheet's title
    QString confirmLabel;  // the danger button
    QString note;          // the safety-copy note in a banner
    QStringList lines;     // what the action does, one bullet each
    QString reason;        // completes "Needed to " on the owner-PIN pad
    QString word = QStringLiteral("DELETE");  // to type, in capitals
    Switch option;
};

// The sheet's content: the lines as bullets, the switch, the note, the field for the
// word (which has the focus) and the danger and Cancel buttons. The danger button, and
// Enter in the field, close the sheet with true only while the form is ready.
class DangerForm : public QWidget {
    Q_OBJECT
public:
    explicit DangerForm(const DangerAsk& ask, QWidget* parent = nullptr);

    // The typed text, trimmed at both ends and in capitals, is the word exactly.
    static bool matches(const QString& typed, const QString& word);
    bool isReady() const;

    ZTextField* field() const { return m_field; }
    ZButton* confirmButton() const { return m_confirm; }
    ZButton* cancelButton() const { return m_cancel; }
    ZToggleRow* optionRow() const { return m_option; }

private:
    void refresh();
    void confirm();

    QString m_word;
    ZTextField* m_field;
    ZButton* m_confirm;
    ZButton* m_cancel;
    ZToggleRow* m_option = nullptr;
};

// The typed-word confirmation: true only when the word was typed and confirmed and then
// the owner PIN given whenever one is set (ownerPinAlways, even for the signed-in owner).
// Cancel, Escape, a tap outside, a dismissed pad or a context gone by then give false.
QFuture<bool> confirmDanger(QWidget* context, ProviderContainer& container, const DangerAsk& ask);

// Keeps a safety copy of the whole shop tagged `tag` under a blocking dialog. True once it
// is written; when it fails, the error toast tells why and the answer is false, and the
// caller stops without changing anything.
QFuture<bool> saveCopyFirst(QWidget* context, ProviderContainer& container, const QString& tag);
