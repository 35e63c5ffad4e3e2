/*
 * Checks the helper's command-line parsing in this process: the first argument picks the command
 * by exact match, later arguments fill a KillSwitchOptions record, and the comma-list and
 * leading-integer readers are tested on their own. fieldsOf ties the compared fields into a tuple
 * so two records compare with one EXPECT_EQ. with builds an expected record by applying a change
 * to a default one.
 */
#include "ks_helper_cli.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <tuple>

namespace velmo::ks_helper {
namespace {

using killswitch::KillSwitchOptions;

// std::tie holds references, so comparing two results compares the listed fields of both records
// in turn. A field not listed here is not checked.
auto fieldsOf(const KillSwitchOptions& options)
{
    return std::tie(options.handshakeIps, options.handshakeHosts, options.handshakePort,
                    options.handshakeProto, options.openVpnPath, options.appExePath,
                    options.vpnConnected, options.handshakeOnly);
}

// A default record comes first and the change is applied to it, so each case states only what
// differs from the defaults.
KillSwitchOptions with(const std::function<void(KillSwitchOptions&)>& change)
{
    KillSwitchOptions options;
    change(options);
    return options;
}

TEST(KsHelperCliTest, CommandIsTheFirstArgumentMatchedExactly)
{
    // Case and a trailing blank matter, a prefix such as "query" does not match, and an option in
    // first place is not a command.
    const std::vector<std::pair<std::string, std::optional<HelperCommand>>> cases = {
        {"apply", HelperCommand::Apply},
        {"disable", HelperCommand::Disable},
        {"immediate-block", HelperCommand::ImmediateBlock},
        {"query-active", HelperCommand::QueryActive},
        {"query-strict", HelperCommand::QueryStrict},
        {"Apply", std::nullopt},
        {"apply ", std::nullopt},
        {"query", std::nullopt},
        {"--vpn-connected", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [command, expected] : cases) {
        SCOPED_TRACE(command);
        // "--port=443" follows every command, so a match also shows that the remaining arguments
        // were read as options.
        const auto parsed = ParseHelperCommandLine({command, "--port=443"});
        ASSERT_EQ(parsed.has_value(), expected.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->command, *expected);
            // Every command reads the options, whether it uses them or not.
            EXPECT_EQ(parsed->options.handshakePort, 443);
        }
    }
    // No arguments at all give no command line.
    EXPECT_FALSE(ParseHelperCommandLine({}).has_value());
}

TEST(KsHelperCliTest, OptionsFillTheRecordInOrder)
{
    const struct {
        std::string name;
        std::vector<std::string> arguments;
        KillSwitchOptions expected;
    } cases[] = {
        {"none", {}, {}},
        {"an address list with empty items",
         {"--handshake-ips=10.0.0.1,,10.0.0.2,"},
         with([](auto& o) {
             o.handshakeIps = {"10.0.0.1", "10.0.0.2"};
         })},
        {"a later list replaces an earlier one",
         {"--handshake-ips=10.0.0.1,10.0.0.2", "--handshake-ips=10.0.0.9"},
         with([](auto& o) { o.handshakeIps = {"10.0.0.9"}; })},
        {"an empty list empties it", {"--handshake-ips=10.0.0.1", "--handshake-ips="}, {}},
        {"blanks in a list are kept", {"--handshake-ips= 10.0.0.1 ,10.0.0.2"}, with([](auto& o) {
             o.handshakeIps = {" 10.0.0.1 ", "10.0.0.2"};
         })},
        {"a port", {"--port=443"}, with([](auto& o) { o.handshakePort = 443; })},
        {"a port with trailing text", {"--port=443x"}, with([](auto& o) {
             // Only the leading digits count, so "443x" reads as 443.
             o.handshakePort = 443;
         })},
        {"a port that is not a number", {"--port=abc"}, with([](auto& o) { o.handshakePort = 0; })},
        {"an empty port", {"--port="}, with([](auto& o) { o.handshakePort = 0; })},
        {"the later port wins", {"--port=1", "--port=2"}, with([](auto& o) {
             o.handshakePort = 2;
         })},
        {"a port too large", {"--port=99999999999"}, with([](auto& o) {
             // An out-of-range port is clamped to the 32-bit limit instead of wrapping; the next
             // case clamps to the minimum the same way.
             o.handshakePort = std::numeric_limits<std::int32_t>::max();
         })},
        {"a port too small", {"--port=-99999999999"}, with([](auto& o) {
             o.handshakePort = std::numeric_limits<std::int32_t>::min();
         })},
        {"a protocol unchanged", {"--proto=UDP"}, with([](auto& o) { o.handshakeProto = "UDP"; })},
        {"a protocol with a comma", {"--proto=udp,"}, with([](auto& o) {
             o.handshakeProto = "udp,";
         })},
        {"paths",
         {"--openvpn=/usr/sbin/openvpn", "--app=/opt/Velmo VPN/velmovpn"},
         with([](auto& o) {
             o.openVpnPath = "/usr/sbin/openvpn";
             o.appExePath = "/opt/Velmo VPN/velmovpn";
         })},
        {"a value is all after the first equals sign",
         {"--app=--port=5", "--openvpn=a=b"},
         with([](auto& o) {
             // The value is split at the first "=", so text that looks like another option, or a
             // later "=", stays in the value.
             o.appExePath = "--port=5";
             o.openVpnPath = "a=b";
         })},
        {"an empty path replaces an earlier one",
         {"--openvpn=/usr/sbin/openvpn", "--openvpn="},
         {}},
        {"flags", {"--vpn-connected", "--handshake-only"}, with([](auto& o) {
             o.vpnConnected = true;
             o.handshakeOnly = true;
         })},
        {"unknown and near-miss arguments are ignored",
         {"--vpn-connected=1", "--VPN-CONNECTED", "--Port=5", "--handshake-hosts=vpn.test",
          "-port=5", "--port", "apply", ""},
         {}},
    };
    // Each case parses from a fresh default record, so nothing carries over from the previous
    // case.
    for (const auto& options : cases) {
        SCOPED_TRACE(options.name);
        EXPECT_EQ(fieldsOf(ParseHelperOptions(options.arguments)), fieldsOf(options.expected));
    }
}

TEST(KsHelperCliTest, CommaListKeepsNonEmptyItemsAsWritten)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {}},
        {",", {}},
        {",,,", {}},
        {"a", {"a"}},
        {",a,,b,", {"a", "b"}},
        {" a , b ", {" a ", " b "}},
        {" ", {" "}},
    };
    // The quotes in the failure message make leading and trailing blanks visible.
    for (const auto& [text, items] : cases)
        EXPECT_EQ(SplitCommaList(text), items) << '"' << text << '"';
}

TEST(KsHelperCliTest, LeadingIntegerReadsLikeTheCRuntime)
{
    // The limits used to show that readings past the 32-bit range are clamped, not wrapped.
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    // Leading whitespace is skipped and one sign is read. "0x10" gives 0 because reading is
    // decimal and stops at the "x". "2147483648" clamps to the maximum and "-2147483649" to the
    // minimum.
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"1194", 1194},
        {"443x", 443},
        {"0x10", 0},
        {"", 0},
        {"abc", 0},
        {" \t\n\v\f\r42", 42},
        {"+7", 7},
        {"-12", -12},
        {"- 5", 0},
        {"+-5", 0},
        {"--5", 0},
        {"007", 7},
        {"2147483647", kMax},
        {"2147483648", kMax},
        {"99999999999999999999999999", kMax},
        {"-2147483648", kMin},
        {"-2147483649", kMin},
        {"-99999999999999999999999999", kMin},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ReadLeadingInteger(text), value) << '"' << text << '"';
}

} // namespace
} // namespace velmo::ks_helper
