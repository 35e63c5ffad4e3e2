#pragma once

#include <QString>

namespace velmo {

// Lines about the host's own progress (window shown, exit clean-up) on standard error, only
// when VELMO_HOST_DIAGNOSTICS is 1. Tests of the real program read them; the host otherwise
// writes nothing.
void writeHostDiagnostic(const QString& line);

} // namespace velmo
