#pragma once

#include <QSslConfiguration>

#include <functional>
#include <mutex>
#include <optional>

namespace velmo {

// The TLS configuration HTTP clients share, made when a connection first needs it: reading
// and parsing the system's whole root store takes a noticeable part of the start-up and stays
// in memory, while a process that never opens a TLS connection never needs it.
class TlsTrust {
public:
    explicit TlsTrust(std::function<QSslConfiguration()> make);
    explicit TlsTrust(QSslConfiguration configuration);
    TlsTrust(const TlsTrust&) = delete;
    TlsTrust& operator=(const TlsTrust&) = delete;

    // Made on the first call, from any thread; the same configuration afterwards.
    const QSslConfiguration& configuration() const;

private:
    mutable std::function<QSslConfiguration()> m_make;
    mutable std::optional<QSslConfiguration> m_configuration;
    mutable std::once_flag m_made;
};

} // namespace velmo
