#pragma once

#include "firewall.h"
#include "firewall_types.h"
#include "nftables_settings.h"

namespace velmo::killswitch {

// The firewall as one nftables table of our own (family inet, a chain on the output hook),
// driven through libnftables with JSON commands. The table holds both the rule model and the
// rules that enforce it (see nftables_model.h and nftables_ruleset.h), so nothing else keeps
// state: every call reads the table afresh, and every change replaces the table in one
// transaction that the kernel takes whole or not at all, leaving the previous rule set in
// force when it fails. A transaction also fails when another process replaced the table since
// it was read; the change is then read and made again. No other table is ever touched, and a
// firewall back in its fresh state leaves no table at all.
class NftablesFirewall final : public Firewall {
public:
    explicit NftablesFirewall(NftablesSettings settings = {});

    // Fails to start when the ruleset cannot be read (libnftables missing, or no
    // CAP_NET_ADMIN); the configuration fails to open when our table's model cannot be read.
    FirewallOpening open() override;

    const NftablesSettings& settings() const { return m_settings; }

private:
    NftablesSettings m_settings;
};

} // namespace velmo::killswitch
