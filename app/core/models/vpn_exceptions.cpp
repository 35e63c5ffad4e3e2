/*
 * Defines the VPN-layer exceptions. Each one keeps its raw fields, builds its what() text once in
 * the constructor and returns that text from toString. VpnException also strips the
 * "VpnException:" and "VPN connect failed:" prefixes that nested failures pile up. connectFailed
 * then puts a single connect-failed prefix in front of the innermost text.
 */
#include "core/models/vpn_exceptions.h"

#include "core/utils/uncaught_errors.h"

namespace velmo::vpn {

namespace {

const QString kVpnExceptionPrefix = QStringLiteral("VpnException:");
const QString kConnectFailedPrefix = QStringLiteral("VPN connect failed:");
// Enough for any wrapping that retries add; a longer chain keeps what is left.
constexpr int kMaxUnwrapPasses = 8;

// Removes at most one of each prefix per call, the exception prefix first and case-sensitively,
// the connect prefix in any case. For example, "VpnException: VPN connect failed: x" becomes "x"
// in one call.
QString unwrapOnce(const QString& text)
{
    QString result = text;
    if (result.startsWith(kVpnExceptionPrefix))
        result = result.mid(kVpnExceptionPrefix.size()).trimmed();
    if (result.startsWith(kConnectFailedPrefix, Qt::CaseInsensitive))
        result = result.mid(kConnectFailedPrefix.size()).trimmed();
    return result;
}

} // namespace

VpnException::VpnException(const QString& message)
    : std::runtime_error(QStringLiteral("VpnException: %1").arg(message).toStdString()),
      m_message(message)
{
}

QString VpnException::toString() const
{
    return QString::fromStdString(what());
}

QString VpnException::rootMessage(const QString& text)
{
    QString current = text;
    // Loops until a pass changes nothing. For example, "VpnException: VPN connect failed:
    // VpnException: timeout" loses two prefixes in the first pass and one in the second; the third
    // pass finds "timeout" unchanged and stops.
    for (int pass = 0; pass < kMaxUnwrapPasses; ++pass) {
        const QString trimmed = current.trimmed();
        const QString unwrapped = unwrapOnce(trimmed);
        if (unwrapped == trimmed)
            break;
        current = unwrapped;
    }
    return current.trimmed();
}

QString VpnException::rootMessage(const std::exception_ptr& error)
{
    try {
        // Rethrows to learn the dynamic type. A VpnException gives its stored message, without the
        // "VpnException:" that what() adds. Any other exception, or a null pointer that skips the
        // rethrow, falls through to describeException's text.
        if (error)
            std::rethrow_exception(error);
    } catch (const VpnException& e) {
        return rootMessage(e.message());
    } catch (...) {
    }
    return rootMessage(describeException(error));
}

VpnException VpnException::connectFailed(const QString& text)
{
    const QString root = rootMessage(text);
    // Stripping stops after kMaxUnwrapPasses, so a long chain can still begin with the prefix. In
    // that case the prefix is kept as it is rather than doubled.
    if (root.startsWith(kConnectFailedPrefix, Qt::CaseInsensitive))
        return VpnException(root);
    return VpnException(kConnectFailedPrefix + QLatin1Char(' ') + root);
}

VpnException VpnException::connectFailed(const std::exception_ptr& error)
{
    // The pointer is first reduced to its root text; the text overload then unwraps it again,
    // which changes nothing.
    return connectFailed(rootMessage(error));
}

ActionAlreadyActiveException::ActionAlreadyActiveException(const QString& message,
                                                           const QString& action)
    : std::runtime_error(QStringLiteral("ActionAlreadyActiveException: %1 (action: %2)")
                             .arg(message, action)
                             .toStdString()),
      m_message(message), m_action(action)
{
}

QString ActionAlreadyActiveException::toString() const
{
    return QString::fromStdString(what());
}

// The server id is placed in the text form right after "partner_access_denied", the words the text
// form is recognised by.
PartnerAccessDeniedException::PartnerAccessDeniedException(const QString& serverId)
    : std::runtime_error(QStringLiteral("PartnerAccessDeniedException(partner_access_denied, %1)")
                             .arg(serverId)
                             .toStdString()),
      m_serverId(serverId)
{
}

QString PartnerAccessDeniedException::toString() const
{
    return QString::fromStdString(what());
}

PartnerCredentialsUnavailableException::PartnerCredentialsUnavailableException(
    const QString& message)
    : std::runtime_error(
          QStringLiteral("PartnerCredentialsUnavailableException: %1").arg(message).toStdString()),
      m_message(message)
{
}

QString PartnerCredentialsUnavailableException::toString() const
{
    return QString::fromStdString(what());
}

} // namespace velmo::vpn
