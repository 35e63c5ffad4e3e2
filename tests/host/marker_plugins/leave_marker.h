#pragma once

#include <fstream>
#include <string>

#include <dlfcn.h>

namespace velmo::test {

// Proof that a program loaded this plugin, with the rights it ran with: the file "loaded"
// beside the plugin's folder (the folder a user named), holding the plugin's kind and the
// program's effective capabilities.
static void leaveMarker(const char* kind)
{
    static const char anchor = 0;
    Dl_info info{};
    if (dladdr(&anchor, &info) == 0 || !info.dli_fname)
        return;
    std::string folder = info.dli_fname;
    for (int level = 0; level < 2; ++level)
        folder = folder.substr(0, folder.rfind('/'));
    std::string capabilities;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("CapEff:", 0) == 0)
            capabilities = line;
    std::ofstream marker(folder + "/loaded");
    marker << kind << ' ' << capabilities << '\n';
}

} // namespace velmo::test
