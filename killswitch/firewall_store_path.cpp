#include "firewall_store_path.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace velmo::killswitch {

namespace {

constexpr char kFileName[] = "firewall.json";

std::filesystem::path homeFolder()
{
    if (const char* home = secure_getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

} // namespace

// The variables are unset in secure mode: a program holding a right takes no folder from its
// user's environment.
std::filesystem::path DefaultFirewallStorePath()
{
    if (const char* chosen = secure_getenv(kFirewallStoreVariable); chosen && *chosen)
        return chosen;
    if (geteuid() == 0)
        return std::filesystem::path("/var/lib/velmovpn") / kFileName;
    std::filesystem::path state;
    // A relative XDG_STATE_HOME is invalid and is ignored, as the XDG base directory rules say.
    if (const char* xdg = secure_getenv("XDG_STATE_HOME"); xdg && *xdg == '/')
        state = xdg;
    else
        state = homeFolder() / ".local/state";
    return state / "velmovpn" / kFileName;
}

} // namespace velmo::killswitch
