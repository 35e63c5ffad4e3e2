#pragma once

#include <type_traits>

namespace velmo {

// g++ 12 destroys a lambda written inside a co_await expression twice: the awaiting coroutine
// keeps a bitwise duplicate of the closure and runs the destructor of both, so what its
// captures own (a QString, a shared pointer) is released twice. No callee can undo that, so a
// helper that runs an operation takes a named one, which it copies into its own frame before
// it first suspends, or a closure that owns nothing, whose second destruction does nothing.
template <typename Operation>
concept AwaitSafeOperation = std::is_lvalue_reference_v<Operation> ||
    std::is_trivially_destructible_v<std::remove_cvref_t<Operation>>;

// What running the operation gives, for helpers that take it by forwarding reference.
template <typename Operation>
using OperationTask = std::invoke_result_t<std::remove_cvref_t<Operation>&>;

} // namespace velmo
