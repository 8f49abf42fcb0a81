#include "theme/z_text_cuts.h"

#include <QCoreApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QThread>

namespace ZTextCuts {
namespace {

QList<Recording*>& open() {
    static QList<Recording*> recordings;
    return recordings;
}

bool onGuiThread() {
    const QCoreApplication* core = QCoreApplication::instance();
    return core && core->thread() == QThread::currentThread();
}

}  // namespace

void add(const QPainter& p, const QString& text, const QString& shown, bool clipped) {
    // A widget painting (also into a grab) paints on itself.
    QWidget* widget = p.device() && p.device()->devType() == QInternal::Widget ? static_cast<QWidget*>(p.device()) : nullptr;
    for (Recording* r : open()) r->m_cuts.append({widget, text, shown, clipped});
}

bool recording() { return onGuiThread() && !open().isEmpty(); }

Recording::Recording() { open().append(this); }

Recording::~Recording() { open().removeOne(this); }

void note(const QPainter& p, const QString& text, const QString& shown) {
    if (recording()) add(p, text, shown, false);
}

void noteClipped(const QPainter& p, const QString& text, const QRectF& line) {
    if (!recording() || !p.device()) return;
    // What the painter shows, in device pixels: the widget's visible part (the engine's
    // system clip) or else the whole device, within the painter's own clip.
    QRegion shown = p.paintEngine() ? p.paintEngine()->systemClip() : QRegion();
    if (shown.isEmpty()) shown = QRegion(0, 0, p.device()->width(), p.device()->height());
    if (p.hasClipping()) shown &= p.deviceTransform().map(p.clipRegion());
    const QRect drawn = p.deviceTransform().mapRect(line).toAlignedRect();
    const QRect band = (shown & QRect(drawn.left() - 100000, drawn.top(), 200000, drawn.height())).boundingRect();
    if (band.isEmpty()) return;
    if (drawn.left() + 1 < band.left() || drawn.right() - 1 > band.right()) add(p, text, text, true);
}

}  // namespace ZTextCuts
