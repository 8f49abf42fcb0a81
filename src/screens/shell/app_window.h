#pragma once

#include "screens/shell/splash_screen.h"

#include <QPointer>
#include <QWidget>

class AppearanceBinding;
class ProviderContainer;
class ZNavigator;

// The app's one window, titled "zarvel": the page navigator filling it, the splash as
// its first page, and the chosen looks kept on screen (the stored theme from the first
// frame on; later changes animate over 200 ms). Boot the container first.
class AppWindow : public QWidget {
    Q_OBJECT
public:
    explicit AppWindow(ProviderContainer& container, QWidget* parent = nullptr);
    ~AppWindow() override;

    ZNavigator* navigator() const { return m_navigator; }
    // The splash while it is the root page; null after it handed over.
    SplashScreen* splash() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AppearanceBinding* m_appearance;
    ZNavigator* m_navigator;
    QPointer<SplashScreen> m_splash;
};
