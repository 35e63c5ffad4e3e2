#include "core/services/account/user_mode_store.h"

#include "platform/copy_of.h"
#include "platform/preferences_store.h"

namespace velmo {

namespace {

const QString kUserModeKey = QStringLiteral("velmo_user_mode");
const QString kChooserSeenKey = QStringLiteral("velmo_auth_chooser_seen");

std::optional<UserMode>& modeInMemory()
{
    static std::optional<UserMode> mode;
    return mode;
}

} // namespace

// The mode in memory changes only once the preferences took it, so that a failed write
// leaves the mode as it was.
QCoro::Task<void> UserModeStore::setMode(UserMode mode)
{
    const auto preferences = PreferencesStore::shared();
    if (mode == UserMode::owner)
        preferences->setString(kUserModeKey, QStringLiteral("owner"));
    else
        preferences->remove(kUserModeKey);
    preferences->setBool(kChooserSeenKey, true);
    modeInMemory() = mode;
    co_return;
}

QCoro::Task<std::optional<UserMode>> UserModeStore::getMode()
{
    if (modeInMemory())
        co_return copyOf(modeInMemory());
    const auto preferences = PreferencesStore::shared();
    const auto stored = preferences->getString(kUserModeKey);
    if (!stored)
        co_return std::nullopt;
    // Older versions stored the shared mode; it no longer outlives the process.
    if (*stored == QStringLiteral("shared")) {
        preferences->remove(kUserModeKey);
        co_return std::nullopt;
    }
    co_return UserMode::owner;
}

std::optional<UserMode> UserModeStore::cachedMode()
{
    return modeInMemory();
}

void UserModeStore::forgetCachedMode()
{
    modeInMemory().reset();
}

QCoro::Task<void> UserModeStore::clear()
{
    modeInMemory().reset();
    const auto preferences = PreferencesStore::shared();
    preferences->remove(kUserModeKey);
    preferences->remove(kChooserSeenKey);
    co_return;
}

} // namespace velmo
