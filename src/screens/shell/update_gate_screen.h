#pragma once

#include "content/heartbeat_service.h"
#include "providers/provider_container.h"
#include "ui/layout/z_navigator.h"
#include "ui/layout/z_page.h"

class ZButton;

// The page that blocks the app while a mandatory update is pending. It takes the place
// of every other page; back does not leave it but closes the app. It offers the
// download, a check again (back to the main screen once the service no longer insists)
// and a WhatsApp chat with support.
class UpdateGateScreen : public ZPage, public ZRootBack {
    Q_OBJECT
public:
    UpdateGateScreen(ProviderContainer& container, UpdateCheckResult update, QWidget* parent = nullptr);

    static QString defaultMessage();
    const UpdateCheckResult& update() const { return m_update; }
    bool checking() const { return m_checking; }
    ZButton* updateButton() const { return m_updateNow; }
    ZButton* checkButton() const { return m_check; }
    ZButton* helpButton() const { return m_help; }

    // Back, Escape included, stays on the gate.
    void rootBack() override;

private:
    void openStore();
    void checkAgain();
    void askForHelp();

    ProviderContainer& m_container;
    UpdateCheckResult m_update;
    ProviderSubscription m_support;
    QString m_whatsapp;
    bool m_checking = false;
    ZButton* m_updateNow = nullptr;
    ZButton* m_check = nullptr;
    ZButton* m_help = nullptr;
};
