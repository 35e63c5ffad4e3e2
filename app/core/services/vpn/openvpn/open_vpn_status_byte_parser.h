#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// Bytes that went through the tunnel since it started, from the user's side.
struct OpenVpnByteCounters {
    qint64 download = 0;
    qint64 upload = 0;
    friend bool operator==(const OpenVpnByteCounters&, const OpenVpnByteCounters&) = default;
};

// The traffic counters of an OpenVPN status file: the client report's TUN/TAP and TCP/UDP
// lines, older "bytes received/sent" lines and a server's CLIENT_LIST rows.
class OpenVpnStatusByteParser {
public:
    // Nothing unless both directions have a value.
    static std::optional<OpenVpnByteCounters> parseLines(const QStringList& lines);
};

} // namespace velmo
