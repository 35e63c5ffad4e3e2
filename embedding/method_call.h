#pragma once

#include "embedding/encodable_value.h"

#include <QString>

namespace velmo {

// One call on a method channel: the method's name and its one argument value.
struct MethodCall {
    QString method;
    EncodableValue arguments;
};

} // namespace velmo
