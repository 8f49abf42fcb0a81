/*
 * Builds a small form around one code field and runs two asynchronous jobs from it: checking the
 * code and asking for a new one. Both turn a failure into a sentence under the field; only an
 * accepted code closes the sheet. Three values, m_busy, m_sending and m_left, decide what the
 * buttons allow, and refresh() carries them over to the buttons, so it has to run after a change
 * to one of them.
 */
#include "widgets/whatsapp_code_form.h"

#include "platform/app_timers.h"
#include "ui/components/z_button.h"
#include "ui/components/z_field.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QVBoxLayout>

namespace {

// The sentence of a failed future: a UserError's own, else plain words (the detail logged).
QString codeFormFailure(const QFuture<void>& done) {
    if (const std::exception_ptr error = errorOf(done)) return describeError(error);
    return {};
}

}  // namespace

WhatsAppCodeForm::WhatsAppCodeForm(Verify verify, Resend resend, AppTimers& timers, QWidget* parent)
    : QWidget(parent), m_verifyFn(std::move(verify)), m_resendFn(std::move(resend)), m_timers(timers) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* note = new ZText(QStringLiteral("Type the 6-digit code from the WhatsApp message. It works for 10 minutes."),
                           ZTextKind::small, this);
    note->setColor(&ZColors::textMuted);
    column->addWidget(note);
    column->addSpacing(16);

    m_field = new ZTextField(1, this);
    m_field->setObjectName(QStringLiteral("codeField"));
    m_field->setLabel(QStringLiteral("Code"));
    m_field->setHint(QStringLiteral("6 digits"));
    m_field->setNumeric(true);
    m_field->setAutofocus(true);
    connect(m_field, &ZTextField::changed, this, &WhatsAppCodeForm::clean);
    connect(m_field, &ZTextField::submitted, this, &WhatsAppCodeForm::check);
    column->addWidget(m_field);
    column->addSpacing(16);

    m_verify = new ZButton(QStringLiteral("Verify"), ZButtonVariant::primary, ZButtonSize::lg, this);
    m_verify->setIcon(ZIcon("verified"));
    m_verify->setExpand(true);
    connect(m_verify, &ZControl::clicked, this, &WhatsAppCodeForm::check);
    column->addWidget(m_verify);
    column->addSpacing(8);

    m_resend = new ZButton({}, ZButtonVariant::ghost, ZButtonSize::md, this);
    m_resend->setObjectName(QStringLiteral("codeResend"));
    connect(m_resend, &ZControl::clicked, this, &WhatsAppCodeForm::sendAgain);
    column->addWidget(m_resend, 0, Qt::AlignHCenter);

    setFocusProxy(m_field);
    // Comes last because it ends in refresh(), which needs both buttons to exist.
    countDown();
}

// Runs on each change of the field. Only the characters 0 to 9 count, so digits of other scripts
// go too: "12a4 5678" becomes "124567".
void WhatsAppCodeForm::clean(const QString& text) {
    // Only digits stay (a pasted "123 456" becomes "123456"), at most six of them.
    QString digits;
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9' && digits.size() < codeLength) digits += c;
    if (digits != text) {
        m_field->setText(digits);
        return;
    }
    // Reached only when the text was already clean: typing on takes away the message of the last
    // attempt.
    if (m_field->hasError()) m_field->setError({});
}

void WhatsAppCodeForm::check() {
    // Enter and the button both lead here, so this stops a second check while one runs. A running
    // resend does not block it.
    if (m_busy) return;
    const QString code = m_field->text().trimmed();
    if (code.size() != codeLength) {
        m_field->setError(QStringLiteral("Type the 6-digit code from WhatsApp"));
        return;
    }
    m_busy = true;
    m_field->setError({});
    refresh();
    QFuture<void> running;
    // A verify function that throws at once ends in the same handler as one whose future fails;
    // otherwise m_busy would stay set and lock the form.
    try {
        running = m_verifyFn(code);
    } catch (...) {
        running = failedFuture();
    }
    whenDone(this, running, [this](const QFuture<void>& done) {
        const QString failure = codeFormFailure(done);
        if (failure.isEmpty()) {
            // m_busy stays true here, so another Enter while the sheet closes starts no second
            // check.
            ZFeedback::closeSheet(this, true);
            return;
        }
        m_busy = false;
        m_field->setError(failure);
        refresh();
    });
}

void WhatsAppCodeForm::sendAgain() {
    // Tested here as well as in refresh(), since sendAgain() is public and can be called without
    // the button.
    if (m_busy || m_sending || m_left > 0) return;
    m_sending = true;
    refresh();
    QFuture<void> running;
    try {
        running = m_resendFn();
    } catch (...) {
        running = failedFuture();
    }
    whenDone(this, running, [this](const QFuture<void>& done) {
        m_sending = false;
        const QString failure = codeFormFailure(done);
        if (failure.isEmpty()) {
            countDown();
            ZFeedback::toast(this, QStringLiteral("A new code is on its way"));
        } else {
            // The countdown stays at 0: the user may ask again at once.
            m_field->setError(failure);
        }
        refresh();
    });
}

void WhatsAppCodeForm::countDown() {
    // Null on the first call, and after a finished countdown has been deleted; deleting null does
    // nothing. A countdown still running ends here, so two never count m_left down together.
    delete m_ticker;
    m_left = waitSeconds;
    m_ticker = new QObject(this);
    m_timers.every(m_ticker, std::chrono::seconds(1), [this] { tick(); });
    refresh();
}

void WhatsAppCodeForm::tick() {
    // deleteLater() takes effect only back in the event loop; a tick that still arrives before
    // then must change nothing.
    if (m_left == 0) return;
    // From 45, the 44th tick leaves 1 and the 45th sets 0, which frees the resend button.
    if (m_left <= 1) {
        m_left = 0;
        if (m_ticker) m_ticker->deleteLater();  // not inside its own timer's signal
    } else {
        --m_left;
    }
    refresh();
}

void WhatsAppCodeForm::refresh() {
    m_verify->setLoading(m_busy);
    if (m_left > 0)
        m_resend->setLabel(QStringLiteral("Send the code again in %1 s").arg(m_left));
    else
        m_resend->setLabel(QStringLiteral("Send the code again"));
    m_resend->setEnabled(m_left == 0 && !m_busy && !m_sending);
}
