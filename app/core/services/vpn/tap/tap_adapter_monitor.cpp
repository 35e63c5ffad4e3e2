/*
 * Turns link-state notifications for the one named device into typed, timestamped events on a
 * broadcast stream. start subscribes the watcher and only then reads the current state as the
 * baseline; every later notification, and every watcher overflow, goes through handleLinkState,
 * which compares the new state with the last one kept. dispose stops the watcher and marks the
 * object so that it can no longer start or emit.
 */
#include "core/services/vpn/tap/tap_adapter_monitor.h"

#include "core/utils/debug_trace.h"

namespace velmo {

namespace {

const QString kSource = QStringLiteral("TapAdapterMonitor");

} // namespace

TapAdapterMonitor::TapAdapterMonitor(QString adapterName, const Clock& clock)
    : m_adapterName(std::move(adapterName)), m_clock(clock),
      m_events(
          std::make_unique<BroadcastStream<TapAdapterEvent>>(QStringLiteral("tap adapter events")))
{
}

TapAdapterMonitor::~TapAdapterMonitor() = default;

bool TapAdapterMonitor::start()
{
    // Already running counts as success, so repeated start calls are harmless.
    if (m_watcher.isRunning())
        return true;
    // Once disposed the monitor cannot start again.
    if (m_disposed)
        return false;
    // Subscribed first, then the state read: a change in between arrives as a notification
    // and is compared against the state read, so it is neither missed nor told twice.
    m_watcher.setOverflowHandler(
        [this] { handleLinkState(LinkChangeWatcher::currentState(m_adapterName)); });
    if (!m_watcher.start([this](const LinkState& state) { handleLinkState(state); })) {
        debugTrace(QStringLiteral("Failed to start the link watcher"), kSource);
        return false;
    }
    // The baseline is read only once the watcher runs, which gives the ordering described in the
    // comment above.
    m_last = LinkChangeWatcher::currentState(m_adapterName);
    debugTrace(QStringLiteral("Link monitoring started"), kSource);
    return true;
}

void TapAdapterMonitor::stop()
{
    if (!m_watcher.isRunning())
        return;
    m_watcher.stop();
    debugTrace(QStringLiteral("Link monitoring stopped"), kSource);
}

void TapAdapterMonitor::dispose()
{
    // Stopping comes first, so no further notification reaches handleLinkState after the flag is
    // set.
    stop();
    m_disposed = true;
}

void TapAdapterMonitor::handleLinkState(const LinkState& state)
{
    // Notifications about any other device are dropped without touching the stored state.
    if (state.name != m_adapterName)
        return;
    // The stored state moves forward even when no event is emitted or the monitor is disposed, so
    // the next diff starts from the newest state.
    const LinkState previous = std::exchange(m_last, state);
    std::optional<TapAdapterEventType> type;
    // Presence changes win over up/down changes: absent to present-and-up gives only added, while
    // present-and-down to present-and-up gives enabled; a change while absent gives nothing.
    if (!previous.present && state.present)
        type = TapAdapterEventType::added;
    else if (previous.present && !state.present)
        type = TapAdapterEventType::removed;
    else if (state.present && previous.up != state.up)
        type = state.up ? TapAdapterEventType::enabled : TapAdapterEventType::disabled;
    if (!type || m_disposed)
        return;
    // The time comes from the injected clock, so a test clock fixes the stamps; it is turned into
    // local time.
    const TapAdapterEvent event{*type, m_adapterName, m_clock.now().toLocalTime()};
    debugTrace(event.toString(), kSource);
    m_events->add(event);
}

} // namespace velmo
