#pragma once

#include "embedding/binary_messenger.h"
#include "embedding/method_reply.h"

#include <memory>

namespace velmo {

// The answer slot of one method call. Copies share the slot; the first answer counts and
// later ones are ignored. When the last copy goes without an answer, the caller is told
// not-implemented, so that no caller waits forever.
class MethodResult {
public:
    explicit MethodResult(BinaryReply reply);

    void success(EncodableValue value = {});
    void error(QString code, QString message, EncodableValue details = {});
    void notImplemented();
    void answer(const MethodReply& reply);

private:
    struct Slot;
    std::shared_ptr<Slot> m_slot;
};

} // namespace velmo
