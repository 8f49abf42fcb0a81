/*
 * Shows the passing surfaces over a window: toasts, yes/no questions, bottom sheets and a blocking
 * wait. The entry points at the end turn the caller's widget into its window and create the
 * surface there, which from then on places and closes itself. A question answers through a shared
 * promise and a sheet through a callback; both are moved out of the surface on first use, so a
 * later close or the destructor can't answer twice. Toasts steer around marked bars and the
 * buttons of the open overlay, and a sheet holding typed input asks a question of its own before
 * it leaves.
 */
#include "ui/feedback/z_feedback.h"

#include "platform/haptics.h"
#include "theme/z_style.h"
#include "theme/z_theme.h"
#include "theme/z_tokens.h"
#include "ui/components/z_button.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_overlay.h"
#include "ui/components/z_scroll_body.h"
#include "ui/components/z_spinner.h"
#include "ui/motion/z_motion_widgets.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace {

// A raised panel filling its holder: fill, 1-px border, corners, and the e3 shadow
// around the holder.
class ZPanel : public QWidget {
public:
    ZPanel(QWidget* holder, double radius, bool squareBottom = false)
        : QWidget(holder), m_radius(radius), m_squareBottom(squareBottom), m_effect(new ZShadowLayer(holder)) {
        setObjectName(QStringLiteral("zPanel"));
        connect(ZTheme::instance(), &ZTheme::changed, this, [this] {
            refresh();
            update();
        });
    }
    // The box takes the parent's size, as the shadow belongs to the holder, and carries the
    // theme's current e3 shadow. It is therefore set again after each resize and theme change.
    void refresh() { m_effect->setBoxes({{QRectF(QPointF(0, 0), parentWidget()->size()), m_radius, ZTheme::colors().e3()}}); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        refresh();
    }
    void paintEvent(QPaintEvent*) override {
        const ZColors& c = ZTheme::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.border, 1));
        p.setBrush(c.raised);
        // With squareBottom the shape runs past the widget's lower edge, where clipping cuts it
        // off. At radius 32 it ends 32 px below, so its 31.5-px lower corners and bottom border
        // stay out of sight and the sides run straight down.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, m_squareBottom ? m_radius : -0.5);
        p.drawRoundedRect(r, m_radius - 0.5, m_radius - 0.5);
    }

private:
    double m_radius;
    bool m_squareBottom;
    ZShadowLayer* m_effect;
};

// The sheet's drag handle: 40 x 4 px in borderStrong with 2-px corners.
class ZSheetHandle : public QWidget {
public:
    ZSheetHandle() {
        setFixedSize(40, 4);
        setObjectName(QStringLiteral("zSheetHandle"));
        connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ZTheme::colors().borderStrong);
        p.drawRoundedRect(QRectF(rect()), 2, 2);
    }
};

// The line under a sheet's title while its content is scrolled: 1 px in the border colour.
class ZSheetRule : public QWidget {
public:
    explicit ZSheetRule(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("zSheetRule"));
        // Mouse events go to what lies under the line, as if it were not there.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
        connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ZTheme::colors().border);
    }
};

// Space between a scrolling sheet's title and its content's scrolled edge.
constexpr int kHeaderGap = 12;

// ---- toast ----

class ZToast : public QWidget {
public:
    // Builds, places and shows itself at once. The window owns it as its parent, and dismiss
    // deletes it earlier, so the caller keeps no pointer. The labels and the layout must be
    // complete before recolour and place, which read them.
    ZToast(QWidget* window, const QString& message, const ZToastOptions& options)
        : QWidget(window), m_effect(new ZShadowLayer(this)), m_tone(options.tone) {
        // toast() and currentToast() find toasts by this name among the window's direct children,
        // so the name and the parent both matter.
        setObjectName(QStringLiteral("zToast"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        m_icon = new ZIconView(iconOf(options.tone), 19);
        row->addWidget(m_icon, 0, Qt::AlignVCenter);
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        if (!options.title.isEmpty()) {
            m_title = new ZText(options.title, ZTextKind::label);
            column->addWidget(m_title);
        }
        m_message = new ZText(message, ZTextKind::small);
        m_message->setObjectName(QStringLiteral("zToastMessage"));
        column->addWidget(m_message);
        row->addLayout(column, 1);
        if (options.undo) {
            m_undo = new ZTextAction(options.actionLabel, ZTextKind::label);
            m_undo->setObjectName(QStringLiteral("zToastAction"));
            m_undo->setWeight(800);
            m_undo->setPadding(QMargins(8, 6, 8, 6));
            row->addSpacing(8 - 12 + 12);
            row->addWidget(m_undo, 0, Qt::AlignVCenter);
            // The handler keeps its own copy of the callback, since the options belong to the
            // caller. dismiss only schedules the deletion, so that copy is still alive when undo
            // runs.
            connect(m_undo, &ZControl::clicked, this, [this, undo = options.undo] {
                dismiss();  // hidden first, then the action runs
                undo();
            });
        }
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, &ZToast::dismiss);
        // A negative duration becomes 0, which dismisses the toast as soon as the event loop runs
        // its timers.
        m_timer->start(std::max(0, options.durationMs));
        window->installEventFilter(this);
        connect(ZTheme::instance(), &ZTheme::changed, this, &ZToast::recolour);
        recolour();
        place();
        raise();
        show();
    }

    // The timer, the action and a newer toast can all get here, so the flag lets only the first
    // one through. The toast is hidden now but stays a child of the window until the event loop
    // deletes it; isGone tells such a leftover from a live toast.
    void dismiss() {
        if (m_gone) return;
        m_gone = true;
        hide();
        deleteLater();
    }
    bool isGone() const { return m_gone; }

    static ZIcon iconOf(ZTone tone) {
        switch (tone) {
        case ZTone::success: return ZIcon("check_circle");
        case ZTone::danger: return ZIcon("error_outline");
        case ZTone::warning: return ZIcon("warning_amber");
        default: return ZIcon("info");
        }
    }

protected:
    // A resized window places the toast at once. For the panel beneath it a zero timer waits,
    // because a filter sees an event before its target does and the buttons may not have moved
    // yet. No event is swallowed here.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) place();
        // The sheet under it slid in, grew or closed: its buttons moved.
        if (watched == m_under && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                                   event->type() == QEvent::Hide))
            QTimer::singleShot(0, this, [this] { place(); });
        return QWidget::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        m_effect->setBoxes({{QRectF(rect()), 16, ZTheme::colors().e3()}});
    }
    void paintEvent(QPaintEvent*) override {
        const ZColors& c = ZTheme::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_tone == ZTone::neutral) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.ink);
        } else {
            const ZToneColors t = ZToneColors::resolve(m_tone, c);
            p.setPen(QPen(t.border, 1));
            p.setBrush(t.background);
        }
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15.5, 15.5);
    }

private:
    // The child widgets are given plain colours rather than theme slots, so they must be set again
    // on every theme change. The neutral tone pairs onInk with the ink fill of paintEvent; the
    // other tones take both from ZToneColors.
    void recolour() {
        const ZColors& c = ZTheme::colors();
        const bool neutral = m_tone == ZTone::neutral;
        const QColor fg = neutral ? c.onInk : ZToneColors::resolve(m_tone, c).foreground;
        m_icon->setColor(fg);
        if (m_title) m_title->setColor(fg);
        m_message->setColor(fg);
        m_message->setOpacity(neutral ? 0.9 : 1.0);
        if (m_undo) m_undo->setColor(fg);
        m_effect->setBoxes({{QRectF(rect()), 16, c.e3()}});
        update();
    }
    void place() {
        QWidget* w = parentWidget();
        // Follows the topmost overlay: when another one comes up, the event filter moves from the
        // old panel to the new. With no overlay open the last panel stays watched, and the
        // QPointer turns null once that panel is deleted.
        if (ZModalOverlay* top = ZModalOverlay::top(w); top && top->panel() != m_under) {
            if (m_under) m_under->removeEventFilter(this);
            m_under = top->panel();
            m_under->installEventFilter(this);
        }
        // At most 560 px wide and at least 16 px from each side. A 1000-px window gives sides of
        // 220 and a width of 560; a 400-px window gives sides of 16 and a width of 368.
        const double side = std::max(16.0, (w->width() - 560) / 2.0);
        const int width = std::max(0, int(std::lround(w->width() - 2 * side)));
        // The message wraps, so the height has to be asked for at the final width; the plain size
        // hint serves only a layout without such a dependence.
        const int height = layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : layout()->sizeHint().height();
        setGeometry(ZFeedback::toastPlace(w, width, height));
    }

    ZShadowLayer* m_effect;
    ZTone m_tone;
    ZIconView* m_icon = nullptr;
    ZText* m_title = nullptr;
    ZText* m_message = nullptr;
    ZTextAction* m_undo = nullptr;
    QTimer* m_timer = nullptr;
    QPointer<QWidget> m_under;  // the panel of the overlay under the toast, if any
    bool m_gone = false;
};

// A window that still shows the page that asked, or null.
QWidget* feedbackWindow(QWidget* context) {
    // isVisible is also false when a parent is hidden, so a page that is no longer the current one
    // of a stack counts as gone. Callers must expect null.
    if (!context || !context->isVisible()) return nullptr;
    return context->window();
}

// ---- confirm ----

class ZConfirmDialog : public ZModalOverlay {
public:
    ZConfirmDialog(QWidget* window, const QString& title, const QString& message, const QString& confirmLabel,
                   const ZConfirmOptions& options, std::shared_ptr<QPromise<bool>> promise)
        : ZModalOverlay(window), m_promise(std::move(promise)), m_destructive(options.destructive) {
        setObjectName(QStringLiteral("zConfirm"));
        m_box = new ZPanel(panel(), 24);
        auto* column = new QVBoxLayout(panel());
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(m_box);
        auto* inner = new QVBoxLayout(m_box);
        inner->setContentsMargins(20, 20, 20, 20);
        inner->setSpacing(0);
        const ZIcon icon = !options.icon.isNull() ? options.icon
                           : options.destructive  ? ZIcon("warning_amber")
                                                  : ZIcon("help_outline");
        inner->addWidget(new ZIconTile(icon, options.destructive ? ZTone::danger : ZTone::brand, 44), 0, Qt::AlignLeft);
        inner->addSpacing(16);
        inner->addWidget(new ZText(title, ZTextKind::h3));
        inner->addSpacing(8);
        inner->addWidget(new ZText(message, ZTextKind::small));
        inner->addSpacing(20);
        auto* buttons = new QBoxLayout(QBoxLayout::LeftToRight);
        m_buttons = buttons;
        buttons->setSpacing(12);
        m_cancel = new ZButton(options.cancelLabel, ZButtonVariant::outline, ZButtonSize::md);
        m_confirm = new ZButton(confirmLabel, options.destructive ? ZButtonVariant::danger : ZButtonVariant::primary,
                                ZButtonSize::md);
        m_cancel->setExpand(true);
        m_confirm->setExpand(true);
        buttons->addWidget(m_cancel, 1);
        buttons->addWidget(m_confirm, 1);
        inner->addLayout(buttons);
        connect(m_cancel, &ZControl::clicked, this, [this] { answer(false); });
        connect(m_confirm, &ZControl::clicked, this, [this] { answer(true); });
        // Opened last, since placePanel and initialFocus read the buttons and their layout.
        open();
    }
    // A dialog destroyed while still open, with its window for instance, answers no, so the
    // waiting future does not hang. After an earlier answer this does nothing.
    ~ZConfirmDialog() override { answer(false); }

protected:
    void dismiss() override { answer(false); }
    // A destructive question starts on the cancel button, so a key pressed too soon does not
    // confirm it.
    QWidget* initialFocus() const override { return m_destructive ? m_cancel : m_confirm; }
    void placePanel() override {
        const double w = std::min(420.0, width() - 48.0);
        // Side by side while both labels fit on one line, else one above the other.
        const double half = (w - 40 - 12) / 2;
        // In a 500-px window w is 420; less the margins of 20 + 20 and the gap of 12, each button
        // has (420 - 40 - 12) / 2 = 184 px for its label.
        const bool fit = m_cancel->labelLines(half).size() <= 1 && m_confirm->labelLines(half).size() <= 1;
        // Set before the height is measured, since stacked buttons make the dialog taller.
        m_buttons->setDirection(fit ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        // A layout in which nothing depends on the width reports no positive height here, so its
        // size hint is used instead.
        const int h = panel()->layout()->heightForWidth(int(w)) > 0 ? panel()->layout()->heightForWidth(int(w))
                                                                    : panel()->layout()->sizeHint().height();
        // Centred, but never less than 24 px from the top: a 280-px dialog in a 300-px window
        // would start at 10 and starts at 24.
        panel()->setGeometry(int((width() - w) / 2), std::max(24, (height() - h) / 2), int(w), h);
    }

private:
    // Every way out ends here: both buttons, dismiss and the destructor. The first call moves the
    // promise out before settling it, so a call made while closing, or afterwards, finds none and
    // returns.
    void answer(bool yes) {
        if (!m_promise) return;
        auto promise = std::move(m_promise);
        settle(promise, [yes] { return yes; });
        close();
    }

    std::shared_ptr<QPromise<bool>> m_promise;
    bool m_destructive;
    ZPanel* m_box;
    QBoxLayout* m_buttons;
    ZButton* m_cancel;
    ZButton* m_confirm;
};

// ---- sheet ----

class ZSheetOverlay : public ZModalOverlay {
public:
    // Takes the content over: adding it to a layout makes it a descendant of the panel, so it is
    // deleted with the sheet. done has to hold a function, because finish reads an empty one as a
    // sheet that has already ended.
    ZSheetOverlay(QWidget* window, QWidget* content, const QString& title, const ZSheetOptions& options,
                  std::function<void(const std::any&)> done)
        : ZModalOverlay(window), m_done(std::move(done)), m_content(content), m_scrollable(options.scrollable) {
        setObjectName(QStringLiteral("zSheet"));
        m_box = new ZPanel(panel(), 32, true);
        auto* outer = new QVBoxLayout(panel());
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(m_box);
        auto* column = new QVBoxLayout(m_box);
        column->setContentsMargins(0, 12, 0, 0);
        column->setSpacing(0);
        column->addWidget(new ZSheetHandle, 0, Qt::AlignHCenter);
        auto* header = new QVBoxLayout;
        header->setContentsMargins(20, 16, 20, 0);
        header->setSpacing(3);
        header->addWidget(new ZText(title, ZTextKind::h3));
        if (!options.subtitle.isEmpty()) header->addWidget(new ZText(options.subtitle, ZTextKind::small));
        column->addLayout(header);
        if (m_scrollable) {
            // The title keeps a gap of its own above the scrolled content, and a rule
            // under it while the content is scrolled.
            column->addSpacing(kHeaderGap);
            m_scroll = new QScrollArea;
            m_scroll->setFrameShape(QFrame::NoFrame);
            // The holder follows the viewport's width, so the content wraps to the sheet instead
            // of running out of sight, the horizontal bar being off.
            m_scroll->setWidgetResizable(true);
            m_scroll->setFocusPolicy(Qt::NoFocus);
            m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            ZStyle::reserveGutter(m_scroll);
            m_scroll->viewport()->setAutoFillBackground(false);
            auto* holder = new ZScrollBody;
            holder->setAutoFillBackground(false);
            // The fixed gap of 12 above the scroll area and this layout's top margin of 16 - 12 =
            // 4 add up to the 16 px a plain sheet has there. placePanel counts on that sum for
            // both kinds.
            auto* body = new QVBoxLayout(holder);
            // The bar's gutter comes out of the right margin.
            body->setContentsMargins(20, 16 - kHeaderGap, 20 - ZStyle::barExtent, 20);
            body->setSpacing(0);
            body->addWidget(content);
            body->addStretch(1);  // rows keep their own height in a tall sheet
            m_scroll->setWidget(holder);
            holder->setAutoFillBackground(false);  // setWidget() turned it on
            column->addWidget(m_scroll, 1);
            m_rule = new ZSheetRule(m_box);
            connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ZSheetOverlay::placeRule);
            // The rule sits at the scroll area's top edge, so it has to follow when the layout
            // moves or resizes that area.
            m_scroll->installEventFilter(this);
        } else {
            auto* body = new QVBoxLayout;
            body->setContentsMargins(20, 16, 20, 20);
            body->setSpacing(0);
            body->addWidget(content);
            body->addStretch(1);
            column->addLayout(body, 1);
        }
        // Choices in a sheet are read whole: a row of chips wraps rather than scrolls.
        for (ZFilterChips* chips : content->findChildren<ZFilterChips*>()) chips->setWrap(true);
        // Watched for layout requests, which tell that the content wants another height while the
        // sheet is open.
        content->installEventFilter(this);
        open();
        // slideIn starts from the height in m_rest, which placePanel sets, so it has to follow
        // open(). When zStill() holds, the sheet simply stands at its resting place.
        if (!zStill()) slideIn();
    }
    // A sheet destroyed without having been closed still reports to its caller, with an empty
    // value.
    ~ZSheetOverlay() override { finish({}); }

    // Ends the sheet with a value straight away; the question about typed input is asked only by
    // leave.
    void closeWith(const std::any& value) { finish(value); }
    QWidget* content() const { return m_content; }

protected:
    void dismiss() override { leave(); }
    void placePanel() override {
        const double w = width() > 640 ? 640 : width();
        // The fixed parts from top to bottom: margin 12, handle 4, header margin 16, header, gap
        // 16, bottom margin 20. They repeat the constructor's margins and must change with them.
        // With a 28-px header they come to 96, so a 300-px body asks for a sheet of 396 px.
        const double chrome = 12 + 4 + 16 + headerHeight(w) + 16 + 20;
        const double inner = w - 40;
        const double body = m_content->hasHeightForWidth() ? m_content->heightForWidth(int(inner))
                                                           : m_content->sizeHint().height();
        // Capped at nine tenths of the window: the 396 px above become 360 in a 400-px window, and
        // a scrollable sheet then scrolls the rest.
        const double h = std::min(std::ceil(chrome + std::max(0.0, body)), std::floor(height() * 0.9));
        m_rest = QRect(int((width() - w) / 2), int(height() - h), int(w), int(h));
        // The current offset is kept, so a sheet measured again during a drag or while sliding in
        // does not jump to its resting place.
        panel()->setGeometry(m_rest.translated(0, int(m_drag)));
    }
    void mousePressEvent(QMouseEvent* event) override {
        const QPoint pos = event->position().toPoint();
        // Presses inside the panel stop here, and only those outside go on to the overlay's own
        // handling. The drag zone is the handle with its margin (16), the header's margin (16),
        // the header and 8 px more: the top 68 px for a 28-px header. -1 means no drag.
        if (panel()->geometry().contains(pos)) {
            // Dragging starts on the handle and the header.
            m_dragFrom = pos.y() - panel()->y() < 16 + 16 + headerHeight(panel()->width()) + 8 ? pos.y() : -1;
            event->accept();
            return;
        }
        ZModalOverlay::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_dragFrom < 0) return;
        // The offset never goes below 0, so pulling upwards leaves the sheet at rest.
        m_drag = std::max(0.0, event->position().y() - m_dragFrom);
        panel()->move(m_rest.topLeft() + QPoint(0, int(m_drag)));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (m_dragFrom < 0) return;
        m_dragFrom = -1;
        // Letting go closes the sheet only past 80 px or a quarter of its height, whichever is
        // more: 150 px for a 600-px sheet, 80 for a 200-px one.
        if (m_drag > std::max(80.0, m_rest.height() * 0.25)) {
            // Put back before leaving, because leave may ask about typed input and the sheet then
            // stays open.
            m_drag = 0;
            panel()->move(m_rest.topLeft());
            leave();
            return;
        }
        m_drag = 0;
        panel()->move(m_rest.topLeft());
        event->accept();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_scroll && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) placeRule();
        if (watched == m_content && event->type() == QEvent::LayoutRequest) {
            placePanel();
            // Content that grows after the sheet opened (a list read later) gets its
            // height in the scroll area too, once its own layout has settled.
            if (m_scroll) QCoreApplication::postEvent(m_scroll, new QEvent(QEvent::LayoutRequest));
        }
        return ZModalOverlay::eventFilter(watched, event);
    }

private:
    // Works out the header's height for placePanel and the drag zone. The title counts as one line
    // of h3. The constructor adds the title first and the subtitle second, so texts[1] is the
    // subtitle; looking at direct children only keeps out texts nested deeper in the content. 3 is
    // the header's spacing and 40 its two side margins.
    double headerHeight(double w) const {
        const ZTextStyles t = ZTheme::text();
        double h = t.h3().lineHeight();
        const auto texts = m_box->findChildren<ZText*>(Qt::FindDirectChildrenOnly);
        if (texts.size() > 1) h += 3 + texts[1]->heightForWidth(int(w - 40));
        return h;
    }
    // Runs the same offset as dragging, from the sheet's full height down to 0, so placePanel
    // stays right at each step.
    void slideIn() {
        auto* anim = new QVariantAnimation(this);
        anim->setStartValue(double(m_rest.height()));
        anim->setEndValue(0.0);
        anim->setDuration(250);
        anim->setEasingCurve(ZTokens::standardCurve());
        connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            // A drag begun during the slide wins: these steps are skipped while it lasts, or the
            // two would pull the panel apart.
            if (m_dragFrom >= 0) return;
            m_drag = v.toDouble();
            panel()->move(m_rest.topLeft() + QPoint(0, int(m_drag)));
        });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // Runs on scrolling and when the scroll area moves or resizes. A sheet that does not scroll
    // has no rule, hence the early return. The rule is not in the layout, so it is positioned by
    // hand and raised above its siblings.
    void placeRule() {
        if (!m_rule) return;
        m_rule->setGeometry(0, m_scroll->y(), m_box->width(), 1);
        m_rule->setVisible(m_scroll->verticalScrollBar()->value() > 0);
        m_rule->raise();
    }
    // Closed without a value; typed input is not thrown away unasked.
    void leave() {
        // Without the flag a second attempt to leave would ask again over the open question.
        if (m_asking || isClosing()) return;
        if (!ZTypedInput::anyIn(m_content)) return finish({});
        m_asking = true;
        QPointer<ZSheetOverlay> self(this);
        // The sheet may be gone by the time the answer comes, hence the QPointer. If the content
        // is not visible, the answer is no at once and the sheet stays.
        whenDone(this, ZFeedback::discardChanges(m_content), [self](const QFuture<bool>& asked) {
            if (!self) return;
            self->m_asking = false;
            // A cancelled question has no result, so the count is checked before result() is
            // called; anything but a yes keeps the sheet open.
            if (asked.resultCount() > 0 && asked.result()) self->finish({});
        });
    }
    void finish(const std::any& value) {
        if (!m_done) return;
        auto done = std::move(m_done);
        // A moved-from function may still hold something, so it is emptied explicitly; the check
        // above relies on that when the destructor comes here again.
        m_done = nullptr;
        close();
        // Called last and from a local copy, so the callback finds the sheet already closing and
        // may open the next one.
        done(value);
    }

    std::function<void(const std::any&)> m_done;
    QWidget* m_content;
    bool m_scrollable;
    ZPanel* m_box;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rule = nullptr;
    QRect m_rest;
    double m_drag = 0;
    int m_dragFrom = -1;
    bool m_asking = false;
};

// ---- blocking ----

class ZBlockingDialog : public ZModalOverlay {
public:
    ZBlockingDialog(QWidget* window, const QString& label, ZLiveText* live) : ZModalOverlay(window) {
        setObjectName(QStringLiteral("zBlocking"));
        auto* box = new ZPanel(panel(), 20);
        auto* outer = new QVBoxLayout(panel());
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(box);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(24, 20, 24, 20);
        column->setSpacing(0);
        auto* spinner = new ZSpinner(30, 2.5);
        spinner->setFixedSize(30, 30);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        column->addSpacing(16);
        auto* text = new ZText(label, ZTextKind::small);
        text->setAlignment(Qt::AlignHCenter);
        column->addWidget(text);
        m_live = new ZText(QString(), ZTextKind::caption);
        m_live->setObjectName(QStringLiteral("zBlockingLive"));
        m_live->setAlignment(Qt::AlignHCenter);
        m_liveGap = new QWidget;
        m_liveGap->setFixedHeight(4);
        column->addWidget(m_liveGap);
        column->addWidget(m_live);
        // Sets the first text, or hides the line when there is none, so the dialog opens at its
        // right size.
        showLive(live ? live->text() : QString());
        if (live) connect(live, &ZLiveText::changed, this, &ZBlockingDialog::showLive);
        open();
    }

protected:
    void placePanel() override {
        // The hint plus 40 px, capped at the window's width less 48, and that cap never below 120.
        // In a 400-px window a hint of 200 gives 240, and a hint of 340 is cut to 352.
        const int w = std::min(panel()->layout()->sizeHint().width() + 40, std::max(120, width() - 48));
        const int h = panel()->layout()->hasHeightForWidth() ? panel()->layout()->heightForWidth(w)
                                                             : panel()->layout()->sizeHint().height();
        panel()->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    }

private:
    // An empty text hides both the line and the gap above it, so neither takes up room in the
    // layout. The dialog is then placed again, as its size follows the text.
    void showLive(const QString& text) {
        m_live->setText(text);
        m_live->setVisible(!text.isEmpty());
        m_liveGap->setVisible(!text.isEmpty());
        placePanel();
    }

    ZText* m_live;
    QWidget* m_liveGap;
};

}  // namespace

// ---- ZFeedback ----

void ZFeedback::toast(QWidget* context, const QString& message, const ZToastOptions& options) {
    QWidget* window = feedbackWindow(context);
    if (!window) return;
    // Felt only once a window is found, so a page out of sight causes no vibration either.
    if (options.tone == ZTone::success) Haptics::lightImpact();
    if (options.tone == ZTone::danger) Haptics::heavyImpact();
    // One toast at a time: the earlier ones go before the new one is made. The cast is dynamic
    // because ZToast has no Q_OBJECT of its own for qobject_cast to use.
    for (QWidget* old : window->findChildren<QWidget*>(QStringLiteral("zToast"), Qt::FindDirectChildrenOnly))
        if (auto* toast = dynamic_cast<ZToast*>(old)) toast->dismiss();
    new ZToast(window, message, options);
}

void ZFeedback::success(QWidget* context, const QString& message) {
    toast(context, message, ZToastOptions{{}, ZTone::success, {}, 3000});
}

void ZFeedback::warn(QWidget* context, const QString& message) {
    toast(context, message, ZToastOptions{{}, ZTone::warning, {}, 3000});
}

void ZFeedback::error(QWidget* context, const QString& message, const QString& title) {
    toast(context, message, ZToastOptions{title, ZTone::danger, {}, 3000});
}

QWidget* ZFeedback::currentToast(QWidget* window) {
    if (!window) return nullptr;
    for (QWidget* w : window->findChildren<QWidget*>(QStringLiteral("zToast"), Qt::FindDirectChildrenOnly))
        if (auto* toast = dynamic_cast<ZToast*>(w); toast && !toast->isGone()) return toast;
    return nullptr;
}

QWidget* ZFeedback::topOverlay(QWidget* window) { return ZModalOverlay::top(window); }

namespace {
constexpr const char* kKeepClear = ZMarks::keepClearOfToasts;
}

// Only sets a property on the bar, which toastPlace looks up at each placement. A toast already
// showing takes notice the next time it is placed.
void ZFeedback::keepClear(QWidget* bar) { bar->setProperty(kKeepClear, true); }

// Starts 16 px above the window's bottom and only ever moves up, first over marked bars, then over
// the overlay's buttons. The result is in the window's coordinates.
QRect ZFeedback::toastPlace(const QWidget* window, int width, int height) {
    const int left = int(std::lround((window->width() - width) / 2.0));
    int bottom = window->height() - 16;
    // A bar in the lower half of the window under the toast's span pushes it up.
    for (const QWidget* bar : window->findChildren<QWidget*>()) {
        if (!bar->property(kKeepClear).toBool() || !bar->isVisible()) continue;
        const QRect r(bar->mapTo(window, QPoint(0, 0)), bar->size());
        // Bars beside the toast's span or starting in the upper half are passed over. In an 800-px
        // window a bar starting at 740 moves the toast's bottom from 784 to 728.
        if (r.right() < left || r.left() >= left + width || r.top() < window->height() / 2) continue;
        bottom = std::min(bottom, r.top() - 12);
    }
    // The open sheet's or dialog's own buttons stay in sight: the toast rises above each
    // one it would cover, as long as it stays in the window.
    if (const ZModalOverlay* overlay = ZModalOverlay::top(window)) {
        QList<QRect> buttons;
        for (const ZButton* b : overlay->panel()->findChildren<ZButton*>())
            if (b->isVisibleTo(window)) buttons << QRectF(b->box()).toAlignedRect().translated(b->mapTo(window, QPoint(0, 0)));
        // Lowest first, because rising above one button can bring the toast over the next. From a
        // bottom of 784, a 50-px toast clears a button starting at 730 by moving to 718, and if
        // that covers one starting at 660, it moves on to 648.
        std::sort(buttons.begin(), buttons.end(), [](const QRect& a, const QRect& b) { return a.top() > b.top(); });
        for (const QRect& r : buttons) {
            if (!r.intersects(QRect(left, bottom - height, width, height))) continue;
            // Rising further would leave less than 16 px at the window's top, so the toast stays
            // where it has got to: for a button at 70 and a 50-px toast, 70 - 12 - 50 = 8.
            if (r.top() - 12 - height < 16) break;
            bottom = r.top() - 12;
        }
    }
    return QRect(left, bottom - height, width, height);
}

// The future gives true when the typed input may be thrown away. Like every confirm, it gives
// false at once if the context is not visible.
QFuture<bool> ZFeedback::discardChanges(QWidget* context) {
    ZConfirmOptions options;
    options.cancelLabel = QStringLiteral("Keep editing");
    options.destructive = true;
    return confirm(context, QStringLiteral("Discard changes?"), QStringLiteral("What you typed here is not saved."),
                   QStringLiteral("Discard"), options);
}

QFuture<bool> ZFeedback::confirm(QWidget* context, const QString& title, const QString& message,
                                 const QString& confirmLabel, const ZConfirmOptions& options) {
    QWidget* window = feedbackWindow(context);
    // With no page to ask on, the answer is a finished no, so callers need no case of their own
    // for it.
    if (!window) return readyFuture(false);
    auto promise = startedPromise<bool>();
    new ZConfirmDialog(window, title, message, confirmLabel, options, promise);
    // Taken from the local pointer, since the dialog empties its own when it answers.
    return promise->future();
}

void ZFeedback::openSheet(QWidget* context, QWidget* content, const QString& title, const ZSheetOptions& options,
                          std::function<void(const std::any&)> done) {
    QWidget* window = feedbackWindow(context);
    // The content is the sheet's to own even when no sheet opens, so it is deleted here, and done
    // still runs, with an empty value. The caller must not touch the content afterwards.
    if (!window) {
        delete content;
        done({});
        return;
    }
    new ZSheetOverlay(window, content, title, options, std::move(done));
}

// Climbs from the given widget to the nearest sheet around it, so content can close its own sheet
// without holding a pointer to it. False means that no sheet was found or that it was already
// closing, and the value is then dropped.
bool ZFeedback::closeSheet(QWidget* inside, std::any value) {
    for (QWidget* w = inside; w; w = w->parentWidget()) {
        if (auto* sheet = dynamic_cast<ZSheetOverlay*>(w)) {
            if (sheet->isClosing()) return false;
            sheet->closeWith(value);
            return true;
        }
    }
    return false;
}

QWidget* ZFeedback::openBlocking(QWidget* context, const QString& label, ZLiveText* live) {
    // Unlike the other surfaces this one does not need the context to be visible, only to have a
    // window.
    QWidget* window = context ? context->window() : nullptr;
    if (!window) return nullptr;
    return new ZBlockingDialog(window, label, live);
}

void ZFeedback::closeBlocking(const QPointer<QWidget>& dialog) {
    // The QPointer is null once the dialog has been deleted, and the cast passes null on, so
    // closing a dialog that is gone does nothing.
    if (auto* d = qobject_cast<ZModalOverlay*>(dialog.data())) d->close();
}
