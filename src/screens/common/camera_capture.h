#pragma once

#include "platform/file_picker.h"
#include "screens/common/camera_feed.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

class QVideoFrame;
class ZButton;

// The small capture page behind "Camera": the camera's live picture and "Take photo",
// which closes the sheet with the frame shown as a JPEG.
class CameraCaptureView : public QWidget {
    Q_OBJECT
public:
    explicit CameraCaptureView(QWidget* parent = nullptr);
    ~CameraCaptureView() override;

    // Starts the default camera; false when this computer has none.
    bool start();
    // A frame from the camera (or a test).
    void takeFrame(const QImage& frame);
    QImage frame() const { return m_frame; }
    ZButton* shutter() const { return m_shutter; }
    QSize sizeHint() const override { return {560, 420}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void shoot();

    CameraFeed m_feed;
    QImage m_frame;
    ZButton* m_shutter;
};

// Takes one photo with the camera, as a picked file "camera.jpg". Fails with a UserError
// when this computer has no camera (scannerCameraPresent() says so).
class CameraPhotoPicker : public FilePicker {
public:
    explicit CameraPhotoPicker(std::function<QWidget*()> window);

protected:
    QFuture<std::optional<PickedFile>> open(const QString& title, const QStringList& extensions, qint64 maxBytes,
                                            const QString& folder) override;

private:
    std::function<QWidget*()> m_window;
};
