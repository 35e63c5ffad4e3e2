#pragma once

#include <optional>
#include <string>

namespace velmo::killswitch {

inline constexpr char kNftablesTable[] = "velmovpn";
// Loaded while the firewall is in use rather than linked (nftables_library.h).
inline constexpr char kNftablesLibraryFile[] = "libnftables.so.1";

// How the nftables back end keeps the firewall.
struct NftablesSettings {
    // Our table of the inet family; no other table is ever touched.
    std::string table = kNftablesTable;
    // The group whose sockets OpenVPN owns: the engine starts OpenVPN with it, and a program
    // rule for OpenVPN matches it. Without it such rules are left out, never widened.
    std::optional<unsigned> openVpnGroup;
    // For tests: every transaction ends with a command that the kernel refuses, so that none
    // takes effect.
    bool breakTransactions = false;
    // The libnftables to load; tests name one that is missing.
    std::string library = kNftablesLibraryFile;
};

} // namespace velmo::killswitch
