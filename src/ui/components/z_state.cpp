/*
 * Shows what stands in for content that is loading, failed or missing, and switches between those
 * pages and the content. ZAsyncView keeps the pages in one stack, and its show methods all go
 * through setState(), which picks the page and signals a change of state. Loading is a column of
 * skeleton rows whose bars animate only while visible. The error page is an empty state with a
 * preset icon, title and tone, made anew for each showError(). Bars, rows and halo repaint on a
 * theme change with the colours then in force.
 */
#include "ui/components/z_state.h"

#include "ui/components/z_button.h"
#include "ui/components/z_text.h"
#include "ui/motion/z_motion_widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace {

// The tinted circle behind an empty state's icon. Its radial gradient is slow to fill, so it is
// drawn once into a picture kept for its colours and pixel ratio: a search's empty state
// follows every keystroke.
class ZStateHalo : public QWidget {
public:
    ZStateHalo(ZIcon icon, ZTone tone, bool compact, QWidget* parent = nullptr)
        : QWidget(parent), m_icon(icon), m_tone(tone), m_size(compact ? 66 : 88), m_iconSize(compact ? 30 : 38) {
        setFixedSize(int(m_size), int(m_size));
        connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ZColors& c = ZTheme::colors();
        const QColor main = ZToneColors::resolve(m_tone, c).main;
        const double ratio = devicePixelRatioF();
        // The picture is kept until the colour, the brightness or the screen's pixel ratio
        // changes. Brightness is compared apart from the colour because the glow's opacity depends
        // on it too.
        if (m_picture.isNull() || m_main != main || m_dark != c.isDark() || m_picture.devicePixelRatio() != ratio) {
            m_main = main;
            m_dark = c.isDark();
            // Sized in device pixels: 88 at a ratio of 1.5 gives 132. With the ratio set on the
            // pixmap, the painter below still works in logical units.
            m_picture = QPixmap(QSize(int(std::ceil(m_size * ratio)), int(std::ceil(m_size * ratio))));
            m_picture.setDevicePixelRatio(ratio);
            m_picture.fill(Qt::transparent);
            QPainter p(&m_picture);
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF box(0, 0, m_size, m_size);
            QRadialGradient g(box.center(), m_size / 2);
            g.setColorAt(0, ZColorMath::withOpacity(main, m_dark ? 0.22 : 0.13));
            g.setColorAt(1, ZColorMath::withOpacity(main, 0));
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawEllipse(box);
            m_icon.paint(p, box, m_iconSize, ZColorMath::withOpacity(main, 0.8));
        }
        QPainter(this).drawPixmap(0, 0, m_picture);
    }

private:
    ZIcon m_icon;
    ZTone m_tone;
    double m_size;
    double m_iconSize;
    QPixmap m_picture;
    QColor m_main;
    bool m_dark = false;
};

}  // namespace

// ---- ZEmptyState ----

ZEmptyState::ZEmptyState(ZIcon icon, const QString& title, const QString& message, ZTone tone, bool compact,
                         QWidget* parent)
    : QWidget(parent), m_title(title), m_message(message), m_tone(tone), m_compact(compact) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the panel fill a tall viewport, where the two stretches centre the column; in a short
    // one the panel keeps its minimum height and scrolls.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_panel = new QWidget;
    m_panel->setAutoFillBackground(false);
    const int vertical = compact ? 24 : 40;
    m_column = new QVBoxLayout(m_panel);
    m_column->setContentsMargins(24, vertical, 24, vertical);
    m_column->setSpacing(0);
    m_column->addStretch(1);
    m_column->addWidget(new ZStateHalo(icon, tone, compact), 0, Qt::AlignHCenter);
    m_column->addSpacing(compact ? 12 : 16);
    m_heading = new ZText(title, compact ? ZTextKind::body : ZTextKind::h3);
    if (compact) m_heading->setWeight(600);
    m_heading->setAlignment(Qt::AlignHCenter);
    m_column->addWidget(m_heading);
    if (!message.isEmpty()) {
        m_column->addSpacing(4);
        auto* text = new ZText(message, ZTextKind::small);
        text->setAlignment(Qt::AlignHCenter);
        m_column->addWidget(text);
    }
    m_column->addStretch(1);
    m_scroll->setWidget(m_panel);
    m_panel->setAutoFillBackground(false);  // setWidget turned it on
    outer->addWidget(m_scroll);
}

void ZEmptyState::setAction(const QString& label) {
    if (!m_action) {
        m_action = new ZButton(label, ZButtonVariant::tonal, ZButtonSize::md);
        // Above the closing stretch.
        m_column->insertSpacing(m_column->count() - 1, 20);
        // The spacing has raised the count by one, so this index lies after it and still before
        // the stretch. With a message there are seven items at first: the spacing goes to index 6,
        // the button to 7.
        m_column->insertWidget(m_column->count() - 1, m_action, 0, Qt::AlignHCenter);
        connect(m_action, &ZControl::clicked, this, &ZEmptyState::actionTriggered);
    }
    m_action->setLabel(label);
}

void ZEmptyState::setTitle(const QString& title) {
    if (title == m_title) return;
    m_title = title;
    m_heading->setText(title);
}

// Taken from the panel, since a scroll area limits its own hint. Wrapped text gets taller as the
// widget gets narrower, so the height for the current width is used when it is larger.
QSize ZEmptyState::sizeHint() const {
    QSize hint = m_panel->sizeHint();
    if (width() > 0 && m_column->hasHeightForWidth())
        hint.setHeight(std::max(hint.height(), m_column->totalHeightForWidth(width())));
    return hint;
}

void ZEmptyState::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->oldSize().width() != event->size().width()) updateGeometry();
}

// ---- ZErrorState ----

ZErrorState::ZErrorState(const QString& message, bool compact, QWidget* parent)
    : ZEmptyState(ZIcon("cloud_off"), QStringLiteral("Could not load"), message.isEmpty() ? defaultMessage() : message,
                  ZTone::danger, compact, parent) {}

// ---- ZSkeleton ----

ZSkeleton::ZSkeleton(std::optional<double> width, double height, double radius, QWidget* parent)
    : QWidget(parent), m_width(width), m_height(height), m_radius(radius), m_animation(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (width)
        setFixedSize(int(std::ceil(*width)), int(std::ceil(height)));
    else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(int(std::ceil(height)));
    }
    m_animation->setDuration(cycleMs);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    // Loops until stopped. Nothing starts it here: showEvent() does, through sync().
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_v = v.toDouble();
        update();
    });
    connect(ZTheme::instance(), &ZTheme::changed, this, [this] {
        sync();
        update();
    });
}

bool ZSkeleton::isRunning() const { return m_animation->state() == QAbstractAnimation::Running; }

QSize ZSkeleton::sizeHint() const { return QSize(int(std::ceil(m_width.value_or(120))), int(std::ceil(m_height))); }

void ZSkeleton::sync() {
    if (zStill() || !isVisible()) {
        m_animation->stop();
        // A still bar rests at half a cycle, with the shine three quarters of the way across (see
        // gradient()).
        m_v = 0.5;
    } else if (!isRunning()) {
        m_animation->start();
    }
}

void ZSkeleton::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // isVisible() is already true when the show event arrives, so sync() can start the animation.
    sync();
}

void ZSkeleton::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden bar would otherwise keep its animation ticking for nothing.
    m_animation->stop();
}

QLinearGradient ZSkeleton::gradient(const QRectF& box, double v, const ZColors& c) {
    // Maps -1 to the left edge, 0 to the centre and 1 to the right edge.
    const auto xAt = [&box](double x) { return box.left() + (x + 1) / 2 * box.width(); };
    // The band is as wide as the box and moves right by one box width per cycle. For v = 0.5 and a
    // box from 0 to 200 it runs from 50 to 250, brightest at 150.
    QLinearGradient g(QPointF(xAt(2 * v - 1.5), box.center().y()), QPointF(xAt(2 * v + 0.5), box.center().y()));
    g.setColorAt(0, c.skeleton);
    g.setColorAt(0.1, c.skeleton);
    g.setColorAt(0.5, c.skeletonShine);
    g.setColorAt(0.9, c.skeleton);
    g.setColorAt(1, c.skeleton);
    g.setSpread(QGradient::PadSpread);
    return g;
}

void ZSkeleton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, m_width.value_or(width()), m_height);
    // A radius beyond half the shorter side is cut back, so 999 on a 56 by 20 bar gives 10 and
    // round ends.
    const double r = std::min({m_radius, box.width() / 2, box.height() / 2});
    p.setPen(Qt::NoPen);
    p.setBrush(gradient(box, m_v, ZTheme::colors()));
    p.drawRoundedRect(box, r, r);
}

// ---- ZSkeletonRow ----

ZSkeletonRow::ZSkeletonRow(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(0);
    row->addWidget(new ZSkeleton(42.0, 42, 12));
    row->addSpacing(12);
    auto* lines = new QWidget;
    lines->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(lines);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The two stretches centre the bars: 14 + 8 + 11 is 33 of the 42 px inside the row's margins.
    column->addStretch(1);
    column->addWidget(new ZSkeleton(150.0, 14, 6), 0, Qt::AlignLeft);
    column->addSpacing(8);
    column->addWidget(new ZSkeleton(100.0, 11, 6), 0, Qt::AlignLeft);
    column->addStretch(1);
    row->addWidget(lines, 1);
    row->addSpacing(12);
    row->addWidget(new ZSkeleton(56.0, 20, 999), 0, Qt::AlignVCenter);
    setFixedHeight(16 + 42 + 16);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

void ZSkeletonRow::paintEvent(QPaintEvent*) {
    const ZColors& c = ZTheme::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.border, 1));
    p.setBrush(c.surface);
    // Half a pixel in, so the 1-px border is not cut at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
}

// ---- ZAsyncView ----

ZAsyncView::ZAsyncView(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content) {
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_skeleton = new QWidget;
    m_skeletonColumn = new QVBoxLayout(m_skeleton);
    m_skeletonColumn->setContentsMargins(0, 0, 0, 0);
    m_skeletonColumn->setSpacing(10);
    m_skeletonColumn->addStretch(1);
    // Needs the stretch added just before, which it counts on as the column's last item.
    setSkeletonRows(4);
    m_empty = new ZEmptyState(ZIcon("inventory_2"),
                              QStringLiteral("Nothing here yet"));
    m_stack->addWidget(m_skeleton);
    m_stack->addWidget(m_content);
    m_stack->addWidget(m_empty);
    m_stack->setCurrentWidget(m_skeleton);
}

void ZAsyncView::setSkeletonRows(int rows) {
    // The rows stand above the closing stretch.
    while (m_skeletonColumn->count() > 1) {
        // takeAt() only detaches the item, so its widget and the item itself are deleted by hand.
        QLayoutItem* item = m_skeletonColumn->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < std::max(0, rows); ++i) m_skeletonColumn->insertWidget(i, new ZSkeletonRow);
}

// Takes ownership of empty, which must be a new, non-null widget since the current one is deleted.
// The state stays as it is and no signal goes out.
void ZAsyncView::setEmptyState(ZEmptyState* empty) {
    // Removing the page on show makes the stack pick another, so the new one has to be made
    // current again at the end.
    const bool shown = m_state == State::empty;
    m_stack->removeWidget(m_empty);
    m_empty->deleteLater();
    m_empty = empty;
    m_stack->addWidget(m_empty);
    if (shown) m_stack->setCurrentWidget(m_empty);
}

void ZAsyncView::setState(State state, QWidget* shown) {
    // Done before the early return, as the page can change within one state: a second showError()
    // brings a new page while the state stays error.
    m_stack->setCurrentWidget(shown);
    if (m_state == state) return;
    m_state = state;
    emit stateChanged(state);
}

void ZAsyncView::showLoading() { setState(State::loading, m_skeleton); }

void ZAsyncView::showError(const QString& message) {
    if (m_error) {
        m_stack->removeWidget(m_error);
        // Deferred, because the call may come from one of the page's own signals.
        m_error->deleteLater();
    }
    m_error = new ZErrorState(message);
    m_stack->addWidget(m_error);
    setState(State::error, m_error);
}

void ZAsyncView::showEmpty() { setState(State::empty, m_empty); }

void ZAsyncView::showContent() { setState(State::content, m_content); }
