/*
 * Performs the user's manual repair of the tunnel device. reinstall raises the
 * manual-reinstallation flag, which makes the automatic installer skip or abort, and a scope guard
 * lowers it again on every exit. run then takes the tunnel down if it is up, deletes each adapter
 * bearing our name, waits and lists again to count the removals, creates a fresh adapter, pauses
 * and checks that it exists. It builds the user-facing message from those counts. Every device
 * step goes through the injected callbacks, so the class itself runs no commands.
 */
#include "core/services/vpn/tap/tap_adapter_reinstaller.h"

#include "core/services/vpn/tap/tap_adapter_global_state.h"
#include "core/services/vpn/tap/tap_service_direct.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"

#include <QScopeGuard>

namespace velmo {

namespace {

const QString kSource = QStringLiteral("TapAdapterReinstaller");
// Passed as the origin of every disconnect request made here.
const QString kOrigin = QStringLiteral("tap_adapter");

} // namespace

TapAdapterReinstaller::TapAdapterReinstaller(ListAdapters listAdapters,
                                             AdapterCommand deleteAdapter,
                                             AdapterCommand createAdapter,
                                             VerifyAdapter verifyAdapter,
                                             VpnServiceProvider vpnServiceProvider, Timings timings)
    : m_listAdapters(std::move(listAdapters)), m_deleteAdapter(std::move(deleteAdapter)),
      m_createAdapter(std::move(createAdapter)), m_verifyAdapter(std::move(verifyAdapter)),
      m_vpnServiceProvider(std::move(vpnServiceProvider)), m_timings(timings)
{
}

QCoro::Task<TapResult> TapAdapterReinstaller::reinstall()
{
    // Raised before any await, so automatic installs that start during the repair skip, and one
    // already underway aborts before it creates an adapter.
    TapAdapterGlobalState::instance().setManualReinstallationInProgress(true);
    const auto release = qScopeGuard(
        [] { TapAdapterGlobalState::instance().setManualReinstallationInProgress(false); });
    // Any exception from run becomes a failed result with needsElevation false, so callers of
    // reinstall never see a throw from run.
    try {
        co_return co_await run();
    } catch (...) {
        co_return TapResult{false,
                            QStringLiteral("TAP driver reinstallation failed: ") +
                                describeException(std::current_exception()),
                            false};
    }
}

QCoro::Task<bool> TapAdapterReinstaller::disconnectVpn()
{
    // Returns whether the tunnel was up at the start; with no provider there is no tunnel, so
    // nothing is disconnected.
    if (!m_vpnServiceProvider)
        co_return false;
    // The provider call and isConnected stand outside the try below, so a throw from them reaches
    // reinstall's catch and fails the whole repair.
    const TapReinstallVpnControl vpn = m_vpnServiceProvider();
    if (!vpn.isConnected())
        co_return false;
    try {
        co_await vpn.disconnect(false, kOrigin);
        // With the defaults this polls up to 10 times, 1 s apart, and stops as soon as the tunnel
        // reports it is down.
        for (int poll = 0; poll < m_timings.disconnectPolls && vpn.isConnected(); ++poll)
            co_await delayFor(m_timings.disconnectPoll);
        // Still up after the polls: a forced disconnect follows, then a fixed 2 s wait with no
        // further check.
        if (vpn.isConnected()) {
            co_await vpn.disconnect(true, kOrigin);
            co_await delayFor(m_timings.forcedDisconnectWait);
        }
    } catch (...) {
        // A failed disconnect is only traced; the repair goes on, and true is still returned
        // because the tunnel was up.
        debugTrace(QStringLiteral("Disconnect before reinstall failed: ") +
                       describeException(std::current_exception()),
                   kSource);
    }
    co_return true;
}

QCoro::Task<QList<TapAdapter>> TapAdapterReinstaller::ourAdapters()
{
    const QList<TapAdapter> all = co_await m_listAdapters();
    QList<TapAdapter> ours;
    for (const TapAdapter& adapter : all) {
        // Exact, case-sensitive name match: other products' tun devices are never listed as ours.
        if (adapter.name == TapServiceDirect::adapterName())
            ours.append(adapter);
    }
    co_return ours;
}

QCoro::Task<TapResult> TapAdapterReinstaller::run()
{
    const bool wasConnected = co_await disconnectVpn();

    const QList<TapAdapter> old = co_await ourAdapters();
    QStringList warnings;
    // Deletions are independent: a failed result or a throw becomes a warning, and the loop goes
    // on to the next adapter.
    for (const TapAdapter& adapter : old) {
        try {
            const TapResult deleted = co_await m_deleteAdapter(adapter.name);
            if (!deleted.success)
                warnings << adapter.name + QStringLiteral(": ") + deleted.message;
        } catch (...) {
            warnings << adapter.name + QStringLiteral(": Exception during deletion - ") +
                            describeException(std::current_exception());
        }
    }
    const qsizetype listed = old.size();
    qsizetype removed = 0;
    // The wait and the second listing happen only when there was something to delete; e.g. 2
    // listed and 1 still present gives removed = 1.
    if (listed > 0) {
        co_await delayFor(m_timings.deletionSettle);
        const QList<TapAdapter> remaining = co_await ourAdapters();
        removed = listed - remaining.size();
        for (const TapAdapter& adapter : remaining)
            debugTrace(QStringLiteral("Still present after deletion: ") + adapter.name, kSource);
    }

    // A new adapter is created even when old ones are still present.
    const TapResult created = co_await m_createAdapter(TapServiceDirect::adapterName());
    if (!created.success) {
        QString message = QStringLiteral("Failed to create new adapter: ") + created.message;
        if (!warnings.isEmpty())
            message +=
                QStringLiteral("\nDeletion warnings: ") + warnings.join(QStringLiteral(", "));
        // needsElevation is passed through from the creator, so the caller can ask for rights.
        co_return TapResult{false, message, created.needsElevation};
    }
    co_await delayFor(m_timings.verificationPause);
    const TapAdapterStatus verified = co_await m_verifyAdapter(TapServiceDirect::adapterName());
    // Only existence is checked here; an adapter that exists but is down still counts as verified.
    if (!verified.exists)
        co_return TapResult{false, QStringLiteral("Adapter was created but verification failed"),
                            false};

    QStringList lines{QStringLiteral("TAP driver reinstalled successfully!")};
    // E.g. 3 listed and 1 removed gives "Processed 3 old adapters (1 removed, 2 may have been
    // already gone)"; with 1 listed the plural "s" is left off.
    if (listed > 0) {
        const QString plural = listed > 1 ? QStringLiteral("s") : QString();
        if (removed == listed)
            lines << QStringLiteral("Successfully removed all %1 old adapter%2")
                         .arg(listed)
                         .arg(plural);
        else
            lines << QStringLiteral("Processed %1 old adapter%2 (%3 removed, %4 may have been "
                                    "already gone)")
                         .arg(listed)
                         .arg(plural)
                         .arg(removed)
                         .arg(listed - removed);
    }
    lines << QStringLiteral("New adapter \"%1\" is ready for use")
                 .arg(TapServiceDirect::adapterName());
    if (wasConnected)
        lines << QStringLiteral("VPN was disconnected for reinstallation - you can now reconnect");
    // The cleanup warning appears only when warnings were recorded and not every old adapter was
    // removed.
    if (!warnings.isEmpty() && removed < listed)
        lines << QStringLiteral("Warning: Some cleanup warnings occurred but reinstallation was "
                                "successful");
    // One line per item, joined by newlines into a single message.
    co_return TapResult{true, lines.join(QLatin1Char('\n')), false};
}

} // namespace velmo
