/*
 * Tests StandardMethodCodec, which frames StandardMessageCodec values as method calls and replies.
 * Calls and every reply kind must round-trip, and a not-implemented reply must encode as no bytes.
 * Calls or replies of the wrong shape must throw MalformedMessageError.
 */
#include "embedding/malformed_message_error.h"
#include "embedding/standard_message_codec.h"
#include "embedding/standard_method_codec.h"
#include "embedding/encodable_printers.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(StandardMethodCodec, CarriesCallsAndEveryKindOfReply)
{
    const MethodCall call{QStringLiteral("apply"), EncodableMap{{"handshakePort", 443}}};
    const MethodCall decoded =
        StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
    EXPECT_EQ(decoded.method, call.method);
    EXPECT_EQ(decoded.arguments, call.arguments);

    for (const MethodReply& reply :
         {MethodReply::success(EncodableMap{{"exitCode", 0}, {"output", "KS: done"}}),
          MethodReply::success(EncodableValue()),
          MethodReply::error(QStringLiteral("invalid_args"), QStringLiteral("Expected map"),
                             EncodableList{1}),
          MethodReply::error(QStringLiteral("machine_id_unavailable"), QString()),
          MethodReply::notImplemented()})
        EXPECT_EQ(StandardMethodCodec::decodeReply(StandardMethodCodec::encodeReply(reply)), reply);
    // No bytes stand for not implemented, and the round trip above shows that decoding them gives
    // that kind back.
    EXPECT_TRUE(StandardMethodCodec::encodeReply(MethodReply::notImplemented()).isEmpty());
}

TEST(StandardMethodCodec, RefusesMalformedCallsAndReplies)
{
    // Concatenates the encodings of several values. A call is a method-name value followed by
    // exactly one arguments value.
    const auto message = [](std::initializer_list<EncodableValue> values) {
        QByteArray bytes;
        for (const auto& value : values)
            bytes += StandardMessageCodec::encode(value);
        return bytes;
    };
    // A method name that is not a string, a call without its argument, a call with more.
    EXPECT_THROW(StandardMethodCodec::decodeMethodCall(message({1, EncodableValue()})),
                 MalformedMessageError);
    EXPECT_THROW(StandardMethodCodec::decodeMethodCall(message({"apply"})), MalformedMessageError);
    EXPECT_THROW(StandardMethodCodec::decodeMethodCall(message({"apply", 1, 2})),
                 MalformedMessageError);
    // An unknown envelope, an error whose code is not a string, a success with stray bytes.
    EXPECT_THROW(StandardMethodCodec::decodeReply(QByteArray("\x02\x00", 2)),
                 MalformedMessageError);
    // The error envelope holds a code, a message and details. A number in the place of the code
    // makes it malformed.
    EXPECT_THROW(StandardMethodCodec::decodeReply(QByteArray(1, '\x01') +
                                                  message({7, "text", EncodableValue()})),
                 MalformedMessageError);
    // A success envelope holds exactly one value, so a second true counts as stray bytes.
    EXPECT_THROW(StandardMethodCodec::decodeReply(QByteArray(1, '\x00') + message({true, true})),
                 MalformedMessageError);
}

} // namespace
} // namespace velmo
