#pragma once

#include <QString>
#include <QStringList>

namespace velmo {

// A profile from the service, made safe for an OpenVPN that runs with network rights.
struct SanitizedOpenVpnProfile {
    QString text;
    // The names of the directives that were taken out, in the order of their lines.
    QStringList dropped;
};

// Takes out of a profile every directive that would run a program, load code, write or
// read a file of OpenVPN's choosing, or open a second management interface; the command line
// sets logging, status and management itself. Every other line stays exactly as it was,
// carriage return included, and so does everything inside an inline block such as <ca>.
class OpenVpnProfileSanitizer {
public:
    static SanitizedOpenVpnProfile sanitize(const QString& profile);
};

} // namespace velmo
