#pragma once

#include "core/services/catalog/server_list_store.h"
#include "core/services/home/main_screen_server_coordinator.h"
#include "platform/copy_of.h"

#include <QStringList>

#include <functional>
#include <stdexcept>

namespace velmo::test {

// The server manager as the home screen sees it, over a real list store: refuses demoted
// servers as the manager does and fails loads on request.
class HomeCatalogDouble final : public HomeServerCatalog {
public:
    explicit HomeCatalogDouble(ServerListStore& store) : m_store(store) {}

    void initialize(std::function<void()> changed) override { onChanged = std::move(changed); }
    std::optional<VpnServer> currentServer() const override { return current; }
    QCoro::Task<void> selectServer(VpnServer server) override
    {
        calls << QStringLiteral("select:") + server.id;
        if (m_store.isLocallyDemoted(server.id) || refuse.contains(server.id))
            co_return;
        current = server;
        m_store.commit({.selected = server});
    }
    QCoro::Task<bool> guardSelectedServerForConnect() override
    {
        calls << QStringLiteral("guard");
        if (guardPicks) {
            current = *guardPicks;
            m_store.commit({.selected = *guardPicks});
        }
        co_return copyOf(guardAnswer);
    }
    QCoro::Task<void> loadServerList() override { co_await attempt(QStringLiteral("load")); }
    QCoro::Task<void> refreshIfStale(QString reason) override
    {
        co_await attempt(QStringLiteral("refresh:") + reason);
    }
    QCoro::Task<void> startIntelligentPreloading() override
    {
        calls << QStringLiteral("preload");
        if (failPreloading)
            throw std::runtime_error("preloading failed");
        co_return;
    }
    QCoro::Task<void> ensureInitialSelection() override { co_return; }
    void notifyAppResumed() override {}
    void notifyAppPaused() override {}

    std::optional<VpnServer> current;
    // Refused like demoted servers, though the store does not know them as such.
    QStringList refuse;
    bool guardAnswer = true;
    std::optional<VpnServer> guardPicks;
    // Failures of the next loads, oldest first; an empty text is a success.
    QStringList loadFailures;
    QList<VpnServer> fleetOnSuccess;
    // Runs inside each load, before its outcome.
    std::function<QCoro::Task<void>()> duringLoad;
    QStringList calls;
    bool failPreloading = false;
    std::function<void()> onChanged;

private:
    QCoro::Task<void> attempt(QString call)
    {
        calls << call;
        if (duringLoad)
            co_await duringLoad();
        const QString failure = loadFailures.isEmpty() ? QString() : loadFailures.takeFirst();
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());
        if (!fleetOnSuccess.isEmpty())
            m_store.commit({.servers = fleetOnSuccess});
    }

    ServerListStore& m_store;
};

} // namespace velmo::test
