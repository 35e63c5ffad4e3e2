#pragma once

#include "embedding/method_call.h"
#include "embedding/method_reply.h"

#include <QByteArray>

namespace velmo {

// Method calls and their replies in the standard message codec's value format.
//   call:            the method name as a string value, then the argument value
//   success reply:   byte 0x00, then the value
//   error reply:     byte 0x01, then the code as a string value, the message as a string value
//                    and the details value (null when there are none)
//   not implemented: the empty message
class StandardMethodCodec {
public:
    static QByteArray encodeMethodCall(const MethodCall& call);
    static MethodCall decodeMethodCall(const QByteArray& message);

    static QByteArray encodeReply(const MethodReply& reply);
    static MethodReply decodeReply(const QByteArray& message);
};

} // namespace velmo
