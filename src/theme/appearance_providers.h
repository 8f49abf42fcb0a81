#pragma once

#include "providers/provider_container.h"
#include "theme/app_themes.h"

#include <QObject>

class ThemeController;
class AppThemeController;
class SaleViewController;

// This device's appearance choices, each a controller over the container's key-value
// store, and the named theme in force (recomputed when the chosen id changes).
extern const Provider<ThemeController> themeControllerProvider;
extern const Provider<AppThemeController> appThemeProvider;
extern const Provider<SaleViewController> saleViewProvider;
extern const AsyncProvider<AppTheme> effectiveThemeProvider;

// Restores the three choices from the store, in start-up order: mode, theme, sale view.
void restoreAppearance(ProviderContainer& container);

// Keeps the screen in the chosen looks: puts the theme in force on screen in the chosen
// mode (zShowTheme) whenever either changes, and, in system mode, when the desktop's
// own theme changes (QEvent::ThemeChange re-reads its dark setting).
class AppearanceBinding : public QObject {
    Q_OBJECT
public:
    explicit AppearanceBinding(ProviderContainer& container, QObject* parent = nullptr);

    // Shows the looks now; animated unless `animate` is false.
    void apply(bool animate = true);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ProviderContainer& m_container;
    ProviderSubscription m_theme;
    AppTheme m_current;
    bool m_pending = false;
};
