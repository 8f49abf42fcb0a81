#pragma once

#include "ui/layout/z_navigator.h"

#include "theme/z_icon.h"
#include "ui/layout/z_page.h"
#include "utils/futures.h"

#include <QDateTime>
#include <QFuture>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>

class ProviderContainer;
struct ReceiptData;

// A page of one saved record that follows its data: the screen holds one ZPage, built
// again (on the next turn, once however many values changed) whenever something it
// shows changes, so its title, actions and bottom bar always match the record.
class RecordPage : public QWidget, public ZPopGuard {
    Q_OBJECT
public:
    explicit RecordPage(ProviderContainer& container, QWidget* parent = nullptr);

    ZPage* page() const { return m_page; }
    QFuture<bool> mayPop() override;

protected:
    // Builds the page for the present state.
    virtual ZPage* buildPage() = 0;
    // Asks for a rebuild on the next turn of the loop.
    void refresh();
    // Pushes a page above this one; its future completes when that page is popped.
    QFuture<QVariant> push(QWidget* page);
    // Puts `page` in this page's place.
    void replaceWith(QWidget* page);
    void goBack();

    // Prints a receipt on this device's printer, or offers to set one up: "Choose your
    // printer once and every <what> can print from here." busy(true/false) brackets a
    // print; `done` is the toast of a print the printer took (none for false).
    void printReceipt(const ReceiptData& receipt, const QString& what, const QString& done,
                      const std::function<void(bool)>& busy);

    // Pages of a record are 720 px wide at most.
    static constexpr double maxWidth = 720;
    // The page set-up of a record: its number as the title, its date and time (and the
    // device that made it, when another) below, back, a scrolling body.
    ZPageSpec recordSpec(const QString& title, const QDateTime& createdAt, const std::optional<QString>& deviceId);
    // Where the record's read stands; its page is built only once it is there.
    enum class Read { loading, error, missing, ready };
    Read m_read = Read::loading;
    QString m_error;
    // The page of a record not shown yet, titled `title`: a loading block of `loadingHeight`,
    // "Could not load" with the error, or `missing` ("Bill not found"); null once Ready.
    ZPage* readStatePage(const QString& title, ZIcon icon, const QString& missing, double loadingHeight);
    // Takes a read of the record as it lands: apply(value), and the read is ready; a
    // failure before the first read shows "Could not load", a later one an error toast.
    // The page is built again either way.
    template <class T, class Apply>
    void takeRead(QFuture<T> read, Apply apply) {
        whenDone(this, std::move(read), [this, apply = std::move(apply)](const QFuture<T>& done) mutable {
            if (const std::exception_ptr error = errorOf(done)) {
                readFailed(error);
            } else {
                apply(done.result());
                m_read = Read::ready;
            }
            refresh();
        });
    }

    // Waits for a cancellation: a refusal (RecordRefused) is a warning, any other failure
    // an error toast (its text after `failed`, "Could not cancel: "); once done the shop
    // data is read again and `done` is shown.
    void finishCancel(QFuture<void> work, const QString& done, const QString& failed = {});

    // The sticky bar of a record: "Print" (busy while printing), "WhatsApp PDF" and
    // "More ways to send", each sending the receipt made when pressed.
    QWidget* sendBar(bool printing, std::function<void()> print, std::function<ReceiptData()> receipt);

    ProviderContainer& m_container;

private:
    void rebuild();
    void readFailed(std::exception_ptr error);

    ZPage* m_page = nullptr;
    QTimer m_rebuild;
};
