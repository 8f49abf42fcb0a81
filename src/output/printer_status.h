#pragma once

#include "printing/printer_kinds.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class AppTimers;
class PrintService;
class PrinterSettingsController;
struct PrinterSettings;

// What the printer status check last found.
enum class PrinterState { notSetUp, unsupported, checking, ready, notFound, bluetoothOff, printing, failed };

// Whether the bill printer can print now, as last found.
struct PrinterStatus {
    PrinterState state = PrinterState::notSetUp;
    std::optional<QString> printerName;  // the printer watched when the status was built
    std::optional<QDateTime> checkedAt;  // when the last check or print event settled the state
    std::optional<QDateTime> lastPrintAt;
    std::optional<QString> message;  // why the last job or check failed

    // A copy in `next` state; times kept unless given; the message kept unless given or cleared.
    PrinterStatus copyWith(PrinterState next, std::optional<QDateTime> checked = std::nullopt,
                           std::optional<QDateTime> lastPrint = std::nullopt,
                           std::optional<QString> why = std::nullopt, bool clearMessage = false) const;

    friend bool operator==(const PrinterStatus&, const PrinterStatus&) = default;
};

// The one status of a shop without a bill printer.
inline const PrinterStatus kPrinterNotSetUp{};

// Keeps the bill printer's status: checks it when built, every 120 s while the app is not
// hidden, on resume and when asked; follows every print job in between. A change of the
// printer settings builds it again; the busy flag and the last check's time outlive builds.
class PrinterStatusController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds period{120};
    static constexpr std::chrono::seconds minGap{20};

    PrinterStatusController(PrinterSettingsController& settings, PrintService& print, AppTimers& timers,
                            QObject* parent = nullptr);
    ~PrinterStatusController() override;

    const PrinterStatus& state() const { return m_state; }
    // Checks the saved printer now; never fails. Routine checks (force false) run at most
    // once per 20 s; none runs while another does or while a bill prints.
    QFuture<void> check(bool force = false);

    // Whether the printer's state can be checked: not for Bluetooth links.
    static bool supported(const PrinterSettings& settings);

signals:
    void changed();

private:
    void build();
    void teardown();
    void startTimer();
    void stopTimer();
    void onActivity(PrintActivity kind, const std::optional<QString>& message);
    QFuture<void> runCheck(bool force, bool first);
    void setState(PrinterStatus status);

    PrinterSettingsController& m_settings;
    PrintService& m_print;
    AppTimers& m_timers;
    PrinterStatus m_state;
    QPointer<QObject> m_build;  // owns this build's activity connection, lifecycle handlers, timer
    QPointer<QObject> m_timer;  // owns the periodic timer
    quint64 m_generation = 0;   // counts builds: a check's result lands only in its own build
    bool m_busy = false;
    std::optional<QDateTime> m_lastCheck;
};
