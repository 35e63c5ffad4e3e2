#pragma once

#include "core/state/change_notifier.h"

#include <optional>

namespace velmo {

class ServerSwitchStateStore;

// Hands the app-wide switch state to the screens: tells its own listeners of every change
// of the store, which outlives it.
class ServerSwitchStateProvider : public ChangeNotifier {
public:
    ServerSwitchStateProvider();
    explicit ServerSwitchStateProvider(ServerSwitchStateStore& store);
    ~ServerSwitchStateProvider() override;

    ServerSwitchStateStore& store() const { return m_store; }

    void dispose() override;

private:
    ServerSwitchStateStore& m_store;
    std::optional<ChangeNotifier::Id> m_storeListener;
};

} // namespace velmo
