/*
 * Shows the cart's line count and total under the camera and offers two ways out of the scanner.
 * The cart is the only source of the figures: its change signal leads to a refresh that rereads
 * everything, so the footer keeps no copy of the bill. Both buttons close the scanner through the
 * parent chain, and "Charge" then runs the action handed in by the creator.
 */
#include "screens/billing/scan_footer.h"

#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "providers/data_providers.h"
#include "screens/common/scanner_screen.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/motion/z_motion_widgets.h"
#include "utils/z_format.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

// Zero has its own wording and only one line drops the plural "s".
QString ScanFooter::captionFor(qsizetype lines) {
    if (lines == 0) return QStringLiteral("Bill is empty");
    return QString::number(lines) + QStringLiteral(" item") + (lines == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" in the bill");
}

ScanFooter::ScanFooter(ProviderContainer& container, std::function<void()> charge, QWidget* parent)
    : QWidget(parent), m_container(container), m_chargeAction(std::move(charge)),
      m_caption(new ZText({}, ZTextKind::caption, this)), m_total(new ZCountUp(this)),
      m_done(new ZButton(QStringLiteral("Done"), ZButtonVariant::outline, ZButtonSize::lg, this)),
      m_charge(new ZButton(QStringLiteral("Charge"), ZButtonVariant::primary, ZButtonSize::lg, this)) {
    setObjectName(QStringLiteral("scanFooter"));
    ZFeedback::keepClear(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(ZSpace::noMargins);
    row->setSpacing(ZSpace::m);
    auto* figures = new QVBoxLayout;
    figures->setSpacing(ZSpace::xxxs);
    figures->addWidget(m_caption);
    m_total->setDurationMs(320);
    m_total->setFormat([](double v) { return ZFormat::money(v); });
    m_total->setStyle([] { return ZTheme::text().figure(22, 800, ZTheme::colors().text); });
    figures->addWidget(m_total);
    row->addLayout(figures, 1);
    row->addWidget(m_done);
    m_charge->setIcon(ZIcon("arrow_forward"));
    row->addWidget(m_charge);
    connect(m_done, &ZControl::clicked, this, &ScanFooter::closeScanner);
    connect(m_charge, &ZControl::clicked, this, [this] {
        // Reads the cart again at the click rather than relying on the button's enabled state, so
        // an empty bill neither closes the scanner nor starts a charge.
        if (m_container.read(cartProvider).state().isEmpty()) return;
        // The footer goes with the scanner: keep the action beyond it.
        const std::function<void()> charge = m_chargeAction;
        closeScanner();
        // An empty std::function throws when called, hence the test; without an action "Charge"
        // only closes the scanner.
        if (charge) charge();
    });
    connect(&m_container.read(cartProvider), &CartController::changed, this, &ScanFooter::refresh);
    // The signal reports later changes only, so the bill as it stands now is filled in here.
    refresh();
}

QString ScanFooter::caption() const { return m_caption->text(); }

double ScanFooter::total() const { return m_total->value(); }

void ScanFooter::refresh() {
    const CartController& cart = m_container.read(cartProvider);
    const qsizetype lines = cart.state().count();
    m_caption->setText(captionFor(lines));
    m_total->setValue(cart.totals().total);
    m_charge->setEnabled(lines > 0);
}

// Climbs from the direct parent to the nearest ScannerScreen, so layout widgets may lie between
// them. Outside a scanner the loop runs out and nothing happens.
void ScanFooter::closeScanner() {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* scanner = qobject_cast<ScannerScreen*>(w)) return scanner->dismiss();
}
