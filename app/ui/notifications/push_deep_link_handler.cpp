/*
 * Turns push data into in-app navigation. handleFromPushData logs any campaign, then reads and
 * parses the trimmed deep_link text. navigate picks a destination from the URL's host, or from its
 * path when the URL has no host. The settings and notifications destinations push named routes on
 * the root navigator, and other destinations are tried as support ticket links. Foreign schemes,
 * unparsable links and unmatched destinations pop to the home page. Pushing and popping do nothing
 * while no navigator is mounted.
 */
#include "ui/notifications/push_deep_link_handler.h"

#include "ui/navigation/root_navigator.h"
#include "ui/screens/support/support_push_navigation.h"

#include "core/services/analytics/analytics_service.h"
#include "core/utils/async_utils.h"

namespace velmo {

namespace {

std::optional<QString> nonBlankText(const QVariantMap& data, const QString& key)
{
    const QString text = data.value(key).toString().trimmed();
    // The text is trimmed, so a value of only spaces counts as absent.
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

void pushRoute(const char* name)
{
    // With no navigator mounted, nothing is pushed.
    if (RootNavigator* navigator = PushDeepLinkHandler::navigator())
        navigator->pushNamed(QString::fromLatin1(name));
}

} // namespace

RootNavigator* PushDeepLinkHandler::navigator()
{
    return RootNavigator::current();
}

void PushDeepLinkHandler::handleFromPushData(const QVariantMap& data)
{
    logCampaignIfPresent(data);
    const std::optional<QString> link = nonBlankText(data, QStringLiteral("deep_link"));
    if (!link)
        return;
    // Tolerant mode accepts loosely formed text, and only a result that is still invalid leads
    // home.
    const QUrl parsed(*link, QUrl::TolerantMode);
    navigate(parsed.isValid() ? std::optional<QUrl>(parsed) : std::nullopt);
}

void PushDeepLinkHandler::navigate(const std::optional<QUrl>& link)
{
    // A link from outside must not pick what the application opens unless it is ours.
    const QString linkScheme = link ? link->scheme().toLower() : QString();
    // A link without a scheme passes this check. For example, "settings" parsed as a relative URL
    // has no scheme and no host, so its path becomes the destination.
    if (!link || !(linkScheme.isEmpty() || linkScheme == QLatin1String(scheme))) {
        goHome();
        return;
    }
    QString destination = link->host().toLower();
    if (destination.isEmpty()) {
        destination = link->path();
        if (destination.startsWith(QLatin1Char('/')))
            destination.remove(0, 1);
        destination = destination.toLower();
    }
    // This is logged for every accepted link, before it is known whether the destination routes
    // anywhere.
    startDetached(AnalyticsService::deepLinkOpen(destination),
                  QStringLiteral("deep link analytics"));

    if (destination == QLatin1String(settingsRoute)) {
        pushRoute(settingsRoute);
        return;
    }
    if (destination == QLatin1String(notificationsRoute)) {
        pushRoute(notificationsRoute);
        return;
    }
    // Any other destination is tried as a support ticket link, with the whole encoded URL passed
    // on.
    const std::optional<QString> ticket =
        SupportPushNavigation::ticketNumberFromDeepLink(link->toString(QUrl::FullyEncoded));
    if (!ticket) {
        goHome();
        return;
    }
    startDetached(SupportPushNavigation::openTicket(*ticket),
                  QStringLiteral("support ticket from a push link"));
}

void PushDeepLinkHandler::logCampaignIfPresent(const QVariantMap& data)
{
    const std::optional<QString> campaign = nonBlankText(data, QStringLiteral("campaign_id"));
    if (!campaign)
        return;
    // correlation_id is optional: a missing or null value passes nullopt, and any other value
    // passes its text form.
    const QVariant correlation = data.value(QStringLiteral("correlation_id"));
    startDetached(AnalyticsService::promotionalPushOpen(
                      *campaign, correlation.isValid() && !correlation.isNull()
                                     ? std::optional<QString>(correlation.toString())
                                     : std::nullopt),
                  QStringLiteral("promotional push analytics"));
}

void PushDeepLinkHandler::goHome()
{
    // pop returns false at the home, which ends the loop.
    if (RootNavigator* root = navigator())
        while (root->pop()) {
        }
}

} // namespace velmo
