#pragma once

#include "providers/provider_container.h"

#include <QHash>
#include <QString>
#include <functional>

class QWidget;
struct UpdateCheckResult;

// The pages that one screen opens by name, so that the hubs need not know every screen
// at compile time. A screen not registered yet opens a placeholder page with its title.
class ScreenRoutes {
public:
    using Builder = std::function<QWidget*(ProviderContainer&)>;
    using GateBuilder = std::function<QWidget*(ProviderContainer&, const UpdateCheckResult&)>;

    void add(const QString& screen, Builder builder) { m_builders.insert(screen, std::move(builder)); }
    bool has(const QString& screen) const { return m_builders.contains(screen); }
    // The page of `screen`, or a placeholder page titled `title` when none is registered.
    QWidget* page(ProviderContainer& container, const QString& screen, const QString& title) const;

    // The full-screen page of a mandatory update; until one is set, a placeholder page
    // titled "Update required".
    void setUpdateGate(GateBuilder builder) { m_gate = std::move(builder); }
    QWidget* updateGate(ProviderContainer& container, const UpdateCheckResult& update) const;

private:
    QHash<QString, Builder> m_builders;
    GateBuilder m_gate;
};

// A page with the title and a note that the screen comes in a later version.
QWidget* placeholderPage(const QString& title);

// The routes of the container's screens; the app and tests register builders on it.
extern const Provider<ScreenRoutes> screenRoutesProvider;
