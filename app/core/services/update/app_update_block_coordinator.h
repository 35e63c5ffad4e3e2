#pragma once

#include "core/state/change_notifier.h"

namespace velmo {

class BootstrapStateStore;
class DesktopUpdateService;

// Merges the two sources that can demand an update, the bootstrap document and the desktop
// update check, into one blocking flag; the connect path also refuses while the service is in
// maintenance.
class AppUpdateBlockCoordinator : public ChangeNotifier {
public:
    // The process's instances when left out.
    explicit AppUpdateBlockCoordinator(BootstrapStateStore* bootstrap = nullptr,
                                       DesktopUpdateService* desktop = nullptr);
    static AppUpdateBlockCoordinator& instance();

    // Once; later calls do nothing. From then on every change of either source is passed on.
    void bind();
    bool isBound() const { return m_bound; }

    bool isBlocking() const;
    bool blocksVpn() const;

private:
    BootstrapStateStore& bootstrap() const;
    DesktopUpdateService& desktop() const;

    BootstrapStateStore* m_bootstrap;
    DesktopUpdateService* m_desktop;
    bool m_bound = false;
};

} // namespace velmo
