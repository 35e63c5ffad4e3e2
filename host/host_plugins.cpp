#include "host/host_plugins.h"

#include "embedding/engine.h"

#include <array>

namespace velmo {

namespace {

// On this platform the application reaches these facilities itself, through Qt and the
// platform layer inside its own library; the host has nothing to add for them.
void nothingToRegisterOnThisPlatform(const PluginRegistrar&)
{
}

struct PluginSlot {
    const char* registrationName;
    void (*registerWith)(const PluginRegistrar& registrar);
};

constexpr std::array<PluginSlot, 11> kPlugins = {{
    // Links that start or reach the program arrive as command-line arguments.
    {"DeepLinksPlugin", nothingToRegisterOnThisPlatform},
    {"FileSelectorPlugin", nothingToRegisterOnThisPlatform},
    // Inert on desktop platforms.
    {"FirebaseCorePlugin", nothingToRegisterOnThisPlatform},
    {"SecureStoragePlugin", nothingToRegisterOnThisPlatform},
    {"PermissionsPlugin", nothingToRegisterOnThisPlatform},
    {"ScreenInfoPlugin", nothingToRegisterOnThisPlatform},
    {"SharePlugin", nothingToRegisterOnThisPlatform},
    {"SystemTrayPlugin", nothingToRegisterOnThisPlatform},
    {"UrlLauncherPlugin", nothingToRegisterOnThisPlatform},
    {"WindowManagerPlugin", nothingToRegisterOnThisPlatform},
    {"SingleInstancePlugin", nothingToRegisterOnThisPlatform},
}};

} // namespace

void registerPlugins(Engine& engine)
{
    for (const PluginSlot& plugin : kPlugins)
        plugin.registerWith(
            engine.registrarForPlugin(QString::fromLatin1(plugin.registrationName)));
}

} // namespace velmo
