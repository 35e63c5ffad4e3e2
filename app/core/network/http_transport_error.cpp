/*
 * Keeps the message both as the standard what() text and as a QString, beside the kind and URL.
 */
#include "core/network/http_transport_error.h"

namespace velmo {

HttpTransportError::HttpTransportError(HttpTransportErrorKind kind, const QString& message,
                                       QUrl url)
    : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message),
      m_url(std::move(url))
{
}

} // namespace velmo
