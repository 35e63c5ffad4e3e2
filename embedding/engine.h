#pragma once

#include "embedding/binary_messenger.h"
#include "embedding/embedder_api.h"
#include "embedding/plugin_registrar.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

namespace velmo {

class OwnedResourceTracker;

// The host's side of the running application: the messenger the host's channels listen on,
// the plugin registrar, the next-frame callbacks, and the C table handed to the application's
// entry. Every message from the application is copied when it arrives and handled from the
// event loop; every reply is copied back the same way.
class Engine final : public QObject, public BinaryMessenger {
    Q_OBJECT

public:
    // The tracker may be null; then nothing the application reports is recorded.
    Engine(QWidget* view, OwnedResourceTracker* tracker);
    ~Engine() override;

    const VelmoEngineApi* api() const { return &m_api; }
    QWidget* view() const { return m_view; }

    // Sends to the application; nobody listening gives an empty reply.
    void send(const QString& channel, const QByteArray& message, BinaryReply reply) override;
    void setMessageHandler(const QString& channel, BinaryMessageHandler handler) override;

    PluginRegistrar registrarForPlugin(const QString& registrationName);
    // Registration names in the order the plugins registered.
    const QStringList& registeredPlugins() const { return m_registeredPlugins; }

    // Runs once after the next frame the view draws.
    void addNextFrameCallback(std::function<void()> callback);
    void notifyFrameDrawn();

    // Hands an exception that escaped event delivery, and is being handled now, to the
    // application; false when the application takes none.
    bool reportEventError(const QString& context) const;

private:
    static Engine* from(VelmoEngine* engine);
    static void setAppHooks(VelmoEngine* engine, const VelmoAppHooks* hooks);
    static void sendMessage(VelmoEngine* engine, const char* channel, const uint8_t* data,
                            size_t size, uint64_t requestId);
    static void setListening(VelmoEngine* engine, const char* channel, int listening);
    static void sendReply(VelmoEngine* engine, uint64_t replyId, const uint8_t* data, size_t size);
    static void trackChildProcess(VelmoEngine* engine, int64_t pid);
    static void untrackChildProcess(VelmoEngine* engine, int64_t pid);
    static void trackCreatedDevice(VelmoEngine* engine, const char* name);
    static void untrackCreatedDevice(VelmoEngine* engine, const char* name);

    void receive(const QString& channel, const QByteArray& message, quint64 requestId);
    void replyToApplication(quint64 requestId, const QByteArray& reply);

    VelmoEngineApi m_api{};
    QPointer<QWidget> m_view;
    OwnedResourceTracker* m_tracker;
    const VelmoAppHooks* m_appHooks = nullptr;
    QHash<QString, BinaryMessageHandler> m_handlers;
    QSet<QString> m_applicationListens;
    QHash<quint64, BinaryReply> m_awaitingApplication;
    quint64 m_nextReplyId = 1;
    QStringList m_registeredPlugins;
    std::vector<std::function<void()>> m_nextFrameCallbacks;
};

} // namespace velmo
