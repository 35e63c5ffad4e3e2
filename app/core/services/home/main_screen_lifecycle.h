#pragma once

#include "platform/app_lifecycle.h"

#include <functional>

namespace velmo {

// The home screen's part in the application lifecycle: resumed when the application is in
// use again (active after an inactive spell, or back from the tray), paused when it leaves
// the foreground. Stops listening when destroyed.
class MainScreenLifecycleBinding {
public:
    MainScreenLifecycleBinding(AppLifecycle& lifecycle, std::function<void()> onResumed,
                               std::function<void()> onPaused);
    ~MainScreenLifecycleBinding();
    MainScreenLifecycleBinding(const MainScreenLifecycleBinding&) = delete;
    MainScreenLifecycleBinding& operator=(const MainScreenLifecycleBinding&) = delete;

private:
    AppLifecycle& m_lifecycle;
    AppLifecycle::ListenerId m_resumedListener;
    AppLifecycle::ListenerId m_stateListener;
};

} // namespace velmo
