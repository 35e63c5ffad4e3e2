#pragma once

#include "core/services/base_managed_service.h"
#include "core/utils/clock.h"
#include "platform/window_manager.h"

#include <QSize>

#include <functional>
#include <optional>

namespace velmo {

class SystemTrayService;

// Keeps the one window at its fixed size with the application's own caption, turns a close
// request into hiding to the tray (the tray's Exit when there is no tray icon to come back
// from; minimising when there is no tray service at all) and brings the window back for the
// tray.
class DesktopWindowService final : public BaseManagedService, public WindowListener {
public:
    static constexpr QSize kWindowSize{420, 842};
    // A resize this soon after a constraint pass is the pass's own.
    static constexpr qint64 kOwnResizeMs = 300;

    // `tray` gives the tray service at initialisation; it may give null.
    DesktopWindowService(WindowManager& windows, std::function<SystemTrayService*()> tray,
                         const Clock& clock = Clock::system());
    ~DesktopWindowService() override;

    // Over DesktopPorts' window manager; only made when one is installed.
    static DesktopWindowService& instance();

    QCoro::Task<ServiceHealth> checkHealth() override;

    // Never fails to the caller; a call while a pass runs is dropped.
    QCoro::Task<void> applyFixedWindowConstraints();
    QCoro::Task<void> handleWindowClose();
    QCoro::Task<void> handleWindowResize();
    QCoro::Task<void> handleWindowMaximize();
    QCoro::Task<void> showMainWindowFromTray();

    void onWindowClose() override;
    void onWindowResize() override;
    void onWindowMaximize() override;

    bool isInitialized() const { return m_initialized; }
    WindowManager& windowManager() { return m_windows; }

protected:
    QCoro::Task<void> performInitialization() override;
    QCoro::Task<void> performDisposal() override;

private:
    WindowManager& m_windows;
    std::function<SystemTrayService*()> m_trayLookup;
    const Clock& m_clock;
    bool m_initialized = false;
    SystemTrayService* m_tray = nullptr;
    bool m_applying = false;
    // Monotonic reading of the last complete pass.
    std::optional<qint64> m_lastConstraintsMs;
};

} // namespace velmo
