/*
 * Takes one photo in a sheet and returns it as a picked file. The picker starts the view's camera
 * before showing the sheet; each usable frame then replaces the one held, and the shutter encodes
 * that frame and closes the sheet with the bytes. The picker checks the size only after that. A
 * sheet closed without a photo gives an empty result, not an error.
 */
#include "screens/common/camera_capture.h"

#include "screens/common/scanner_screen.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "theme/z_tokens.h"
#include "ui/components/z_button.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"

#include <QBuffer>
#include <QCamera>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>


CameraCaptureView::CameraCaptureView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZSpace::noMargins);
    column->addStretch(1);
    m_shutter = new ZButton(QStringLiteral("Take photo"), ZButtonVariant::primary, ZButtonSize::lg);
    m_shutter->setIcon(ZIcon("photo_camera"));
    m_shutter->setExpand(true);
    // There is nothing to encode until takeFrame() has received the first usable frame.
    m_shutter->setEnabled(false);
    connect(m_shutter, &ZControl::clicked, this, &CameraCaptureView::shoot);
    column->addWidget(m_shutter);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

CameraCaptureView::~CameraCaptureView() = default;

bool CameraCaptureView::start() {
    if (!m_feed.open(this)) return false;
    // The sink exists only after open() succeeded, and it is connected before the camera starts so
    // that no early frame is missed.
    connect(m_feed.sink(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) { takeFrame(f.toImage()); });
    m_feed.camera()->start();
    return true;
}

void CameraCaptureView::takeFrame(const QImage& frame) {
    // A frame that gave no image is dropped, so the last good one stays on screen and ready for
    // the shutter.
    if (frame.isNull()) return;
    m_frame = frame;
    m_shutter->setEnabled(true);
    update();
}

void CameraCaptureView::shoot() {
    if (m_frame.isNull()) return;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!m_frame.save(&buffer, "JPEG", 90)) return;
    ZFeedback::closeSheet(this, PickedFile{bytes, QStringLiteral("camera.jpg")});
}

void CameraCaptureView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZColors& c = ZTheme::colors();
    // The picture ends 12 px above the shutter: a view 420 px high with a 48 px button leaves 360
    // px.
    const QRectF area(0, 0, width(), height() - m_shutter->height() - 12);
    QPainterPath clip;
    clip.addRoundedRect(area, ZTokens::radius, ZTokens::radius);
    p.setClipPath(clip);
    p.fillRect(area, c.ink);
    if (!m_frame.isNull()) {
        // The whole frame is fitted and centred, with ink filling the rest: 1280 x 720 in an area
        // of 560 x 360 becomes 560 x 315, starting 22.5 px down.
        const QSizeF scaled = QSizeF(m_frame.size()).scaled(area.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(area.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), m_frame);
    }
}

CameraPhotoPicker::CameraPhotoPicker(std::function<QWidget*()> window) : m_window(std::move(window)) {}

QFuture<std::optional<PickedFile>> CameraPhotoPicker::open(const QString& title, const QStringList&, qint64 maxBytes,
                                                           const QString&) {
    QWidget* window = m_window ? m_window() : nullptr;
    if (!window || !scannerCameraPresent())
        return failedFuture<std::optional<PickedFile>>(std::make_exception_ptr(UserError(QStringLiteral("Could not open the camera"))));
    auto* view = new CameraCaptureView;
    if (!view->start()) {
        // No sheet has taken the view over yet, so it is deleted here.
        delete view;
        return failedFuture<std::optional<PickedFile>>(std::make_exception_ptr(UserError(QStringLiteral("Could not open the camera"))));
    }
    return chainHere(ZFeedback::sheet<PickedFile>(window, view, title.isEmpty() ? QStringLiteral("Take a photo") : title),
                     [maxBytes](QFuture<std::optional<PickedFile>> f) {
                         std::optional<PickedFile> shot = f.resultCount() > 0 ? f.result() : std::nullopt;
                         // A photo of exactly maxBytes passes; one byte more fails.
                         if (shot && shot->bytes.size() > maxBytes)
                             return failedFuture<std::optional<PickedFile>>(std::make_exception_ptr(FileTooLarge(shot->name, maxBytes)));
                         return readyFuture(std::move(shot));
                     });
}
