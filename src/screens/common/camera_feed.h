#pragma once

#include <memory>

class QCamera;
class QMediaCaptureSession;
class QObject;
class QVideoSink;

// This computer's default camera, its frames going to a sink owned by the page showing
// them. Made by open(); the caller connects the sink and starts the camera.
class CameraFeed {
public:
    CameraFeed();
    ~CameraFeed();

    // False when this computer has no camera.
    bool open(QObject* owner);
    QCamera* camera() const { return m_camera.get(); }
    QVideoSink* sink() const { return m_sink; }

private:
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QMediaCaptureSession> m_session;
    QVideoSink* m_sink = nullptr;
};
