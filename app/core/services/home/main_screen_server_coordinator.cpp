/*
 * Adapts the server manager to HomeServerCatalog and layers the home screen's selection rules over
 * it and the server list store. The store's selection takes precedence over the catalog's, and
 * applying a selection goes through the catalog before onSelectionChanged fires. When choosing a
 * server to connect to, any id the store marks as locally demoted is skipped in favour of the
 * catalog's connect guard. Fleet loads retry on failure and hand a non-empty fleet to
 * preloadConfigs.
 */
#include "core/services/home/main_screen_server_coordinator.h"

#include "core/services/catalog/server_list_store.h"
#include "core/services/catalog/server_manager.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "platform/copy_of.h"

#include <exception>

namespace velmo {

namespace {

class ServerManagerCatalog final : public HomeServerCatalog {
public:
    explicit ServerManagerCatalog(ServerManager& manager) : m_manager(manager) {}

    void initialize(std::function<void()> changed) override
    {
        // The bool callback does nothing; the string, list and optional-server callbacks all
        // forward to changed.
        m_manager.initialize([changed](const QString&) { changed(); }, [](bool) {},
                             [changed](const QList<VpnServer>&) { changed(); },
                             [changed](const std::optional<VpnServer>&) { changed(); });
    }
    std::optional<VpnServer> currentServer() const override { return m_manager.selectedServer(); }
    QCoro::Task<void> selectServer(VpnServer server) override
    {
        // selectServer is synchronous, so the returned task completes without suspending.
        m_manager.selectServer(server);
        co_return;
    }
    QCoro::Task<bool> guardSelectedServerForConnect() override
    {
        return m_manager.guardSelectedServerForConnect();
    }
    QCoro::Task<void> loadServerList() override { return m_manager.loadServerList(); }
    QCoro::Task<void> refreshIfStale(QString reason) override
    {
        return m_manager.refreshIfStale(std::move(reason));
    }
    QCoro::Task<void> startIntelligentPreloading() override
    {
        return m_manager.startIntelligentPreloading();
    }
    QCoro::Task<void> ensureInitialSelection() override
    {
        return m_manager.ensureInitialSelection();
    }
    void notifyAppResumed() override { m_manager.notifyAppResumed(); }
    void notifyAppPaused() override { m_manager.notifyAppPaused(); }

private:
    ServerManager& m_manager;
};

void logVpn(const QString& line, bool isError = false)
{
    AppLogger::vpn(line, false, isError);
}

} // namespace

std::unique_ptr<HomeServerCatalog> makeServerManagerCatalog(ServerManager& manager)
{
    return std::make_unique<ServerManagerCatalog>(manager);
}

MainScreenServerCoordinator::MainScreenServerCoordinator(Callbacks callbacks,
                                                         std::unique_ptr<HomeServerCatalog> catalog,
                                                         ServerListStore* store,
                                                         MainScreenServerCoordinatorTimings timings)
    : m_callbacks(std::move(callbacks)),
      m_catalog(catalog ? std::move(catalog) : makeServerManagerCatalog(ServerManager::instance())),
      m_store(store ? *store : ServerListStore::instance()), m_timings(timings)
{
    // Every catalog change goes through selectionChanged, which does nothing when no
    // onSelectionChanged callback is set.
    m_catalog->initialize([this] { selectionChanged(); });
}

void MainScreenServerCoordinator::selectionChanged() const
{
    if (m_callbacks.onSelectionChanged)
        m_callbacks.onSelectionChanged();
}

std::optional<VpnServer> MainScreenServerCoordinator::selectedServer() const
{
    // The store's selection wins; the catalog's current server is used only when the store holds
    // none.
    if (m_store.selected())
        return m_store.selected();
    return m_catalog->currentServer();
}

QList<VpnServer> MainScreenServerCoordinator::serverList() const
{
    return m_store.servers();
}

bool MainScreenServerCoordinator::isDemoted(const std::optional<VpnServer>& server) const
{
    return server && m_store.isLocallyDemoted(server->id);
}

QString MainScreenServerCoordinator::idOf(const std::optional<VpnServer>& server) const
{
    return server ? server->id : QStringLiteral("none");
}

// Returns early only when the store and the catalog both already hold this id. Otherwise the
// catalog is asked to select it; if the catalog then reports a different server or none, the
// mismatch is logged as an error. onSelectionChanged fires either way.
QCoro::Task<void> MainScreenServerCoordinator::switchToServer(VpnServer server)
{
    const auto current = m_catalog->currentServer();
    if (m_store.selected() && m_store.selected()->id == server.id && current &&
        current->id == server.id)
        co_return;
    co_await m_catalog->selectServer(server);
    const auto applied = m_catalog->currentServer();
    if (!applied || applied->id != server.id) {
        logVpn(QStringLiteral("switchToServer: selectServer did not apply (requested=") +
                   server.id + QStringLiteral(" name=") + server.name + QStringLiteral(" core=") +
                   idOf(applied) + QStringLiteral(" store=") + idOf(m_store.selected()) +
                   QStringLiteral(")"),
               true);
    }
    selectionChanged();
}

// Returns null when the catalog guard fails, nothing is selected, or the resulting selection is
// locally demoted. Listeners are notified after the guard whenever it does not throw.
QCoro::Task<std::optional<VpnServer>> MainScreenServerCoordinator::guardedSelection()
{
    const bool guarded = co_await m_catalog->guardSelectedServerForConnect();
    selectionChanged();
    const auto selection = selectedServer();
    if (guarded && selection && !isDemoted(selection))
        co_return selection;
    co_return std::nullopt;
}

// Example: preferred "a" while the store holds "b". If "a" is not demoted, switchToServer("a")
// runs, and "a" is returned if the selection then reads "a" and is still not demoted; otherwise
// guardedSelection decides. A demoted preferred or stored target is dropped at once, and
// guardedSelection decides directly.
QCoro::Task<std::optional<VpnServer>>
MainScreenServerCoordinator::ensureSelectedForConnect(std::optional<VpnServer> preferred)
{
    std::optional<VpnServer> target = preferred ? preferred : selectedServer();
    if (target && m_store.isLocallyDemoted(target->id)) {
        logVpn(QStringLiteral("ensureSelectedForConnect: refusing demoted target=") + target->id +
               QStringLiteral(" — guarding for healthy alternative"));
        target.reset();
    }

    if (!target) {
        auto selection = co_await guardedSelection();
        if (selection)
            co_return selection;
        logVpn(
            QStringLiteral("ensureSelectedForConnect: no server selected (preferred=none store=") +
                idOf(m_store.selected()) + QStringLiteral(" core=") +
                idOf(m_catalog->currentServer()) + QStringLiteral(")"),
            true);
        co_return std::nullopt;
    }

    const auto current = m_catalog->currentServer();
    if (!m_store.selected() || m_store.selected()->id != target->id || !current ||
        current->id != target->id) {
        logVpn(QStringLiteral("ensureSelectedForConnect: re-applying selection (target=") +
               target->id + u'/' + target->name + QStringLiteral(" store=") +
               idOf(m_store.selected()) + QStringLiteral(" core=") + idOf(current) +
               QStringLiteral(")"));
        co_await switchToServer(*target);
    }
    const auto selection = selectedServer();
    if (selection && selection->id == target->id && !isDemoted(selection))
        co_return selection;

    logVpn(QStringLiteral("ensureSelectedForConnect: selection missing after apply (target=") +
               target->id + u'/' + target->name + QStringLiteral(" store=") +
               idOf(m_store.selected()) + QStringLiteral(" core=") +
               idOf(m_catalog->currentServer()) + QStringLiteral(")"),
           true);
    auto guarded = co_await guardedSelection();
    co_return guarded;
}

QCoro::Task<bool> MainScreenServerCoordinator::ensureSelectionValidForConnect()
{
    try {
        // Any exception from the guard yields false instead of propagating.
        const bool guarded = co_await m_catalog->guardSelectedServerForConnect();
        selectionChanged();
        co_return guarded && m_catalog->currentServer().has_value();
    } catch (...) {
        co_return false;
    }
}

// co_await is not allowed inside a catch handler, so the exception is kept and the retry runs
// after the handler. A message containing "Not authenticated" calls onNotAuthenticated and is
// rethrown with no retry. With the default timings, calls with retryCount 0 to 2 wait 2 s and
// recurse, and the call with retryCount 3 rethrows: four attempts and up to 6 s of delay.
QCoro::Task<void> MainScreenServerCoordinator::loadServerList(bool force, int retryCount)
{
    std::exception_ptr failure;
    try {
        // With force the catalog reloads. Otherwise refreshIfStale runs with "manual", which does
        // not preload, so preloadConfigs is called once, just below.
        if (force)
            co_await m_catalog->loadServerList();
        else
            co_await refreshIfStale(QStringLiteral("manual"));
        const QList<VpnServer> fleet = serverList();
        if (!fleet.isEmpty() && m_callbacks.preloadConfigs)
            m_callbacks.preloadConfigs(fleet);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (describeException(failure).contains(QLatin1String("Not authenticated"))) {
        if (m_callbacks.onNotAuthenticated)
            m_callbacks.onNotAuthenticated();
        std::rethrow_exception(failure);
    }
    if (retryCount >= m_timings.maxRetries)
        std::rethrow_exception(failure);
    co_await delayFor(m_timings.retryDelay);
    co_await loadServerList(force, retryCount + 1);
}

QCoro::Task<void> MainScreenServerCoordinator::refreshIfStale(QString reason)
{
    co_await m_catalog->refreshIfStale(reason);
    const QList<VpnServer> fleet = serverList();
    // Only a "launch" refresh preloads here; for other reasons preloading is left to the caller.
    if (!fleet.isEmpty() && reason == u"launch" && m_callbacks.preloadConfigs)
        m_callbacks.preloadConfigs(fleet);
}

QCoro::Task<void> MainScreenServerCoordinator::startIntelligentPreloading()
{
    co_await m_catalog->startIntelligentPreloading();
}

QCoro::Task<void> MainScreenServerCoordinator::ensureInitialSelection()
{
    // Does nothing when either the store or the catalog already has a selection. Errors are
    // swallowed, and listeners hear only when a selection exists afterwards.
    if (m_store.selected() || m_catalog->currentServer())
        co_return;
    try {
        co_await m_catalog->ensureInitialSelection();
        const auto selection = selectedServer();
        if (selection) {
            selectionChanged();
            AppLogger::info(QStringLiteral("UI ensureInitialSelection synced | selected=") +
                                selection->id,
                            QStringLiteral("ui"));
        }
    } catch (...) {
    }
}

void MainScreenServerCoordinator::notifyAppResumed()
{
    m_catalog->notifyAppResumed();
}

void MainScreenServerCoordinator::notifyAppPaused()
{
    m_catalog->notifyAppPaused();
}

} // namespace velmo
