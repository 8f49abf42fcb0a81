/*
 * Shows the stored GST settings and turns each tap into a settings change. The constructor builds
 * the widgets once and connects the controller's changed signal to sync(), which writes the whole
 * state into the controls. Taps travel the other way: a control's signal calls store() with a
 * small function that edits one field, and the screen follows once the controller announces its
 * new state. buildBody() fills the control pointers, so it has to run before the first sync().
 */
#include "screens/gst/gst_settings_screen.h"

#include "constants/gst_rates.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_routes.h"
#include "screens/common/settings_save.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"
#include "ui/layout/z_navigator.h"
#include "utils/z_format.h"

#include <QVBoxLayout>

namespace {

QString modeCaption(bool inclusive) {
    return inclusive ? QStringLiteral("MRP / inclusive: the customer pays the sticker price; GST is shown inside it.")
                     : QStringLiteral("Exclusive: GST is added on top of the item price at checkout.");
}

ZText* settingTitle(const QString& text) {
    auto* title = new ZText(text, ZTextKind::bodyStrong);
    return title;
}

ZText* settingCaption(const QString& text) {
    auto* caption = new ZText(text, ZTextKind::caption);
    // The colour is given as a member of ZColors, not as a value, so it names a role in the
    // palette and not one fixed shade.
    caption->setColor(&ZColors::textMuted);
    return caption;
}

}  // namespace

// The content goes in through build() in the body, not through the base constructor: buildBody()
// assigns member pointers, and their nullptr initialisers run only after the base constructor has
// finished.
GstSettingsScreen::GstSettingsScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_settings(container.read(settingsProvider)) {
    setObjectName(QStringLiteral("GstSettingsScreen"));
    ZPageSpec spec;
    spec.title = QStringLiteral("GST invoice");
    spec.subtitle = QStringLiteral("Tax invoice with CGST and SGST");
    spec.scrollable = true;
    spec.entrance = true;
    spec.maxWidth = 720;
    build(buildBody(), spec);
    // The signal covers later changes only; the direct call that follows fills the controls with
    // the settings as they are now.
    connect(&m_settings, &SettingsController::changed, this, &GstSettingsScreen::sync);
    sync();
}

// Zero bypasses the number formatter, so its label stays the same however the formatter writes a
// 0.
QString GstSettingsScreen::rateLabel(double rate) {
    return rate == 0 ? QStringLiteral("0%") : ZFormat::number(rate) + QStringLiteral("%");
}

// Creates the controls and wires their signals but gives them no stored values. Values, captions
// that depend on them and the visibility of the cards come from sync().
QWidget* GstSettingsScreen::buildBody() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::l);

    m_enabled = new ZToggleRow(QStringLiteral("Enable GST on bills"));
    m_enabled->setObjectName(QStringLiteral("gstEnabled"));
    m_enabled->setIcon(ZIcon("receipt"), ZTone::brand);
    connect(m_enabled, &ZToggleRow::toggled, this, [this](bool on) {
        // The new value is captured by copy, so the edit stays valid even if it runs after this
        // handler has returned.
        store([on](AppSettings& s) { s.gstEnabled = on; });
    });
    auto* switchCard = new ZCard(ZCardTone::plain, 8);
    switchCard->add(m_enabled);
    column->addWidget(switchCard);

    m_offBanner = new ZBanner(QStringLiteral("Most small shops bill at MRP without a tax invoice. Turn GST on only if you "
                                             "are registered and issue tax invoices."),
                              ZTone::neutral);
    m_offBanner->setObjectName(QStringLiteral("gstOffBanner"));
    column->addWidget(m_offBanner);

    m_gstinBanner = new ZBanner(QStringLiteral("A tax invoice needs the shop GSTIN in the header."), ZTone::warning,
                                QStringLiteral("Add your GSTIN"));
    m_gstinBanner->setObjectName(QStringLiteral("gstinBanner"));
    m_gstinBanner->setAction(QStringLiteral("Add in shop details"));
    connect(m_gstinBanner, &ZBanner::actionTriggered, this, [this] {
        // Without a navigator around this page the tap does nothing.
        if (ZNavigator* nav = ZNavigator::of(this))
            nav->push(m_container.read(screenRoutesProvider)
                          .page(m_container, Route::businessProfileScreen, QStringLiteral("Shop profile")));
    });
    column->addWidget(m_gstinBanner);

    m_card = new ZCard(ZCardTone::plain, 16);
    m_card->setObjectName(QStringLiteral("gstRatesCard"));
    m_card->body()->setSpacing(ZSpace::s);
    m_card->add(settingTitle(QStringLiteral("How are your prices set?")));
    m_modeCaption = settingCaption(QString());
    m_card->add(m_modeCaption);
    // The choices carry the booleans themselves, so the chosen value can be stored as
    // pricesIncludeTax without a mapping.
    m_mode = new ZSegmented({{true, QStringLiteral("Inclusive (MRP)"), {}}, {false, QStringLiteral("Exclusive"), {}}});
    m_mode->setObjectName(QStringLiteral("priceMode"));
    connect(m_mode, &ZSegmented::chosen, this, [this](const QVariant& value) {
        const bool inclusive = value.toBool();
        store([inclusive](AppSettings& s) { s.pricesIncludeTax = inclusive; });
    });
    m_card->add(m_mode);
    m_card->add(new ZDivider(16));
    m_card->add(settingTitle(QStringLiteral("Default GST rate")));
    m_card->add(settingCaption(QStringLiteral("Used for quick-sale items and products without their own rate.")));
    // Created without options: the list depends on the stored rate, so sync() supplies it.
    m_rates = new ZFilterChips;
    m_rates->setObjectName(QStringLiteral("defaultRate"));
    m_rates->setWrap(true);
    connect(m_rates, &ZFilterChips::chosen, this, [this](const QVariant& value) {
        // Each chip's value is the rate as a double, as put there by sync(); the label with its
        // percent sign is never parsed back.
        const double rate = value.toDouble();
        store([rate](AppSettings& s) { s.defaultGstRate = rate; });
    });
    m_card->add(m_rates);
    column->addWidget(m_card);

    m_rateNote = new ZBanner(QStringLiteral("Set a rate per product from Products → Edit. CGST and SGST are each half the "
                                            "rate (intra-state sale). Round-off applies after tax."),
                             ZTone::brand);
    m_rateNote->setObjectName(QStringLiteral("gstRateNote"));
    column->addWidget(m_rateNote);
    column->addStretch(1);
    return body;
}

// Writes the complete state every time, so it need not know which setting changed. Both the
// controller's signal and store() rely on that.
void GstSettingsScreen::sync() {
    const AppSettings& s = m_settings.state();
    const bool on = s.gstEnabled;
    m_enabled->setValue(on);
    m_enabled->setSubtitle(on ? QStringLiteral("Bills print as TAX INVOICE") : QStringLiteral("Bills print as RETAIL BILL"));
    m_offBanner->setVisible(!on);
    // The warning needs both conditions. With GST off, the neutral banner is the only banner left,
    // because the rate card and its note are hidden too.
    m_gstinBanner->setVisible(on && s.profile.gstin.isEmpty());
    m_card->setVisible(on);
    m_rateNote->setVisible(on);
    m_modeCaption->setText(modeCaption(s.pricesIncludeTax));
    m_mode->setSelected(s.pricesIncludeTax);
    // The rates are asked for with the stored default as input, so the chips are rebuilt on each
    // sync, and before the selection is set on them.
    QList<ZChoice> chips;
    for (const double rate : GstRates::optionsWith(s.defaultGstRate)) chips << ZChoice{rate, rateLabel(rate), {}};
    m_rates->setOptions(chips);
    m_rates->setSelected(s.defaultGstRate);
}

void GstSettingsScreen::store(const std::function<void(AppSettings&)>& change) {
    // The controls show the stored value: the controller's new state when it is stored,
    // the old one put back when storing fails.
    sync();
    // The edit is applied to a copy of the settings passed in, not to a snapshot taken at the tap,
    // so it alters its own field and leaves the others as they are. Turning GST on while the
    // default rate is 5 yields a copy with gstEnabled true and the rate still 5.
    saveSettings(this, m_settings, [change](const AppSettings& s) {
        AppSettings next = s;
        change(next);
        return next;
    });
}
