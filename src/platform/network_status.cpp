/*
 * Asks Qt's reachability backend, loaded once on the first call, and treats a missing backend or
 * instance as online.
 */
#include "platform/network_status.h"

#include <QNetworkInformation>

bool SystemNetworkStatus::offline() const {
    static const bool loaded = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    const QNetworkInformation* info = loaded ? QNetworkInformation::instance() : nullptr;
    return info && info->reachability() == QNetworkInformation::Reachability::Disconnected;
}
