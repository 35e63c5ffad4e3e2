/*
 * Forwards every change of the switch-state store to this notifier's own listeners. The
 * subscription is dropped either in dispose or in the destructor, whichever comes first.
 */
#include "core/providers/server_switch_state_provider.h"

#include "core/state/server_switch_state_store.h"

namespace velmo {

ServerSwitchStateProvider::ServerSwitchStateProvider()
    : ServerSwitchStateProvider(ServerSwitchStateStore::instance())
{
}

ServerSwitchStateProvider::ServerSwitchStateProvider(ServerSwitchStateStore& store)
    : ChangeNotifier(QStringLiteral("ServerSwitchStateProvider")), m_store(store)
{
    // The listener captures this, so it has to be removed from the store before this object goes
    // away, because the store outlives it.
    m_storeListener = m_store.addListener([this] { notifyListeners(); });
}

ServerSwitchStateProvider::~ServerSwitchStateProvider()
{
    if (m_storeListener)
        m_store.removeListener(*m_storeListener);
}

void ServerSwitchStateProvider::dispose()
{
    if (m_storeListener) {
        m_store.removeListener(*m_storeListener);
        // Resetting the id keeps the destructor from removing the same listener a second time.
        m_storeListener.reset();
    }
    ChangeNotifier::dispose();
}

} // namespace velmo
