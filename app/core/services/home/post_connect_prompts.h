#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class PreferencesStore;

enum class PostConnectPrompt { batteryOptimization, notifications };

// Which follow-up the home screen may offer after a connect, and remembering that it was
// shown. This desktop client offers none; the bookkeeping stays so a shown prompt is never
// offered twice.
class PostConnectPromptsCoordinator {
public:
    // The process's preferences when left out.
    explicit PostConnectPromptsCoordinator(
        std::function<std::shared_ptr<PreferencesStore>()> preferences = {},
        std::function<bool()> notificationsPermitted = [] { return true; });

    std::optional<PostConnectPrompt> nextPrompt() const;
    // A failing write is left to the caller.
    void markShown(PostConnectPrompt prompt);

private:
    std::function<std::shared_ptr<PreferencesStore>()> m_preferences;
    std::function<bool()> m_notificationsPermitted;
};

// The platform's own prompts: neither the notifications soft-ask nor the battery
// optimisation dialog exist on the desktop, so neither shows anything.
class MainScreenPlatformPrompts {
public:
    static bool maybeShowNotificationsSoftAsk() { return false; }
    static bool maybeShowBatteryOptimizationDialog() { return false; }
    static bool show(PostConnectPrompt prompt);
};

} // namespace velmo
