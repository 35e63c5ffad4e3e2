#pragma once

#include <QMetaObject>

#include <cstdint>
#include <functional>
#include <map>

namespace velmo {

// Tells screens that the application is in use again ("resumed"): the application became
// active after it was not, or the window came back from the tray. Screens that show server
// data reload then.
class AppLifecycle {
public:
    using ListenerId = std::uint64_t;

    AppLifecycle() = default;
    ~AppLifecycle();
    AppLifecycle(const AppLifecycle&) = delete;
    AppLifecycle& operator=(const AppLifecycle&) = delete;

    // The process's observer, following the GUI application's state once there is one.
    static AppLifecycle& instance();

    // Hears of every activation of the running GUI application after an inactive spell; does
    // nothing without a GUI application or when it watches already.
    void watchApplication();

    ListenerId addResumedListener(std::function<void()> listener);
    void removeResumedListener(ListenerId id);

    // The window came back from the tray; tests raise it too.
    void raiseResumed();

    // Whether the application is in the foreground: true until it goes inactive, and again
    // once it is active.
    bool isResumed() const { return m_resumed; }
    // Hears every change of `isResumed`.
    ListenerId addStateListener(std::function<void(bool resumed)> listener);
    void removeStateListener(ListenerId id);
    // The application's foreground state changed; tests set it too.
    void setResumed(bool resumed);

private:
    std::map<ListenerId, std::function<void()>> m_listeners;
    std::map<ListenerId, std::function<void(bool)>> m_stateListeners;
    bool m_resumed = true;
    ListenerId m_nextId = 1;
    QMetaObject::Connection m_watch;
    bool m_wasInactive = false;
};

} // namespace velmo
