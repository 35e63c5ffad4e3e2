#include "platform/desktop_url_launcher.h"

#include <QDesktopServices>
#include <QGuiApplication>

namespace velmo {

namespace {

// The desktop's services are reached through the GUI application; without one there is none.
bool hasDesktop()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

bool DesktopUrlLauncher::canLaunch(const QUrl& url) const
{
    return hasDesktop() && url.isValid() && !url.scheme().isEmpty();
}

bool DesktopUrlLauncher::launch(const QUrl& url, UrlLaunchMode mode)
{
    if (mode == UrlLaunchMode::inAppBrowserView)
        return false;
    return canLaunch(url) && QDesktopServices::openUrl(url);
}

} // namespace velmo
