#pragma once

#include "core/services/account/account_fixture.h"
#include "core/services/cache/app_cache_service.h"
#include "core/services/cache/favorites_service.h"
#include "support/favorites_service_stand_in.h"

#include <QList>

#include <chrono>
#include <memory>

namespace velmo::test {

// The application cache in a temporary folder over the account fixture, with the favourites
// of the stand-in service, a tunnel session the test switches, retry waits that are recorded
// instead of waited, and every favourites announcement of the bus.
class FavoritesFixture : public AccountServiceFixture {
protected:
    FavoritesFixture()
        : favoritesStandIn(standIn, [this](const QString& token) {
              return accounts.liveTokens().contains(token);
          })
    {
        addAccount(7, "ann@example.com");
        bus.subscribeToTypeCallback<FavoritesUpdatedEvent>(
            [this](const FavoritesUpdatedEvent& event) {
                announced.push_back({event.favoriteServerIds(), event.source()});
            });
    }

    FavoritesService& favorites()
    {
        if (!m_favorites) {
            m_favorites = std::make_unique<FavoritesService>(
                FavoritesSessionView{[this] { return tunnelSession; }, [this] { return userName; }},
                service(), HttpClient::create(), FavoritesTimings{},
                [this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
                    waits << wait;
                    co_return;
                },
                [this](std::chrono::milliseconds pause) -> QCoro::Task<void> {
                    flushPauses << pause;
                    if (flushGate)
                        co_await flushGate->wait();
                    else
                        co_await delayFor(pause);
                    ++flushPausesEnded;
                });
        }
        return *m_favorites;
    }

    // Made on first use; open() makes it ready without the start's announcement.
    AppCacheService& cache()
    {
        if (!m_cache) {
            CacheEnvironment environment;
            environment.clock = &clock;
            environment.cacheRoot = folder.filePath("cache");
            environment.preferences = [this] { return preferences; };
            m_cache = std::make_unique<AppCacheService>(environment, bus, favorites());
        }
        return *m_cache;
    }

    AppCacheService& openCache()
    {
        cache().initialize(AppCacheService::cacheConfig(), QStringLiteral("app_cache"));
        return cache();
    }

    void signIn()
    {
        ASSERT_TRUE(
            runTask(service().loginDashboard("ann@example.com", QStringLiteral("correct horse")))
                .success);
    }

    QStringList localFavorites() { return runTask(cache().getFavoriteServerIds()).data.value(); }

    int favoritesRequests(const QByteArray& method) const
    {
        return standIn.hits(method, FavoritesServiceStandIn::path());
    }

    struct Announcement {
        QStringList favorites;
        QString source;
    };

    FavoritesServiceStandIn favoritesStandIn;
    bool tunnelSession = true;
    std::optional<QString> userName = QStringLiteral("ann-vpn");
    QList<std::chrono::milliseconds> waits;
    // The pauses before a PATCH, each started when a toggle was taken in; while the gate is
    // set they end when the test opens it.
    QList<std::chrono::milliseconds> flushPauses;
    int flushPausesEnded = 0;
    std::optional<Completer<void>> flushGate;
    std::vector<Announcement> announced;

private:
    std::unique_ptr<FavoritesService> m_favorites;
    std::unique_ptr<AppCacheService> m_cache;
};

} // namespace velmo::test
