/*
 * Tests secureEnvironment, which takes a list of "NAME=value" entries and keeps only
 * desktop-session, user and locale variables whose values pass checks. It names every dropped
 * entry and adds a session bus address. It always ends the list with a fixed PATH.
 */
#include "host/secure_environment.h"
#include "platform/secure_mode.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmo {
namespace {

TEST(SecureEnvironment, KeepsADesktopSessionsVariablesWithSaneValuesAndFixesPath)
{
    const struct {
        const char* entry;
        bool kept;
    } cases[] = {
        {"DISPLAY=:0", true},
        {"WAYLAND_DISPLAY=wayland-0", true},
        {"XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth.1", true},
        {"XDG_RUNTIME_DIR=/run/user/1000", true},
        {"XDG_SESSION_TYPE=wayland", true},
        {"XDG_CURRENT_DESKTOP=ubuntu:GNOME", true},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", true},
        {"HOME=/home/ana", true},
        {"USER=ana", true},
        {"LOGNAME=ana", true},
        {"LANG=de_DE.UTF-8", true},
        {"LANGUAGE=sr_RS@latin:de_DE:en", true},
        {"LC_ALL=C", true},
        {"LC_TIME=en_GB.UTF-8", true},
        {"LC_MESSAGES=", true},
        {"TZ=Europe/Berlin", true},
        // What loads a library, or picks a program or a folder, in Qt, the libraries it loads
        // or ours.
        {"QT_PLUGIN_PATH=/home/ana/plugins", false},
        {"QT_QPA_PLATFORM_PLUGIN_PATH=/home/ana/plugins/platforms", false},
        {"QT_QPA_PLATFORM=velmomarker", false},
        {"QT_QPA_PLATFORMTHEME=gtk3", false},
        {"QT_STYLE_OVERRIDE=velmomarker", false},
        {"QT_IM_MODULE=ibus", false},
        {"GTK_MODULES=gail:atk-bridge", false},
        {"GIO_EXTRA_MODULES=/home/ana/gio", false},
        {"FONTCONFIG_FILE=/home/ana/fonts.conf", false},
        {"LD_PRELOAD=/home/ana/x.so", false},
        {"XDG_CONFIG_HOME=/home/ana/.config", false},
        {"XDG_DATA_DIRS=/home/ana/share", false},
        {"VELMO_FIREWALL_BACKEND=store", false},
        {"VELMO_FIREWALL_STORE=/home/ana/firewall.json", false},
        {"VELMO_FIREWALL_OPENVPN_GROUP=root", false},
        {"VELMO_HOST_DIAGNOSTICS=1", false},
        {"PATH=/home/ana/bin:/usr/bin", false},
        // Near misses of allowed names.
        {"lc_all=C", false},
        {"LC_=C", false},
        {"LC_TIME2=C", false},
        {"DISPLAYS=:0", false},
        {"NO_VALUE", false},
        // Values that name a file or a program.
        {"HOME=home/ana", false},
        {"XAUTHORITY=.Xauthority", false},
        {"XDG_RUNTIME_DIR=", false},
        {"LC_CTYPE=/home/ana/locale", false},
        {"LC_NUMERIC=../../home/ana/locale", false},
        {"LANGUAGE=de:../../home/ana/locale", false},
        {"DBUS_SESSION_BUS_ADDRESS=unixexec:path=/home/ana/bus", false},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/run/bus;tcp:host=example.com,port=1", false},
        {"DBUS_SESSION_BUS_ADDRESS=autolaunch:", false},
        {"DBUS_SESSION_BUS_ADDRESS=", false},
        {"TZ=../../home/ana/zone", false},
    };
    // Each entry is tried alone; kept means the exact entry appears unchanged in the result.
    for (const auto& testCase : cases) {
        const std::string entry = testCase.entry;
        const SecureEnvironment secure = secureEnvironment({entry});
        const bool kept =
            std::find(secure.entries.begin(), secure.entries.end(), entry) != secure.entries.end();
        EXPECT_EQ(kept, testCase.kept) << entry;
        // The dropped name is the text before '='; for "NO_VALUE", find gives npos and the whole
        // entry is the name.
        EXPECT_EQ(secure.droppedNames,
                  kept ? std::vector<std::string>{}
                       : std::vector<std::string>{entry.substr(0, entry.find('='))})
            << entry;
        // Whatever was given, the last entry is PATH set to kSystemSearchPath.
        EXPECT_EQ(secure.entries.back(), std::string("PATH=") + kSystemSearchPath) << entry;
    }
}

TEST(SecureEnvironment, KeepsTheOrderAndTheFirstOfANameGivenTwiceAndNamesEveryDrop)
{
    // Two QT_PLUGIN_PATH entries, a given PATH and three HOME entries test order and repeats.
    const SecureEnvironment secure = secureEnvironment(
        {"QT_PLUGIN_PATH=/home/ana/plugins", "HOME=/home/ana", "PATH=/home/ana/bin", "LANG=C.UTF-8",
         "HOME=/root", "QT_PLUGIN_PATH=/x", "HOME=/home/ana"});
    // The first HOME is kept and later ones are dropped even when they repeat its value; the bus
    // address comes before PATH, and the given PATH is replaced.
    EXPECT_EQ(secure.entries, (std::vector<std::string>{"HOME=/home/ana", "LANG=C.UTF-8",
                                                        std::string("DBUS_SESSION_BUS_ADDRESS=") +
                                                            kNoSessionBusAddress,
                                                        "PATH=/usr/sbin:/usr/bin:/sbin:/bin"}));
    // Drops are listed in input order, once for each dropped entry, repeats included.
    EXPECT_EQ(secure.droppedNames, (std::vector<std::string>{"QT_PLUGIN_PATH", "PATH", "HOME",
                                                             "QT_PLUGIN_PATH", "HOME"}));
}

TEST(SecureEnvironment, AnEmptyEnvironmentGetsABusThatLeadsNowhereAndTheFixedPath)
{
    // With nothing given, only the bus address that leads nowhere and the fixed PATH remain.
    const SecureEnvironment secure = secureEnvironment({});
    EXPECT_EQ(secure.entries, (std::vector<std::string>{std::string("DBUS_SESSION_BUS_ADDRESS=") +
                                                            kNoSessionBusAddress,
                                                        "PATH=/usr/sbin:/usr/bin:/sbin:/bin"}));
    EXPECT_TRUE(secure.droppedNames.empty());
}

// Without an address the bus libraries start a bus through the X server; every environment
// comes out with one that cannot.
TEST(SecureEnvironment, NamesASessionBusThatCannotStartItself)
{
    // An address given as unix:path is kept; autolaunch or an empty one is replaced by
    // XDG_RUNTIME_DIR plus "/bus"; without a usable absolute runtime folder, kNoSessionBusAddress
    // is used.
    const struct {
        std::vector<std::string> given;
        const char* address;
    } cases[] = {
        {{"XDG_RUNTIME_DIR=/run/user/1000"}, "unix:path=/run/user/1000/bus"},
        {{"DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/own-bus", "XDG_RUNTIME_DIR=/run/user/1000"},
         "unix:path=/tmp/own-bus"},
        {{"DBUS_SESSION_BUS_ADDRESS=autolaunch:", "XDG_RUNTIME_DIR=/run/user/1000"},
         "unix:path=/run/user/1000/bus"},
        {{"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=/run/user/1000"},
         "unix:path=/run/user/1000/bus"},
        {{"DISPLAY=:0"}, kNoSessionBusAddress},
        {{"XDG_RUNTIME_DIR=run/user/1000"}, kNoSessionBusAddress},
        // A folder's name cannot add a key or an address of its own.
        {{"XDG_RUNTIME_DIR=/run/a b;unixexec:path=/home/ana/x,argv0=%"},
         "unix:path=/run/a%20b%3bunixexec%3apath%3d/home/ana/x%2cargv0%3d%25/bus"},
        {{"XDG_RUNTIME_DIR=/run/\xc3\xa9"}, "unix:path=/run/%c3%a9/bus"},
    };
    // Exactly one bus address must appear for each case; the escaping cases show space, ';', ':',
    // '=', ',' and '%' written as lowercase %xx, non-ASCII bytes escaped one by one and '/' kept.
    for (const auto& testCase : cases) {
        const SecureEnvironment secure = secureEnvironment(testCase.given);
        std::vector<std::string> addresses;
        for (const std::string& entry : secure.entries)
            if (entry.starts_with("DBUS_SESSION_BUS_ADDRESS="))
                addresses.push_back(entry);
        EXPECT_EQ(addresses, std::vector<std::string>{std::string("DBUS_SESSION_BUS_ADDRESS=") +
                                                      testCase.address})
            << testCase.given.front();
    }
}

} // namespace
} // namespace velmo
