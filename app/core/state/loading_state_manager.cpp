/*
 * Keeps per-key loading flags and messages in two maps and notifies listeners synchronously after
 * every write. The connection and servers helpers are fixed-key shortcuts over startLoading,
 * stopLoading and isLoading.
 */
#include "core/state/loading_state_manager.h"

namespace velmo {

LoadingStateManager::LoadingStateManager() : ChangeNotifier(QStringLiteral("LoadingStateManager"))
{
}

LoadingStateManager& LoadingStateManager::instance()
{
    static LoadingStateManager manager;
    return manager;
}

void LoadingStateManager::setLoading(const QString& key, bool loading,
                                     std::optional<QString> message)
{
    m_loading[key] = loading;
    // A message is kept only while its key is loading. Stopping a key, or starting it without a
    // message, erases any earlier message, so getLoadingMessage then returns empty.
    if (loading && message)
        m_messages[key] = *message;
    else
        m_messages.erase(key);
    notifyListeners();
}

void LoadingStateManager::startLoading(const QString& key, const QString& message)
{
    setLoading(key, true, message);
}

void LoadingStateManager::stopLoading(const QString& key)
{
    setLoading(key, false);
}

bool LoadingStateManager::isLoading(const QString& key) const
{
    const auto it = m_loading.find(key);
    // A stopped key stays in the map as false, so a key that was never set and a key that was
    // stopped both read as not loading.
    return it != m_loading.end() && it->second;
}

QString LoadingStateManager::getLoadingMessage(const QString& key) const
{
    const auto it = m_messages.find(key);
    return it != m_messages.end() ? it->second : QString();
}

void LoadingStateManager::updateLoadingMessage(const QString& key, const QString& message)
{
    if (!isLoading(key))
        return;
    m_messages[key] = message;
    notifyListeners();
}

void LoadingStateManager::clearAllLoading()
{
    m_loading.clear();
    m_messages.clear();
    // Listeners are notified even when both maps were already empty.
    notifyListeners();
}

void LoadingStateManager::dispose()
{
    // The flags are cleared and listeners told before ChangeNotifier::dispose drops the listeners;
    // in the other order, nobody would hear the clear.
    clearAllLoading();
    ChangeNotifier::dispose();
}

void LoadingStateManager::startLoadingConnection(const QString& message)
{
    startLoading(connectionKey, message);
}

void LoadingStateManager::stopLoadingConnection()
{
    stopLoading(connectionKey);
}

bool LoadingStateManager::isLoadingConnection() const
{
    return isLoading(connectionKey);
}

void LoadingStateManager::startLoadingServers(const QString& message)
{
    startLoading(serversKey, message);
}

void LoadingStateManager::stopLoadingServers()
{
    stopLoading(serversKey);
}

bool LoadingStateManager::isLoadingServers() const
{
    return isLoading(serversKey);
}

bool LoadingStateManager::isVpnSyncLoading() const
{
    return isLoading(vpnSyncKey);
}

} // namespace velmo
