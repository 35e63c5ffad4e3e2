/*
 * Writes one prefixed, flushed line to standard error per call; the environment variable is read
 * once, at the first call, so later changes to it have no effect.
 */
#include "host/host_diagnostics.h"

#include <cstdio>

namespace velmo {

void writeHostDiagnostic(const QString& line)
{
    static const bool enabled = qEnvironmentVariableIntValue("VELMO_HOST_DIAGNOSTICS") == 1;
    if (!enabled)
        return;
    std::fprintf(stderr, "VelmoVPN host: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

} // namespace velmo
