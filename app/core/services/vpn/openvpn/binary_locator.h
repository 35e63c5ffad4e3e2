#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// Where the tunnel's programs are, for diagnostics: any installed copy counts, nothing is
// checked beyond its existence, and the answer is never a failure.
class BinaryLocator {
public:
    static std::optional<QString> findOpenVpnBinary();
    static std::optional<QString> findOpenVpnBinary(const QString& executableDir);
    // The program that makes and removes the tunnel device: iproute2's "ip".
    static std::optional<QString> findTapctlBinary();
    static QString executableDir();

    static QStringList openVpnCandidates(const QString& executableDir);
    static QStringList tapctlCandidates();
};

} // namespace velmo
