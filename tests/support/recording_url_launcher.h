#pragma once

#include "platform/url_launcher.h"

#include <functional>
#include <stdexcept>
#include <vector>

namespace velmo::test {

// A URL launcher that records what it is asked to open and answers as the test says; a test
// plays the browser in `onOpened`.
class RecordingUrlLauncher : public UrlLauncher {
public:
    struct Launch {
        QUrl url;
        UrlLaunchMode mode;
    };

    bool canLaunch(const QUrl&) const override { return launchable; }

    bool launch(const QUrl& url, UrlLaunchMode mode) override
    {
        launches.push_back({url, mode});
        // Like the desktop: no browser view inside the application.
        if (mode == UrlLaunchMode::inAppBrowserView)
            return false;
        const bool external = mode == UrlLaunchMode::externalApplication;
        if (external && failExternal)
            throw std::runtime_error("no external application");
        if (!(external ? opensExternal : opensDefault))
            return false;
        if (onOpened)
            onOpened(url);
        return true;
    }

    bool launchable = true;
    bool opensExternal = true;
    bool opensDefault = true;
    bool failExternal = false;
    std::function<void(const QUrl&)> onOpened;
    std::vector<Launch> launches;
};

} // namespace velmo::test
