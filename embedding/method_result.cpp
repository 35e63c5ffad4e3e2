/*
 * Keeps one shared reply slot per call, so that any copy of a MethodResult can answer it, but only
 * once.
 */
#include "embedding/method_result.h"

#include "embedding/standard_method_codec.h"

namespace velmo {

struct MethodResult::Slot {
    BinaryReply reply;

    ~Slot()
    {
        // An empty message is what decodeReply reads as not-implemented.
        if (reply)
            reply({});
    }
};

MethodResult::MethodResult(BinaryReply reply) : m_slot(std::make_shared<Slot>())
{
    m_slot->reply = std::move(reply);
}

void MethodResult::answer(const MethodReply& reply)
{
    if (!m_slot->reply)
        return;
    // Clearing the slot before sending means every later answer, and the destructor, find it
    // empty.
    const BinaryReply send = std::exchange(m_slot->reply, nullptr);
    send(StandardMethodCodec::encodeReply(reply));
}

void MethodResult::success(EncodableValue value)
{
    answer(MethodReply::success(std::move(value)));
}

void MethodResult::error(QString code, QString message, EncodableValue details)
{
    answer(MethodReply::error(std::move(code), std::move(message), std::move(details)));
}

void MethodResult::notImplemented()
{
    answer(MethodReply::notImplemented());
}

} // namespace velmo
