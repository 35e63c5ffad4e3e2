#pragma once

#include <QCoroTask>
#include <QStringList>

namespace velmo {

// Prepares TLS once per process before the first HTTPS request: builds the TLS configuration
// (the system's roots plus the embedded ones) and installs the process-wide HTTP client
// factory on it. Every HTTP client made afterwards comes from that factory.
class WindowsTlsBootstrap {
public:
    // Runs the start-up on the first call; later calls, also while it runs, complete at once.
    static QCoro::Task<void> ensureInitialized();

    // Tests start over: the next call runs again and embeds these roots instead.
    static void resetForTesting(QStringList embeddedRootPems);
};

} // namespace velmo
