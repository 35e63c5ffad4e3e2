#pragma once

#include "embedding/binary_messenger.h"
#include "embedding/method_channel.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>

#include <functional>
#include <vector>

namespace velmo::test {

// A messenger that delivers in-process, from the event loop as the real one does; a channel
// without a handler is answered empty.
class LoopbackMessenger final : public BinaryMessenger {
public:
    void send(const QString& channel, const QByteArray& message, BinaryReply reply) override
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, channel, message, reply] {
                const BinaryMessageHandler handler = m_handlers.value(channel);
                if (handler)
                    handler(message, reply);
                else
                    reply({});
            },
            Qt::QueuedConnection);
    }
    void setMessageHandler(const QString& channel, BinaryMessageHandler handler) override
    {
        if (handler)
            m_handlers.insert(channel, std::move(handler));
        else
            m_handlers.remove(channel);
    }

private:
    QHash<QString, BinaryMessageHandler> m_handlers;
};

// The host program's kill-switch channel played by the test: each method answers what the
// test set (not-implemented when unset), and every call is recorded.
class FakeKillSwitchChannel {
public:
    explicit FakeKillSwitchChannel(BinaryMessenger& messenger)
        : m_channel(messenger, QStringLiteral("com.velmovpn.app.vpn/killswitch"))
    {
        m_channel.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
            calls.push_back(call);
            const auto answer = answers.find(call.method);
            result.answer(answer == answers.end() ? MethodReply::notImplemented() : answer->second);
        });
    }

    static EncodableValue resultMap(EncodableValue exitCode, const QString& output)
    {
        EncodableMap map{{EncodableValue("output"), EncodableValue(output)}};
        if (!exitCode.isNull())
            map.emplace(EncodableValue("exitCode"), std::move(exitCode));
        return map;
    }

    QStringList methods() const
    {
        QStringList names;
        for (const MethodCall& call : calls)
            names.append(call.method);
        return names;
    }

    std::map<QString, MethodReply> answers;
    std::vector<MethodCall> calls;

private:
    MethodChannel m_channel;
};

} // namespace velmo::test
