#pragma once

#include <QString>
#include <QStringList>

namespace velmo {

// Texts that mark a failure of the tunnel device. The caller lower-cases the text; the
// comparison itself is exact.
class TapAdapterErrorPatterns {
public:
    static const QStringList& patterns();
    static bool matchesErrorMessage(const QString& text);
};

} // namespace velmo
