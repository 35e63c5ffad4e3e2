/*
 * Keeps one client in the application scope, made on first request through HttpClient::create and
 * then reused.
 */
#include "core/network/velmo_http_client.h"

#include "core/utils/application_scope.h"

namespace velmo {

std::shared_ptr<HttpClient> VelmoHttpClient::shared()
{
    return ApplicationScope::single<std::shared_ptr<HttpClient>>(
        [] { return std::make_unique<std::shared_ptr<HttpClient>>(HttpClient::create()); });
}

} // namespace velmo
