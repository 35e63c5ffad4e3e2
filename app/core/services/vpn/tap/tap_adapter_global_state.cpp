/*
 * Holds the two process-wide busy flags, manual reinstallation and automatic recovery, behind one
 * lazily made instance. Every read and every change is written to the debug trace, so the trace
 * shows each poll and each hand-over between the installer and the reinstaller.
 */
#include "core/services/vpn/tap/tap_adapter_global_state.h"

#include "core/utils/debug_trace.h"

namespace velmo {

namespace {

const QString kSource = QStringLiteral("TapAdapterGlobalState");

// Spells a flag as "true" or "false" for the trace lines.
QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

TapAdapterGlobalState& TapAdapterGlobalState::instance()
{
    // Holds no Qt object, so a plain static may outlive the application object.
    static TapAdapterGlobalState state;
    return state;
}

bool TapAdapterGlobalState::isManualReinstallationInProgress() const
{
    // Traces even plain reads, so a waiting loop that polls the flag logs one line per check.
    debugTrace(QStringLiteral("isManualReinstallationInProgress: ") + flag(m_manualReinstallation),
               kSource);
    return m_manualReinstallation;
}

void TapAdapterGlobalState::setManualReinstallationInProgress(bool value)
{
    // Logs the old and new value before assigning, e.g. "false -> true"; setting the value it
    // already has still logs a line such as "true -> true".
    debugTrace(QStringLiteral("isManualReinstallationInProgress: %1 -> %2")
                   .arg(flag(m_manualReinstallation), flag(value)),
               kSource);
    m_manualReinstallation = value;
}

bool TapAdapterGlobalState::isAutomaticRecoveryInProgress() const
{
    debugTrace(QStringLiteral("isAutomaticRecoveryInProgress: ") + flag(m_automaticRecovery),
               kSource);
    return m_automaticRecovery;
}

void TapAdapterGlobalState::setAutomaticRecoveryInProgress(bool value)
{
    debugTrace(QStringLiteral("isAutomaticRecoveryInProgress: %1 -> %2")
                   .arg(flag(m_automaticRecovery), flag(value)),
               kSource);
    m_automaticRecovery = value;
}

} // namespace velmo
