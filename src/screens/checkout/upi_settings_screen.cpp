/*
 * Edits the shop's UPI settings on one page, with two routes to storage: a switch stores its flag
 * as soon as it is toggled, while the UPI id and payee name wait for Save or for Enter in the id
 * field. Both routes go through store(), which has the settings controller change a copy of the
 * settings and then learns whether that worked. The controller's change signal leads to sync(),
 * which refreshes the switches, the name hint and the preview button but leaves typed text alone.
 * The preview makes its QR from what is typed, without storing it.
 */
#include "screens/checkout/upi_settings_screen.h"

#include "printing/upi_service.h"
#include "providers/settings_providers.h"
#include "screens/common/upi_qr_sheet.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace {

const QString upiIdError = QStringLiteral("Enter a valid UPI ID like yourshop@bank");

}  // namespace

UpiSettingsScreen::UpiSettingsScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_settings(container.read(settingsProvider)) {
    setObjectName(QStringLiteral("UpiSettingsScreen"));
    ZPageSpec spec;
    spec.keepsTypedInput = true;
    spec.title = QStringLiteral("UPI QR on bills");
    spec.subtitle = QStringLiteral("Scan-to-pay with the exact amount");
    spec.scrollable = true;
    spec.entrance = true;
    spec.maxWidth = 720;
    auto* save = new ZButton(QStringLiteral("Save"), ZButtonVariant::primary, ZButtonSize::lg);
    save->setIcon(ZIcon("check"));
    save->setExpand(true);
    connect(save, &ZControl::clicked, this, &UpiSettingsScreen::save);
    spec.bottomBar = save;
    // buildBody() reads m_settings and fills the widget members, so it has to run here in the
    // constructor's body, once the base and the members are initialised. sync() comes after it
    // because it uses those widgets.
    build(buildBody(), spec);
    connect(&m_settings, &SettingsController::changed, this, &UpiSettingsScreen::sync);
    sync();
}

// The two text fields get their stored values here and nowhere else. The switches are left without
// a value until sync() sets them at the end of construction.
QWidget* UpiSettingsScreen::buildBody() {
    const AppSettings& s = m_settings.state();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::l);

    m_enabled = new ZToggleRow(QStringLiteral("Show UPI QR on receipts"),
                               QStringLiteral("Printed on the bill and shown on screen at checkout"));
    m_enabled->setObjectName(QStringLiteral("upiEnabled"));
    m_enabled->setIcon(ZIcon("qr_code_2"), ZTone::accent);
    connect(m_enabled, &ZToggleRow::toggled, this, [this](bool on) { setFlag(&AppSettings::upiEnabled, on); });
    auto* first = new ZCard(ZCardTone::plain, 8);
    first->add(m_enabled);
    column->addWidget(first);

    m_vpa = new ZTextField;
    m_vpa->setObjectName(QStringLiteral("upiId"));
    m_vpa->setLabel(QStringLiteral("Your UPI ID (VPA)"));
    m_vpa->setHint(QStringLiteral("yourshop@bank"));
    m_vpa->setNote(QStringLiteral("Find it in your UPI app under your profile. Money goes straight to your bank."));
    m_vpa->setIcon(ZIcon("alternate_email"));
    m_vpa->setMaxLength(100);
    m_vpa->setText(s.upiId);
    // Connected after setText() above and not before: the handler uses m_preview, which is null
    // until the button is made further down.
    connect(m_vpa->lineEdit(), &QLineEdit::textChanged, this, [this] {
        // Typing takes away the error of a refused save; it comes back only if the next save is
        // refused too.
        if (m_vpa->hasError()) m_vpa->setError(QString());
        m_preview->setEnabled(UpiService::looksLikeVpa(m_vpa->text()));
    });
    connect(m_vpa, &ZTextField::submitted, this, &UpiSettingsScreen::save);
    column->addWidget(m_vpa);

    m_name = new ZTextField;
    m_name->setObjectName(QStringLiteral("upiPayee"));
    m_name->setLabel(QStringLiteral("Payee name shown to customer"));
    m_name->setIcon(ZIcon("storefront"));
    m_name->setMaxLength(100);
    m_name->setText(s.upiPayeeName);
    column->addWidget(m_name);

    m_printQr = new ZToggleRow(QStringLiteral("Print QR on paper receipts"), QStringLiteral("Turn off to show the QR only on screen"));
    m_printQr->setObjectName(QStringLiteral("printUpiQr"));
    m_printQr->setIcon(ZIcon("print"), ZTone::brand);
    connect(m_printQr, &ZToggleRow::toggled, this, [this](bool on) { setFlag(&AppSettings::printUpiQr, on); });
    auto* second = new ZCard(ZCardTone::plain, 8);
    second->add(m_printQr);
    column->addWidget(second);

    m_preview = new ZButton(QStringLiteral("Preview a ₹1 QR"), ZButtonVariant::tonal);
    m_preview->setObjectName(QStringLiteral("upiPreview"));
    m_preview->setIcon(ZIcon("visibility"));
    m_preview->setEnabled(UpiService::looksLikeVpa(s.upiId));
    connect(m_preview, &ZControl::clicked, this, &UpiSettingsScreen::previewQr);
    column->addWidget(m_preview, 0, Qt::AlignLeft);

    auto* banner = new ZBanner(QStringLiteral("A UPI QR is just your UPI ID and the amount encoded as a code. The customer's app "
                                              "does the rest. Nothing is sent from this computer."),
                               ZTone::brand, QStringLiteral("Works fully offline"));
    banner->setIcon(ZIcon("wifi_off"));
    column->addWidget(banner);
    return body;
}

// Runs at the end of construction, on each change signal and after a switch was stored. It must
// not set the text of the id or name field: a switch toggled while an id is half typed would then
// wipe the typing.
void UpiSettingsScreen::sync() {
    const AppSettings& s = m_settings.state();
    m_enabled->setValue(s.upiEnabled);
    m_printQr->setValue(s.printUpiQr);
    const QString business = s.profile.businessName.trimmed();
    // A blank payee name falls back to the business name in the payment link, so the hint shows
    // the name the customer would see.
    m_name->setHint(business.isEmpty() ? QStringLiteral("Shop name") : business);
    // Judged by the typed id, not the stored one, because the preview uses the typed one.
    m_preview->setEnabled(UpiService::looksLikeVpa(m_vpa->text()));
}

void UpiSettingsScreen::store(std::function<void(AppSettings&)> change, std::function<void(bool)> after) {
    whenDone(this,
             m_settings.update([change](const AppSettings& s) {
                 AppSettings next = s;
                 change(next);
                 return next;
             }),
             [this, after](const QFuture<void>& done) {
                 const bool stored = !errorOf(done);
                 ZFailure::failed(this, done, {});
                 after(stored);
             });
}

void UpiSettingsScreen::setFlag(bool AppSettings::*field, bool value) {
    // Whether or not it was stored, the switch shows the stored value.
    store([field, value](AppSettings& s) { s.*field = value; }, [this](bool) { sync(); });
}

// With UPI on, an id that does not look valid stops the save before anything is stored. With UPI
// off it is stored as typed, even when empty, so the owner can clear it.
void UpiSettingsScreen::save() {
    const QString vpa = m_vpa->text().trimmed();
    if (m_settings.state().upiEnabled && !UpiService::looksLikeVpa(vpa)) {
        m_vpa->setError(upiIdError);
        return;
    }
    const QString name = m_name->text().trimmed();
    store(
        [vpa, name](AppSettings& s) {
            s.upiId = vpa;
            s.upiPayeeName = name;
        },
        [this](bool stored) {
            if (stored) ZTypedInput::markSaved(this);
            // The answer can arrive once the page is hidden; the toast is then left out.
            if (stored && isVisible()) ZFeedback::success(this, QStringLiteral("UPI settings saved"));
        });
}

void UpiSettingsScreen::previewQr() {
    const QString vpa = m_vpa->text().trimmed();
    if (!UpiService::looksLikeVpa(vpa)) return;
    // A copy of the stored settings with the typed id and name put in, so the sheet shows what a
    // save would give, for an amount of 1.
    AppSettings preview = m_settings.state();
    preview.upiId = vpa;
    preview.upiPayeeName = m_name->text().trimmed();
    showUpiQrSheet(this, QStringLiteral("zarvel test"), preview, 1);
}
