#pragma once

#include "data/models/app_settings.h"
#include "providers/provider_container.h"
#include "ui/layout/z_page.h"

#include <functional>

class SettingsController;
class ZButton;
class ZTextField;
class ZToggleRow;

// "UPI QR on bills": whether UPI is offered, the shop's UPI id and payee name, and whether
// the QR is printed on receipts. The switches save at once; the fields on "Save".
class UpiSettingsScreen : public ZPage {
    Q_OBJECT
public:
    explicit UpiSettingsScreen(ProviderContainer& container, QWidget* parent = nullptr);

    void save();

private:
    QWidget* buildBody();
    void sync();
    // Changes the stored settings; `after` learns whether they were stored (a failure is
    // shown as an error toast).
    void store(std::function<void(AppSettings&)> change, std::function<void(bool)> after);
    void setFlag(bool AppSettings::*field, bool value);
    void previewQr();

    ProviderContainer& m_container;
    SettingsController& m_settings;
    ZToggleRow* m_enabled = nullptr;
    ZToggleRow* m_printQr = nullptr;
    ZTextField* m_vpa = nullptr;
    ZTextField* m_name = nullptr;
    ZButton* m_preview = nullptr;
};
