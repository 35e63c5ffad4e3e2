/*
 * Turns ad placements and skip reasons into log names and implements each slot as a skip. Every
 * maybeShow method logs a warning under "ads" and awaits an analytics event with both names.
 */
#include "core/ads/ad_service.h"

#include "core/services/analytics/analytics_service.h"
#include "core/utils/logging/app_logger.h"

namespace velmo {

QString adPlacementLogName(AdPlacement placement)
{
    switch (placement) {
    case AdPlacement::preConnectInterstitial:
        return QStringLiteral("pre_connect");
    case AdPlacement::preSwitchInterstitial:
        return QStringLiteral("pre_switch");
    case AdPlacement::postDisconnectInterstitial:
        return QStringLiteral("post_disconnect");
    case AdPlacement::settingsBanner:
        return QStringLiteral("settings_banner");
    }
    // Only a value outside the enumeration gets here, and it gives an empty name.
    return {};
}

QString adSkipReasonName(AdSkipReason reason)
{
    switch (reason) {
    case AdSkipReason::notAndroid:
        return QStringLiteral("notAndroid");
    }
    return {};
}

AdService& AdService::instance()
{
    // A function-local static, built on the first call and shared after it.
    static AdService service;
    return service;
}

QCoro::Task<void> AdService::maybeShowPreConnectInterstitial()
{
    co_await skip(AdPlacement::preConnectInterstitial, AdSkipReason::notAndroid);
}

QCoro::Task<void> AdService::maybeShowPreSwitchInterstitial()
{
    co_await skip(AdPlacement::preSwitchInterstitial, AdSkipReason::notAndroid);
}

// The disconnect origin is ignored.
QCoro::Task<void> AdService::maybeShowPostDisconnectInterstitial(std::optional<QString>)
{
    co_await skip(AdPlacement::postDisconnectInterstitial, AdSkipReason::notAndroid);
}

QCoro::Task<void> AdService::skip(AdPlacement placement, AdSkipReason reason)
{
    const QString placementName = adPlacementLogName(placement);
    const QString reasonName = adSkipReasonName(reason);
    // Example: the pre-connect slot logs "Ad skip pre_connect: notAndroid".
    AppLogger::warning("Ad skip " + placementName + ": " + reasonName, QStringLiteral("ads"));
    co_await AnalyticsService::adEvent(placementName, reasonName);
}

} // namespace velmo
