#pragma once

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace velmo {

struct SingleInstanceGuardTimings {
    // How long a later launch may take to hand over its arguments.
    std::chrono::milliseconds handOverLimit{2000};
    // How long a claim waits for another launch's claim to finish.
    std::chrono::milliseconds lockPatience{5000};
    std::chrono::milliseconds connectLimit{1000};
};

// One running program per user. The first launch listens on a local socket in the user's
// runtime folder; a later one hands its arguments to it and goes. Claims are serialised by a
// lock file beside the socket, so two launches at once cannot both win; a socket left by a
// dead instance answers nobody and is taken over.
class SingleInstanceGuard final : public QObject {
    Q_OBJECT

public:
    using Timings = SingleInstanceGuardTimings;
    enum class Claim { primary, handedOver };

    struct Hooks {
        // A later launch's arguments, on the UI thread.
        std::function<void(const QStringList& arguments)> onHandOver;
        std::function<void(const QString& line)> log;
    };

    static constexpr qsizetype kMaxHandOverBytes = 64 * 1024;

    // `folder` empty: the user's runtime folder.
    SingleInstanceGuard(QString name, Hooks hooks, QString folder = {}, Timings timings = {});
    ~SingleInstanceGuard() override;

    // Never fails: when the socket cannot be claimed for another reason this launch runs
    // unguarded, which the log says.
    QCoro::Task<Claim> claim(QStringList arguments);
    bool isListening() const;
    QString socketPath() const { return m_socketPath; }

private:
    QCoro::Task<bool> handOver(const QStringList& arguments);
    void listen();
    void accept(QLocalSocket* socket);
    void finish(QLocalSocket* socket, const QByteArray& data);
    void log(const QString& line) const;

    QString m_socketPath;
    Hooks m_hooks;
    Timings m_timings;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace velmo
