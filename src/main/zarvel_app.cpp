/*
 * Passes each event's normal delivery to SafeActions::deliver as a callback and returns its
 * result.
 */
#include "main/zarvel_app.h"

#include "screens/shell/safe_actions.h"

ZarvelApp::ZarvelApp(int& argc, char** argv) : QApplication(argc, argv) {}

bool ZarvelApp::notify(QObject* receiver, QEvent* event) {
    return SafeActions::deliver(receiver, [&] { return QApplication::notify(receiver, event); });
}
