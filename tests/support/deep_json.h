#pragma once

#include <QByteArray>

namespace velmo::test {

// A JSON array nested `depth` levels deep: far past what copying, printing or walking a parsed
// value survives on the stack.
inline QByteArray deeplyNestedJson(int depth = 100000)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace velmo::test
