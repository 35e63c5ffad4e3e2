/*
 * Test doubles behind the server pickers: an in-memory favourites store, a helper that builds
 * servers from a few fields, and a world that bundles the real home state with a VPN double and
 * those favourites. sources() hands out raw pointers into the world, so the world must outlive any
 * picker built from them.
 */
#pragma once

#include "core/services/home/home_world.h"
#include "support/fake_switch_home_screen.h"
#include "support/run_task.h"
#include "ui/home/server_picker_sources.h"

#include "core/providers/localization_host.h"

#include <memory>

namespace velmo::test {

// Favourites kept in memory; `failing` turns every change into a failure.
class FakePickerFavorites final : public PickerFavorites {
public:
    QCoro::Task<std::optional<QStringList>> load() override
    {
        // Counts every load, and answers from stored.
        ++loads;
        co_return copyOf(stored);
    }
    QCoro::Task<bool> add(QString serverId) override
    {
        // While failing, add and remove report false without touching stored.
        if (failing)
            co_return false;
        // Adding an id that is already stored changes nothing but still reports success.
        if (!stored.contains(serverId))
            stored << serverId;
        co_return true;
    }
    QCoro::Task<bool> remove(QString serverId) override
    {
        if (failing)
            co_return false;
        stored.removeAll(serverId);
        co_return true;
    }
    QCoro::Task<bool> setAll(QStringList serverIds) override
    {
        // Every requested order is recorded and stored even while failing; only the result reports
        // the failure.
        orders << serverIds;
        stored = serverIds;
        co_return !failing;
    }

    QStringList stored;
    QList<QStringList> orders;
    int loads = 0;
    bool failing = false;
};

// The name repeats the id; the city is set only when one is given, and servers are active unless
// told otherwise.
inline VpnServer pickerServer(const QString& id, const QString& country,
                              const QString& city = QString(), bool active = true)
{
    VpnServer server;
    server.id = id;
    server.name = id;
    server.country = country;
    if (!city.isEmpty())
        server.city = city;
    server.isActive = active;
    return server;
}

// The home state's real sources, a VPN double and in-memory favourites behind the pickers.
struct PickerWorld {
    // Starts in English; tests switch the language through this host.
    PickerWorld() : localization(std::make_unique<LocalizationHost>(QStringLiteral("en"))) {}

    ServerPickerSources sources()
    {
        ServerPickerSources result;
        result.bus = &home.bus;
        result.state = &home.provider;
        result.switchStore = &home.switchStore;
        result.locks = &home.locks;
        result.vpn = &vpn;
        result.favorites = &favorites;
        result.localization = localization.get();
        return result;
    }

    HomeWorld home;
    // Built on home's bus, so home must be declared before it, as it is.
    FakeSwitchVpn vpn{home.bus};
    FakePickerFavorites favorites;
    std::unique_ptr<LocalizationHost> localization;
};

} // namespace velmo::test
