#include "platform/url_launcher.h"

namespace velmo {

bool isOpenableServiceUrl(const QUrl& url)
{
    // A user name or password before the host reads like the name of a trusted site
    // ("https://velmo.example:x@elsewhere/") while the page comes from elsewhere.
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           url.userInfo().isEmpty();
}

bool launchServiceUrl(UrlLauncher& launcher, const QUrl& url, UrlLaunchMode mode)
{
    return isOpenableServiceUrl(url) && launcher.launch(url, mode);
}

} // namespace velmo
