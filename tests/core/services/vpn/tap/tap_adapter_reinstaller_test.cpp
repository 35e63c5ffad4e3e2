/*
 * Runs TapAdapterReinstaller::reinstall over an in-memory device list and callbacks that journal
 * each delete, create and disconnect. It checks the journal, the final devices, the result message
 * and the manual reinstallation flag. The list, delete, create and status callbacks all act on
 * m_devices, so a create after a delete shows in later status checks. An optional VPN provider
 * supplies a control that reports connected and records the disconnect.
 */
#include "core/services/vpn/tap/tap_adapter_global_state.h"
#include "core/services/vpn/tap/tap_adapter_reinstaller.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Device commands over an in-memory list of devices, and a VPN that goes down when asked.
class TapAdapterReinstallerTest : public testing::Test {
protected:
    TapAdapterReinstaller reinstaller(TapAdapterReinstaller::VpnServiceProvider vpn = {})
    {
        return TapAdapterReinstaller(
            [this]() -> QCoro::Task<QList<TapAdapter>> {
                QList<TapAdapter> listed;
                // Ids are positions counted from 1, so each listed device gets a distinct id.
                for (const QString& name : m_devices)
                    listed.append({QString::number(listed.size() + 1), name, true});
                co_return listed;
            },
            [this](QString name) -> QCoro::Task<TapResult> {
                m_journal << "delete " + name;
                m_devices.removeAll(name);
                co_return TapResult{true, "deleted", false};
            },
            [this](QString name) -> QCoro::Task<TapResult> {
                m_journal << "create " + name;
                // A refused creation reports needsElevation and leaves the list unchanged.
                if (m_refuseCreation)
                    co_return TapResult{false, "not permitted", true};
                m_devices << name;
                co_return TapResult{true, "created", false};
            },
            [this](QString name) -> QCoro::Task<TapAdapterStatus> {
                // Status reports a device as present only while its name is in the list.
                co_return TapAdapterStatus{m_devices.contains(name), true, {}};
            },
            std::move(vpn), {0ms, 10, 0ms, 0ms, 0ms});
    }

    // Reports m_connected; a disconnect journals the force flag as 0 or 1 with the origin, then
    // reports the VPN as down.
    TapReinstallVpnControl connectedVpn()
    {
        return {[this] { return m_connected; },
                [this](bool force, QString origin) -> QCoro::Task<void> {
                    m_journal << QStringLiteral("disconnect %1 %2").arg(force).arg(origin);
                    m_connected = false;
                    co_return;
                }};
    }

    QStringList m_devices;
    QStringList m_journal;
    bool m_connected = true;
    bool m_refuseCreation = false;
};

// Only VelmoVPN-TAP is deleted and recreated; othervpn0 stays in first place, and the message
// counts one removed adapter.
TEST_F(TapAdapterReinstallerTest, RemovesAndRemakesOnlyOurDevice)
{
    m_devices = {"othervpn0", "VelmoVPN-TAP"};
    const TapResult result = runTask(reinstaller().reinstall());
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "TAP driver reinstalled successfully!\n"
                              "Successfully removed all 1 old adapter\n"
                              "New adapter \"VelmoVPN-TAP\" is ready for use");
    EXPECT_EQ(m_journal, (QStringList{"delete VelmoVPN-TAP", "create VelmoVPN-TAP"}));
    EXPECT_EQ(m_devices, (QStringList{"othervpn0", "VelmoVPN-TAP"}));
    EXPECT_FALSE(TapAdapterGlobalState::instance().isManualReinstallationInProgress());
}

TEST_F(TapAdapterReinstallerTest, TakesTheTunnelDownFirst)
{
    // No devices and a connected VPN: the VPN is disconnected unforced with origin tap_adapter,
    // nothing is deleted, and the message ends with the reconnect note.
    const TapResult result = runTask(reinstaller([this] { return connectedVpn(); }).reinstall());
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "TAP driver reinstalled successfully!\n"
                              "New adapter \"VelmoVPN-TAP\" is ready for use\n"
                              "VPN was disconnected for reinstallation - you can now reconnect");
    EXPECT_EQ(m_journal, (QStringList{"disconnect 0 tap_adapter", "create VelmoVPN-TAP"}));
}

TEST_F(TapAdapterReinstallerTest, FailuresComeBackAsResultsAndReleaseTheFlag)
{
    m_refuseCreation = true;
    const TapResult refused = runTask(reinstaller().reinstall());
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.message, "Failed to create new adapter: not permitted");
    EXPECT_TRUE(refused.needsElevation);

    // A provider that throws comes back as a failed result carrying the exception text, not as a
    // thrown error; the flag is down after both failures.
    const TapResult noService = runTask(reinstaller([]() -> TapReinstallVpnControl {
                                            throw std::runtime_error("no VPN service");
                                        }).reinstall());
    EXPECT_FALSE(noService.success);
    EXPECT_TRUE(noService.message.startsWith("TAP driver reinstallation failed: "));
    EXPECT_TRUE(noService.message.contains("no VPN service"));
    EXPECT_FALSE(TapAdapterGlobalState::instance().isManualReinstallationInProgress());
}

} // namespace
} // namespace velmo
