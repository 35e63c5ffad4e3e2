// The settings hub from fixtures: as the account's owner, as a shared user and signed out, and
// the cache details dialog.
#include "gallery.h"

#include "ui/navigation/overlay_host.h"
#include "ui/screens/settings/settings_screen.h"

#include "core/services/auth/auth_state_store.h"
#include "core/services/settings/settings_state_manager.h"
#include "core/state/frame_scheduler.h"
#include "core/utils/async_utils.h"

#include <QPointer>

namespace velmo::gallery {

namespace {

// Area name shared by the hub entries.
const QString kArea = QStringLiteral("settings_hub");

// Which account the hub is shown for.
enum class Who { owner, shared, signedOut };

// Process-wide for the run: the screens listen to them until the window goes.
FrameScheduler& frames()
{
    // Created on the first call and never deleted, so every entry shares one scheduler.
    static auto* scheduler = new FrameScheduler;
    return *scheduler;
}

SettingsStateManager& settingsWithStatistics()
{
    // Built on the first call only. Its single source is fixed cache statistics, and the refresh
    // is started detached right away, so later entries reuse the loaded manager.
    static SettingsStateManager* manager = [] {
        SettingsStateSources sources;
        sources.cacheStats = [] {
            return nlohmann::ordered_json{
                {"configCache",
                 {{"fileCount", 18},
                  {"validConfigs", 16},
                  {"expiredConfigs", 2},
                  {"totalSizeMB", 2.37}}},
                {"serverListCache", {{"serverCount", 64}, {"isValid", true}, {"cacheAge", 12}}}};
        };
        auto* made = new SettingsStateManager(std::move(sources));
        // Loaded from the statistics alone: the switches keep their defaults.
        startDetached(made->refreshCacheStats(), QStringLiteral("gallery settings"));
        return made;
    }();
    return *manager;
}

AuthStateStore& accountState(Who who)
{
    // Only the owner store commits an account, with profile management allowed.
    static AuthStateStore* owner = [] {
        auto* made = new AuthStateStore;
        made->commitAccount(
            true,
            {.userId = 7, .email = QStringLiteral("owner@example.com"), .manageVpnProfiles = true});
        return made;
    }();
    // shared and signedOut get the same uncommitted store. They differ only in what userMode
    // reports.
    static AuthStateStore* nobody = new AuthStateStore;
    return who == Who::owner ? *owner : *nobody;
}

// A task that completes at once, used for the calls whose result the hub ignores.
QCoro::Task<void> nothing()
{
    co_return;
}

// Completes at once with the given value.
QCoro::Task<bool> answer(bool value)
{
    co_return value;
}

// signedOut has no mode and yields nullopt.
std::optional<UserMode> modeOf(Who who)
{
    if (who == Who::owner)
        return UserMode::owner;
    if (who == Who::shared)
        return UserMode::shared;
    return std::nullopt;
}

SettingsScreenServices fixtureServices(Who who)
{
    SettingsScreenServices services;
    services.settings = &settingsWithStatistics();
    services.frames = &frames();
    // Only the owner counts as authenticated and as having a full identity, so the shared user
    // answers like the signed-out one here.
    const bool account = who == Who::owner;
    services.account.initialize = [] { return nothing(); };
    services.account.hasFullAccountIdentity = [account] { return answer(account); };
    services.account.hasFullAccountIdentitySync = [account] { return account; };
    services.account.isAuthenticated = [account] { return account; };
    services.account.fetchMe = [] { return nothing(); };
    services.authState = &accountState(who);
    services.userMode = [who] { return modeOf(who); };
    // The DNS option reads as on only for the owner. Setting it is discarded.
    services.adguardDnsEnabled = [who] { return answer(who == Who::owner); };
    services.setAdguardDnsEnabled = [](bool) {};
    services.connectionState = [] { return VpnConnectionState::disconnected; };
    // A fixed version and build pair, so every picture shows the same values.
    services.runningVersion = [] {
        return RunningVersion{QStringLiteral("1.0.1"), QStringLiteral("29")};
    };
    services.cache.clearProfileCache = [] { return nothing(); };
    return services;
}

// The screen, ready once its loads are done.
SettingsScreen* build(EntryContext& context, Who who)
{
    auto* screen = new SettingsScreen(hostFor(context), fixtureServices(who));
    fill(context.window, screen);
    const QPointer<SettingsScreen> shown(screen);
    // Ready once the DNS state has loaded, or at once if the screen is gone.
    context.ready = [shown] { return !shown || shown->adguardDnsLoaded(); };
    return screen;
}

Entry hubEntry(const char* name, Who who, QSize size)
{
    return Entry{kArea, QString::fromLatin1(name), size,
                 [who](EntryContext& context) { build(context, who); }};
}

// The owner's hub with the cache details opened over it.
Entry cacheDetailsEntry()
{
    return Entry{
        kArea, QStringLiteral("settings_cache_details"), {420, 842}, [](EntryContext& context) {
            SettingsScreen* screen = build(context, Who::owner);
            // The overlay host is made current and raised before openCacheDetails, so the details
            // open in this host above the screen.
            auto* overlays = new OverlayHost(&context.window);
            overlays->makeCurrent();
            overlays->raise();
            screen->openCacheDetails();
        }};
}

} // namespace

// Also sets context.ready to the DNS check. A caller that sets its own ready replaces it.
SettingsScreen* ownerSettingsScreen(EntryContext& context)
{
    return build(context, Who::owner);
}

std::vector<Entry> settingsHubEntries()
{
    // Tall enough for the whole list, so each picture shows every section.
    const QSize whole{420, 1640};
    // The owner appears twice: at full height and cut to the first screenful.
    return {hubEntry("settings_owner", Who::owner, whole),
            hubEntry("settings_shared_user", Who::shared, whole),
            hubEntry("settings_signed_out", Who::signedOut, whole),
            hubEntry("settings_owner_top", Who::owner, {420, 842}), cacheDetailsEntry()};
}

} // namespace velmo::gallery
