#include "screens/shell/shell_platform.h"

#include <QCoreApplication>
#include <QTimer>

void ShellPlatform::after(QObject* owner, std::chrono::milliseconds delay, std::function<void()> fn) {
    QTimer::singleShot(delay, owner, std::move(fn));
}

void ShellPlatform::quit() {
    // Queued: a quit asked for from inside an event handler ends the loop after it.
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

const Provider<ShellPlatform> shellPlatformProvider{"shellPlatform", [](ProviderContainer&) {
                                                         return std::make_shared<ShellPlatform>();
                                                     }};
