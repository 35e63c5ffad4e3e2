#pragma once

#include "embedding/binary_messenger.h"
#include "embedding/method_call.h"
#include "embedding/method_reply.h"
#include "embedding/method_result.h"

#include <functional>

namespace velmo {

// A named channel of method calls over a messenger, with the standard method codec.
class MethodChannel {
public:
    using MethodCallHandler = std::function<void(const MethodCall& call, MethodResult result)>;
    using ReplyHandler = std::function<void(const MethodReply& reply)>;

    MethodChannel(BinaryMessenger& messenger, QString name);

    const QString& name() const { return m_name; }

    // A message that is not a method call is answered with the error "malformed_call".
    void setMethodCallHandler(MethodCallHandler handler);
    // A reply that cannot be decoded reaches onReply as the error "malformed_reply".
    void invokeMethod(const QString& method, const EncodableValue& arguments, ReplyHandler onReply);

private:
    BinaryMessenger& m_messenger;
    QString m_name;
};

} // namespace velmo
