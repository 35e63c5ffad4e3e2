#pragma once

#include <QCoroTask>

#include <functional>

namespace velmo {

enum class HapticKind { selectionClick, lightImpact };

// The platform's haptic feedback facility. Desktops have none, so a request does nothing
// unless a handler is installed (tests install one to see the requests).
class PlatformHaptics {
public:
    using Handler = std::function<void(HapticKind)>;

    static void setHandler(Handler handler);
    // May raise whatever the handler raises.
    static void request(HapticKind kind);
};

// The haptic calls of the controls. Each one asks the platform without waiting, swallows any
// error of the request and completes at once.
class UiHaptics {
public:
    // Before a settings toggle acts.
    static QCoro::Task<void> toggle();
    // Tab switches, cache rows, the status screen.
    static QCoro::Task<void> selection();
    // A press held until it counts as a long press.
    static QCoro::Task<void> longPress();

private:
    static void play(HapticKind kind);
};

} // namespace velmo
