/*
 * Drives KillSwitchRunner over an in-process messenger whose kill-switch channel answers what each
 * test set and records every call. The runner asks isElevated once for its lifetime, maps each
 * action to a channel method with an argument map, turns reply shapes into exit codes, and refuses
 * bad request values before sending anything. When isElevated is unanswered, the runner leaves
 * native mode, runs fail and the boolean queries answer false. KillSwitchDriver and
 * KillSwitchCoordinator are then run with recorded hooks to check the start-up disarm, the hooks
 * that send nothing, and how handshake context is parsed from a profile and cached.
 */
#include "core/exceptions/platform_errors.h"
#include "core/services/vpn/killswitch/kill_switch_coordinator.h"
#include "core/services/vpn/killswitch/kill_switch_driver.h"
#include "core/services/vpn/killswitch/kill_switch_runner.h"
#include "embedding/encodable_printers.h"
#include "kill_switch_fake_channel.h"
#include "support/capture.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using test::FakeKillSwitchChannel;
using test::LogCapture;
using test::runTask;

// Builds an encodable map key from a C string, so expected maps read briefly.
EncodableValue key(const char* name)
{
    return EncodableValue(name);
}

class KillSwitchRunnerTest : public ::testing::Test {
protected:
    // A full Apply request with one host, one IPv4 and one IPv6 address, and the executable paths
    // set.
    KillSwitchRequest applyRequest()
    {
        KillSwitchRequest request;
        request.action = QStringLiteral("Apply");
        request.appExePath = QStringLiteral("/opt/velmo/VelmoVPN");
        request.hosts = {QStringLiteral("de1.example.net")};
        request.ips = {QStringLiteral("203.0.113.7"), QStringLiteral("2001:db8::7")};
        request.openVpnPath = QStringLiteral("/usr/sbin/openvpn");
        request.vpnConnected = true;
        return request;
    }

    // The channel answers any unset method with not-implemented, so each test that wants native
    // mode must set isElevated first.
    void serveElevated(bool elevated = true)
    {
        channel.answers[QStringLiteral("isElevated")] = MethodReply::success(elevated);
    }

    // Members are built in declaration order, so the messenger exists before the channel and
    // runner that take it by reference.
    test::LoopbackMessenger messenger;
    FakeKillSwitchChannel channel{messenger};
    KillSwitchRunner runner{messenger};
    LogCapture logs;
};

TEST_F(KillSwitchRunnerTest, AnUnelevatedHostStillServesTheChannel)
{
    // A false elevation answer still counts as an answered channel, so native mode is on.
    serveElevated(false);
    channel.answers[QStringLiteral("disable")] =
        MethodReply::success(FakeKillSwitchChannel::resultMap(std::int32_t(0), "KS: disabled"));
    KillSwitchRequest request;
    request.action = QStringLiteral("Disable");

    const KillSwitchProcessResult result = runTask(runner.run(request));

    EXPECT_EQ(runner.nativeMode(), true);
    EXPECT_EQ(channel.methods(), (QStringList{"isElevated", "disable"}));
    // Disable sends null arguments; the result reports process id 0 and takes its output from the
    // reply map.
    EXPECT_TRUE(channel.calls[1].arguments.isNull());
    EXPECT_EQ(result.processId, 0);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "KS: disabled");
    EXPECT_TRUE(result.standardError.isEmpty());
    // A bare request logs its flags with empty ips and hosts lists.
    EXPECT_TRUE(logs.contains("Windows KS: action=Disable native=true handshakeOnly=false "
                              "vpnConnected=false ips= hosts="));
}

TEST_F(KillSwitchRunnerTest, ApplyAndPrepareReconnectSendTheirArgumentMaps)
{
    serveElevated();
    const auto ok = MethodReply::success(FakeKillSwitchChannel::resultMap(std::int32_t(0), ""));
    channel.answers[QStringLiteral("apply")] = ok;
    channel.answers[QStringLiteral("prepareReconnect")] = ok;
    KillSwitchRequest request = applyRequest();
    request.port = 443;
    request.proto = QStringLiteral("tcp");

    // Two runs list isElevated only once, so the elevation answer is kept between runs.
    runTask(runner.run(request));
    request.action = QStringLiteral("PrepareReconnect");
    runTask(runner.run(request));

    ASSERT_EQ(channel.methods(), (QStringList{"isElevated", "apply", "prepareReconnect"}));
    // Apply sends every field. prepareReconnect sends the same map without vpnConnected and
    // handshakeOnly.
    const EncodableMap expected{
        {key("handshakeIps"),
         EncodableList{EncodableValue("203.0.113.7"), EncodableValue("2001:db8::7")}},
        {key("handshakeHosts"), EncodableList{EncodableValue("de1.example.net")}},
        {key("handshakePort"), std::int32_t(443)},
        {key("handshakeProto"), EncodableValue("tcp")},
        {key("openVpnPath"), EncodableValue("/usr/sbin/openvpn")},
        {key("appExePath"), EncodableValue("/opt/velmo/VelmoVPN")},
        {key("vpnConnected"), true},
        {key("handshakeOnly"), false},
    };
    EXPECT_EQ(channel.calls[1].arguments, EncodableValue(expected));
    EncodableMap reduced = expected;
    reduced.erase(key("vpnConnected"));
    reduced.erase(key("handshakeOnly"));
    EXPECT_EQ(channel.calls[2].arguments, EncodableValue(reduced));
}

// With a bare Apply, the port falls back to 1194 and an empty ips list is still sent, while absent
// proto and paths are left out as keys.
TEST_F(KillSwitchRunnerTest, WithoutCachedPortOrProtocolTheDefaultPortIsSentAndNoProtocol)
{
    serveElevated();
    channel.answers[QStringLiteral("apply")] =
        MethodReply::success(FakeKillSwitchChannel::resultMap(std::int32_t(0), ""));
    KillSwitchRequest request;
    request.action = QStringLiteral("Apply");

    runTask(runner.run(request));

    const auto* arguments = channel.calls.at(1).arguments.get<EncodableMap>();
    ASSERT_TRUE(arguments);
    EXPECT_EQ(arguments->at(key("handshakePort")), EncodableValue(std::int32_t(1194)));
    EXPECT_EQ(arguments->at(key("handshakeIps")), EncodableValue(EncodableList{}));
    EXPECT_FALSE(arguments->contains(key("handshakeProto")));
    EXPECT_FALSE(arguments->contains(key("openVpnPath")));
    EXPECT_FALSE(arguments->contains(key("appExePath")));
}

// Only an integer exitCode is taken. A missing one, the text "0" or a null reply all become exit
// 1, and an int64 2 becomes 2; the output is kept as sent.
TEST_F(KillSwitchRunnerTest, ReplyShapesBecomeExitCodes)
{
    serveElevated();
    struct Case {
        const char* name;
        EncodableValue reply;
        int exitCode;
        QString output;
    };
    const std::vector<Case> cases = {
        {"no exit code", FakeKillSwitchChannel::resultMap({}, "half done"), 1, "half done"},
        {"text exit code", FakeKillSwitchChannel::resultMap("0", ""), 1, ""},
        {"null reply", EncodableValue(), 1, ""},
        {"wide exit code", FakeKillSwitchChannel::resultMap(std::int64_t(2), "x"), 2, "x"},
        {"failure", FakeKillSwitchChannel::resultMap(std::int32_t(1), " rule failed \n"), 1,
         " rule failed \n"},
    };
    for (const Case& current : cases) {
        SCOPED_TRACE(current.name);
        channel.answers[QStringLiteral("apply")] = MethodReply::success(current.reply);
        const KillSwitchProcessResult result = runTask(runner.run(applyRequest()));
        EXPECT_EQ(result.exitCode, current.exitCode);
        EXPECT_EQ(result.standardOutput, current.output);
    }
    // Failure logs trim the output, so " rule failed \n" appears as "rule failed".
    EXPECT_TRUE(logs.contains("Windows KS: failed exit=1 stdout=half done stderr="));
    EXPECT_TRUE(logs.contains("Windows KS: failed exit=1 stdout=rule failed stderr="));
}

// isElevated is left unanswered here, so the channel replies not-implemented and the runner drops
// native mode. A run then throws StateError with the script-not-found message.
TEST_F(KillSwitchRunnerTest, WithoutAHandlerTheRunnerFailsAndTheQueriesAnswerFalse)
{
    KillSwitchRequest request;
    request.action = QStringLiteral("Disable");

    try {
        runTask(runner.run(request));
        FAIL() << "run succeeded without a channel handler";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), "windows_killswitch.ps1 not found (checked exe dir, "
                                   "tools/runtime/, and legacy tool/)");
    }
    // Every boolean query answers false without a further call, since isElevated was asked once
    // and not again.
    EXPECT_EQ(runner.nativeMode(), false);
    EXPECT_FALSE(runTask(runner.queryStrictBlockActive()));
    EXPECT_FALSE(runTask(runner.isProcessElevated()));
    EXPECT_FALSE(runTask(runner.prepareStrictDisconnect()));
    EXPECT_FALSE(runTask(runner.applyImmediateOutboundBlock()));
    // Asked once; never again for the life of the runner.
    EXPECT_EQ(channel.methods(), QStringList{"isElevated"});
}

// An error reply to an action throws StateError, but native mode stays on and the fallback is
// logged with the channel error.
TEST_F(KillSwitchRunnerTest, AnErrorReplyOnAnActionFailsTheRun)
{
    serveElevated();
    channel.answers[QStringLiteral("apply")] =
        MethodReply::error(QStringLiteral("invalid_args"), QStringLiteral("Expected map"));

    EXPECT_THROW(runTask(runner.run(applyRequest())), StateError);
    EXPECT_EQ(runner.nativeMode(), true);
    EXPECT_TRUE(logs.contains("Windows KS: native apply failed, falling back to PS: "
                              "PlatformChannelError(invalid_args, Expected map)"))
        << logs.messages().join('\n').toStdString();
}

// queryStrictBlockActive returns the reply's boolean, and prepareStrictDisconnect is true when its
// reply carries integer exit 0.
TEST_F(KillSwitchRunnerTest, StrictBlockCallsReadTheirReplies)
{
    serveElevated();
    channel.answers[QStringLiteral("queryStrictBlockActive")] = MethodReply::success(true);
    channel.answers[QStringLiteral("prepareStrictDisconnect")] =
        MethodReply::success(FakeKillSwitchChannel::resultMap(std::int32_t(0), ""));
    EXPECT_TRUE(runTask(runner.queryStrictBlockActive()));
    EXPECT_TRUE(runTask(runner.prepareStrictDisconnect()));

    // A failed preparation falls back to the immediate block, whose non-integer exit code is
    // a failed call.
    channel.answers[QStringLiteral("prepareStrictDisconnect")] =
        MethodReply::success(FakeKillSwitchChannel::resultMap("0", ""));
    channel.answers[QStringLiteral("applyImmediateBlock")] =
        MethodReply::success(FakeKillSwitchChannel::resultMap("0", ""));
    EXPECT_FALSE(runTask(runner.prepareStrictDisconnect()));
    channel.answers[QStringLiteral("applyImmediateBlock")] =
        MethodReply::success(FakeKillSwitchChannel::resultMap(std::int32_t(0), ""));
    EXPECT_TRUE(runTask(runner.prepareStrictDisconnect()));
    EXPECT_EQ(channel.methods().count("applyImmediateBlock"), 2);
}

// Each spoiled value throws ArgumentError naming its channel field. channel.calls stays empty, so
// checking happens before even the isElevated call.
TEST_F(KillSwitchRunnerTest, ValuesTheKillSwitchMustNotGetAreRefusedBeforeSending)
{
    serveElevated();
    struct Case {
        const char* name;
        std::function<void(KillSwitchRequest&)> spoil;
        const char* field;
    };
    const std::vector<Case> cases = {
        {"host name among the addresses",
         [](KillSwitchRequest& r) { r.ips.append(QStringLiteral("evil.example")); },
         "handshakeIps"},
        {"address with a rule appended",
         [](KillSwitchRequest& r) { r.ips.append(QStringLiteral("10.0.0.1 accept")); },
         "handshakeIps"},
        {"empty address", [](KillSwitchRequest& r) { r.ips.append(QString()); }, "handshakeIps"},
        {"port 0", [](KillSwitchRequest& r) { r.port = 0; }, "handshakePort"},
        {"port 65536", [](KillSwitchRequest& r) { r.port = 65536; }, "handshakePort"},
        {"unknown protocol", [](KillSwitchRequest& r) { r.proto = QStringLiteral("icmp"); },
         "handshakeProto"},
        {"protocol in capitals", [](KillSwitchRequest& r) { r.proto = QStringLiteral("UDP"); },
         "handshakeProto"},
    };
    for (const Case& current : cases) {
        SCOPED_TRACE(current.name);
        KillSwitchRequest request = applyRequest();
        current.spoil(request);
        try {
            runTask(runner.run(request));
            ADD_FAILURE() << "accepted";
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.name(), current.field);
        }
    }
    EXPECT_TRUE(channel.calls.empty());

    // The port bounds 1 and 65535 pass, as do lowercase udp and an empty protocol.
    KillSwitchRequest edge = applyRequest();
    edge.port = 65535;
    edge.proto = QStringLiteral("udp");
    EXPECT_NO_THROW(KillSwitchRunner::checkRequest(edge));
    edge.port = 1;
    edge.proto = QString();
    EXPECT_NO_THROW(KillSwitchRunner::checkRequest(edge));
}

// A driver over the fake channel, with the VPN service's side recorded.
class KillSwitchDriverTest : public KillSwitchRunnerTest {
protected:
    KillSwitchDriverHooks hooks()
    {
        KillSwitchDriverHooks made;
        made.ensureInitialized = [this]() -> QCoro::Task<void> {
            steps.append(QStringLiteral("ensureInitialized"));
            co_return;
        };
        made.isConnected = [this]() -> QCoro::Task<bool> {
            steps.append(QStringLiteral("isConnected"));
            co_return false;
        };
        made.detectOpenVpnPath = [this]() -> QCoro::Task<std::optional<QString>> {
            steps.append(QStringLiteral("detectOpenVpnPath"));
            co_return QStringLiteral("/usr/sbin/openvpn");
        };
        made.appExePath = [] { return QStringLiteral("/opt/velmo/VelmoVPN"); };
        made.killSwitchEnabled = [this] { return settingOn; };
        made.lookUp = [this](QString host) -> QCoro::Task<QStringList> {
            lookedUp.append(host);
            co_return QStringList{QStringLiteral("198.51.100.4")};
        };
        return made;
    }

    QStringList steps;
    QStringList lookedUp;
    bool settingOn = false;
    // The driver is declared after the fields its hooks capture and after the inherited runner it
    // takes.
    KillSwitchDriver driver{runner, hooks()};
};

// The start-up disarm runs ensureInitialized, isConnected and detectOpenVpnPath in that order,
// then asks isElevated and sends disable, and leaves the driver unarmed.
TEST_F(KillSwitchDriverTest, TheStartUpDisarmAsksElevationThenDisables)
{
    serveElevated(false);
    channel.answers[QStringLiteral("disable")] =
        MethodReply::success(FakeKillSwitchChannel::resultMap(std::int32_t(0), ""));
    // With this callback answering false, the disarm runs and logs the product-disabled line.
    KillSwitchCoordinator coordinator(driver, []() -> QCoro::Task<bool> { co_return false; });

    runTask(coordinator.disarmWhenProductDisabled());

    EXPECT_EQ(steps, (QStringList{"ensureInitialized", "isConnected", "detectOpenVpnPath"}));
    EXPECT_EQ(channel.methods(), (QStringList{"isElevated", "disable"}));
    EXPECT_FALSE(driver.armed());
    EXPECT_TRUE(logs.contains("KS coordinator: disarming legacy desktop rules (product disabled)"));
}

// With isElevated unanswered, the disable fails inside the coordinator, which logs an error entry
// instead of letting runTask throw.
TEST_F(KillSwitchDriverTest, WithoutTheChannelTheDisarmLogsTheMissingScript)
{
    KillSwitchCoordinator coordinator(driver, []() -> QCoro::Task<bool> { co_return false; });

    runTask(coordinator.disarmWhenProductDisabled());

    EXPECT_EQ(channel.methods(), QStringList{"isElevated"});
    const auto entry =
        std::find_if(logs.entries().begin(), logs.entries().end(), [](const auto& e) {
            return e.message == QLatin1String("Windows Kill Switch legacy disarm error");
        });
    ASSERT_NE(entry, logs.entries().end());
}

// With the callback answering true, every lifecycle hook and the refresh return without a channel
// call or a driver hook.
TEST_F(KillSwitchDriverTest, TheCoordinatorsHooksNeverTouchTheFirewall)
{
    serveElevated();
    KillSwitchCoordinator coordinator(driver, []() -> QCoro::Task<bool> { co_return true; });

    runTask(coordinator.onVpnConnectStartedWatcher());
    runTask(coordinator.onVpnConnected());
    runTask(coordinator.onVpnDisconnectBegin());
    runTask(coordinator.onVpnDisconnectEnd());
    runTask(coordinator.refreshHandshakeRules());

    EXPECT_TRUE(channel.calls.empty());
    EXPECT_TRUE(steps.isEmpty());
}

TEST_F(KillSwitchDriverTest, TheRefreshCachesTheContextWithoutAChannelAction)
{
    serveElevated();
    channel.answers[QStringLiteral("queryStrictBlockActive")] = MethodReply::success(false);
    // wantsHandshakeRefresh follows the kill-switch setting.
    EXPECT_FALSE(driver.wantsHandshakeRefresh());
    settingOn = true;
    ASSERT_TRUE(driver.wantsHandshakeRefresh());

    runTask(driver.refreshHandshakeContext(
        QStringLiteral("client\nREMOTE vpn.example.net\nremote 192.0.2.9 443 tcp\n")));

    EXPECT_EQ(lookedUp, QStringList{"vpn.example.net"});
    EXPECT_EQ(driver.handshakeIps(), (QStringList{"198.51.100.4", "192.0.2.9"}));
    EXPECT_EQ(driver.handshakeHosts(), QStringList{"vpn.example.net"});
    EXPECT_EQ(driver.handshakeProto(), "tcp");
    EXPECT_EQ(driver.handshakePort(), 443);
    EXPECT_EQ(channel.methods(), (QStringList{"isElevated", "queryStrictBlockActive"}));
}

// Under an active strict block no host is looked up, and only the literal " 2001:DB8::1 " is kept,
// trimmed and lowercased. The given host comes before the profile's host, and port 1194 and udp
// come from the profile.
TEST_F(KillSwitchDriverTest, UnderAStrictBlockOnlyLiteralAddressesAreKept)
{
    serveElevated();
    channel.answers[QStringLiteral("queryStrictBlockActive")] = MethodReply::success(true);

    runTask(driver.primeHandshakeForSwitch(
        QStringLiteral("remote vpn.example.net 1194 udp"), QStringLiteral("de1.example.net"),
        QStringLiteral(" 2001:DB8::1 "), std::nullopt, std::nullopt));

    EXPECT_TRUE(lookedUp.isEmpty());
    EXPECT_EQ(driver.handshakeIps(), QStringList{"2001:db8::1"});
    EXPECT_EQ(driver.handshakeHosts(), (QStringList{"de1.example.net", "vpn.example.net"}));
    EXPECT_EQ(driver.handshakePort(), 1194);
    EXPECT_EQ(driver.handshakeProto(), "udp");
}

} // namespace
} // namespace velmo
