#include "host/kill_switch_arguments.h"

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

} // namespace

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
    return EncodableMap{
        {EncodableValue("exitCode"), EncodableValue(std::int32_t(exitCode))},
        {EncodableValue("output"), EncodableValue(QString::fromStdString(log))},
    };
}

} // namespace velmo
