/*
 * Keeps a status value for the saved printer and tells listeners of each change through changed().
 * A build starts from the settings and ties its connection, handlers and timer to one object, so
 * deleting that object ends them together. Timer, resume and callers enter through check(), print
 * jobs through onActivity(), and both end in setState(). Check results arrive later, so a
 * generation number shows whether they still belong to the current build, and m_busy keeps checks
 * from overlapping.
 */
#include "output/printer_status.h"

#include "data/models/printer_settings.h"
#include "output/print_service.h"
#include "platform/app_timers.h"
#include "settings/settings_controller.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QPromise>

PrinterStatus PrinterStatus::copyWith(PrinterState next, std::optional<QDateTime> checked,
                                      std::optional<QDateTime> lastPrint, std::optional<QString> why,
                                      bool clearMessage) const {
    PrinterStatus out = *this;
    out.state = next;
    if (checked) out.checkedAt = std::move(checked);
    if (lastPrint) out.lastPrintAt = std::move(lastPrint);
    // Clearing wins over a given message; with neither, the old message stays.
    if (clearMessage)
        out.message.reset();
    else if (why)
        out.message = std::move(why);
    return out;
}

PrinterStatusController::PrinterStatusController(PrinterSettingsController& settings, PrintService& print,
                                                 AppTimers& timers, QObject* parent)
    : QObject(parent), m_settings(settings), m_print(print), m_timers(timers) {
    connect(&m_settings, &PrinterSettingsController::changed, this, [this] { build(); });
    build();
}

PrinterStatusController::~PrinterStatusController() { teardown(); }

bool PrinterStatusController::supported(const PrinterSettings& settings) {
    return settings.link != PrinterLink::ble && settings.link != PrinterLink::classic;
}

void PrinterStatusController::setState(PrinterStatus status) {
    // An equal status stops here without a signal; a new checkedAt alone already makes it
    // different.
    if (status == m_state) return;
    m_state = std::move(status);
    emit changed();
}

void PrinterStatusController::teardown() {
    // A check still running holds the old number, so its result no longer matches and is not
    // shown.
    ++m_generation;
    delete m_build.data();  // its activity connection, lifecycle handlers and timer end with it
}

void PrinterStatusController::build() {
    teardown();
    const PrinterSettings& s = m_settings.state();
    if (!s.hasPrinter()) {
        setState(kPrinterNotSetUp);
        return;
    }
    // Starts from an empty status: the times and message of the previous build do not carry over.
    PrinterStatus fresh;
    fresh.printerName = s.printerName;
    if (!supported(s)) {
        fresh.state = PrinterState::unsupported;
        setState(fresh);
        return;
    }
    m_build = new QObject(this);
    connect(&m_print, &PrintService::activity, m_build, [this](PrintActivity kind, const std::optional<QString>& why) {
        onActivity(kind, why);
    });
    m_timers.onResume(m_build, [this] {
        startTimer();
        check();
    });
    m_timers.onHide(m_build, [this] { stopTimer(); });
    startTimer();
    fresh.state = PrinterState::checking;
    setState(fresh);
    // The first check runs as soon as the build returns, whatever the last check's time.
    QMetaObject::invokeMethod(m_build, [this] { runCheck(false, true); }, Qt::QueuedConnection);
}

void PrinterStatusController::startTimer() {
    // Overwriting m_timer alone would leave the old timer running under m_build beside the new
    // one.
    stopTimer();
    if (!m_build) return;
    m_timer = new QObject(m_build);
    m_timers.every(m_timer, period, [this] { check(); });
}

void PrinterStatusController::stopTimer() { delete m_timer.data(); }

void PrinterStatusController::onActivity(PrintActivity kind, const std::optional<QString>& message) {
    const QDateTime now = m_timers.now();
    switch (kind) {
    case PrintActivity::started: setState(m_state.copyWith(PrinterState::printing, {}, {}, {}, true)); break;
    case PrintActivity::succeeded: setState(m_state.copyWith(PrinterState::ready, now, now, {}, true)); break;
    case PrintActivity::failed: {
        // The message is assigned directly, since copyWith() would keep an old reason when this
        // failure brings none.
        PrinterStatus next = m_state.copyWith(PrinterState::failed, now);
        next.message = message;
        setState(next);
        break;
    }
    }
}

QFuture<void> PrinterStatusController::check(bool force) { return runCheck(force, false); }

QFuture<void> PrinterStatusController::runCheck(bool force, bool first) {
    const PrinterSettings settings = m_settings.state();
    if (!settings.hasPrinter()) {
        setState(kPrinterNotSetUp);
        return readyFuture();
    }
    if (!supported(settings) || m_busy || m_state.state == PrinterState::printing) return readyFuture();
    // The limit is 20 * 1000 = 20000 ms: a resume 12 s after the last check ended is skipped, a
    // timer tick 120 s after it runs. First and forced checks ignore the gap.
    if (!force && !first && m_lastCheck && m_lastCheck->msecsTo(m_timers.now()) < minGap.count() * 1000)
        return readyFuture();

    // Set before setState(), because a listener of changed() may call check() at once and must
    // find it busy.
    m_busy = true;
    // A routine check of a ready printer leaves the shown state alone until the result is in.
    if (force || m_state.state != PrinterState::ready)
        setState(m_state.copyWith(PrinterState::checking, {}, {}, {}, true));

    const quint64 generation = m_generation;
    QFuture<bool> reachable;
    // An immediate throw becomes a failed future, so the continuation below still runs and frees
    // m_busy.
    try {
        reachable = m_print.isReachable(settings);
    } catch (...) {
        reachable = failedFuture<bool>();
    }
    return thenOn(this, reachable, [this, generation](QFuture<bool> f) {
        const QDateTime now = m_timers.now();
        // A result of an earlier build (other settings) only frees the next check.
        if (generation == m_generation) {
            try {
                f.waitForFinished();  // rethrows the check's failure
                // A cancelled future ends without a result and without throwing, and result() must
                // not be called on it.
                if (f.resultCount() == 0) throw UserError(QStringLiteral("The check was cancelled."));
                const bool found = f.result();
                setState(m_state.copyWith(found ? PrinterState::ready : PrinterState::notFound, now, {}, {}, true));
            } catch (...) {
                const QString text = PrintService::failureText(std::current_exception());
                const QString message =
                    text.toLower().contains(QLatin1String("location"))
                        ? QStringLiteral("Turn on Location — this computer needs it to find Bluetooth printers.")
                        : QStringLiteral("Could not check the printer: ") + text;
                setState(m_state.copyWith(PrinterState::failed, now, {}, message));
            }
        }
        // Done for outdated results too, or no later check could start. The gap is counted from
        // the end of a check.
        m_busy = false;
        m_lastCheck = now;
    });
}
