#pragma once

#include "platform/url_launcher.h"

namespace velmo {

// The desktop's handler of each URL scheme (xdg-open and the portal on Linux). The external
// and default modes end in the same call: the desktop itself picks the application. There is
// no in-app browser view.
class DesktopUrlLauncher final : public UrlLauncher {
public:
    bool canLaunch(const QUrl& url) const override;
    bool launch(const QUrl& url, UrlLaunchMode mode) override;
};

} // namespace velmo
