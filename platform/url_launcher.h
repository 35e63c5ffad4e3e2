#pragma once

#include <QUrl>

namespace velmo {

// How a URL is handed to the desktop: to an external application such as the system browser,
// or to whatever the platform does with that kind of URL by default.
enum class UrlLaunchMode { externalApplication, platformDefault };

// Opens URLs outside the application.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;

    // Whether anything on this desktop can take the URL.
    virtual bool canLaunch(const QUrl& url) const = 0;
    // False when nothing took the URL. Runs on the event loop and returns at once.
    virtual bool launch(const QUrl& url, UrlLaunchMode mode) = 0;
};

} // namespace velmo
