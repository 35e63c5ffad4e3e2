/*
 * Turns the map of a kill-switch method call into options and checks them. Each reader copies a
 * value only when its key is present with the expected type, so a missing or mistyped entry leaves
 * the option's default, and list elements of another type are skipped. refusedKillSwitchOption
 * then checks the fields in a fixed order and names the first that fails, and makeKillSwitchResult
 * packs an exit code and a log into the answer map.
 */
#include "host/kill_switch_arguments.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <arpa/inet.h>
#include <sys/stat.h>

namespace velmo {

namespace {

const EncodableValue* lookUp(const EncodableMap& arguments, const char* key)
{
    const auto found = arguments.find(EncodableValue(key));
    return found == arguments.end() ? nullptr : &found->second;
}

void readString(const EncodableMap& arguments, const char* key, std::string& field)
{
    if (const auto* value = lookUp(arguments, key))
        if (const auto* text = value->get<QString>())
            field = text->toStdString();
}

void readStringList(const EncodableMap& arguments, const char* key, std::vector<std::string>& field)
{
    const auto* value = lookUp(arguments, key);
    const auto* list = value ? value->get<EncodableList>() : nullptr;
    if (!list)
        return;
    for (const EncodableValue& element : *list)
        if (const auto* text = element.get<QString>())
            field.push_back(text->toStdString());
}

void readBool(const EncodableMap& arguments, const char* key, bool& field)
{
    if (const auto* value = lookUp(arguments, key))
        if (const auto* flag = value->get<bool>())
            field = *flag;
}

bool isHostName(const std::string& name)
{
    // Each dot-separated label is 1 to 63 letters, digits, '_' or '-', not starting or ending with
    // '-'; the lookahead caps the whole name at 253 characters, and one trailing dot is allowed:
    // "a-b.example." matches, "-a" does not.
    static const QRegularExpression kHostName(QRegularExpression::anchoredPattern(
        QStringLiteral("(?=.{1,253}\\z)[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?"
                       "(?:\\.[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?)*\\.?")));
    return kHostName.match(QString::fromStdString(name)).hasMatch();
}

bool isIpAddress(const std::string& text)
{
    // Sixteen bytes hold an IPv6 address, the larger of the two forms inet_pton may write here.
    unsigned char address[16];
    return ::inet_pton(AF_INET, text.c_str(), address) == 1 ||
           ::inet_pton(AF_INET6, text.c_str(), address) == 1;
}

bool isProgramPath(const std::string& path)
{
    // An empty path passes, leaving that program unset.
    if (path.empty())
        return true;
    // Any other path must be absolute, free of control characters, and name an existing regular
    // file at the time of the check.
    const bool plain = path.front() == '/' && std::none_of(path.begin(), path.end(), [](char c) {
                           return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                       });
    struct stat info {};
    return plain && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isKnownProtocol(const std::string& protocol)
{
    // The empty protocol is accepted alongside the listed names.
    static constexpr std::array<std::string_view, 8> kKnown = {
        "", "tcp", "udp", "tcp4", "tcp6", "udp4", "udp6", "tcp-client"};
    return std::find(kKnown.begin(), kKnown.end(), protocol) != kKnown.end();
}

} // namespace

std::optional<std::string> refusedKillSwitchOption(const killswitch::KillSwitchOptions& options)
{
    // all_of holds for an empty list, so giving no addresses or hosts passes.
    if (!std::all_of(options.handshakeIps.begin(), options.handshakeIps.end(), isIpAddress))
        return "handshakeIps";
    if (!std::all_of(options.handshakeHosts.begin(), options.handshakeHosts.end(), isHostName))
        return "handshakeHosts";
    // Values such as 0 or 70000 are refused.
    if (options.handshakePort < 1 || options.handshakePort > 65535)
        return "handshakePort";
    if (!isKnownProtocol(options.handshakeProto))
        return "handshakeProto";
    if (!isProgramPath(options.openVpnPath))
        return "openVpnPath";
    if (!isProgramPath(options.appExePath))
        return "appExePath";
    return std::nullopt;
}

killswitch::KillSwitchOptions readKillSwitchOptions(const EncodableMap& arguments)
{
    killswitch::KillSwitchOptions options;
    readStringList(arguments, "handshakeIps", options.handshakeIps);
    readStringList(arguments, "handshakeHosts", options.handshakeHosts);
    // Only a 32-bit integer: a wider number or a text leaves the default.
    if (const auto* value = lookUp(arguments, "handshakePort"))
        if (const auto* port = value->get<std::int32_t>())
            options.handshakePort = *port;
    readString(arguments, "handshakeProto", options.handshakeProto);
    readString(arguments, "openVpnPath", options.openVpnPath);
    readString(arguments, "appExePath", options.appExePath);
    readBool(arguments, "vpnConnected", options.vpnConnected);
    readBool(arguments, "handshakeOnly", options.handshakeOnly);
    return options;
}

EncodableValue makeKillSwitchResult(int exitCode, const std::string& log)
{
    // exitCode goes out as a 32-bit integer and the log as text, decoded from UTF-8 by
    // fromStdString.
    return EncodableMap{
        {EncodableValue("exitCode"), EncodableValue(std::int32_t(exitCode))},
        {EncodableValue("output"), EncodableValue(QString::fromStdString(log))},
    };
}

} // namespace velmo
