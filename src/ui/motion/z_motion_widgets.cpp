/*
 * Plays the interface's motion: page changes drawn from pictures, list entrances, a light band
 * over a parent and counting numbers. Each widget here drives a raw value with a linear
 * QVariantAnimation, and the drawing code puts the easing curve on that value. Each asks zStill()
 * before it starts and goes straight to its end state, or draws nothing, when motion is off. A
 * page change runs from animate() through the pictures to play() and end(), and its buffers then
 * go to a small store for the next change.
 */
#include "ui/motion/z_motion_widgets.h"

#include "platform/system_appearance.h"
#include "theme/z_tokens.h"
#include "theme/z_marks.h"
#include "utils/futures.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>
#include <algorithm>
#include <cmath>

bool zStill() { return SystemAppearance::animationsOff(); }

namespace {

// The bounds must be doubles: with ints the animation would interpolate whole numbers and jump
// from 0 to 1. No easing is set, so callers get linear progress and can apply more than one curve
// to it. The owner deletes the animation.
QVariantAnimation* makeAnimation(QObject* owner, int ms) {
    auto* animation = new QVariantAnimation(owner);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(ms);
    return animation;
}

// Window-sized pictures kept from one page change to the next: on a fresh buffer of that
// size the first touch of its memory costs more than painting the page into it.
QList<QPixmap>& zRouteSpares() {
    static QList<QPixmap> spares;
    // A function-local static, so the clean-up is registered once however often the store is asked
    // for.
    static const bool registered = [] {
        qAddPostRoutine([] { zRouteSpares().clear(); });  // pixmaps go before the application
        return true;
    }();
    Q_UNUSED(registered);
    return spares;
}

QPixmap zRoutePicture(QWidget* page) {
    const qreal dpr = page->devicePixelRatioF();
    // In device pixels: a page of 1000 x 700 at a ratio of 1.5 needs a buffer of 1500 x 1050.
    const QSize size = page->size() * dpr;
    QList<QPixmap>& spares = zRouteSpares();
    QPixmap picture;
    for (qsizetype i = 0; i < spares.size(); ++i) {
        if (spares[i].size() == size && spares[i].devicePixelRatio() == dpr) {
            // Taken out of the list, not copied: a pixmap still in the list would share its data,
            // and filling it would need the fresh buffer this store is there to avoid.
            picture = spares.takeAt(i);
            break;
        }
    }
    if (picture.isNull()) {
        picture = QPixmap(size);
        picture.setDevicePixelRatio(dpr);
    }
    picture.fill(ZTheme::colors().background);  // opaque, as the overlay draws it
    page->render(&picture);
    return picture;
}

// Keeps the two newest pictures, as many as one page change uses; a third pushes out the oldest.
// Null pictures, as from a change with no page below, are not stored.
void zKeepRouteSpare(QPixmap picture) {
    if (picture.isNull()) return;
    QList<QPixmap>& spares = zRouteSpares();
    spares << std::move(picture);
    while (spares.size() > 2) spares.removeFirst();
}

}  // namespace

// ---- ZRoute ----

ZRoute::Frame ZRoute::frameAt(double v, Direction direction) {
    static const QEasingCurve standard = ZTokens::standardCurve();
    static const QEasingCurve accelerate = ZTokens::accelerateCurve();
    v = std::clamp(v, 0.0, 1.0);
    // Only the top page's curve depends on the direction; the page below follows the standard
    // curve both ways. With p and s both at 0.5 the top page is half opaque and 13 px low, and the
    // page below is at scale 0.9825 and opacity 0.89.
    const double p = direction == Direction::push ? standard.valueForProgress(v) : accelerate.valueForProgress(v);
    const double s = standard.valueForProgress(v);
    return Frame{p, (1 - p) * rise, 1 - 0.035 * s, 1 - 0.22 * s};
}

ZRoute::ZRoute(QWidget* container, Direction direction) : QWidget(container), m_direction(direction) {
    setGeometry(container->rect());
    container->installEventFilter(this);
}

ZRoute* ZRoute::animate(QWidget* top, QWidget* below, Direction direction, std::function<void()> done,
                        std::function<bool()> prepare, QFuture<void> content) {
    QWidget* container = top ? top->parentWidget() : nullptr;
    // With no overlay `prepare` must still run before `done`, since it may show and lay out the
    // page. Its result is not needed, as there is no overlay to end early.
    if (zStill() || !container) {
        if (prepare) prepare();
        if (done) done();
        return nullptr;
    }
    auto* route = new ZRoute(container, direction);
    route->m_done = std::move(done);
    route->m_prepare = std::move(prepare);
    route->m_content = std::move(content);
    route->m_v = direction == Direction::push ? 0 : 1;
    route->m_animation = makeAnimation(route, direction == Direction::push ? forwardMs : backwardMs);
    // Progress still means how far the top page is in place, so going back runs it from 1 down to
    // 0 and frameAt() needs no reversed case.
    if (direction == Direction::pop) {
        route->m_animation->setStartValue(1.0);
        route->m_animation->setEndValue(0.0);
    }
    connect(route->m_animation, &QVariantAnimation::valueChanged, route, [route](const QVariant& v) {
        route->m_v = v.toDouble();
        route->update();
    });
    connect(route->m_animation, &QVariantAnimation::finished, route, &ZRoute::end);
    route->raise();
    route->show();
    if (direction == Direction::push) {
        // Until the pictures are taken the overlay draws nothing: the first frame is the
        // page below as it stands, which is what the change shows at its start.
        route->m_pending = top;
        // Both pages are held by QPointer, so one deleted before the timer fires reads as null in
        // takeTopPicture().
        route->m_pendingBelow = below;
        QTimer::singleShot(0, route, &ZRoute::takeTopPicture);
    } else {
        if (below) route->m_below = zRoutePicture(below);
        // When this fails, end() calls `done` before animate() returns. The route handed back is
        // already hidden and lives only until its deferred deletion.
        if (route->m_prepare && !route->m_prepare()) {
            route->end();
            return route;
        }
        route->m_top = zRoutePicture(top);
        route->play();
    }
    return route;
}

ZRoute::~ZRoute() {
    // The exchange empties the member, so the store holds the only reference and the next change
    // can paint into the buffer without a copy.
    zKeepRouteSpare(std::exchange(m_top, {}));
    zKeepRouteSpare(std::exchange(m_below, {}));
}

bool ZRoute::isPlaying() const { return m_animation->state() == QAbstractAnimation::Running; }

void ZRoute::takeTopPicture() {
    if (!m_painted && isVisible() && window()->windowHandle() && window()->windowHandle()->isExposed())
        repaint();  // the first frame goes out before the page's own work
    if (m_pendingBelow) m_below = zRoutePicture(m_pendingBelow);
    m_pendingBelow = nullptr;
    // The page is checked first, so `prepare` does not run for a page that has been deleted.
    if (!m_pending || (m_prepare && !m_prepare())) {
        end();
        return;
    }
    // A default-constructed future is not valid, so a change without `content` goes straight on to
    // the picture.
    if (m_content.isValid() && !m_content.isFinished()) {
        // The page below stays on show, drawn by the overlay alone, until the content is in.
        m_waiting = true;
        setAttribute(Qt::WA_OpaquePaintEvent);
        update();
        // Both the future and the timer call this, and the flag lets only the first one through. A
        // second call would find m_pending empty and end the change while it is playing.
        const auto ready = [this] {
            if (std::exchange(m_waiting, false)) takePagePicture();
        };
        whenDone(this, m_content, [ready](const QFuture<void>&) { ready(); });
        QTimer::singleShot(contentWaitMs, this, ready);
        return;
    }
    takePagePicture();
}

void ZRoute::takePagePicture() {
    // The page can be deleted during the wait for its content.
    if (!m_pending) {
        end();
        return;
    }
    m_top = zRoutePicture(m_pending);
    m_pending = nullptr;
    play();
}

void ZRoute::play() {
    // From here paintEvent() fills the whole rect, so Qt need not paint the pages underneath for
    // each frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    update();
    m_animation->start();
}

// Reached from the animation's own finished signal as well as from early exits, so the route is
// deleted later, not here. `done` is moved out before the call and so runs at most once, after the
// overlay is hidden.
void ZRoute::end() {
    m_animation->stop();
    hide();
    deleteLater();
    if (auto done = std::exchange(m_done, {})) done();
}

bool ZRoute::eventFilter(QObject* watched, QEvent* event) {
    // Only the overlay follows the container; the pictures keep the size they were taken at.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ZRoute::paintEvent(QPaintEvent*) {
    m_painted = true;
    if (m_top.isNull() && m_below.isNull()) return;  // not playing yet: the pages show through
    QPainter p(this);
    p.fillRect(rect(), ZTheme::colors().background);
    const Frame f = frameAt(m_v, m_direction);
    if (!m_below.isNull()) {
        p.save();
        p.setOpacity(f.belowOpacity);
        if (f.belowScale < 1) {
            // Scaled only once the page on top starts to come in; the first frame is a plain copy.
            const QSizeF size = m_below.deviceIndependentSize();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // Moves the origin to the centre and back so that the page shrinks evenly: at 0.965 a
            // page 1000 px wide draws in by 17.5 px on each side.
            p.translate(size.width() / 2, size.height() / 2);
            p.scale(f.belowScale, f.belowScale);
            p.translate(-size.width() / 2, -size.height() / 2);
        }
        p.drawPixmap(QPointF(0, 0), m_below);
        p.restore();
    }
    if (f.topOpacity <= 0 || m_top.isNull()) return;
    p.setOpacity(f.topOpacity);
    p.drawPixmap(QPointF(0, f.topShift), m_top);
}

// ---- ZEntrance ----

ZEntrance::ZEntrance(QWidget* child, int index, double rise, QWidget* parent)
    : QWidget(parent), m_child(child), m_index(index), m_rise(rise) {
    setProperty(ZMarks::seeThrough, true);  // paints only its child
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
    // Lets the parent's layout treat the wrapper as it would the child.
    setSizePolicy(child->sizePolicy());
    if (zStill()) {
        m_v = 1;
        return;
    }
    // Fully transparent from the start, so the child takes its room in the layout but does not
    // flash up before its delay is over.
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
}

// Index 3 waits 165 ms; from index 8 on the wait stays at 440 ms, so a long list does not keep its
// last rows back.
int ZEntrance::delayFor(int index) { return stepMs * std::clamp(index, 0, indexCap); }

bool ZEntrance::isRunning() const {
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void ZEntrance::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The flag is not reset, so hiding and showing the widget again does not replay the entrance.
    if (m_scheduled || m_v >= 1) return;
    m_scheduled = true;
    // Runs once; a widget deleted before the delay ends cancels the timer with it.
    QTimer::singleShot(delayFor(m_index), this, &ZEntrance::start);
}

void ZEntrance::start() {
    if (!isVisible() || zStill()) {
        // Not on screen any more (or motion switched off meanwhile): no animation.
        setValue(1);
        return;
    }
    m_animation = makeAnimation(this, durationMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setValue(v.toDouble()); });
    m_animation->start();
}

void ZEntrance::setValue(double v) {
    m_v = v;
    static const QEasingCurve standard = ZTokens::standardCurve();
    const double t = standard.valueForProgress(v);
    if (v >= 1) {
        setGraphicsEffect(nullptr);  // deletes the effect: no off-screen pass once in place
        m_opacity = nullptr;
    } else if (m_opacity) {
        m_opacity->setOpacity(t);
    }
    // Moves the child inside the wrapper, against the layout's position: with a rise of 14 and the
    // curve at 0.5 it sits 7 px low, and at the end it is back at 0.
    m_child->move(m_child->x(), int(std::lround(m_rise * (1 - t))));
}

void ZEntrance::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_v < 1) setValue(m_v);  // the layout has put the child back at 0
}

// ---- zStaggered ----

bool zIsSpacer(const QWidget* view) {
    // Compares the exact meta-object, so a subclass with its own Q_OBJECT is not a spacer even
    // when it is empty. Null gives false.
    return view && view->metaObject() == &QWidget::staticMetaObject && !view->layout() &&
           view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty();
}

QList<QWidget*> zStaggered(const QList<QWidget*>& views) {
    QList<QWidget*> out;
    out.reserve(views.size());
    int index = 0;
    for (QWidget* view : views) {
        // Nulls and spacers keep their places, so the result matches the input in length and
        // order. For a card, a spacer and a card, the cards get indexes 0 and 1 and start 55 ms
        // apart.
        if (!view || zIsSpacer(view))
            out.append(view);
        else
            out.append(new ZEntrance(view, index++, ZEntrance::listRise));
    }
    return out;
}

// ---- ZAmbientSheen ----

ZAmbientSheen::ZAmbientSheen(const QColor& color, double peakOpacity, QWidget* parent)
    : QWidget(parent), m_color(color), m_peak(std::clamp(peakOpacity, 0.0, 1.0)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    m_animation = makeAnimation(this, cycleMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_v = v.toDouble();
        update();
    });
    // The next sweep is started from the event loop, not from inside the signal of the animation
    // that is just ending. The update clears the last band, since paintEvent() draws only during a
    // sweep.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        ++m_sweeps;
        if (m_sweeps < sweepCount) QTimer::singleShot(0, this, &ZAmbientSheen::sweep);
        update();
    });
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
        raise();
    }
}

bool ZAmbientSheen::isRunning() const { return m_animation->state() == QAbstractAnimation::Running; }

void ZAmbientSheen::setCycleMs(int ms) { m_animation->setDuration(std::max(1, ms)); }

double ZAmbientSheen::bandCentre(double v) {
    static const QEasingCurve easeInOut = ZTokens::easeInOutCurve();
    // The band crosses in the first 1/1.9 of the cycle, about 3.7 s of 7 s, then waits out the
    // rest. Its centre runs from -1.4 to 1.4, past both edges.
    const double a = std::clamp(v * 1.9, 0.0, 1.0);
    return easeInOut.valueForProgress(a) * 2.8 - 1.4;
}

void ZAmbientSheen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_scheduled) return;
    m_scheduled = true;
    QTimer::singleShot(0, this, &ZAmbientSheen::sweep);  // after the first frame
}

void ZAmbientSheen::sweep() {
    if (!isVisible() || zStill() || m_sweeps >= sweepCount) return;
    m_animation->start();
}

bool ZAmbientSheen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ZAmbientSheen::paintEvent(QPaintEvent*) {
    if (zStill() || !isRunning()) return;
    const double x = bandCentre(m_v);
    // Maps -1..1 to pixels: in a parent 400 px wide, 0.5 lands at 300.
    const auto at = [this](double nx, double ny) { return QPointF((nx + 1) / 2 * width(), (ny + 1) / 2 * height()); };
    QLinearGradient band(at(x - 0.55, -1), at(x + 0.55, 1));
    QColor clear = m_color, peak = m_color;
    // The same colour at both ends, so only the opacity changes across the band. The gradient pads
    // with its end colours, so filling the whole rect adds nothing outside the band.
    clear.setAlphaF(0);
    peak.setAlphaF(m_peak);
    band.setColorAt(0, clear);
    band.setColorAt(0.5, peak);
    band.setColorAt(1, clear);
    QPainter p(this);
    p.fillRect(rect(), band);
}

// ---- ZCountUp ----

ZCountUp::ZCountUp(QWidget* parent) : QWidget(parent) {
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 reads 0.3.
    m_format = [](double v) { return QString::number(v, 'g', 15); };
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

void ZCountUp::setFormat(std::function<QString(double)> format) {
    m_format = std::move(format);
    if (m_hasValue) display(m_shown);
}

void ZCountUp::setStyle(std::function<ZTextStyle()> style) {
    m_style = std::move(style);
    updateGeometry();
    update();
}

void ZCountUp::setAlignment(Qt::Alignment align) {
    m_align = align;
    update();
}

void ZCountUp::setCounted(const ZCounted& counted) {
    // Set before the value, so that the first text already uses the new format. Without one the
    // current format stays.
    if (counted.format) m_format = counted.format;
    setValue(counted.value);
}

bool ZCountUp::isRunning() const {
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void ZCountUp::setValue(double value) {
    // m_hasValue is needed because the target starts at 0: a first value of 0 must still be
    // displayed.
    if (m_hasValue && value == m_target) return;
    if (m_animation) m_animation->stop();
    // Starts from what is on screen, not from the old target: a count from 0 to 100 stopped at 40
    // by a new value of 10 goes down from 40.
    m_from = m_shown;
    m_target = value;
    if (!m_hasValue || zStill() || m_durationMs <= 0) {
        m_hasValue = true;
        display(value);
        updateGeometry();
        return;
    }
    if (!m_animation) {
        m_animation = makeAnimation(this, m_durationMs);
        // Reads m_from and m_target on each tick, so this one connection serves later values too.
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            static const QEasingCurve standard = ZTokens::standardCurve();
            double n = m_from + (m_target - m_from) * standard.valueForProgress(v.toDouble());
            // On the way from 0 to 7, halfway along the curve gives 3.5, which shows as 4.
            if (m_target == std::trunc(m_target)) n = std::round(n);  // halves away from zero
            display(n);
        });
    }
    // Set before each run, because setDurationMs() only stores the number.
    m_animation->setDuration(m_durationMs);
    updateGeometry();
    m_animation->start();
}

void ZCountUp::display(double v) {
    m_shown = v;
    const QString text = m_format ? m_format(v) : QString::number(v);
    // Ticks that format to the same text cause no repaint and no signal.
    if (text == m_text) return;
    m_text = text;
    update();
    emit textChanged(m_text);
}

ZTextStyle ZCountUp::style() const { return m_style ? m_style() : ZTheme::text().figure(22); }

QSize ZCountUp::sizeHint() const {
    const ZTextStyle s = style();
    // Measures the target's text as well as the current one, so the width does not change with
    // each step while counting up, and the longer old number still fits while counting down.
    const QString widest = m_format ? m_format(m_target) : m_text;
    return QSize(int(std::ceil(std::max(s.width(widest), s.width(m_text)))) + 2, int(std::ceil(s.lineHeight())));
}

QSize ZCountUp::minimumSizeHint() const { return sizeHint(); }

void ZCountUp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    style().draw(p, QRectF(rect()), m_text, m_align);
}
