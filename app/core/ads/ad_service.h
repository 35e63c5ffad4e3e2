#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace velmo {

enum class AdPlacement {
    preConnectInterstitial,
    preSwitchInterstitial,
    postDisconnectInterstitial,
    settingsBanner
};

// The name in log lines and analytics events, e.g. "pre_connect".
QString adPlacementLogName(AdPlacement placement);

// Why a slot showed nothing. This platform has no ads, so always notAndroid.
enum class AdSkipReason { notAndroid };

// The enumerator's name, e.g. "notAndroid".
QString adSkipReasonName(AdSkipReason reason);

// The named ad slots of the connect, switch and disconnect flows. Every slot is skipped on
// this platform: logged and reported, nothing loaded or shown.
class AdService {
public:
    static AdService& instance();

    QCoro::Task<void> maybeShowPreConnectInterstitial();
    QCoro::Task<void> maybeShowPreSwitchInterstitial();
    QCoro::Task<void>
    maybeShowPostDisconnectInterstitial(std::optional<QString> disconnectOrigin = std::nullopt);

private:
    AdService() = default;
    static QCoro::Task<void> skip(AdPlacement placement, AdSkipReason reason);
};

} // namespace velmo
