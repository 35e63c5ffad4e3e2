#include "core/network/velmo_http_client.h"

namespace velmo {

std::shared_ptr<HttpClient> VelmoHttpClient::shared()
{
    static const std::shared_ptr<HttpClient> client = HttpClient::create();
    return client;
}

} // namespace velmo
