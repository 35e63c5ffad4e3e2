#pragma once

#include <QString>

namespace velmo {

// Finds the client secret of Google sign-in in the install-time file
// "google_oauth_web_client.json" beside the program: first in its "config" folder, then in
// the program's folder itself. The secret is never built into the program, where anyone
// could read it out of a release.
class GoogleOAuthConfig {
public:
    // The secret, trimmed, or the empty text when no file yields one; never fails. A file that
    // cannot be read is logged with its path and the kind of failure, never its text.
    static QString resolveWebClientSecret();
    // The same, beside a program in `programFolder`.
    static QString resolveWebClientSecret(const QString& programFolder);

    // Where the installer puts the file, beside a program in `programFolder`.
    static QString installedFilePath(const QString& programFolder);
};

} // namespace velmo
