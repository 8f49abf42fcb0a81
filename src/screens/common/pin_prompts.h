#pragma once

#include <QFuture>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class PinPad;
class ProviderContainer;
class ZText;

struct CheckPinOptions {
    QString subtitle;
    // Builds the widget under the keys (made when the prompt opens).
    std::function<QWidget*()> footer;
};

// The PIN prompt: a bottom sheet with a PinPad. Each 4-digit entry is checked with
// `verify` off the UI thread, unless the shop's wrong-PIN lock runs (then the wait
// message shows and nothing is checked). True only when closed by a correct PIN, which
// also clears the wrong-PIN count; a dismissal gives false. `verify` must be safe to run
// on another thread (it gets copies of what it needs).
QFuture<bool> checkPin(QWidget* context, ProviderContainer& container, std::function<bool(const QString& pin)> verify,
                       const QString& title, const CheckPinOptions& options = {});

// The owner checks in front of guarded actions. `reason` completes "Needed to ".
// ownerOk asks for the owner PIN only while the lock is on and the owner is not signed
// in, and is true at once otherwise; ownerPinAlways asks whenever the lock is on. A
// correct owner PIN changes no session. The settings are read once, when asked.
QFuture<bool> ownerOk(QWidget* context, ProviderContainer& container, const QString& reason);
QFuture<bool> ownerPinAlways(QWidget* context, ProviderContainer& container, const QString& reason);

// Asks for a new PIN twice; none when dismissed. Refuses PINs too easy to guess and
// those `reject` gives a refusal text for. The caller stores only its hash.
QFuture<std::optional<QString>> chooseNewPin(QWidget* context, const QString& title,
                                             std::function<std::optional<QString>(const QString& pin)> reject = {});

// The content of the new-PIN sheet: the step's heading and note over a PinPad.
class NewPinSheet : public QWidget {
    Q_OBJECT
public:
    explicit NewPinSheet(std::function<std::optional<QString>(const QString&)> reject, QWidget* parent = nullptr);
    PinPad* pad() const { return m_pad; }
    QString heading() const;
    QString note() const;

private:
    std::optional<QString> take(const QString& pin);
    void showStep();

    std::function<std::optional<QString>(const QString&)> m_reject;
    std::optional<QString> m_first;
    std::optional<QString> m_note;
    ZText* m_heading;
    ZText* m_noteText;
    PinPad* m_pad;
};
