#pragma once

#include "support/screenshots.h"
#include "theme/z_theme.h"
#include "ui/components/z_control.h"
#include "ui/components/z_field.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_page.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <tuple>

// What the look suite asserts of a drawn window: where the page column sits, which scroll
// bars have arrow buttons, whether a focus ring is cut or lies over a neighbour's text,
// where a toast lands. Rectangles are in window coordinates.
namespace Look {

inline const QList<int>& widths() {
    static const QList<int> all{420, 1000, 1400};
    return all;
}

// A look case's parameters: dark or light, and the window's width.
using Params = std::tuple<bool, int>;
inline auto params() { return ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(widths())); }
inline std::string paramName(const ::testing::TestParamInfo<Params>& info) {
    return std::string(std::get<0>(info.param) ? "Dark" : "Light") + std::to_string(std::get<1>(info.param));
}
class Sized : public ::testing::WithParamInterface<Params> {
protected:
    bool isDark() const { return std::get<0>(GetParam()); }
    int width() const { return std::get<1>(GetParam()); }
};

inline QString shotName(const QString& what, int width, bool dark) {
    return QStringLiteral("look_%1_%2_%3").arg(what).arg(width).arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

inline void setDark(bool dark) {
    ZTheme::instance()->apply(dark ? ZColors::tealDark() : ZColors::tealLight(), false);
    QCoreApplication::processEvents();
}

// A screen fixture run as a look case: in the case's theme, the keyboard's focus rings
// off again afterwards.
template <class Base>
class Case : public Base, public Sized {
protected:
    void SetUp() override {
        Base::SetUp();
        setDark(isDark());
    }
    void TearDown() override {
        ZFocusVisible::setKeyboard(false);
        Base::TearDown();
    }
};

// Saves the window as it is drawn now (not stretched to the page's whole height).
inline void save(QWidget* window, const QString& name) {
    QCoreApplication::processEvents();
    QTest::qWait(20);
    EXPECT_TRUE(window->grab().save(screenshotPath(name + QStringLiteral(".png")))) << qPrintable(name);
}

inline QRect inWindow(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// Space between the page's body and the page's left and right edges.
struct Sides {
    int left = 0;
    int right = 0;
};
inline Sides bodySides(const ZPage* page) {
    const QWidget* body = page->body();
    const int x = body->mapTo(page, QPoint(0, 0)).x();
    return {x, page->width() - (x + body->width())};
}

// The scroll bars under `root` whose style gives them arrow buttons, named by their area
// ("" when none has).
inline std::string barsWithArrows(QWidget* root) {
    QStringList out;
    for (QScrollBar* bar : root->findChildren<QScrollBar*>()) {
        QStyleOptionSlider o;
        o.initFrom(bar);
        o.subControls = QStyle::SC_All;
        o.orientation = bar->orientation();
        o.minimum = 0;
        o.maximum = 1000;  // a bar with something to scroll
        o.sliderPosition = o.sliderValue = 500;
        o.singleStep = 20;
        o.pageStep = 200;
        for (const QStyle::SubControl sub : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine}) {
            if (bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, sub, bar).isEmpty()) continue;
            const QWidget* area = bar->parentWidget() ? bar->parentWidget()->parentWidget() : nullptr;
            out << QStringLiteral("%1 in %2").arg(bar->orientation() == Qt::Vertical ? "vertical" : "horizontal",
                                                  area ? area->metaObject()->className() : "?");
            break;
        }
    }
    return out.join(QStringLiteral("; ")).toStdString();
}

// The outer edge of the keyboard-focus ring of `control`, in its own coordinates: the
// component's own, or 5 px around a text field's box.
inline QRectF ringOf(const QWidget* control) {
    if (const auto* field = qobject_cast<const ZTextField*>(control)) return field->boxRect().adjusted(-5, -5, 5, 5);
    if (const auto* z = qobject_cast<const ZControl*>(control)) return z->focusRingBounds();
    return QRectF(control->rect()).adjusted(-4, -4, 4, 4);
}

// The layer that draws `control`'s ring: found among the children of its ancestors.
inline QWidget* ringLayer(const QWidget* control) {
    for (const QWidget* host = control->parentWidget(); host; host = host->parentWidget()) {
        for (auto* layer : host->findChildren<ZShadowLayer*>(Qt::FindDirectChildrenOnly))
            if (layer->hasRing() && layer->isVisible()) return layer;
        if (host->isWindow()) break;
    }
    return nullptr;
}

// Why `control`'s ring is not drawn whole ("" when it is): no ring, or cut by the layer
// or by one of the widgets it is drawn in.
inline std::string ringCut(const QWidget* control) {
    QWidget* layer = ringLayer(control);
    if (!layer) return "no ring is drawn";
    QWidget* host = layer->parentWidget();
    QRectF ring(QPointF(control->mapTo(host, QPoint(0, 0))), ringOf(control).size());
    ring.translate(ringOf(control).topLeft());
    const QRect r = ring.toAlignedRect();
    if (!layer->geometry().contains(r)) return "the ring's layer is smaller than the ring";
    QRect at = r;
    for (const QWidget* w = host; w; w = w->parentWidget()) {
        if (!w->rect().contains(at))
            return QStringLiteral("cut by %1 \"%2\" (%3 x %4)")
                .arg(w->metaObject()->className(), w->objectName())
                .arg(w->width())
                .arg(w->height())
                .toStdString();
        if (w->isWindow()) break;
        at.translate(w->pos());
    }
    return {};
}

// The texts shown in `window` outside `control` that its ring runs over ("" for none).
inline std::string textsUnderRing(const QWidget* control) {
    const QWidget* window = control->window();
    const QRectF ring = QRectF(ringOf(control)).translated(control->mapTo(window, QPoint(0, 0)));
    QStringList out;
    for (ZText* text : window->findChildren<ZText*>()) {
        if (!text->isVisible() || text->text().isEmpty() || control->isAncestorOf(text)) continue;
        const QRectF box(QPointF(text->mapTo(window, QPoint(0, 0))), QSizeF(text->size()));
        if (ring.intersects(box)) out << text->text();
    }
    return out.join(QStringLiteral("; ")).toStdString();
}

// Gives `control` the keyboard focus, as Tab does (the ring shows).
inline void tabFocus(QWidget* control) {
    ZFocusVisible::setKeyboard(true);
    QWidget* target = control;
    if (auto* field = qobject_cast<ZTextField*>(control); field && field->lineEdit()) target = field->lineEdit();
    target->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
}

// The toast now shown over `window`, in window coordinates (null when none).
inline QRect toastRect(QWidget* window) {
    QWidget* toast = ZFeedback::currentToast(window);
    return toast ? inWindow(toast) : QRect();
}

}  // namespace Look
