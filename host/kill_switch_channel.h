#pragma once

#include "embedding/method_channel.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace velmo {

class KillSwitchOperations;

// The kill-switch channel. The firewall work (with its name look-ups and retries) runs on one
// worker thread, one call at a time in the order the calls arrived, so the window never waits
// for it; each answer is handed back to the main thread and given there.
class KillSwitchChannel final : public QObject {
    Q_OBJECT

public:
    static constexpr char kName[] = "com.velmovpn.app.vpn/killswitch";

    KillSwitchChannel(BinaryMessenger& messenger, std::shared_ptr<KillSwitchOperations> operations);
    // Waits for the call being worked on and for the worker thread's end; calls not started yet
    // are answered not-implemented.
    ~KillSwitchChannel() override;

private:
    using Work = std::function<MethodReply(KillSwitchOperations& operations)>;
    void handleCall(const MethodCall& call, MethodResult result);
    void runOnWorker(Work work, MethodResult result);
    void finish(quint64 callId, const MethodReply& reply);
    void workOffQueue();

    MethodChannel m_channel;
    std::shared_ptr<KillSwitchOperations> m_operations;
    std::map<quint64, MethodResult> m_running;
    quint64 m_nextCallId = 1;
    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    // Joined when the channel goes, so no thread of ours is still ending (releasing what Qt
    // keeps per thread) while the program ends; a QThread's wait returns before that.
    std::thread m_worker;
};

} // namespace velmo
