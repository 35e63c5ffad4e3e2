#include "core/network/network_access_pool.h"

#include "core/utils/application_scope.h"

#include <QNetworkAccessManager>

#include <algorithm>
#include <vector>

namespace velmo {

namespace {

struct Pool {
    std::shared_ptr<const TlsTrust> tlsTrust;
    std::weak_ptr<QNetworkAccessManager> manager;
};

} // namespace

std::shared_ptr<QNetworkAccessManager>
NetworkAccessPool::forThisThread(const std::shared_ptr<const TlsTrust>& tlsTrust)
{
    thread_local std::vector<Pool> pools;
    std::erase_if(pools, [](const Pool& pool) { return pool.manager.expired(); });
    for (const auto& pool : pools)
        if (pool.tlsTrust == tlsTrust)
            if (auto manager = pool.manager.lock())
                return manager;
    // Later while the event loop runs: a manager may go while one of its own signals is being
    // delivered. At once when the application object goes, since no loop will run again.
    std::shared_ptr<QNetworkAccessManager> manager(new QNetworkAccessManager,
                                                   [](QNetworkAccessManager* done) {
                                                       if (ApplicationScope::isEnding())
                                                           delete done;
                                                       else
                                                           done->deleteLater();
                                                   });
    pools.push_back({tlsTrust, manager});
    return manager;
}

} // namespace velmo
