#pragma once

#include "theme/z_theme.h"

#include <QFuture>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>

class QGraphicsOpacityEffect;
class QVariantAnimation;

// True when animations must show their end state at once (the desktop or the app
// asked for animations to be switched off).
bool zStill();

// Page transitions for a navigator. The page on top fades in while rising the last
// 26 px into place; the page it covers shrinks to 0.965 and fades to 0.78. Going back
// plays it in reverse, faster. The navigator shows the page that ends on screen, then
// calls animate(): an overlay above both pages plays the change from pictures of them
// and removes itself.
class ZRoute : public QWidget {
    Q_OBJECT
public:
    enum class Direction { push, pop };
    static constexpr int forwardMs = 320;
    static constexpr int backwardMs = 220;
    static constexpr double rise = 26;

    // How the two pages are drawn when the top page's raw progress is v (0: not yet
    // there, 1: in place).
    struct Frame {
        double topOpacity = 1;
        double topShift = 0;      // downwards, px
        double belowScale = 1;    // about the page's centre
        double belowOpacity = 1;
    };
    static Frame frameAt(double v, Direction direction);

    // `top` is the page being pushed or popped, `below` the page it covers (may be
    // null); both must already have their final size. `done` runs when the change has
    // ended: at once, without any overlay, when animations are off (the result is then
    // null).
    //
    // A pushed page is not drawn in the first frame (it is fully transparent there), so
    // its picture is taken only after that frame is on screen: a heavy page does not
    // hold back the answer to the tap. `prepare`, when given, runs just before that
    // picture, and may show and lay out the page there; when it returns false (the page
    // went away meanwhile) the overlay ends at once. Until then the overlay draws nothing
    // (the page below shows through, as the change starts) but takes the clicks. The
    // change's clock starts with the pictures, so the page fades in whole.
    //
    // `content`, when given and not finished, holds the pushed page's picture (after
    // `prepare`) until it finishes or contentWaitMs have passed; meanwhile the overlay
    // shows the page below as it was.
    static constexpr int contentWaitMs = 200;
    static ZRoute* animate(QWidget* top, QWidget* below, Direction direction, std::function<void()> done = {},
                           std::function<bool()> prepare = {}, QFuture<void> content = {});

    ~ZRoute() override;

    Direction direction() const { return m_direction; }
    double progress() const { return m_v; }
    // False until the page on top has its picture and the change has started.
    bool isPlaying() const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ZRoute(QWidget* container, Direction direction);
    void takeTopPicture();
    void takePagePicture();
    void play();
    void end();

    Direction m_direction;
    double m_v = 0;
    bool m_painted = false;
    QPointer<QWidget> m_pending;  // a pushed page whose picture is still to be taken
    QPointer<QWidget> m_pendingBelow;
    std::function<bool()> m_prepare;
    std::function<void()> m_done;
    QFuture<void> m_content;
    bool m_waiting = false;
    QPixmap m_top;
    QPixmap m_below;
    QVariantAnimation* m_animation = nullptr;
};

// Fades its child in while lifting it into place when first shown, after a delay set
// by its place in a list. Shows the child unchanged when animations are off.
class ZEntrance : public QWidget {
    Q_OBJECT
public:
    static constexpr int stepMs = 55;
    static constexpr int durationMs = 320;
    static constexpr int indexCap = 8;
    static constexpr double pageRise = 18;
    static constexpr double listRise = 14;

    explicit ZEntrance(QWidget* child, int index = 0, double rise = pageRise, QWidget* parent = nullptr);

    static int delayFor(int index);
    QWidget* child() const { return m_child; }
    int index() const { return m_index; }
    double rise() const { return m_rise; }
    // Raw animation value: 0 before the start, 1 once in place.
    double value() const { return m_v; }
    bool isRunning() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void start();
    void setValue(double v);

    QWidget* m_child;
    int m_index;
    double m_rise;
    double m_v = 0;
    bool m_scheduled = false;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QVariantAnimation* m_animation = nullptr;
};

// Wraps every view that is not a spacer in a ZEntrance with the next running index
// and a 14-px rise; spacers are passed on unchanged and take no index. A spacer is a
// plain QWidget with no layout and no child widgets.
QList<QWidget*> zStaggered(const QList<QWidget*>& views);
bool zIsSpacer(const QWidget* view);

// A slow diagonal light band that sweeps across its parent three times, 7 s per
// cycle, and then rests. Covers the parent, never takes clicks, and draws nothing
// when animations are off.
class ZAmbientSheen : public QWidget {
    Q_OBJECT
public:
    static constexpr int cycleMs = 7000;
    static constexpr int sweepCount = 3;

    ZAmbientSheen(const QColor& color, double peakOpacity, QWidget* parent);

    int sweeps() const { return m_sweeps; }
    bool isRunning() const;
    double value() const { return m_v; }
    // Horizontal centre of the band (-1 left edge, 1 right edge) at raw value v.
    static double bandCentre(double v);
    // Shortens the cycle (tests).
    void setCycleMs(int ms);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sweep();

    QColor m_color;
    double m_peak;
    int m_sweeps = 0;
    double m_v = 0;
    bool m_scheduled = false;
    QVariantAnimation* m_animation = nullptr;
};

// A number together with the function that formats it; the headline metric card
// shows it with a ZCountUp of 900 ms.
struct ZCounted {
    double value = 0;
    std::function<QString(double)> format;
};

// A number that counts from the value shown to a new value. Whole targets count in
// whole steps. Shows the value at once the first time and when animations are off.
class ZCountUp : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultDurationMs = 900;

    explicit ZCountUp(QWidget* parent = nullptr);

    void setFormat(std::function<QString(double)> format);
    // The style is read at every paint so that theme changes reach it.
    void setStyle(std::function<ZTextStyle()> style);
    void setDurationMs(int ms) { m_durationMs = ms; }
    void setAlignment(Qt::Alignment align);
    void setValue(double value);
    void setCounted(const ZCounted& counted);

    double value() const { return m_target; }
    double shownValue() const { return m_shown; }
    QString text() const { return m_text; }
    bool isRunning() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void display(double v);
    ZTextStyle style() const;

    std::function<QString(double)> m_format;
    std::function<ZTextStyle()> m_style;
    Qt::Alignment m_align = Qt::AlignLeft | Qt::AlignVCenter;
    int m_durationMs = defaultDurationMs;
    bool m_hasValue = false;
    double m_from = 0;
    double m_target = 0;
    double m_shown = 0;
    QString m_text;
    QVariantAnimation* m_animation = nullptr;
};
