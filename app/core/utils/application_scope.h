#pragma once

#include <functional>
#include <memory>

namespace velmo {

// What process-wide objects hold of Qt (objects, timers, network managers) must be gone before
// the Qt application object is: destroyed later, during the process's exit, they would run
// against a torn-down Qt. A release registered here runs when the application object is
// destroyed, the latest registered first, as statics would; registrations made after that
// wait for the next application object.
class ApplicationScope {
public:
    static void atEnd(std::function<void()> release);
    // True while the releases run: no event loop will delete anything later.
    static bool isEnding();

    // The process-wide T: made by `make` on first use and destroyed when the application object
    // goes. A use after that makes a new one.
    template <typename T, typename Make>
    static T& single(Make make)
    {
        static std::unique_ptr<T> instance;
        if (!instance) {
            instance = make();
            atEnd([] { instance.reset(); });
        }
        return *instance;
    }
};

} // namespace velmo
