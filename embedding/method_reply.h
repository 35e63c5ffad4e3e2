#pragma once

#include "embedding/encodable_value.h"

#include <QString>

namespace velmo {

// The answer to one method call as the caller receives it.
struct MethodReply {
    enum class Kind { Success, Error, NotImplemented };

    Kind kind = Kind::NotImplemented;
    EncodableValue value;   // the success value
    QString errorCode;      // for an error
    QString errorMessage;   // for an error; may be empty
    EncodableValue details; // for an error; null when there are none

    static MethodReply success(EncodableValue value)
    {
        return {Kind::Success, std::move(value), {}, {}, {}};
    }
    static MethodReply error(QString code, QString message, EncodableValue details = {})
    {
        return {Kind::Error, {}, std::move(code), std::move(message), std::move(details)};
    }
    static MethodReply notImplemented() { return {}; }

    friend bool operator==(const MethodReply&, const MethodReply&) = default;
};

} // namespace velmo
