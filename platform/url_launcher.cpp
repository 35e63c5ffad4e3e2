#include "platform/url_launcher.h"

namespace velmo {

bool isOpenableServiceUrl(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

bool launchServiceUrl(UrlLauncher& launcher, const QUrl& url, UrlLaunchMode mode)
{
    return isOpenableServiceUrl(url) && launcher.launch(url, mode);
}

} // namespace velmo
