/*
 * Keeps the bookkeeping of post-connect prompts on a platform that has none: nextPrompt returns
 * nothing in every case, markShown still records the prompt as a preferences flag, and show routes
 * a prompt to a platform stub.
 */
#include "core/services/home/post_connect_prompts.h"

#include "platform/preferences_store.h"

namespace velmo {

namespace {

const QString kBatteryShown = QStringLiteral("post_connect_prompts_battery_shown");
const QString kNotificationsShown = QStringLiteral("post_connect_prompts_notifications_shown");

} // namespace

// An empty preferences function is swapped for one that calls PreferencesStore::shared() on each
// use, so the store is fetched per write rather than captured here.
PostConnectPromptsCoordinator::PostConnectPromptsCoordinator(
    std::function<std::shared_ptr<PreferencesStore>()> preferences,
    std::function<bool()> notificationsPermitted)
    : m_preferences(preferences ? std::move(preferences)
                                : [] { return PreferencesStore::shared(); }),
      m_notificationsPermitted(std::move(notificationsPermitted))
{
}

std::optional<PostConnectPrompt> PostConnectPromptsCoordinator::nextPrompt() const
{
    // Neither prompt exists on the desktop.
    return std::nullopt;
}

void PostConnectPromptsCoordinator::markShown(PostConnectPrompt prompt)
{
    const auto preferences = m_preferences();
    // No store means nothing is recorded.
    if (!preferences)
        return;
    preferences->setBool(
        prompt == PostConnectPrompt::notifications ? kNotificationsShown : kBatteryShown, true);
}

bool MainScreenPlatformPrompts::show(PostConnectPrompt prompt)
{
    return prompt == PostConnectPrompt::notifications ? maybeShowNotificationsSoftAsk()
                                                      : maybeShowBatteryOptimizationDialog();
}

} // namespace velmo
