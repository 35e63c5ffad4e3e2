#pragma once

#include <QUrl>

namespace velmo {

// How a URL is handed to the desktop: to an external application such as the system browser,
// to whatever the platform does with that kind of URL by default, or to a browser view inside
// the application. The desktop has no in-app browser: that mode answers false, and callers
// fall back to an external application.
enum class UrlLaunchMode { externalApplication, platformDefault, inAppBrowserView };

// Opens URLs outside the application.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;

    // Whether anything on this desktop can take the URL.
    virtual bool canLaunch(const QUrl& url) const = 0;
    // False when nothing took the URL. Runs on the event loop and returns at once.
    virtual bool launch(const QUrl& url, UrlLaunchMode mode) = 0;
};

// A URL the service sent (a page, an onboarding link): opened only when it is https with a
// host and no user information, so an answer cannot make the desktop run another scheme's
// handler or dress another site in the service's name. False otherwise.
bool isOpenableServiceUrl(const QUrl& url);
bool launchServiceUrl(UrlLauncher& launcher, const QUrl& url, UrlLaunchMode mode);

} // namespace velmo
