#pragma once

#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace velmo {

class RootNavigator;

// Routes a link carried by a push message or a promotion inside the application: to the
// settings screen, the notice centre or a support ticket. Only links of our own scheme, or
// without one, are routed; any other link, web addresses included, leads home.
class PushDeepLinkHandler {
public:
    static constexpr const char* scheme = "velmo";
    static constexpr const char* settingsRoute = "settings";
    static constexpr const char* notificationsRoute = "notifications";

    // The root navigator, or null while none is mounted.
    static RootNavigator* navigator();

    // Records the campaign the data names, then opens its "deep_link", if any.
    static void handleFromPushData(const QVariantMap& data);
    // None, an unparsable link, leads home.
    static void navigate(const std::optional<QUrl>& link);
    static void logCampaignIfPresent(const QVariantMap& data);
    // Pops back to the first page.
    static void goHome();
};

} // namespace velmo
