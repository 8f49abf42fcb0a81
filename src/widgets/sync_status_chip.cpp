/*
 * Turns the sync state into a small coloured chip with an icon and, at times, a number. Each
 * change of the controller runs follow, which updates tooltip, visibility and size and starts a
 * colour fade when the tone differs. Painting and measuring read the controller's state afresh, so
 * icon and number switch at once and only the colours fade.
 */
#include "widgets/sync_status_chip.h"

#include "sync/sync_providers.h"
#include "theme/z_theme.h"
#include "widgets/tone_chip.h"

#include <QPainter>
#include <cmath>

namespace {

// Shared by sizeHint and paintEvent, so the width reserved for the number matches the font it is
// drawn in.
ZTextStyle numberStyle(const QColor& color) { return ZTheme::text().caption().withWeight(800).withColor(color); }

}  // namespace

SyncChipLook syncChipLook(SyncPhase phase, qint64 waiting, bool otherDevicesWaiting) {
    switch (phase) {
        case SyncPhase::off:
        case SyncPhase::unavailable: return {};
        case SyncPhase::syncing: return {true, ZIcon("sync"), ZTone::brand, QStringLiteral("Syncing…")};
        case SyncPhase::synced:
            // Checked before this device's own count, so the warning shows even when nothing is
            // waiting here.
            if (otherDevicesWaiting)
                return {true, ZIcon("sync_problem"), ZTone::warning, QStringLiteral("Another device's changes are waiting")};
            // Only the icon depends on the count: 0 waiting gives cloud_done, 3 gives
            // cloud_upload, both with the same tone and tooltip.
            return {true, waiting < 1 ? ZIcon("cloud_done") : ZIcon("cloud_upload"), ZTone::success,
                    QStringLiteral("Devices in sync")};
        case SyncPhase::offline:
            return {true, ZIcon("cloud_off"), ZTone::warning, QStringLiteral("Offline — will sync later")};
        case SyncPhase::signIn:
            return {true, ZIcon("account_circle"), ZTone::warning, QStringLiteral("Sign in to keep syncing")};
        case SyncPhase::error: return {true, ZIcon("sync_problem"), ZTone::danger, QStringLiteral("Sync problem")};
    }
    return {};
}

SyncStatusChip::SyncStatusChip(ProviderContainer& container, SyncScreenOpener open, QWidget* parent)
    : ZControl(parent),
      m_sync(container.read(syncControllerProvider)),
      m_open(std::move(open)),
      m_fade(this, 200, QEasingCurve::OutCubic, [this] { update(); }) {
    setObjectName(QStringLiteral("syncStatus"));
    // Both tones are set before follow runs at the end of the constructor, so it sees no change
    // and the chip appears without a fade.
    m_fromTone = m_tone = look().tone;
    m_fade.jump(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_sync, &SyncController::changed, this, &SyncStatusChip::follow);
    connect(ZTheme::instance(), &ZTheme::changed, this, [this] {
        // The theme's text style decides the number's width, so the size is asked for again along
        // with the repaint.
        updateGeometry();
        update();
    });
    connect(this, &ZControl::clicked, this, [this] {
        if (m_open) m_open(this);
    });
    follow();
}

SyncChipLook SyncStatusChip::look() const {
    const SyncStatus& s = m_sync.state();
    return syncChipLook(s.phase, s.waiting, !s.setAside.isEmpty());
}

std::optional<qint64> syncChipNumber(SyncPhase phase, qint64 waiting) {
    // While syncing, the count is held back even if changes are waiting.
    if (phase == SyncPhase::syncing || waiting < 1) return std::nullopt;
    return waiting;
}

std::optional<qint64> SyncStatusChip::number() const {
    const SyncStatus& s = m_sync.state();
    return syncChipNumber(s.phase, s.waiting);
}

void SyncStatusChip::follow() {
    const SyncChipLook l = look();
    if (l.tone != m_tone) {
        // A change in the middle of a fade starts from the tone that fade was heading for, not
        // from the blend on screen.
        m_fromTone = m_tone;
        m_tone = l.tone;
        m_fade.jump(0);
        m_fade.setTarget(1);
    }
    setToolTip(l.tooltip);
    // The chip paints no words, so the tooltip's text also serves as its accessible name.
    setAccessibleName(l.tooltip);
    setVisible(l.shown);
    updateGeometry();
    refreshEffect();
    update();
}

QSize SyncStatusChip::sizeHint() const {
    double w = 10 + iconSize + 10;
    // The gap and the number's width, rounded up, are added only when there is a number: one 13.2
    // px wide adds 4 + 14 = 18.
    if (const std::optional<qint64> n = number())
        w += 4 + std::ceil(numberStyle(ZTheme::colors().text).width(QString::number(*n)));
    return QSize(int(std::ceil(w)), int(8 + iconSize + 8));
}

void SyncStatusChip::paintEvent(QPaintEvent*) {
    const SyncChipLook l = look();
    const ZToneColors t = ToneChip::colors(m_fromTone, m_tone, m_fade.value());
    QPainter p(this);
    ToneChip::paintStadium(p, rect(), t, 0);  // the ink below shows hover and press
    paintInk(p, QRectF(rect()), height() / 2.0);
    const double mid = height() / 2.0;
    l.icon.paint(p, QRectF(10, mid - iconSize / 2, iconSize, iconSize), iconSize, t.foreground);
    if (const std::optional<qint64> n = number()) {
        const double x = 10 + iconSize + 4;
        // Leaves 6 px at the right where sizeHint reserved 10, so at the hinted size the box is 4
        // px wider than the measured number.
        numberStyle(t.foreground).draw(p, QRectF(x, 0, width() - x - 6, height()), QString::number(*n));
    }
}
