#pragma once

namespace velmo {

// The process-wide flags through which every piece of adapter care keeps out of the others'
// way. Plain flags: on the one event loop, reading and setting without a wait in between
// cannot interleave.
class TapAdapterGlobalState {
public:
    static TapAdapterGlobalState& instance();

    bool isManualReinstallationInProgress() const;
    void setManualReinstallationInProgress(bool value);
    bool isAutomaticRecoveryInProgress() const;
    void setAutomaticRecoveryInProgress(bool value);

private:
    TapAdapterGlobalState() = default;

    bool m_manualReinstallation = false;
    bool m_automaticRecovery = false;
};

} // namespace velmo
