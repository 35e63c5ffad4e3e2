/*
 * Checks the platform stage model: parsing raw stage strings into a stage and an optional reason,
 * classifying raw stages as session-alive or soft-reconnect, recognising hard terminal failures
 * from messages and from reasons, turning reasons into error details, the table of legal stage
 * transitions, and the mapping from stages to VpnConnectionState. The transition test tries every
 * ordered pair of known and unknown stages against its own copy of the table, so any edit to the
 * table must be made in both places. The mapping test fixes how every known stage, and a few
 * unknown ones, fall onto the connection states.
 */
#include "core/models/vpn_platform_stage.h"
#include "core/models/vpn_stage_transitions.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace velmo {
namespace {

TEST(VpnPlatformStageTest, ParsesRawStageTexts)
{
    // Known stages are trimmed and lower-cased, and blank input means disconnected. "error: X"
    // splits into the stage error and the lower-cased reason X; an empty reason becomes
    // tunnel_failure, and session_expired turns the stage into reconnect. Unknown stages are
    // trimmed but keep their letter case, and an unknown reason keeps its inner hyphen and space.
    const std::vector<std::tuple<QString, QString, std::optional<QString>>> cases{
        {"", "disconnected", std::nullopt},
        {"   ", "disconnected", std::nullopt},
        {"  Connected ", "connected", std::nullopt},
        {"CONNECTED", "connected", std::nullopt},
        {"Paused", "paused", std::nullopt},
        {"wait_connection", "wait_connection", std::nullopt},
        {"ERROR: AUTH_FAILED", "error", "auth_failed"},
        {"error:", "error", "tunnel_failure"},
        {"error:    ", "error", "tunnel_failure"},
        {"Error:Session_Expired", "reconnect", "session_expired"},
        {"error: weird-code 7", "error", "weird-code 7"},
        {"Foo", "Foo", std::nullopt},
        {" Some Stage ", "Some Stage", std::nullopt},
    };
    for (const auto& [raw, stage, reason] : cases) {
        const VpnPlatformStage parsed = VpnPlatformStage::parse(raw);
        EXPECT_EQ(parsed.stage(), stage) << raw.toStdString();
        EXPECT_EQ(parsed.reason(), reason) << raw.toStdString();
    }
}

TEST(VpnPlatformStageTest, ClassifiesLiveAndSoftStages)
{
    // One row per raw string: whether the session counts as alive, and whether the stage is a soft
    // reconnect.
    struct Case {
        QString raw;
        bool alive;
        bool soft;
    };
    // Soft stages are a subset of alive ones: reconnect, an error with session_expired,
    // connecting, wait_connection and authenticating. prepare and paused are alive but not soft.
    // Every other error, disconnected, disconnecting, no_connection, denied, an unknown stage and
    // blank input are neither.
    const std::vector<Case> cases{
        {"", false, false},
        {"  ", false, false},
        {"connected", true, false},
        {"Reconnect", true, true},
        {"error: session_expired", true, true},
        {"connecting", true, true},
        {"wait_connection", true, true},
        {"authenticating", true, true},
        {"prepare", true, false},
        {"paused", true, false},
        {"disconnected", false, false},
        {"disconnecting", false, false},
        {"error", false, false},
        {"error: auth_failed", false, false},
        {"no_connection", false, false},
        {"denied", false, false},
        {"elsewhere", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VpnPlatformStage::isSessionAlive(c.raw), c.alive) << c.raw.toStdString();
        EXPECT_EQ(VpnPlatformStage::isSoftReconnectStage(c.raw), c.soft) << c.raw.toStdString();
    }
}

TEST(VpnPlatformStageTest, RecognisesHardFailurePhrasesInAnyCase)
{
    // Phrases match in any case and anywhere in the message. A bare "timeout" is not enough while
    // "Connection Timeout" is, and a missing, empty or blank message is never hard.
    const std::vector<std::pair<std::optional<QString>, bool>> cases{
        {std::nullopt, false},
        {"", false},
        {"   ", false},
        {"Authentication Failed for user", true},
        {"reason AUTH_FAILED", true},
        {"Missing credentials", true},
        {"OpenVPN configuration error", true},
        {"Failed to get server configuration: 500", true},
        {"OpenVPN profile check failed", true},
        {"OpenVPN native binary unresolved", true},
        {"Server Unreachable", true},
        {"Connection Timeout after 50 s", true},
        {"timeout", false},
        {"Connection reset", false},
    };
    for (const auto& [message, hard] : cases)
        EXPECT_EQ(VpnPlatformStage::looksLikeHardTerminalFailureMessage(message), hard)
            << message.value_or("<none>").toStdString();
}

TEST(VpnPlatformStageTest, RecognisesHardFailureReasons)
{
    // Reasons are trimmed and read in any case. tunnel_failure and session_expired are the two
    // reasons here that are not hard.
    const std::vector<std::pair<std::optional<QString>, bool>> cases{
        {std::nullopt, false},         {"", false},
        {"  AUTH_FAILED  ", true},     {"need_credentials", true},
        {"missing_credentials", true}, {"config_parse", true},
        {"profile_check", true},       {"missing_binary", true},
        {"tunnel_failure", false},     {"session_expired", false},
    };
    for (const auto& [reason, hard] : cases)
        EXPECT_EQ(VpnPlatformStage::isHardTerminalFailure(reason), hard)
            << reason.value_or("<none>").toStdString();
}

TEST(VpnPlatformStageTest, TurnsReasonsIntoErrorDetails)
{
    // Known reasons map to fixed texts, with need_credentials and missing_credentials sharing one,
    // and session_expired gives no detail. An unknown reason keeps only its lower-case letters,
    // digits and underscores after "OpenVPN error: ": "weird-code 7" becomes "weirdcode7" and
    // "Upper_Case" becomes "pper_ase". When nothing is left, as with "-- !? --", a generic text is
    // used.
    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases{
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"need_credentials", "VPN authentication failed: missing credentials"},
        {"missing_credentials", "VPN authentication failed: missing credentials"},
        {"missing_binary", "OpenVPN native binary unresolved"},
        {"auth_failed", "VPN authentication failed"},
        {"session_expired", std::nullopt},
        {"config_parse", "OpenVPN configuration error"},
        {"profile_check", "OpenVPN profile check failed"},
        {"tunnel_failure", "OpenVPN tunnel failure"},
        {"weird-code 7", "OpenVPN error: weirdcode7"},
        {"-- !? --", "OpenVPN reported an error"},
        {"Upper_Case", "OpenVPN error: pper_ase"},
    };
    for (const auto& [reason, detail] : cases)
        EXPECT_EQ(VpnPlatformStage(QStringLiteral("error"), reason).errorDetail(), detail)
            << reason.value_or("<none>").toStdString();
}

TEST(VpnStageTransitionsTest, FollowTheTableExactly)
{
    // The expected table: every pair not listed here must be rejected. prepare is the only stage
    // that may move to itself, and disconnected cannot reach connected directly.
    const std::map<QString, std::set<QString>> legal{
        {"disconnected", {"connecting", "prepare", "error"}},
        {"connecting",
         {"connected", "disconnected", "disconnecting", "prepare", "authenticating",
          "wait_connection", "error"}},
        {"prepare",
         {"prepare", "connecting", "authenticating", "wait_connection", "connected", "disconnected",
          "error"}},
        {"authenticating", {"connected", "wait_connection", "disconnected", "error"}},
        {"wait_connection", {"connected", "authenticating", "disconnected", "error"}},
        {"connected", {"disconnecting", "disconnected", "reconnect", "paused", "error"}},
        {"paused", {"connected", "disconnecting", "disconnected", "error"}},
        {"disconnecting", {"disconnected", "error"}},
        {"reconnect", {"connecting", "connected", "disconnected", "error"}},
        {"error", {"disconnected", "connecting", "prepare"}},
        {"no_connection", {"disconnected", "connecting", "error"}},
        {"denied", {"disconnected", "error"}},
    };
    // all() must list exactly the twelve rows of the table. A wrong-case name, an unknown name and
    // an empty string are then added; they have no row and appear in no set, so any pair using one
    // of them, on either side, must be illegal.
    QStringList stages = VpnStage::all();
    ASSERT_EQ(stages.size(), 12);
    stages << QStringLiteral("Connected") << QStringLiteral("elsewhere") << QString();
    for (const QString& from : stages) {
        const auto row = legal.find(from);
        for (const QString& to : stages) {
            const bool expected = row != legal.end() && row->second.contains(to);
            EXPECT_EQ(isValidVpnStateTransition(from, to), expected)
                << from.toStdString() << " -> " << to.toStdString();
        }
    }
}

TEST(VpnStageTransitionsTest, MapsStagesToConnectionStatesExactly)
{
    // Matching here is exact, unlike parse: "CONNECTED" and the empty stage both fall to
    // disconnected. reconnect maps to connecting, and no_connection and denied both map to
    // disconnected.
    const std::vector<std::pair<QString, VpnConnectionState>> cases{
        {"connected", VpnConnectionState::connected},
        {"disconnected", VpnConnectionState::disconnected},
        {"connecting", VpnConnectionState::connecting},
        {"prepare", VpnConnectionState::preparing},
        {"wait_connection", VpnConnectionState::waitingConnection},
        {"authenticating", VpnConnectionState::authenticating},
        {"disconnecting", VpnConnectionState::disconnecting},
        {"paused", VpnConnectionState::paused},
        {"error", VpnConnectionState::error},
        {"reconnect", VpnConnectionState::connecting},
        {"no_connection", VpnConnectionState::disconnected},
        {"denied", VpnConnectionState::disconnected},
        {"CONNECTED", VpnConnectionState::disconnected},
        {"", VpnConnectionState::disconnected},
    };
    for (const auto& [stage, state] : cases)
        EXPECT_EQ(mapVpnStateToConnectionState(stage), state) << stage.toStdString();
}

} // namespace
} // namespace velmo
