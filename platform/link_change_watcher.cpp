/*
 * Watches link changes through a route netlink socket bound to the link group. A QSocketNotifier
 * calls readNotifications on the event loop, which parses each received batch into LinkState
 * values and hands them to the listener. stop may be called from inside the listener, so the
 * notifier is then deleted later rather than at once. currentState asks the kernel directly about
 * one name.
 */
#include "platform/link_change_watcher.h"

#include <QScopeGuard>
#include <QSocketNotifier>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace velmo {

namespace {

// Yields a state only for link creation or deletion messages long enough to hold an ifinfomsg and
// carrying an interface name; a deleted link is neither present nor up.
std::optional<LinkState> parseLinkMessage(const nlmsghdr* header)
{
    if (header->nlmsg_type != RTM_NEWLINK && header->nlmsg_type != RTM_DELLINK)
        return std::nullopt;
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
        return std::nullopt;
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
    LinkState state;
    state.present = header->nlmsg_type == RTM_NEWLINK;
    state.up = state.present && (info->ifi_flags & IFF_UP) != 0;
    // The bytes after the fixed header hold the attributes; RTA_OK stops at the first attribute
    // that would run past them.
    int length = int(header->nlmsg_len) - int(NLMSG_LENGTH(sizeof(ifinfomsg)));
    for (const rtattr* attribute = IFLA_RTA(info); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type != IFLA_IFNAME)
            continue;
        const auto* text = static_cast<const char*>(RTA_DATA(attribute));
        // strnlen bounds the name by the attribute's payload, so a name without a terminating zero
        // is not read past its end.
        state.name = QString::fromUtf8(text, qsizetype(strnlen(text, RTA_PAYLOAD(attribute))));
    }
    if (state.name.isEmpty())
        return std::nullopt;
    return state;
}

} // namespace

LinkChangeWatcher::LinkChangeWatcher() = default;

LinkChangeWatcher::~LinkChangeWatcher()
{
    stop();
}

bool LinkChangeWatcher::start(Listener listener)
{
    // Any earlier socket is closed first, so one watcher holds at most one subscription.
    stop();
    // Nonblocking, so the read loop ends with a failed recv once the queue is drained instead of
    // blocking the event loop.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK;
    // Binding to the link group is what subscribes; once it returns, changes are queued on the
    // socket.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_listener = std::move(listener);
    m_notifier = std::make_unique<QSocketNotifier>(qintptr(fd), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { readNotifications(); });
    return true;
}

void LinkChangeWatcher::stop()
{
    // Here the notifier is emitting its own signal, and destroying the sender during emission is
    // not allowed.
    if (m_reading && m_notifier) {
        // Stopped by the listener, inside the notifier's own signal.
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();
    }
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_listener = nullptr;
}

void LinkChangeWatcher::readNotifications()
{
    // Alignment for the netlink headers read in place.
    alignas(nlmsghdr) std::array<char, 32768> buffer{};
    // The guard clears the flag on every return path.
    m_reading = true;
    const auto done = qScopeGuard([this] { m_reading = false; });
    // stop sets m_fd to -1, which ends the loop once the current batch has been delivered.
    while (m_fd >= 0) {
        const ssize_t received = ::recv(m_fd, buffer.data(), buffer.size(), 0);
        if (received < 0) {
            // ENOBUFS means the kernel dropped messages: the overflow handler is told and reading
            // goes on. Without a handler, ENOBUFS ends the read like any other error.
            if (errno == ENOBUFS && m_overflow) {
                m_overflow();
                continue;
            }
            return;
        }
        std::vector<LinkState> states;
        int length = int(received);
        for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data());
             NLMSG_OK(header, length); header = NLMSG_NEXT(header, length)) {
            if (auto state = parseLinkMessage(header))
                states.push_back(*state);
        }
        // The listener may stop the watcher; keep a copy that outlives that.
        const Listener listener = m_listener;
        for (const LinkState& state : states) {
            if (listener)
                listener(state);
        }
    }
}

LinkState LinkChangeWatcher::currentState(const QString& name)
{
    LinkState state;
    state.name = name;
    const QByteArray encoded = name.toUtf8();
    // An empty name, or one leaving no room for the terminating zero in ifr_name's IFNAMSIZ bytes,
    // is reported as not present.
    if (encoded.isEmpty() || encoded.size() >= IFNAMSIZ)
        return state;
    // The socket serves only as a handle for the SIOCGIFFLAGS query.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return state;
    ifreq request{};
    std::memcpy(request.ifr_name, encoded.constData(), size_t(encoded.size()));
    // A failed query, as for an unknown name, leaves the state not present.
    if (::ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
        state.present = true;
        state.up = (request.ifr_flags & IFF_UP) != 0;
    }
    ::close(fd);
    return state;
}

} // namespace velmo
