#include "ui/components/z_states.h"

#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_list.h"
#include "ui/components/z_text.h"

#include <QPainter>
#include <QVBoxLayout>

QColor zBlend(const QColor& from, const QColor& to, double t) {
    // A t outside 0..1 gives the nearer end colour. Alpha is mixed too, so halfway from
    // transparent to opaque is half opaque.
    t = std::clamp(t, 0.0, 1.0);
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(float(mix(from.redF(), to.redF())), float(mix(from.greenF(), to.greenF())),
                            float(mix(from.blueF(), to.blueF())), float(mix(from.alphaF(), to.alphaF())));
}

ZEmptyState::ZEmptyState(ZIcon icon, const QString& title, const QString& text, ZTone tone, QWidget* parent)
    : QWidget(parent), m_title(title) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 32, 24, 32);
    column->setSpacing(8);
    auto* tile = new ZIconTile(icon, tone, 64, this);
    column->addWidget(tile, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    auto* heading = new ZText(title, ZTextKind::h3, this);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    if (!text.isEmpty()) {
        auto* body = new ZText(text, ZTextKind::bodyMuted, this);
        body->setAlignment(Qt::AlignHCenter);
        column->addWidget(body);
    }
}

void ZEmptyState::setAction(const QString& label) {
    // Built on the first call only; a later call just changes the label, so the click stays
    // connected once.
    if (!m_action) {
        m_action = new ZButton(label, ZButtonVariant::tonal, ZButtonSize::md, this);
        static_cast<QVBoxLayout*>(layout())->addSpacing(8);
        layout()->addWidget(m_action);
        layout()->setAlignment(m_action, Qt::AlignHCenter);
        connect(m_action, &ZControl::clicked, this, &ZEmptyState::actionTriggered);
    }
    m_action->setLabel(label);
}

ZErrorState::ZErrorState(const QString& message, QWidget* parent)
    : ZEmptyState(ZIcon("error_outline"), QStringLiteral("Could not load"), message, ZTone::danger, parent) {}

ZSkeletonRow::ZSkeletonRow(double height, QWidget* parent) : QWidget(parent), m_height(height) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(height));
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

QSize ZSkeletonRow::sizeHint() const { return {320, int(m_height)}; }

void ZSkeletonRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZColors& c = ZTheme::colors();
    p.setPen(Qt::NoPen);
    p.setBrush(c.skeleton);
    // At the default height of 72, h is 60: a 60 px square at y 6, then bars from x 74 at y 18 and
    // y 42, taking 50% and 30% of the width.
    const double h = m_height - 12;
    p.drawRoundedRect(QRectF(0, 6, h, h), 12, 12);
    p.drawRoundedRect(QRectF(h + 14, 6 + h * 0.2, std::max(0.0, width() * 0.5), 12), 6, 6);
    p.drawRoundedRect(QRectF(h + 14, 6 + h * 0.6, std::max(0.0, width() * 0.3), 10), 5, 5);
}
