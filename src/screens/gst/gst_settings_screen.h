#pragma once

#include "ui/layout/z_page.h"

#include <QList>
#include <QString>
#include <functional>

struct AppSettings;
class ProviderContainer;
class SettingsController;
class ZBanner;
class ZCard;
class ZFilterChips;
class ZSegmented;
class ZText;
class ZToggleRow;

// "GST invoice": whether bills carry GST, whether prices include it and the default rate.
// Holds nothing of its own: it shows the stored settings and stores each change at once
// (no save button); a control shows the stored value until its change is saved.
class GstSettingsScreen : public ZPage {
    Q_OBJECT
public:
    explicit GstSettingsScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // A rate chip's label: "0%", "5%", "2.50%".
    static QString rateLabel(double rate);

    ZToggleRow* gstSwitch() const { return m_enabled; }
    ZSegmented* priceMode() const { return m_mode; }
    ZFilterChips* rates() const { return m_rates; }
    // The information banner shown while GST is off, the GSTIN warning and the card of
    // the price mode and the rate.
    ZBanner* offBanner() const { return m_offBanner; }
    ZBanner* gstinBanner() const { return m_gstinBanner; }
    ZCard* ratesCard() const { return m_card; }

private:
    QWidget* buildBody();
    // Shows the stored settings.
    void sync();
    void store(const std::function<void(AppSettings&)>& change);

    ProviderContainer& m_container;
    SettingsController& m_settings;
    ZToggleRow* m_enabled = nullptr;
    ZBanner* m_offBanner = nullptr;
    ZBanner* m_gstinBanner = nullptr;
    ZCard* m_card = nullptr;
    ZText* m_modeCaption = nullptr;
    ZSegmented* m_mode = nullptr;
    ZFilterChips* m_rates = nullptr;
    ZBanner* m_rateNote = nullptr;
};
