#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace velmo {

// The state of one network link as the kernel reports it.
struct LinkState {
    QString name;
    bool present = false;
    // Administratively up (IFF_UP), as `ip link set up` leaves it.
    bool up = false;
};

// Hears the kernel's link notifications of the network namespace it was started in, over a
// route netlink socket. The subscription is in force when `start` returns, so no change
// made after that is missed. Each notification reaches the listener on the event loop.
class LinkChangeWatcher {
public:
    using Listener = std::function<void(const LinkState&)>;

    LinkChangeWatcher();
    ~LinkChangeWatcher();
    LinkChangeWatcher(const LinkChangeWatcher&) = delete;
    LinkChangeWatcher& operator=(const LinkChangeWatcher&) = delete;

    // False, with nothing running, when the socket cannot be opened.
    bool start(Listener listener);
    void stop();
    bool isRunning() const { return m_fd >= 0; }

    // The link's state now; not present when no link has that name.
    static LinkState currentState(const QString& name);

    // Called instead of individual notifications when the kernel dropped some because the
    // socket's queue was full: the listener may have missed changes and should look again.
    void setOverflowHandler(std::function<void()> handler) { m_overflow = std::move(handler); }

private:
    void readNotifications();

    int m_fd = -1;
    bool m_reading = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    Listener m_listener;
    std::function<void()> m_overflow;
};

} // namespace velmo
