#pragma once

#include "providers/provider_container.h"

#include <QHash>
#include <QString>
#include <any>
#include <functional>

class QWidget;
struct UpdateCheckResult;

// The pages that one screen opens by name, so that the hubs need not know every screen
// at compile time. A screen not registered yet opens a placeholder page with its title.
class ScreenRoutes {
public:
    using Builder = std::function<QWidget*(ProviderContainer&)>;
    using GateBuilder = std::function<QWidget*(ProviderContainer&, const UpdateCheckResult&)>;
    // A page that opens on a record (the return editor on a bill): the builder gets the
    // record as its opener passed it.
    using RecordBuilder = std::function<QWidget*(ProviderContainer&, const std::any& record)>;

    void add(const QString& screen, Builder builder) { m_builders.insert(screen, std::move(builder)); }
    bool has(const QString& screen) const { return m_builders.contains(screen); }
    // The page of `screen`, or a placeholder page titled `title` when none is registered.
    QWidget* page(ProviderContainer& container, const QString& screen, const QString& title) const;

    void addOnRecord(const QString& screen, RecordBuilder builder) { m_onRecord.insert(screen, std::move(builder)); }
    // The page of `screen` on `record`, or a placeholder page titled `title` when none is
    // registered.
    QWidget* pageOn(ProviderContainer& container, const QString& screen, const std::any& record,
                    const QString& title) const;

    // The full-screen page of a mandatory update; until one is set, a placeholder page
    // titled "Update required".
    void setUpdateGate(GateBuilder builder) { m_gate = std::move(builder); }
    QWidget* updateGate(ProviderContainer& container, const UpdateCheckResult& update) const;

private:
    QHash<QString, Builder> m_builders;
    QHash<QString, RecordBuilder> m_onRecord;
    GateBuilder m_gate;
};

// A page with the title and a note that the screen comes in a later version.
QWidget* placeholderPage(const QString& title);

// Replaces every page of `within`'s navigator with the update gate for `update`.
void showUpdateGate(QWidget* within, ProviderContainer& container, const UpdateCheckResult& update);

// The routes of the container's screens; the app (registerAppScreens) and tests register
// builders on it.
extern const Provider<ScreenRoutes> screenRoutesProvider;
