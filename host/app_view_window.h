#pragma once

#include "embedding/app_project.h"
#include "host/host_window.h"

#include <memory>

namespace velmo {

class DeviceChannel;
class Engine;
class KillSwitchChannel;
class KillSwitchOperations;
class MachineIdReader;
class OwnedResourceTracker;
class ViewController;

// The host's one window: once created it starts the application in a view that fills it,
// registers the plugins and opens the kill-switch and machine-identifier channels, and shows
// itself when the application has drawn its first frame. A press that the application leaves
// alone in the top strip drags the window, since the application draws its own title bar.
class AppViewWindow final : public HostWindow {
    Q_OBJECT

public:
    struct Services {
        OwnedResourceTracker* tracker = nullptr;
        std::shared_ptr<KillSwitchOperations> killSwitch;
        std::shared_ptr<const MachineIdReader> machineIdReader;
    };

    AppViewWindow(AppProject project, Services services);
    ~AppViewWindow() override;

    // Null before the window is created and after it is closed.
    Engine* engine() const;

protected:
    bool onWindowCreated() override;
    void onWindowDestroyed() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void release();

    AppProject m_project;
    Services m_services;
    std::unique_ptr<ViewController> m_controller;
    std::unique_ptr<KillSwitchChannel> m_killSwitchChannel;
    std::unique_ptr<DeviceChannel> m_deviceChannel;
};

} // namespace velmo
