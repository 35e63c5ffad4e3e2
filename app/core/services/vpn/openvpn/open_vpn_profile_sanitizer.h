#pragma once

#include <QString>
#include <QStringList>

namespace velmo {

// A profile from the service, made safe for an OpenVPN that runs with network rights.
struct SanitizedOpenVpnProfile {
    // The kept options, one plain line each, and the kept inline blocks.
    QString text;
    // The names of the options and blocks that were taken out, in the order of their lines.
    QStringList dropped;
    // Why no part of the profile may be used; empty when it may.
    QString refusal;
};

// Reads a profile the way OpenVPN 2.6 reads a file (its line buffer, quoting, comments, inline
// blocks and "setenv opt") and keeps only the client options a provider's profile carries, with
// arguments of the expected shape, and the inline certificate, key and credential blocks.
// Nothing kept can make OpenVPN run a program, load code, or read or write a file. The kept
// options are written anew in a plain form, so OpenVPN reads exactly what was checked. The
// command line alone sets management, credentials, logging, status and the script level.
class OpenVpnProfileSanitizer {
public:
    // Real profiles hold a few certificates and keys: some kilobytes.
    static constexpr qsizetype kMaxProfileBytes = 1024 * 1024;

    static SanitizedOpenVpnProfile sanitize(const QString& profile);
};

} // namespace velmo
