#include "host/secure_environment.h"

#include "platform/secure_mode.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>

#include <unistd.h>

namespace velmo {

namespace {

constexpr std::string_view kBusAddressName = "DBUS_SESSION_BUS_ADDRESS";

bool isAbsolutePath(std::string_view value)
{
    return !value.empty() && value.front() == '/';
}

// glibc reads a locale named by a path from that path; a plain name never leaves its folder.
bool isLocaleName(std::string_view value, bool list)
{
    for (const char c : value) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-' || c == '@';
        if (!plain && !(list && c == ':'))
            return false;
    }
    return true;
}

// Only socket addresses: a bus address can also name a program to run ("unixexec:") or a
// remote host. An empty one is no address: the bus libraries would start a bus instead.
bool isLocalBusAddress(std::string_view value)
{
    if (value.empty())
        return false;
    while (!value.empty()) {
        const std::size_t end = value.find(';');
        if (value.substr(0, end).substr(0, 5) != "unix:")
            return false;
        if (end == std::string_view::npos)
            break;
        value.remove_prefix(end + 1);
    }
    return true;
}

bool isLocaleCategory(std::string_view name)
{
    if (name.size() <= 3 || name.substr(0, 3) != "LC_")
        return false;
    for (const char c : name.substr(3))
        if (!((c >= 'A' && c <= 'Z') || c == '_'))
            return false;
    return true;
}

bool keeps(std::string_view name, std::string_view value)
{
    if (name == "HOME" || name == "XAUTHORITY" || name == "XDG_RUNTIME_DIR")
        return isAbsolutePath(value);
    if (name == "LANG" || isLocaleCategory(name))
        return isLocaleName(value, false);
    if (name == "LANGUAGE")
        return isLocaleName(value, true);
    if (name == kBusAddressName)
        return isLocalBusAddress(value);
    if (name == "TZ")
        return value.find("..") == std::string_view::npos;
    return name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "XDG_SESSION_TYPE" ||
           name == "XDG_CURRENT_DESKTOP" || name == "USER" || name == "LOGNAME";
}

// A path as one value of a bus address: letters, digits and "-_/." as they are, every other
// byte escaped, so that no path can add a key or an address of its own.
std::string busAddressValue(std::string_view path)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string value;
    for (const char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '/' || c == '.';
        if (plain) {
            value += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            value += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
        }
    }
    return value;
}

// Without an address, both bus libraries look for the user's bus in the runtime folder and,
// when there is none, start one through the X server, whose address nothing here checks. An
// address given leaves them no such way: the user's bus where the session keeps it, or else a
// path no user can create.
std::string sessionBusEntry(const std::vector<std::string>& kept)
{
    constexpr std::string_view runtimeName = "XDG_RUNTIME_DIR=";
    for (const std::string& entry : kept)
        if (entry.starts_with(runtimeName))
            return std::string(kBusAddressName) + "=unix:path=" +
                   busAddressValue(std::string_view(entry).substr(runtimeName.size())) + "/bus";
    return std::string(kBusAddressName) + "=" + kNoSessionBusAddress;
}

// A name as one printable word, whatever bytes it holds.
std::string printable(const std::string& name)
{
    std::string text = name;
    for (char& c : text)
        if (c <= ' ' || c > '~' || c == ',')
            c = '?';
    return text;
}

} // namespace

SecureEnvironment secureEnvironment(const std::vector<std::string>& environment)
{
    SecureEnvironment secure;
    std::set<std::string, std::less<>> seen;
    bool busAddressKept = false;
    for (const std::string& entry : environment) {
        const std::size_t equals = entry.find('=');
        const std::string name = entry.substr(0, equals);
        const bool first = seen.insert(name).second;
        if (first && equals != std::string::npos &&
            keeps(name, std::string_view(entry).substr(equals + 1))) {
            secure.entries.push_back(entry);
            busAddressKept = busAddressKept || name == kBusAddressName;
        } else {
            secure.droppedNames.push_back(name);
        }
    }
    if (!busAddressKept)
        secure.entries.push_back(sessionBusEntry(secure.entries));
    secure.entries.push_back(std::string("PATH=") + kSystemSearchPath);
    return secure;
}

void adoptSecureEnvironment()
{
    std::vector<std::string> current;
    for (char** entry = environ; entry && *entry; ++entry)
        current.emplace_back(*entry);
    const SecureEnvironment secure = secureEnvironment(current);
    clearenv();
    for (const std::string& entry : secure.entries) {
        const std::size_t equals = entry.find('=');
        setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
    }
    if (secure.droppedNames.empty())
        return;
    // The logger does not exist yet; names only, values may be secrets.
    std::string line = "VelmoVPN: running with a right its user lacks; ignored the environment "
                       "variables ";
    for (std::size_t index = 0; index < secure.droppedNames.size(); ++index)
        line += (index ? ", " : "") + printable(secure.droppedNames[index]);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

} // namespace velmo
