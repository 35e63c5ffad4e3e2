#pragma once

#include "firewall.h"
#include "firewall_store_faults.h"
#include "firewall_types.h"

#include <filesystem>

namespace velmo::killswitch {

// The firewall as a persisted rule store: one JSON file that the host program, the helper and
// tests share. It enforces nothing in the kernel; it keeps rules and defaults, judges each
// value as a firewall would, and acts out the injected faults kept beside them.
//
// Every call reads the file afresh and every change rewrites it atomically (a temporary file
// renamed over it) under an exclusive flock on "<file>.lock", so processes that share the file
// never lose each other's changes. A file that cannot be read or parsed is never overwritten:
// opening fails until someone repairs or removes it.
class FirewallStore final : public Firewall {
public:
    explicit FirewallStore(std::filesystem::path path);

    FirewallOpening open() override;

    const std::filesystem::path& path() const { return m_path; }

    // The stored configuration (a fresh firewall when there is no file yet); throws
    // std::runtime_error when the file cannot be read or parsed.
    FirewallState state() const;

    // Replaces the stored faults; throws std::runtime_error when the file cannot be written.
    void setFaults(const FirewallStoreFaults& faults);

private:
    std::filesystem::path m_path;
};

} // namespace velmo::killswitch
