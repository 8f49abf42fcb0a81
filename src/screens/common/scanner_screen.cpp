/*
 * Runs the barcode scanner page, from opening the camera to handing the code back. Each video
 * frame becomes the preview and, if no read is running, goes to a background decode; the codes
 * found return to detect, which filters repeats and passes one to handle. Without a handler,
 * handle closes the page with the code; with one, it waits for the answer and shows it in a chip.
 * Three flags gate this path: m_reading while a decode runs, m_busy while a prompt or handler is
 * pending, m_done once a single read has its code. scanOnce and scanContinuous build the page,
 * start the camera and push it on the navigator.
 */
#include "screens/common/scanner_screen.h"

#include "platform/haptics.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"

#include <QApplication>
#include <QCamera>
#include <QDateTime>
#include <QMediaDevices>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QVideoFrame>
#include <QVideoSink>
#include <ZXing/ReadBarcode.h>

namespace scanner_screen {

// One process-wide value, returned by reference so that the setter can assign through it. While it
// is empty, the real device list decides.
std::optional<bool>& cameraOverride() {
    static std::optional<bool> present;
    return present;
}

const QString& usbHint() {
    static const QString text =
        QStringLiteral("No camera found. Use a USB barcode scanner: it types the code into the search box.");
    return text;
}

// Shows the USB-scanner hint when there is no camera to scan with.
bool noCamera(QWidget* context) {
    if (scannerCameraPresent()) return false;
    ZFeedback::toast(context, usbHint());
    return true;
}

}  // namespace scanner_screen

// An empty window reads the whole frame, otherwise only the cut-out part is converted and
// searched.
QStringList BarcodeFrames::decode(const QImage& frame, const QRect& window) {
    if (frame.isNull()) return {};
    QImage grey = (window.isEmpty() ? frame : frame.copy(window)).convertToFormat(QImage::Format_Grayscale8);
    // The view only points into the pixels of `grey`, so `grey` must live until the reading is
    // over. The row stride is passed because QImage pads rows to 4 bytes: a 277 pixel wide row
    // takes 280 bytes.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    QStringList out;
    for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints)) {
        if (!r.isValid()) continue;
        const QString text = QString::fromStdString(r.text()).trimmed();
        if (!text.isEmpty()) out << text;
    }
    return out;
}

bool scannerCameraPresent() {
    if (const auto forced = scanner_screen::cameraOverride()) return *forced;
    return !QMediaDevices::videoInputs().isEmpty();
}

void setScannerCameraOverride(std::optional<bool> present) { scanner_screen::cameraOverride() = present; }

// For a camera area of 640 x 480 the width is min(576, 340) = 340 and the height 0.62 * 340 =
// 210.8, which puts the left edge at 150 and the top at 192 - 105.4 = 86.6. Painting and decoding
// both use this function, so the box on screen matches the part that is read.
QRectF ScannerScreen::windowFor(const QSizeF& size) {
    const double w = std::min(size.width() - 64, 340.0);
    const double h = std::min(0.62 * w, 220.0);
    return QRectF((size.width() - w) / 2, 0.4 * size.height() - h / 2, w, h);
}

ScannerScreen::ScannerScreen(const QString& title, ScanHandler handler, QWidget* footer, QWidget* parent)
    : QWidget(parent), m_title(title), m_handler(std::move(handler)), m_footer(footer),
      m_close(new ZIconButton(ZIcon("close"), QStringLiteral("Close"), this)),
      m_type(new ZIconButton(ZIcon("keyboard"), QStringLiteral("Type the code"), this)),
      m_now([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    setObjectName(QStringLiteral("ScannerScreen"));
    for (ZIconButton* b : {m_close, m_type}) b->setColor(&ZColors::onInk);
    connect(m_close, &ZControl::clicked, this, [this] { close(std::nullopt); });
    connect(m_type, &ZControl::clicked, this, &ScannerScreen::typeCode);
    // The footer becomes a child of the page, which lays it out in resizeEvent and destroys it
    // with itself.
    if (m_footer) m_footer->setParent(this);
    m_resultTimer.setSingleShot(true);
    connect(&m_resultTimer, &QTimer::timeout, this, [this] {
        m_result.reset();
        update();
    });
}

ScannerScreen::~ScannerScreen() {
    if (QCamera* camera = m_feed.camera()) camera->stop();
}

QString ScannerScreen::hint() const {
    return m_handler ? QStringLiteral("Scan one item after another — each scan adds it to the bill")
                     : QStringLiteral("Hold the barcode inside the box");
}

// Returning true means only that the feed opened. A later failure arrives through errorOccurred
// and replaces the scan window with an error text.
bool ScannerScreen::startCamera() {
    if (!m_feed.open(this)) return false;
    QCamera* camera = m_feed.camera();
    connect(m_feed.sink(), &QVideoSink::videoFrameChanged, this, &ScannerScreen::onVideoFrame);
    connect(camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
        m_error = text.isEmpty() ? QStringLiteral("error") : text;
        update();
    });
    // The torch button exists only when the camera supports a torch, so other code must expect
    // m_torch to be null.
    if (camera->isTorchModeSupported(QCamera::TorchOn)) {
        m_torch = new ZIconButton(ZIcon("lightbulb"), QStringLiteral("Torch"), this);
        m_torch->setColor(&ZColors::onInk);
        connect(m_torch, &ZControl::clicked, this, [this, camera] {
            const bool on = camera->torchMode() != QCamera::TorchOn;
            camera->setTorchMode(on ? QCamera::TorchOn : QCamera::TorchOff);
            m_torch->setFilled(on);
        });
        m_torch->show();
        // The new button needs a place now, since no resize may follow. The handler ignores its
        // event argument, so null is fine.
        resizeEvent(nullptr);
    }
    camera->start();
    return true;
}

// The preview is replaced on every frame, including those takeFrame skips because a read is still
// running.
void ScannerScreen::onVideoFrame(const QVideoFrame& frame) {
    m_preview = frame.toImage();
    update();
    takeFrame(m_preview);
}

QRectF ScannerScreen::cameraArea() const {
    const double footer = m_footer ? m_footer->height() : 0;
    return QRectF(0, 0, width(), height() - footer);
}

// Frames that arrive during a read, a pending answer or after the end are dropped, not queued, so
// at most one decode runs at a time.
void ScannerScreen::takeFrame(const QImage& frame) {
    if (m_reading || m_busy || m_done || frame.isNull()) return;
    // The scan window in the frame's own pixels (the preview fills the camera area).
    const QRectF area = cameraArea();
    const QRectF win = windowFor(area.size());
    // Each axis has its own scale because the preview is stretched to the area. With a 1280 x 960
    // frame on a 640 x 480 area both are 2, so the window at (150, 86.6) becomes (300, 173.2),
    // rounded outwards to 680 x 422 pixels from (300, 173) and clipped to the frame.
    const double sx = frame.width() / std::max(1.0, area.width()), sy = frame.height() / std::max(1.0, area.height());
    const QRect inFrame = QRectF(win.left() * sx, win.top() * sy, win.width() * sx, win.height() * sy).toAlignedRect() &
                          frame.rect();
    m_reading = true;
    QPointer<ScannerScreen> self(this);
    // The task holds its own QImage, which shares the pixels, so a newer m_preview does not
    // disturb it. The callback checks `self` because the page may be gone by then.
    whenDone(this, inBackground([frame, inFrame] { return BarcodeFrames::decode(frame, inFrame); }),
             [self](const QFuture<QStringList>& f) {
                 if (!self) return;
                 // Cleared before looking at the result: a read without one must also let the next
                 // frame in.
                 self->m_reading = false;
                 ++self->m_framesRead;
                 if (f.resultCount() > 0) self->detect(f.result());
             });
}

void ScannerScreen::detect(const QStringList& codes) {
    // Checked again although takeFrame did so, because a prompt or a handler may have started
    // while the decode was running.
    if (m_busy || m_done) return;
    QString code;
    for (const QString& c : codes)
        if (!c.trimmed().isEmpty()) {
            code = c.trimmed();
            break;
        }
    if (code.isEmpty()) return;
    const qint64 now = m_now();
    // With the last time at 10000, the same code is ignored at 11599 and taken at 11600; a
    // different code passes at once. An ignored sighting does not move m_lastAt.
    if (m_lastCode == code && now - m_lastAt < repeatAfterMs) return;
    m_lastCode = code;
    m_lastAt = now;
    handle(code);
}

// Typed codes come here directly, so the repeat check in detect does not apply to them.
void ScannerScreen::handle(const QString& code) {
    Haptics::mediumImpact();
    QApplication::beep();
    emit handled(code);
    if (!m_handler) {
        // Set before closing, so that frames still arriving or being read cannot deliver a second
        // code.
        m_done = true;
        close(code);
        return;
    }
    m_busy = true;
    QPointer<ScannerScreen> self(this);
    QFuture<std::optional<ScanAnswer>> answer;
    try {
        answer = m_handler(this, code);
    } catch (...) {  // the handler threw before answering: the scanner is free again, the failure goes on
        // No future exists in this case, so the callback below would never run to clear the flag.
        m_busy = false;
        m_lastAt = m_now();
        throw;
    }
    // Restarting m_lastAt makes the pause count from the end of the handling: a code taken at 5000
    // and answered at 9000 is accepted again from 10600. An empty answer leaves the chip as it
    // was.
    whenDone(this, answer, [self](const QFuture<std::optional<ScanAnswer>>& f) {
        if (!self) return;
        self->m_busy = false;
        self->m_lastAt = self->m_now();
        // The handler's failure is its caller's to report; the scanner stays usable.
        if (const std::optional<ScanAnswer> shown = valueOf(f).value_or(std::nullopt)) self->show(*shown);
    });
}

void ScannerScreen::show(const ScanAnswer& answer) {
    m_result = answer;
    // Starting a running timer restarts it, so a new answer gets its full 2600 ms.
    m_resultTimer.start(resultMs);
    update();
}

void ScannerScreen::typeCode() {
    // Keeps the camera from delivering a code while the prompt is open.
    m_busy = true;
    ZPromptTextOptions o;
    o.label = QStringLiteral("Barcode");
    o.numeric = true;
    o.submitLabel = QStringLiteral("Use this code");
    o.subtitle = QStringLiteral("The numbers printed under the barcode");
    QPointer<ScannerScreen> self(this);
    whenDone(this, zPromptText(this, QStringLiteral("Type the code"), o),
             [self](const QFuture<std::optional<QString>>& f) {
                 if (!self) return;
                 // Released before handle, which sets the flag itself when there is a handler. A
                 // cancelled or blank prompt just resumes scanning.
                 self->m_busy = false;
                 const QString code = f.resultCount() > 0 && f.result() ? f.result()->trimmed() : QString();
                 if (!code.isEmpty()) self->handle(code);
             });
}

// Pops only while this page is on top, so a page lying above it is not removed by mistake. The
// popped value is what scanOnce turns into its result; an invalid QVariant stands for no code.
void ScannerScreen::close(const std::optional<QString>& code) {
    m_resultTimer.stop();
    if (QCamera* camera = m_feed.camera()) camera->stop();
    emit finished(code);
    if (ZNavigator* nav = ZNavigator::of(this); nav && nav->top() == this)
        nav->pop(code ? QVariant(*code) : QVariant());
}

void ScannerScreen::resizeEvent(QResizeEvent*) {
    if (m_footer) {
        // 32 is the panel's padding, 16 above and 16 below. A footer 80 high gives h = 112: it
        // starts 96 above the page's bottom edge and ends 16 above it.
        const int h = m_footer->sizeHint().height() + 32;
        m_footer->setGeometry(20, height() - h + 16, width() - 40, h - 32);
    }
    m_close->move(12, 8);
    // Placed from the right edge inwards: at width 400 with buttons 40 wide, the torch goes to 348
    // and the keyboard button to 300, or to 348 without a torch.
    int right = width() - 12;
    if (m_torch) {
        right -= m_torch->width();
        m_torch->move(right, 8);
        right -= 8;
    }
    m_type->move(right - m_type->width(), 8);
}

// Paints from back to front: ink, preview, shade or error, title, footer panel, result chip. The
// order matters, since the later parts cover the earlier ones.
void ScannerScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZColors& c = ZTheme::colors();
    const ZTextStyles t = ZTheme::text();
    // A dark page: the ink colour, its text in the colour on ink.
    const auto faded = [](QColor colour, double alpha) {
        colour.setAlphaF(alpha);
        return colour;
    };
    const QColor white = c.onInk;
    p.fillRect(rect(), c.ink);
    const QRectF area = cameraArea();
    if (!m_preview.isNull()) p.drawImage(area, m_preview);
    if (!m_error.isEmpty()) {
        const QRectF box = area.adjusted(24, 24, -24, -24);
        ZIcon("photo_camera").paint(p, QRectF(box.left(), box.center().y() - 90, box.width(), 48), 48,
                                    faded(white, 0.7));
        t.h3().withColor(white).drawLines(p, QRectF(box.left(), box.center().y() - 30, box.width(), 60),
                                              QStringLiteral("The camera could not start"), 2, Qt::AlignHCenter);
        t.small().withColor(faded(white, 0.7))
            .drawLines(p, QRectF(box.left(), box.center().y() + 10, box.width(), 80),
                       QStringLiteral("Close this screen and try again. You can still type the code with the keyboard "
                                      "button above."),
                       4, Qt::AlignHCenter);
    } else {
        // Everything outside the window darkened, brackets at its corners, a line across.
        const QRectF win = windowFor(area.size()).translated(area.topLeft());
        // Cutting the rounded window out of the area leaves a single shape to fill, so the preview
        // inside the window keeps its brightness.
        QPainterPath outside;
        outside.addRect(area);
        QPainterPath hole;
        hole.addRoundedRect(win, 18, 18);
        p.fillPath(outside.subtracted(hole), faded(c.ink, 0.55));
        p.setPen(QPen(c.brand, 4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Inset by half the 4 wide pen, so the strokes end at the window's edge.
        const QRectF in = win.adjusted(2, 2, -2, -2);
        // dx and dy point from each corner into the window, which lets one path serve all four: a
        // straight end, a curve from 12 to 12 around the corner, and another straight end up to
        // 26.
        for (const auto& [corner, dx, dy] : {std::tuple{in.topLeft(), 1.0, 1.0}, std::tuple{in.topRight(), -1.0, 1.0},
                                             std::tuple{in.bottomLeft(), 1.0, -1.0}, std::tuple{in.bottomRight(), -1.0, -1.0}}) {
            QPainterPath bracket;
            bracket.moveTo(corner + QPointF(0, 26 * dy));
            bracket.lineTo(corner + QPointF(0, 12 * dy));
            bracket.quadTo(corner, corner + QPointF(12 * dx, 0));
            bracket.lineTo(corner + QPointF(26 * dx, 0));
            p.drawPath(bracket);
        }
        QColor line = c.brand;
        line.setAlphaF(0.55);
        p.setPen(QPen(line, 1.5));
        p.drawLine(QPointF(win.left() + 20, win.center().y()), QPointF(win.right() - 20, win.center().y()));
        t.small().withColor(faded(white, 0.85))
            .drawLines(p, QRectF(win.left(), win.bottom() + 16, win.width(), 60), hint(), 3, Qt::AlignHCenter);
    }
    const double titleLeft = m_close->geometry().right() + 12;
    t.h3().withColor(white).draw(p, QRectF(titleLeft, 8, std::max(0.0, m_type->x() - titleLeft - 8), 40), m_title);
    if (m_footer) {
        const QRectF panel(0, m_footer->y() - 16, width(), height() - m_footer->y() + 16);
        QPainterPath path;
        // Extended 24 below the page so that only the top corners look rounded.
        path.addRoundedRect(panel.adjusted(0, 0, 0, 24), 24, 24);
        p.fillPath(path, c.surface);
    }
    if (m_result) {
        // On a page 700 high without a footer the chip spans 628 to 684; with one it sits 16 above
        // the panel.
        const double bottom = (m_footer ? m_footer->y() - 16 : height()) - 16;
        const QRectF chip(20, bottom - 56, width() - 40, 56);
        const QColor tone = m_result->ok ? c.successDark : c.warning;
        QColor edge = tone;
        edge.setAlphaF(0.5);
        p.setPen(QPen(edge, 1));
        p.setBrush(c.surface);
        p.drawRoundedRect(chip, 20, 20);
        (m_result->ok ? ZIcon("check_circle") : ZIcon("info"))
            .paint(p, QRectF(chip.left() + 16, chip.top(), 22, chip.height()), 22, tone);
        const ZTextStyle text = t.body().withWeight(600);
        // The 66 is 50 on the left for the icon and 16 on the right. The measured height centres
        // one or two lines in the chip.
        const double textH = text.heightFor(m_result->message, chip.width() - 66, 2);
        text.drawLines(p, QRectF(chip.left() + 50, chip.center().y() - textH / 2, chip.width() - 66, textH),
                       m_result->message, 2);
    }
}

QFuture<std::optional<QString>> scanOnce(QWidget* context, const QString& title) {
    if (scanner_screen::noCamera(context)) return readyFuture(std::optional<QString>());
    ZNavigator* nav = ZNavigator::of(context);
    if (!nav) return readyFuture(std::optional<QString>());
    auto* screen = new ScannerScreen(title);
    // The page is pushed even if the camera did not open, as the code can still be typed.
    if (!screen->startCamera()) screen->update();
    return thenHere(nav->push(screen, {.fullscreenDialog = true}), [](const QVariant& v) {
        return v.isValid() && !v.toString().isEmpty() ? std::optional<QString>(v.toString()) : std::nullopt;
    });
}

// Takes over `footer`: the page adopts it, or it is deleted here when no page is made. The future
// completes when the page is popped, and the popped value is dropped.
QFuture<void> scanContinuous(QWidget* context, QWidget* footer, ScanHandler handler) {
    if (scanner_screen::noCamera(context) || !ZNavigator::of(context)) {
        delete footer;
        return readyFuture();
    }
    auto* screen = new ScannerScreen(QStringLiteral("Scan items"), std::move(handler), footer);
    screen->startCamera();
    return thenHere(ZNavigator::of(context)->push(screen, {.fullscreenDialog = true}), [](const QVariant&) {});
}
