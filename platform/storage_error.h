#pragma once

#include <QString>

#include <stdexcept>

namespace velmo {

// A store of the user's data on this device failed (a file, the Secret Service): a failure
// of the device, not of the network.
class StorageError : public std::runtime_error {
public:
    explicit StorageError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

} // namespace velmo
