/*
 * Checks the VPN record types against exact expected outputs: the connection-state enum's index,
 * name and text forms; how VpnConfig, VpnStatus and VpnStateData write themselves as JSON and as
 * text; how byte counts are read from plain and formatted status strings; how VpnException strips
 * and adds its message prefixes; and which disconnect origins keep the session lease. Most tests
 * compare whole strings or whole key lists, so any change to a format, a field order or a prefix
 * shows up as a failed equality. sampleConfig gives several tests one config whose password text
 * can be searched for, to prove where it is written and where it is hidden.
 */
#include "core/models/disconnect_origin.h"
#include "core/models/vpn_config.h"
#include "core/models/vpn_connection_state.h"
#include "core/models/vpn_exceptions.h"
#include "core/models/vpn_state_data.h"
#include "core/models/vpn_status.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include "platform/json.h"

#include <cmath>

namespace velmo {
namespace {

using vpn::VpnException;

// Builds a config whose password is easy to search for in serialised output. No country name is
// passed, so both the JSON and the text form below show countryName as null.
VpnConfig sampleConfig()
{
    return VpnConfig(QStringLiteral("Frankfurt 1"), QStringLiteral("alice"),
                     QStringLiteral("s3cret-pass"), QStringLiteral("client\nremote 1.2.3.4"),
                     QStringLiteral("de-1"), QStringLiteral("de-fra-1"));
}

TEST(VpnConnectionStateTest, KeepsItsIndexOrderAndTextForm)
{
    // The position of each pair is the index that state must have. Inserting a state anywhere but
    // at the end shifts every later index, which also changes the number VpnStateData writes for a
    // state (connected is written as 5 further down).
    const std::vector<std::pair<VpnConnectionState, const char*>> order{
        {VpnConnectionState::disconnected, "disconnected"},
        {VpnConnectionState::preparing, "preparing"},
        {VpnConnectionState::waitingConnection, "waitingConnection"},
        {VpnConnectionState::connecting, "connecting"},
        {VpnConnectionState::authenticating, "authenticating"},
        {VpnConnectionState::connected, "connected"},
        {VpnConnectionState::disconnecting, "disconnecting"},
        {VpnConnectionState::paused, "paused"},
        {VpnConnectionState::error, "error"},
        {VpnConnectionState::unknown, "unknown"},
    };
    for (int index = 0; index < static_cast<int>(order.size()); ++index) {
        const auto& [state, name] = order[static_cast<std::size_t>(index)];
        // Each state is checked in both directions, index to state and state to index, and its
        // text form must be its name with "VpnConnectionState." in front.
        EXPECT_EQ(vpnConnectionStateIndex(state), index) << name;
        EXPECT_EQ(vpnConnectionStateFromIndex(index), state) << name;
        EXPECT_EQ(vpnConnectionStateName(state), QString::fromLatin1(name));
        EXPECT_EQ(vpnConnectionStateText(state),
                  QStringLiteral("VpnConnectionState.") + QString::fromLatin1(name));
    }
    // Indexes outside 0..9 give no state at all rather than a clamped one; 10 is one past the ten
    // states listed.
    EXPECT_EQ(vpnConnectionStateFromIndex(-1), std::nullopt);
    EXPECT_EQ(vpnConnectionStateFromIndex(10), std::nullopt);
}

TEST(VpnConfigTest, ItsJsonCarriesThePasswordButItsTextNever)
{
    const VpnConfig config = sampleConfig();
    const auto json = config.toJson();
    // The whole dump is compared as one string, so both the key order and the clear-text password
    // in the JSON are part of what is checked.
    EXPECT_EQ(json.dump(),
              R"({"name":"Frankfurt 1","username":"alice","password":"s3cret-pass",)"
              R"("config":"client\nremote 1.2.3.4","serverId":"de-1","serverAlias":"de-fra-1",)"
              R"("countryName":null})");
    // The text form writes the password as [REDACTED] and leaves the other values unquoted,
    // missing ones as null.
    const QString text = config.toString();
    EXPECT_FALSE(text.contains(QLatin1String("s3cret-pass")));
    EXPECT_EQ(text, QStringLiteral("{name: Frankfurt 1, username: alice, password: [REDACTED], "
                                   "config: client\nremote 1.2.3.4, serverId: de-1, "
                                   "serverAlias: de-fra-1, countryName: null}"));
}

TEST(VpnStatusTest, WritesMissingFieldsAsNull)
{
    // With only the two byte counts given, duration and last_packet_receive are absent and come
    // out as null, listed before the byte fields.
    const VpnStatus status(QStringLiteral("100"), QStringLiteral("200"));
    EXPECT_EQ(status.toString(),
              QStringLiteral("{duration: null, last_packet_receive: null, byte_in: 100, "
                             "byte_out: 200}"));
    const VpnStatus live(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("00:01:02"),
                         QStringLiteral("1773479103042"));
    // All four values stay JSON strings, the numeric ones included.
    EXPECT_EQ(live.toJson().dump(),
              R"({"duration":"00:01:02","last_packet_receive":"1773479103042",)"
              R"("byte_in":"1","byte_out":"2"})");
}

TEST(VpnStatusTest, ReadsByteCountsInEveryForm)
{
    const double mib = 1024.0 * 1024.0;
    // Plain integers may carry spaces and a sign, and blank input gives 0. In the "amount unit -
    // rate" form only the amount before the dash counts, the unit is read in any case, and units
    // step by 1024: "↓1.5 MB - 12 KB/s" gives 1.5 × 1048576 = 1572864. An amount without a rate
    // part ("5 MB"), text that is not a number, an amount without a unit ("12 - 3 KB/s") and a
    // number too large for qint64 all give 0.
    const std::vector<std::pair<QString, qint64>> cases{
        {"42", 42},
        {" -7 ", -7},
        {"+12", 12},
        {"", 0},
        {"   ", 0},
        {"↓1.5 MB - 12 KB/s", static_cast<qint64>(1.5 * mib)},
        {"↑2 kb - 0 B/s", 2 * 1024},
        {"1.25 GB - 3 MB/s", static_cast<qint64>(std::llround(1.25 * 1024 * mib))},
        {"2TB - 1 B/s", static_cast<qint64>(2 * 1024 * 1024 * mib)},
        {"300 B - 0 B/s", 300},
        {"5 MB", 0},
        {"abc - x", 0},
        {"12 - 3 KB/s", 0},
        {"99999999999999999999", 0},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(parseVpnStatusByteCount(text), bytes) << text.toStdString();
}

TEST(VpnStateDataTest, WritesTheStateAsItsIndexAndHidesThePassword)
{
    VpnStateData data;
    data.state = VpnConnectionState::connected;
    data.serverName = QStringLiteral("Frankfurt 1");
    data.serverId = QStringLiteral("de-1");
    // The 42 ms part must come through, which the ".042" in the ISO strings below checks; the
    // expected text has no time-zone suffix.
    data.connectedAt = QDateTime(QDate(2026, 3, 14), QTime(9, 5, 3, 42));
    data.sessionStartTime = data.connectedAt;
    data.lastConfig = sampleConfig();
    data.accumulatedConnectionTime = std::chrono::milliseconds(90'500);

    const auto json = data.toJson();
    // The state is written as its enum index, not its name: 5 is connected's place in the order
    // table of the first test.
    EXPECT_EQ(json["state"], 5);
    EXPECT_EQ(json["connectedAt"], "2026-03-14T09:05:03.042");
    EXPECT_EQ(json["sessionStartTime"], "2026-03-14T09:05:03.042");
    EXPECT_EQ(json["lastError"], nullptr);
    // Unlike VpnConfig::toJson, the copy nested here hides the password while the username stays
    // readable.
    EXPECT_EQ(json["lastConfig"]["password"], "[REDACTED]");
    EXPECT_EQ(json["lastConfig"]["username"], "alice");
    // The accumulated time is written as a whole number of milliseconds.
    EXPECT_EQ(json["accumulatedConnectionTime"], 90'500);
    // Collects keys in the order items() yields them, so the field order of the JSON object is
    // part of the check.
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"state", "serverName", "serverId", "connectedAt",
                                              "lastError", "lastConfig",
                                              "accumulatedConnectionTime", "sessionStartTime"}));

    // With no config ever stored, lastConfig is written as null rather than as an empty object.
    EXPECT_EQ(VpnStateData{}.toJson()["lastConfig"], nullptr);
}

TEST(VpnExceptionTest, RootMessageStripsEveryWrapping)
{
    // Leading "VpnException: " and "VPN connect failed: " prefixes are removed, repeated and
    // mixed, and the rest is trimmed. The connect-failed prefix matches in any case, the exception
    // prefix only as written, and empty input stays empty.
    const std::vector<std::pair<QString, QString>> cases{
        {"VpnException: VPN connect failed: Server unreachable", "Server unreachable"},
        {"  Server unreachable  ", "Server unreachable"},
        {"VpnException: VpnException: Timed out", "Timed out"},
        {"vpn connect failed:   VPN CONNECT FAILED: boom", "boom"},
        // The exception prefix counts only in its exact case.
        {"vpnexception: boom", "vpnexception: boom"},
        {"", ""},
    };
    for (const auto& [text, root] : cases)
        EXPECT_EQ(VpnException::rootMessage(text), root) << text.toStdString();

    // Ten nested prefixes come back with two still in place, so unwrapping stops after eight and a
    // deeply nested message is not stripped all the way to its core.
    QString nested = QStringLiteral("core");
    for (int i = 0; i < 10; ++i)
        nested = QStringLiteral("VpnException: ") + nested;
    EXPECT_EQ(VpnException::rootMessage(nested),
              QStringLiteral("VpnException: VpnException: core"));
}

TEST(VpnExceptionTest, RootMessageReadsAnyError)
{
    // The exception_ptr overload reads both a VpnException and a plain std::exception; the
    // runtime_error's text is unwrapped by the same prefix rules.
    EXPECT_EQ(VpnException::rootMessage(std::make_exception_ptr(
                  VpnException(QStringLiteral("VPN connect failed: no route")))),
              QStringLiteral("no route"));
    EXPECT_EQ(VpnException::rootMessage(
                  std::make_exception_ptr(std::runtime_error("VpnException: disk full"))),
              QStringLiteral("disk full"));
}

TEST(VpnExceptionTest, ConnectFailedNeverDoublesThePrefix)
{
    // A plain message gets the "VPN connect failed: " prefix added once.
    EXPECT_EQ(VpnException::connectFailed(QStringLiteral("Server unreachable")).message(),
              QStringLiteral("VPN connect failed: Server unreachable"));
    // When the wrapped error's message already starts with the prefix, it is not added again.
    // toString puts "VpnException: " in front of the message.
    const VpnException wrapped = VpnException::connectFailed(std::make_exception_ptr(
        VpnException(QStringLiteral("VPN connect failed: Server unreachable"))));
    EXPECT_EQ(wrapped.message(), QStringLiteral("VPN connect failed: Server unreachable"));
    EXPECT_EQ(wrapped.toString(),
              QStringLiteral("VpnException: VPN connect failed: Server unreachable"));
    // Wrapping the result a second time leaves the message unchanged.
    EXPECT_EQ(VpnException::connectFailed(std::make_exception_ptr(wrapped)).message(),
              wrapped.message());
}

TEST(VpnExceptionTest, TextFormsNameThePartnerFailures)
{
    // what() gives the class name, the message, and the action in parentheses.
    EXPECT_STREQ(
        vpn::ActionAlreadyActiveException(QStringLiteral("Busy"), QStringLiteral("connect_vpn"))
            .what(),
        "ActionAlreadyActiveException: Busy (action: connect_vpn)");
    // This type's text form is a fixed code followed by the single argument, both inside
    // parentheses; the other type uses the "Name: message" form.
    EXPECT_EQ(vpn::PartnerAccessDeniedException(QStringLiteral("p-7")).toString(),
              QStringLiteral("PartnerAccessDeniedException(partner_access_denied, p-7)"));
    EXPECT_EQ(vpn::PartnerCredentialsUnavailableException(
                  QStringLiteral("Partner VPN credentials are missing"))
                  .toString(),
              QStringLiteral("PartnerCredentialsUnavailableException: Partner VPN credentials "
                             "are missing"));
}

TEST(DisconnectOriginTest, OnlySwitchesKeepTheSessionLease)
{
    // The only origins here that keep the lease all contain the word switch, in differing letter
    // case, so the match ignores case; the empty origin and every other origin give false.
    const std::vector<std::pair<QString, bool>> cases{
        {"", false},
        {"user", false},
        {"user_cancel", false},
        {"session_lease_expired", false},
        {"server_switch", true},
        {"Failover_Switch", true},
        {"SWITCH", true},
    };
    for (const auto& [origin, keeps] : cases)
        EXPECT_EQ(DisconnectOrigin::keepsSessionLease(origin), keeps) << origin.toStdString();
}

} // namespace
} // namespace velmo
