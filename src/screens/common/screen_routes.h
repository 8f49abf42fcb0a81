#pragma once

#include "providers/provider_container.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class QWidget;
struct UpdateCheckResult;

// The pages that one screen opens by name, so that the hubs need not know every screen
// at compile time. A screen still to come (addComing) opens a placeholder page with the
// caller's title; so does a name neither added nor coming, which is also logged and kept
// in unknownAsked(). Names are the constants of screens/common/route_names.h.
class ScreenRoutes {
public:
    using Builder = std::function<QWidget*(ProviderContainer&)>;
    // A page that opens on an argument (a customer, a bill): the builder gets it as the
    // opener passed it (empty when none was); routeResult<T> reads it.
    using ArgumentBuilder = std::function<QWidget*(ProviderContainer&, const QVariant& argument)>;
    using GateBuilder = std::function<QWidget*(ProviderContainer&, const UpdateCheckResult&)>;

    // A name is registered once: a second add of it is refused (the first builder stays),
    // logged and kept in registeredTwice().
    void add(const QString& screen, Builder builder);
    void addWith(const QString& screen, ArgumentBuilder builder);
    // A screen not built yet. A name added before or after stays added.
    void addComing(const QString& screen);
    // True when a page is registered under `screen` (a coming one is not).
    bool has(const QString& screen) const { return m_builders.contains(screen) || m_withArgument.contains(screen); }
    bool isComing(const QString& screen) const { return m_coming.contains(screen) && !has(screen); }

    // The page of `screen` on `argument` (a builder added without one ignores it), or a
    // placeholder page titled `title` when none is registered.
    QWidget* page(ProviderContainer& container, const QString& screen, const QString& title,
                  const QVariant& argument = {}) const;
    // The names asked for that are neither added nor coming, in the order first asked.
    QStringList unknownAsked() const { return m_unknown; }
    QStringList registeredTwice() const { return m_twice; }
    // Every registered name, sorted.
    QStringList names() const;

    // The full-screen page of a mandatory update; until one is set, a placeholder page
    // titled "Update required".
    void setUpdateGate(GateBuilder builder) { m_gate = std::move(builder); }
    QWidget* updateGate(ProviderContainer& container, const UpdateCheckResult& update) const;

private:
    void noteUnknown(const QString& screen) const;
    bool refuseTwice(const QString& screen);

    QHash<QString, Builder> m_builders;
    QHash<QString, ArgumentBuilder> m_withArgument;
    QSet<QString> m_coming;
    mutable QStringList m_unknown;
    QStringList m_twice;
    GateBuilder m_gate;
};

// A page with the title and a note that the screen comes in a later version.
QWidget* placeholderPage(const QString& title);

// Replaces every page of `within`'s navigator with the update gate for `update`.
void showUpdateGate(QWidget* within, ProviderContainer& container, const UpdateCheckResult& update);

// The routes of the container's screens; the app (registerAppScreens) and tests register
// builders on it.
extern const Provider<ScreenRoutes> screenRoutesProvider;
