/*
 * Builds socket errors from the error text of a Qt socket or network reply, and the what() text of
 * a channel error from its code and message.
 */
#include "core/exceptions/platform_errors.h"

#include <QAbstractSocket>
#include <QNetworkReply>

namespace velmo {

SocketError SocketError::fromSocket(const QAbstractSocket& socket)
{
    return SocketError(socket.errorString());
}

SocketError SocketError::fromReply(const QNetworkReply& reply)
{
    return SocketError(reply.errorString());
}

namespace {

std::string channelErrorText(const QString& code, const std::optional<QString>& message)
{
    // A missing message prints as null, so code E1 without a message gives
    // PlatformChannelError(E1, null).
    return QStringLiteral("PlatformChannelError(%1, %2)")
        .arg(code, message.value_or(QStringLiteral("null")))
        .toStdString();
}

} // namespace

PlatformChannelError::PlatformChannelError(QString code, std::optional<QString> message,
                                           QVariant details)
    : std::runtime_error(channelErrorText(code, message)), m_code(std::move(code)),
      m_message(std::move(message)), m_details(std::move(details))
{
}

} // namespace velmo
