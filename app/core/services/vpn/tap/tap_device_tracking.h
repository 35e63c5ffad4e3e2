#pragma once

#include <QString>

#include <functional>

namespace velmo {

// Tells the host which tunnel devices the application made, so that its exit clean-up
// removes them. The application's entry installs the hooks; without them nothing is told.
class TapDeviceTracking {
public:
    struct Hooks {
        std::function<void(const QString& device)> created;
        std::function<void(const QString& device)> deleted;
    };

    static void install(Hooks hooks);
    static void deviceCreated(const QString& device);
    static void deviceDeleted(const QString& device);

private:
    static Hooks& hooks();
};

} // namespace velmo
