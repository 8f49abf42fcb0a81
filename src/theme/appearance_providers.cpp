/*
 * Connects the stored appearance choices to what is on screen. Each controller provider hands the
 * container's storage to its controller, and effectiveThemeProvider turns the chosen id into a
 * whole theme. AppearanceBinding listens to the mode, the theme and the desktop, and all three
 * paths end in apply().
 */
#include "theme/appearance_providers.h"

#include "providers/core_providers.h"
#include "theme/theme_controller.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

const Provider<ThemeController> themeControllerProvider{"themeController", [](ProviderContainer& c) {
                                                            return std::make_shared<ThemeController>(&c.storage());
                                                        }};

const Provider<AppThemeController> appThemeProvider{"appTheme", [](ProviderContainer& c) {
                                                        return std::make_shared<AppThemeController>(&c.storage());
                                                    }};

const Provider<SaleViewController> saleViewProvider{"saleView", [](ProviderContainer& c) {
                                                        return std::make_shared<SaleViewController>(&c.storage());
                                                    }};

// Watching the controller makes this run again when the id changes. byId() settles an unknown id
// here, since the controller's set() accepts any text.
const AsyncProvider<AppTheme> effectiveThemeProvider{
    "effectiveTheme", Lifetime::kept, Reads{},
    [](ProviderRef& ref) { return readyFuture(AppThemes::byId(ref.watch(appThemeProvider).state())); }};

void restoreAppearance(ProviderContainer& container) {
    container.read(themeControllerProvider).restore();
    container.read(appThemeProvider).restore();
    container.read(saleViewProvider).restore();
}

// Takes the current theme at once but shows nothing by itself: the first apply() comes from a
// caller or from a change.
AppearanceBinding::AppearanceBinding(ProviderContainer& container, QObject* parent)
    : QObject(parent), m_container(container), m_current(AppThemes::byId(container.read(appThemeProvider).state())) {
    connect(&container.read(themeControllerProvider), &ThemeController::changed, this, [this] { apply(); });
    m_theme = container.watch(this, effectiveThemeProvider, [this](const AsyncValue<AppTheme>& theme) {
        // A loading or failed result keeps the present theme, and a result with the same id would
        // only repeat it.
        if (!theme.hasValue() || theme.value().id == m_current.id) return;
        m_current = theme.value();
        apply();
    });
    // A filter on the application object sees the events of its objects before they do, whichever
    // window they belong to.
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

void AppearanceBinding::apply(bool animate) {
    zShowTheme(m_current, m_container.read(themeControllerProvider).state(), animate);
}

bool AppearanceBinding::eventFilter(QObject* watched, QEvent* event) {
    // The desktop's theme change reaches every window and widget: one look-up for all.
    if (event->type() == QEvent::ThemeChange && !m_pending &&
        m_container.read(themeControllerProvider).state() == ThemeMode::system) {
        // If 30 widgets report the change, the first starts the timer and the other 29 find the
        // flag set. It is cleared before apply(), so a later change is scheduled again.
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            apply();
        });
    }
    return QObject::eventFilter(watched, event);
}
