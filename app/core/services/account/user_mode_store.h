#pragma once

#include <QCoroTask>

#include <optional>

namespace velmo {

enum class UserMode {
    owner,  // the account holder
    shared, // a user of a shared VPN profile
};

// Whether the signed-in user owns the account or uses a shared VPN profile, and whether the
// sign-in chooser was passed. Only the owner mode outlives the process; failures of the
// preferences store reach the caller.
class UserModeStore {
public:
    static QCoro::Task<void> setMode(UserMode mode);
    // The mode set in this process, else the stored owner mode, else nothing.
    static QCoro::Task<std::optional<UserMode>> getMode();
    static QCoro::Task<void> clear();
    // The mode set in this process, without reading the preferences.
    static std::optional<UserMode> cachedMode();
    // Forgets the mode held in memory; the stored preference stays and the next read takes it.
    static void forgetCachedMode();
};

} // namespace velmo
