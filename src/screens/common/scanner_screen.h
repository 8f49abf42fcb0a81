#pragma once

#include "screens/common/camera_feed.h"

#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QVideoFrame;
class ZIconButton;

// Barcodes in camera frames, read by zxing-cpp.
namespace BarcodeFrames {
// The codes found in the part of `frame` inside `window` (frame pixels; an empty window
// reads the whole frame), trimmed, empty ones left out. Safe on any thread.
QStringList decode(const QImage& frame, const QRect& window = {});
}  // namespace BarcodeFrames

// What a continuous scan's handler says of one code: shown in the result chip.
struct ScanAnswer {
    QString message;
    bool ok = false;
};
using ScanHandler = std::function<QFuture<std::optional<ScanAnswer>>(QWidget* page, const QString& code)>;

// The camera scanner: a preview with the scan window, barcodes read off the UI thread
// inside that window, "Type the code" for a code the camera cannot read, and the torch.
// A single read closes with the code; continuous mode hands every code to its handler
// and shows the answer. The same code is taken again only 1.6 s after its handling ended.
class ScannerScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 repeatAfterMs = 1600;
    static constexpr int resultMs = 2600;

    // The scan window in a camera area of `size`: at most 340 wide and 0.62 of its width
    // high (at most 220), centred across, its centre at 0.4 of the height.
    static QRectF windowFor(const QSizeF& size);

    // Without a handler: a single read. `footer` (continuous mode) goes under the camera.
    ScannerScreen(const QString& title, ScanHandler handler = {}, QWidget* footer = nullptr, QWidget* parent = nullptr);
    ~ScannerScreen() override;

    // Starts the default camera; false when the machine has none.
    bool startCamera();
    // A frame from the camera (or a test): read off the UI thread unless a read runs.
    void takeFrame(const QImage& frame);
    // A set of codes seen together: the first non-blank one is handled unless the screen
    // is busy, done, or saw that code less than 1.6 s ago.
    void detect(const QStringList& codes);
    // Asks for the code by hand.
    void typeCode();
    // Leaves the screen without a code (its close button, or the footer's own buttons).
    void dismiss() { close(std::nullopt); }
    void setClock(std::function<qint64()> msNow) { m_now = std::move(msNow); }

    bool isBusy() const { return m_busy; }
    std::optional<ScanAnswer> result() const { return m_result; }
    QString cameraError() const { return m_error; }
    QString hint() const;
    int framesRead() const { return m_framesRead; }

signals:
    // A single read's code, or none when the screen was closed without one.
    void finished(const std::optional<QString>& code);
    void handled(const QString& code);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void handle(const QString& code);
    void show(const ScanAnswer& answer);
    void close(const std::optional<QString>& code);
    void onVideoFrame(const QVideoFrame& frame);
    QRectF cameraArea() const;

    QString m_title;
    ScanHandler m_handler;
    QWidget* m_footer;
    ZIconButton* m_close;
    ZIconButton* m_type;
    ZIconButton* m_torch = nullptr;
    CameraFeed m_feed;
    QImage m_preview;
    bool m_reading = false;  // a frame is being read
    bool m_busy = false;
    bool m_done = false;
    std::optional<QString> m_lastCode;
    qint64 m_lastAt = 0;
    std::optional<ScanAnswer> m_result;
    QTimer m_resultTimer;
    QString m_error;
    int m_framesRead = 0;
    std::function<qint64()> m_now;
};

// Whether this computer has a camera to scan with. Tests may say otherwise.
bool scannerCameraPresent();
void setScannerCameraOverride(std::optional<bool> present);

// The camera scan behind the scan buttons: one code, or none when closed or when this
// computer has no camera (a toast then points to the USB scanner).
QFuture<std::optional<QString>> scanOnce(QWidget* context, const QString& title);
// Scans one item after another into `handler` until closed; at once without a camera.
QFuture<void> scanContinuous(QWidget* context, QWidget* footer, ScanHandler handler);
