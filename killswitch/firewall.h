#pragma once

#include "firewall_policy.h"

#include <memory>

namespace velmo::killswitch {

// How opening a firewall for an operation ended.
enum class FirewallOpenStatus {
    Opened,
    // The back end itself could not start.
    StartFailed,
    // The back end started but its configuration could not be opened.
    PolicyFailed,
};

struct FirewallOpening {
    FirewallOpenStatus status = FirewallOpenStatus::Opened;
    // Set exactly when the status is Opened.
    std::unique_ptr<FirewallPolicy> policy;
};

// A firewall back end that the kill switch drives: the persisted rule store, or one that
// programs the kernel. Each operation opens it afresh; the back end keeps the whole state.
class Firewall {
public:
    virtual ~Firewall() = default;

    virtual FirewallOpening open() = 0;
};

} // namespace velmo::killswitch
