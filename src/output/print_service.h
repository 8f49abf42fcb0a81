#pragma once

#include "data/models/kot_entry.h"
#include "printing/bill_elements.h"
#include "printing/ble_client.h"
#include "printing/printer_kinds.h"
#include "utils/clock.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class AppTimers;
namespace print_ble_detail {
struct Steps;
}
class PrintDialog;
class Spooler;
struct PrinterSettings;
struct ReceiptData;

// One line of a kitchen order ticket: a positive qty is to make, a negative one to
// cancel; 0 is not printed.
using KotLine = KotEntry;

// The one door to the printers. Receipts, kitchen tickets, test pages, label bytes and
// label PDFs all run here one job at a time, in the order they were asked for; every
// job's start, success or failure goes out on activity(), delivered after the current
// step to the listeners connected by then. A failure is also the caller's: its future
// fails with UserError carrying the sentence to show.
class PrintService : public QObject {
    Q_OBJECT
public:
    explicit PrintService(std::shared_ptr<Spooler> spooler = nullptr, Clock clock = systemClock(),
                          QObject* parent = nullptr);
    ~PrintService() override;

    // The print dialog of the system link; none until the app gives one.
    void setPrintDialog(std::shared_ptr<PrintDialog> dialog) { m_dialog = std::move(dialog); }
    // The Bluetooth LE client of ble links; the computer's own until one is set.
    void setBleClient(std::shared_ptr<BleClient> client) { m_ble = std::move(client); }
    // The Bluetooth LE client in use (made on first use).
    std::shared_ptr<BleClient> bleClient();
    // The timers every Bluetooth wait runs on (they outlive this service); real ones until set.
    void setTimers(AppTimers* timers) { m_timers = timers; }

    // Lays the bill out under its design and prints it on the settings' printer.
    // Completes with true once the printer took it (the dialog's answer for the system
    // link).
    QFuture<bool> printReceipt(const ReceiptData& receipt, const PrinterSettings& settings);
    // Finished ESC/POS bytes as one job (label printing calls this too).
    QFuture<bool> send(const QByteArray& bytes, const PrinterSettings& settings, bool pictureMode);
    // A PDF straight to an installed printer, without a dialog, as one job.
    QFuture<void> printPdfTo(const QString& printer, const QByteArray& pdf);
    // A finished PDF through the print dialog under the job name, as one job. Completes
    // with the dialog's answer (false: cancelled).
    QFuture<bool> printPdf(const QByteArray& pdf, const QString& jobName);
    // Whether the configured printer answers now.
    virtual QFuture<bool> isReachable(const PrinterSettings& settings);

    QFuture<bool> printKot(const std::optional<QString>& by, const QList<KotLine>& lines, bool malayalam,
                           const QString& note, int kotNumber, const PrinterSettings& settings,
                           const QString& tableLabel);
    QFuture<bool> printTest(const PrinterSettings& settings, const QString& shopName);
    QByteArray buildTestBytes(const PrinterSettings& settings, const QString& shopName) const;

    // The kitchen ticket's elements: new lines first, then cancelled ones.
    static QList<BillEl> kotRows(const std::optional<QString>& by, const QList<KotLine>& lines, bool malayalam,
                                 const QString& note, int kotNumber, const QString& tableLabel, const QDateTime& now);
    // The test page's elements.
    static QList<BillEl> testRows(const PrinterSettings& settings, const QString& shopName, const QDateTime& now);

    // The ESC/POS bytes of laid-out elements: one picture in picture mode, else text
    // after the settings' code page. The cash drawer opens only when `drawer` is set and
    // the settings open it (a bill, a cash refund).
    static QByteArray bytes(const QList<BillEl>& elements, const PrinterSettings& settings, bool malayalam = false,
                            bool drawer = false);
    // Whether printing this receipt opens the cash drawer (when the settings do): a bill,
    // or a return refunded in cash.
    static bool opensDrawer(const ReceiptData& receipt);
    // A one-page PDF as wide as the paper holding the bill picture, 3 mm margins.
    static QByteArray billPdf(const QList<BillEl>& elements, const PrinterSettings& settings, bool malayalam);

    // The error's text for the cashier, without a leading "Exception: ".
    static QString failureText(std::exception_ptr error);

signals:
    // message: none for started and succeeded, the failure's text for failed.
    void activity(PrintActivity kind, const std::optional<QString>& message);

protected:
    void publish(PrintActivity kind, const std::optional<QString>& message = std::nullopt);

    // The transports; tests replace them.
    virtual QFuture<void> sendLink(PrinterLink link, const QString& address, const QByteArray& bytes);
    // Finds the saved printer, connects, writes the bytes in chunks and disconnects.
    virtual QFuture<void> sendBle(const QByteArray& bytes, const QString& address, bool pictureMode);
    // Whether the printer is connected now or seen in a scan of 5 s.
    virtual QFuture<bool> bleReachable(const QString& address);

    // The device connected now, or seen in a scan of 10 s; none when the adapter is off.
    QFuture<std::optional<BleDevice>> findSavedPrinter(const QString& address);
    // Connected, with its services answering, within three attempts.
    QFuture<void> connectWithRetry(const BleDevice& device);

private:
    friend struct print_ble_detail::Steps;

    // Runs job once every job asked for before it has ended; its result is the job's.
    template <class T>
    QFuture<T> exclusive(std::function<QFuture<T>()> job);
    void runNext();
    // exclusive(), publishing started, then succeeded or failed.
    template <class T>
    QFuture<T> tracked(std::function<QFuture<T>()> work);

    QFuture<bool> sendNow(const QByteArray& bytes, const PrinterSettings& settings, bool pictureMode);
    // Renders on the thread pool while earlier jobs run, then sends in turn.
    QFuture<bool> renderAndSend(std::function<QByteArray()> render, const PrinterSettings& settings);
    // The print dialog for a finished PDF; throws UserError when the app gave none.
    QFuture<bool> showDialog(const QByteArray& pdf, const QString& jobName);
    QFuture<bool> printSystem(const QList<BillEl>& elements, const PrinterSettings& settings, const QString& jobName,
                              bool malayalam);

    AppTimers& timers();
    // future's outcome, or a failure BleTimeout(message) once `limit` has passed first.
    template <class T>
    QFuture<T> limited(QFuture<T> future, std::chrono::milliseconds limit, const QString& message);

    std::shared_ptr<Spooler> m_spooler;
    std::shared_ptr<PrintDialog> m_dialog;
    std::shared_ptr<BleClient> m_ble;
    AppTimers* m_timers = nullptr;
    std::unique_ptr<AppTimers> m_ownTimers;
    Clock m_clock;
    std::deque<std::function<void()>> m_waiting;
    bool m_busy = false;
};
