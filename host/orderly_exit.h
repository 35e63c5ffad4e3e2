#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace velmo {

class BinaryMessenger;

struct OrderlyExitTimings {
    // How long the application's Exit may run before the program ends without it: the
    // tunnel's orderly stop, the lease end and the services' disposal fit well inside.
    std::chrono::milliseconds applicationExit = std::chrono::seconds(30);
};

// Turns a termination signal into the application's own Exit, the one the tray's menu runs
// (disconnect, lease end, clean-up), which ends by closing the window and so the event loop.
// The loop ends at once instead when no application takes the request, on a second signal,
// or when the Exit outruns its limit. The program ends with the first signal's number.
class OrderlyExit final : public QObject {
public:
    static constexpr char kChannel[] = "com.velmovpn.app.desktop/exit";
    static constexpr char kExitMethod[] = "exitApplication";

    // `messenger` gives the running application's messenger, or null when there is none.
    // `endLoop` ends the event loop with a code; QCoreApplication::exit when empty.
    explicit OrderlyExit(std::function<BinaryMessenger*()> messenger,
                         std::function<void(int code)> endLoop = {},
                         OrderlyExitTimings timings = {});

    void request(int signalNumber);
    // The first signal that asked for the end; none when the program ends another way.
    std::optional<int> signalNumber() const { return m_signal; }

private:
    void endNow(const QString& why);

    std::function<BinaryMessenger*()> m_messenger;
    std::function<void(int)> m_endLoop;
    std::optional<int> m_signal;
    QTimer m_limit;
};

} // namespace velmo
