/*
 * Holds the account and tunnel sign-in values behind the notifier base and notifies listeners only
 * when a commit really changes something. Each commit sets its flag, merges the given values
 * through take, and then, when signed out or inactive, wipes that half's values. markHydrated adds
 * a one-time flag with its own single notification.
 */
#include "core/services/auth/auth_state_store.h"

namespace velmo {

namespace {

// Stores a given value that differs; tells whether it did.
template <typename T, typename Member>
bool take(const std::optional<T>& given, Member& member)
{
    // An absent value never clears the member, and an equal one is ignored; for example, given 5
    // while the member holds 5 returns false, so no notification follows.
    if (!given || member == *given)
        return false;
    member = *given;
    return true;
}

} // namespace

AuthStateStore::AuthStateStore(FrameScheduler& scheduler)
    : SafeNotifyChangeNotifier(scheduler, QStringLiteral("AuthStateStore"))
{
}

AuthStateStore& AuthStateStore::instance()
{
    static AuthStateStore store;
    return store;
}

void AuthStateStore::commitAccount(bool signedIn, const AccountValues& values)
{
    bool changed = signedIn != m_isAccountSignedIn;
    m_isAccountSignedIn = signedIn;
    changed |= take(values.userId, m_accountUserId);
    changed |= take(values.email, m_accountEmail);
    changed |= take(values.manageVpnProfiles, m_manageVpnProfiles);
    // Runs after the merges, so values passed together with signedIn false are still dropped. It
    // counts as a change only when something was held, so repeated sign-outs stay silent.
    if (!signedIn && (m_accountUserId || m_accountEmail || m_manageVpnProfiles)) {
        m_accountUserId.reset();
        m_accountEmail.reset();
        m_manageVpnProfiles = false;
        changed = true;
    }
    if (changed)
        notifyListeners();
}

void AuthStateStore::commitTunnel(bool active, const TunnelValues& values)
{
    bool changed = active != m_isTunnelActive;
    m_isTunnelActive = active;
    changed |= take(values.userId, m_tunnelUserId);
    changed |= take(values.accountId, m_tunnelAccountId);
    changed |= take(values.username, m_tunnelUsername);
    // A held username that is empty does not count as held, so on its own it is neither reset nor
    // reported. It is reset together with the others when another value is held.
    if (!active && (m_tunnelUserId || m_tunnelAccountId ||
                    (m_tunnelUsername && !m_tunnelUsername->isEmpty()))) {
        m_tunnelUserId.reset();
        m_tunnelAccountId.reset();
        m_tunnelUsername.reset();
        changed = true;
    }
    if (changed)
        notifyListeners();
}

void AuthStateStore::markHydrated()
{
    // Without this guard every call would notify again.
    if (m_isHydrated)
        return;
    m_isHydrated = true;
    notifyListeners();
}

} // namespace velmo
