#pragma once

#include <QString>

#include <functional>

namespace velmo {

// What the stores do to the user's files on their own, such as moving a damaged file aside.
// The lines go to the developer log until the application routes them into its own log.
class StorageLog {
public:
    using Sink = std::function<void(const QString& line)>;

    // A null sink restores the developer log.
    static void setSink(Sink sink);
    static void warning(const QString& line);
};

} // namespace velmo
