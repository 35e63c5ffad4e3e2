/*
 * Turns the helper's argument vector into a command and options, and runs that command against the
 * system kill-switch platform. Each run holds the operation lock: queries take it shared and
 * changing commands take it exclusive. The log is written to the output stream while the lock is
 * still held. Option values are read loosely: unknown arguments are skipped, port text is read
 * only as far as its leading number, and handshake IPs are split on commas.
 */
#include "ks_helper_cli.h"

#include "firewall_rule_primitives.h"
#include "kill_switch_modes.h"
#include "kill_switch_operation_lock.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace velmo::ks_helper {

namespace {

using killswitch::kExitFailure;
using killswitch::kExitSuccess;
using killswitch::KillSwitchOperationLock;
using killswitch::KillSwitchOptions;
using killswitch::KillSwitchPlatform;

// Names are compared exactly, so "Apply" or "apply " is no command.
constexpr std::array<std::pair<std::string_view, HelperCommand>, 5> kCommands = {{
    {"apply", HelperCommand::Apply},
    {"disable", HelperCommand::Disable},
    {"immediate-block", HelperCommand::ImmediateBlock},
    {"query-active", HelperCommand::QueryActive},
    {"query-strict", HelperCommand::QueryStrict},
}};

constexpr char kUsage[] =
    "VelmoVPN Kill Switch helper\n"
    "  velmo_ks_helper apply [--handshake-ips=a,b] [--port=N] [--proto=tcp|udp]\n"
    "      [--openvpn=PATH] [--app=PATH] [--vpn-connected] [--handshake-only]\n"
    "  velmo_ks_helper disable\n"
    "  velmo_ks_helper immediate-block\n"
    "  velmo_ks_helper query-active\n"
    "  velmo_ks_helper query-strict\n";

// The value after a valued option's name, when the argument begins with it.
std::optional<std::string_view> valueOf(std::string_view argument, std::string_view prefix)
{
    // A bare "--port" without "=" does not match the prefix, so it falls through and is ignored.
    if (!argument.starts_with(prefix))
        return std::nullopt;
    return argument.substr(prefix.size());
}

bool isBlank(char c)
{
    // These are the same characters that `isspace` treats as blank in the C locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int runCommand(HelperCommand command, const KillSwitchOptions& options,
               const KillSwitchPlatform& platform, std::string* log)
{
    const auto exitCode = [](bool yes) { return yes ? kExitSuccess : kExitFailure; };
    switch (command) {
    case HelperCommand::Apply:
        return killswitch::ApplyKillSwitch(platform, options, log);
    case HelperCommand::Disable:
        return killswitch::DisableKillSwitch(platform, log);
    case HelperCommand::ImmediateBlock:
        return exitCode(killswitch::ApplyImmediateBlock(platform, log));
    case HelperCommand::QueryActive:
        return exitCode(killswitch::QueryKillSwitchActive(platform));
    case HelperCommand::QueryStrict:
        // The strict query is answered after the switch, so an enum value outside the cases also
        // ends there and gets a return.
        break;
    }
    return exitCode(killswitch::QueryStrictBlockActive(platform));
}

KillSwitchOperationLock::Mode lockModeFor(HelperCommand command)
{
    // Queries only read state, so they share the lock with each other while apply, disable and
    // immediate-block run one at a time.
    const bool query =
        command == HelperCommand::QueryActive || command == HelperCommand::QueryStrict;
    return query ? KillSwitchOperationLock::Mode::Shared : KillSwitchOperationLock::Mode::Exclusive;
}

} // namespace

std::optional<HelperInvocation> ParseHelperCommandLine(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return std::nullopt;
    // Only the first argument is looked up; everything after it is handed to ParseHelperOptions,
    // even when it looks like another command.
    const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                    [&](const auto& entry) { return entry.first == arguments[0]; });
    if (found == kCommands.end())
        return std::nullopt;
    return HelperInvocation{found->second,
                            ParseHelperOptions({arguments.begin() + 1, arguments.end()})};
}

KillSwitchOptions ParseHelperOptions(const std::vector<std::string>& arguments)
{
    KillSwitchOptions options;
    // Arguments are checked against the prefixes in this order, and the first match wins, so each
    // argument sets at most one option.
    for (const std::string_view argument : arguments) {
        // "--handshake-ips=" with nothing after it gives an empty list and replaces any earlier
        // one.
        if (const auto list = valueOf(argument, "--handshake-ips="))
            options.handshakeIps = SplitCommaList(*list);
        else if (const auto port = valueOf(argument, "--port="))
            options.handshakePort = ReadLeadingInteger(*port);
        else if (const auto proto = valueOf(argument, "--proto="))
            options.handshakeProto = *proto;
        else if (const auto openVpn = valueOf(argument, "--openvpn="))
            options.openVpnPath = *openVpn;
        else if (const auto app = valueOf(argument, "--app="))
            options.appExePath = *app;
        else if (argument == "--vpn-connected")
            options.vpnConnected = true;
        else if (argument == "--handshake-only")
            options.handshakeOnly = true;
    }
    // Options that are never named keep the defaults of KillSwitchOptions.
    return options;
}

std::vector<std::string> SplitCommaList(std::string_view text)
{
    std::vector<std::string> items;
    std::string_view::size_type start = 0;
    // The `<=` lets the final item run up to the end, and empty items are skipped. For example,
    // "a,,b," gives "a" and "b", and empty text gives no items.
    while (start <= text.size()) {
        // `find` answers npos when no comma is left; the `min` turns that into the end of the
        // text.
        const auto comma = std::min(text.find(',', start), text.size());
        if (comma > start)
            items.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

std::int32_t ReadLeadingInteger(std::string_view text)
{
    std::string_view::size_type at = 0;
    while (at < text.size() && isBlank(text[at]))
        ++at;
    // A lone sign with no digits after it reads as 0.
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    // The magnitude stops at the end of the range in its direction.
    const std::int64_t limit = negative ? -std::int64_t{std::numeric_limits<std::int32_t>::min()}
                                        : std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        magnitude = std::min(magnitude * 10 + (text[at] - '0'), limit);
    // The clamp makes the result always fit, so the cast cannot wrap.
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

void PrintUsage(std::ostream& stream)
{
    // The flush makes usage text appear even when the process exits right after.
    stream << kUsage << std::flush;
}

int RunKillSwitchHelper(const std::vector<std::string>& arguments, std::ostream& out,
                        std::ostream& err)
{
    const auto invocation = ParseHelperCommandLine(arguments);
    // No lock is taken for a bad command line.
    if (!invocation) {
        PrintUsage(err);
        return kExitFailure;
    }
    // The lock lives until the function returns, so it covers the command and the writing of its
    // log.
    const KillSwitchOperationLock lock(KillSwitchOperationLock::DefaultPath(),
                                       lockModeFor(invocation->command));
    std::string log;
    // The command's own exit code is returned unchanged, whatever was logged.
    const int exitCode = runCommand(invocation->command, invocation->options,
                                    killswitch::SystemKillSwitchPlatform(), &log);
    // Written before the lock goes, so the logs of runs that queue on it come out in their order.
    if (!log.empty())
        out << log << '\n';
    out.flush();
    return exitCode;
}

} // namespace velmo::ks_helper
