#pragma once

// Whether this computer is known to be offline, asked before optional calls to the
// maker's service so that they are not even tried without a network.
class NetworkStatus {
public:
    virtual ~NetworkStatus() = default;
    // True only when the system reports no network at all; unknown counts as online.
    virtual bool offline() const = 0;
};

// The system's own reachability report (QNetworkInformation); when the platform has no
// backend for it, the state is unknown and counts as online.
class SystemNetworkStatus : public NetworkStatus {
public:
    bool offline() const override;
};
