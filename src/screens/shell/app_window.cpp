/*
 * Sets up the window's looks, splash and navigator in that order, then keeps the navigator as
 * large as the window.
 */
#include "screens/shell/app_window.h"

#include "providers/provider_container.h"
#include "screens/shell/splash_screen.h"
#include "theme/appearance_providers.h"
#include "ui/layout/z_navigator.h"

namespace {

// The smallest window the pages are laid out for (a phone-sized column).
constexpr int kMinWidth = 360;
constexpr int kMinHeight = 560;

}  // namespace

AppWindow::AppWindow(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appWindow"));
    setWindowTitle(QStringLiteral("zarvel"));
    setMinimumSize(kMinWidth, kMinHeight);
    container.attachTo(this);
    // The stored looks before anything is drawn.
    m_appearance = new AppearanceBinding(container, this);
    m_appearance->apply(false);
    m_splash = new SplashScreen(container);
    m_navigator = new ZNavigator(m_splash, this);
}

AppWindow::~AppWindow() = default;

SplashScreen* AppWindow::splash() const {
    // The pointer reads null once the splash is deleted; the root test covers a splash that still
    // exists but has been replaced.
    return m_splash && m_navigator->root() == m_splash ? m_splash.data() : nullptr;
}

void AppWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The navigator sits in no layout, so its size is set by hand.
    m_navigator->setGeometry(rect());
}
