/*
 * Joins the default camera to a video sink through a capture session, leaving the camera stopped.
 */
#include "screens/common/camera_feed.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>

// Defined here because deleting the unique_ptr members needs the complete Qt types.
CameraFeed::CameraFeed() = default;
CameraFeed::~CameraFeed() = default;

bool CameraFeed::open(QObject* owner) {
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) return false;
    m_camera = std::make_unique<QCamera>(device);
    m_session = std::make_unique<QMediaCaptureSession>();
    m_sink = new QVideoSink(owner);
    m_session->setCamera(m_camera.get());
    m_session->setVideoSink(m_sink);
    return true;
}
