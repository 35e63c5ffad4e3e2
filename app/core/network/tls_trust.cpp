/*
 * Builds the shared TLS configuration once, under a once flag, from the given value, the maker
 * function or Qt's default.
 */
#include "core/network/tls_trust.h"

namespace velmo {

TlsTrust::TlsTrust(std::function<QSslConfiguration()> make) : m_make(std::move(make))
{
}

TlsTrust::TlsTrust(QSslConfiguration configuration) : m_configuration(std::move(configuration))
{
}

const QSslConfiguration& TlsTrust::configuration() const
{
    std::call_once(m_made, [this] {
        if (!m_configuration)
            m_configuration = m_make ? m_make() : QSslConfiguration::defaultConfiguration();
        // Dropping the maker frees whatever it captured.
        m_make = nullptr;
    });
    return *m_configuration;
}

} // namespace velmo
