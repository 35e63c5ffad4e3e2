#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class PreferencesStore;

// The flags in the preferences store that keep notices pending until they are acknowledged.
// A store that cannot be opened or read reads as no notice; writes and removals that fail are
// dropped, so a failed write loses its notice silently.
class AppNotificationCoordinator {
public:
    // Opens the store; the process's preferences when empty.
    using StoreSource = std::function<std::shared_ptr<PreferencesStore>()>;

    static constexpr char leakDetectedPendingKey[] = "notice_leak_detected_pending";
    static constexpr char vpnConnectFailedPendingKey[] = "notice_vpn_connect_failed_pending";
    static constexpr char vpnConnectFailedBodyKey[] = "notice_vpn_connect_failed_body";
    static constexpr char emailVerifiedPendingKey[] = "notice_email_verified_pending";

    struct VpnConnectFailed {
        // The raw error text as stored, if any.
        std::optional<QString> body;
        bool pending = false;
    };

    AppNotificationCoordinator() = delete;

    static VpnConnectFailed readVpnConnectFailed(const StoreSource& store = {});
    static bool readLeakDetectedPending(const StoreSource& store = {});
    static bool readEmailVerifiedPending(const StoreSource& store = {});

    static void persistLeakDetected(const StoreSource& store = {});
    // Removes the flag and the body.
    static void clearVpnConnectFailed(const StoreSource& store = {});
    static void clearLeakDetected(const StoreSource& store = {});
    static void clearEmailVerified(const StoreSource& store = {});
};

} // namespace velmo
