#pragma once

#include "core/exceptions/app_exceptions.h"

#include <memory>
#include <optional>

namespace velmo {

// The outcome of an operation run by ErrorHandler::safeExecute: its value on success, the
// converted failure otherwise.
template <typename T>
struct Result {
    std::optional<T> data;
    std::shared_ptr<const AppException> error;
    bool isSuccess = false;
};

template <>
struct Result<void> {
    std::shared_ptr<const AppException> error;
    bool isSuccess = false;
};

} // namespace velmo
