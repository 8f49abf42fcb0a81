#pragma once

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class AppTimers;
class ZButton;
class ZTextField;

// Takes the 6-digit code the maker's service sent on WhatsApp, hands it to `verify` and
// closes its sheet with true once the code is accepted. A new code may be asked for 45
// seconds after the form opened or after the last new code. The form knows nothing of
// what the code unlocks; `verify` and `resend` fail with a UserError whose sentence
// shows under the field. The countdown ticks on `timers`, so tests can move it.
class WhatsAppCodeForm : public QWidget {
    Q_OBJECT
public:
    using Verify = std::function<QFuture<void>(const QString& code)>;
    using Resend = std::function<QFuture<void>()>;
    static constexpr int codeLength = 6;
    static constexpr int waitSeconds = 45;

    WhatsAppCodeForm(Verify verify, Resend resend, AppTimers& timers, QWidget* parent = nullptr);

    ZTextField* field() const { return m_field; }
    ZButton* verifyButton() const { return m_verify; }
    ZButton* resendButton() const { return m_resend; }
    int secondsLeft() const { return m_left; }
    bool isBusy() const { return m_busy; }

    // The check behind "Verify" and Enter.
    void check();
    // The resend behind "Send the code again".
    void sendAgain();

private:
    void countDown();
    void tick();
    void clean(const QString& text);
    void refresh();

    Verify m_verifyFn;
    Resend m_resendFn;
    AppTimers& m_timers;
    ZTextField* m_field;
    ZButton* m_verify;
    ZButton* m_resend;
    QPointer<QObject> m_ticker;  // owns the running countdown; deleting it stops it
    int m_left = waitSeconds;
    bool m_busy = false;
    bool m_sending = false;
};
