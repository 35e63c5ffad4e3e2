/*
 * Sorts each line of OpenVPN's stdout and stderr into an action on the engine, through the
 * callbacks. Progress sets "connecting", an established link marks the engine connected and starts
 * usage tracking, and a recognised failure ends the attempt. Ending resets counters, sets
 * "disconnected", awaits clean-up and then emits a user-facing error text. In each handler the
 * order of the checks decides which rule wins when a line matches several. Device health checks
 * started from stderr run in m_work instead of being awaited.
 */
#include "core/services/vpn/openvpn/local_open_vpn_stream_handler.h"

#include "core/services/vpn/openvpn/local_open_vpn_log_parser.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"

#include <algorithm>
#include <initializer_list>

namespace velmo {

namespace {

const QString kSource = QStringLiteral("LocalOpenVpnStreamHandler");

QString authFailedText()
{
    return QStringLiteral(
        "AUTH_FAILED: Authentication failed - please check your credentials and try again.");
}

QString interfaceFailureText()
{
    return QStringLiteral(
        "Network interface configuration failed. Please try running as administrator.");
}

// Plain case-sensitive substring search; true as soon as one needle is found, false for an empty
// list.
bool containsAny(const QString& line, std::initializer_list<const char*> needles)
{
    return std::any_of(needles.begin(), needles.end(), [&line](const char* needle) {
        return line.contains(QLatin1String(needle));
    });
}

// This subset counts as a network failure too, and it also picks the interface text in
// networkFailureText.
bool isInterfaceFailure(const QString& line)
{
    // The Linux wordings come from OpenVPN's own device set-up.
    return containsAny(line, {"Route addition failed", "Interface configuration failed",
                              "Linux can't add IP to interface", "Linux can't bring",
                              "Linux can't set mtu", "Linux ip addr add failed",
                              "Linux ip link set failed"});
}

bool isNetworkFailure(const QString& line)
{
    // Matches are case-sensitive, so "ECONNRESET" and "Connection reset" are different rules; only
    // the first is a failure here.
    return isInterfaceFailure(line) || containsAny(line, {"RESOLVE: Cannot resolve host address",
                                                          "Connection timed out",
                                                          "Connection refused",
                                                          "Network is unreachable",
                                                          "No route to host",
                                                          "ECONNRESET",
                                                          "EHOSTUNREACH",
                                                          "ENETUNREACH",
                                                          "Packet filter blocked",
                                                          "Windows Firewall blocked",
                                                          "Antivirus software interference",
                                                          "Security software blocked connection",
                                                          "Access denied by security policy",
                                                          "Firewall rule blocked",
                                                          "Connection blocked by firewall",
                                                          "Cannot set IP address",
                                                          "IP address conflict",
                                                          "DHCP assignment failed",
                                                          "DNS configuration failed",
                                                          "Network interface not found"});
}

// The first matching branch wins. "Connection blocked by firewall" passes the first two checks and
// hits "blocked", so it gets the firewall text. "ENETUNREACH" matches none of the branches and
// gets the generic text.
QString networkFailureText(const QString& line)
{
    if (line.contains(QLatin1String("RESOLVE: Cannot resolve host address")))
        return QStringLiteral(
            "Cannot connect to VPN server. Please check your internet connection.");
    if (line.contains(QLatin1String("Connection refused")))
        return QStringLiteral("VPN server refused connection. Server may be down or overloaded.");
    // This is case-sensitive: "Packet filter blocked" matches through "blocked", but "Access
    // denied by security policy" does not match and falls to the generic text.
    if (containsAny(line, {"Firewall", "blocked", "Security software"}))
        return QStringLiteral("Connection blocked by firewall or security software. Please check "
                              "your firewall settings.");
    if (isInterfaceFailure(line))
        return interfaceFailureText();
    if (containsAny(line, {"IP address conflict", "DHCP assignment failed"}))
        return QStringLiteral(
            "Network configuration conflict detected. Please check your network settings.");
    return QStringLiteral("Network connectivity issue detected");
}

bool isPortFailure(const QString& line)
{
    return containsAny(line, {"UDP: Cannot bind to local port", "TCP: Cannot bind to local port",
                              "Port already in use", "Permission denied (bind)",
                              "Protocol not supported"});
}

// "Permission denied (bind)" matches the second branch. A "Cannot bind to local port" line matches
// none of them and gets the generic text.
QString portFailureText(const QString& line)
{
    if (line.contains(QLatin1String("Port already in use")))
        return QStringLiteral(
            "VPN port is already in use. Please close other VPN applications and try again.");
    if (line.contains(QLatin1String("Permission denied")))
        return QStringLiteral(
            "Insufficient permissions to bind port. Please run as administrator.");
    if (line.contains(QLatin1String("Protocol not supported")))
        return QStringLiteral("VPN protocol not supported. Please check your configuration.");
    return QStringLiteral("Port binding error detected");
}

// The cipher rule needs both words in the same line, in any position.
bool isConfigurationFailure(const QString& line)
{
    return containsAny(line,
                       {"Options error: Unrecognized option", "Options error: --ca fails with",
                        "Options error: --cert fails with", "Options error: --key fails with",
                        "Cannot open configuration file", "Parse error in configuration file"}) ||
           (line.contains(QLatin1String("Cipher")) &&
            line.contains(QLatin1String("not supported")));
}

} // namespace

LocalOpenVpnStreamHandler::LocalOpenVpnStreamHandler(LocalOpenVpnStreamCallbacks callbacks)
    : m_callbacks(std::move(callbacks))
{
}

// Stdout rules run in this order: device failure, authentication, the harmless route-exists
// warning, then completion with errors or route failure. A route-exists line therefore returns
// before it can count as a route failure.
QCoro::Task<void> LocalOpenVpnStreamHandler::handleStdout(QString line)
{
    debugTrace(QStringLiteral("[stdout] %1").arg(line), kSource);
    if (LocalOpenVpnLogParser::isTapRelatedLine(line))
        debugTrace(QStringLiteral("TAP-related output line"), kSource);

    if (LocalOpenVpnLogParser::matchesStdoutTapFailure(line)) {
        // Automatic recovery reports on its own, so no error text is emitted here; it runs only if
        // the handler survived the clean-up.
        const bool stillHere = co_await stopAsDisconnected();
        if (stillHere)
            m_callbacks.handleTapCorruption(line);
        co_return;
    }
    if (LocalOpenVpnLogParser::isAuthFailure(line)) {
        co_await failWith(authFailedText());
        co_return;
    }
    if (LocalOpenVpnLogParser::isRouteExistsWarning(line)) {
        debugTrace(QStringLiteral("Route already exists; this is normal"), kSource);
        co_return;
    }
    if (LocalOpenVpnLogParser::isConnectionCompletedWithErrors(line) ||
        LocalOpenVpnLogParser::isRouteSetupFailure(line)) {
        co_await failWith(interfaceFailureText());
        co_return;
    }
    // There is no return after the progress update, so a line that also means established still
    // gets marked connected below, and connected is the state that ends up set.
    if (LocalOpenVpnLogParser::isConnectingProgress(line))
        m_callbacks.updateState(QStringLiteral("connecting"));
    else if (containsAny(line, {"TCP connection established", "UDP link", "TLS: Initial packet",
                                "Control Channel", "PUSH: Received control message",
                                "TAP-WIN32 device", "TAP-Windows", "ARP Flush"}))
        debugTrace(QStringLiteral("Connection progress"), kSource);
    if (LocalOpenVpnLogParser::isConnectionEstablished(line))
        markConnected();
}

// Stderr checks the established link first and returns, so a line that means connected is never
// read as a failure by the rules below it.
QCoro::Task<void> LocalOpenVpnStreamHandler::handleStderr(QString line)
{
    debugTrace(QStringLiteral("[stderr] %1").arg(line), kSource);
    if (LocalOpenVpnLogParser::isTapRelatedLine(line))
        debugTrace(QStringLiteral("TAP-related output line"), kSource);

    if (LocalOpenVpnLogParser::isConnectionEstablished(line)) {
        markConnected();
        co_return;
    }
    if (LocalOpenVpnLogParser::isConnectionCompletedWithErrors(line)) {
        co_await failWith(interfaceFailureText());
        co_return;
    }
    if (LocalOpenVpnLogParser::matchesStderrTapFailure(line)) {
        // During a manual reinstall the attempt is stopped quietly, with no error text and no
        // health check.
        if (m_callbacks.isManualTapReinstallInProgress()) {
            co_await stopAsDisconnected();
            co_return;
        }
        // The health check is started in the background before the failure's clean-up and runs
        // alongside it; whenIdle waits for it.
        if (m_callbacks.isTapHealthCheckAllowed())
            m_work.start(m_callbacks.checkTapHealth(), QStringLiteral("TAP health check"));
        co_await failWith(QStringLiteral("TAP_ADAPTER_ERROR: TAP adapter is missing or "
                                         "unavailable. Please reinstall the VPN client or check "
                                         "TAP adapter installation."));
        co_return;
    }
    if (LocalOpenVpnLogParser::isAuthFailureStderr(line)) {
        co_await failWith(authFailedText());
        co_return;
    }
    // Network failures are checked before route, TLS, port and configuration rules, so a line
    // matching several gets the network text.
    if (isNetworkFailure(line)) {
        co_await failWith(networkFailureText(line));
        co_return;
    }
    // Traffic meant for the tunnel would leave outside it: not a tunnel to keep.
    if (LocalOpenVpnLogParser::isRouteSetupFailure(line)) {
        co_await failWith(interfaceFailureText());
        co_return;
    }
    // Only traced; the attempt continues.
    if (line.contains(QLatin1String("Connection reset"))) {
        debugTrace(QStringLiteral("Connection reset; this may be temporary"), kSource);
        co_return;
    }
    if (containsAny(line, {"TLS Error", "TLS handshake failed"})) {
        co_await failWith(QStringLiteral("TLS connection failed - server may be unreachable"));
        co_return;
    }
    if (isPortFailure(line)) {
        co_await failWith(portFailureText(line));
        co_return;
    }
    if (isConfigurationFailure(line)) {
        co_await failWith(QStringLiteral(
            "VPN configuration is invalid. Please contact support or reinstall the application."));
        co_return;
    }
    // Reached only by a line without the "RESOLVE: " prefix; prefixed lines were already handled
    // as a network failure.
    if (line.contains(QLatin1String("Cannot resolve host address")))
        co_await failWith(QStringLiteral("DNS resolution failed - check internet connection"));
}

// The engine may be gone by the time its clean-up ends; then nothing more is reported.
QCoro::Task<bool> LocalOpenVpnStreamHandler::stopAsDisconnected()
{
    // Taken before any callback runs. m_lifetime dies with the handler, so an expired pointer
    // after the await means the handler is gone.
    const std::weak_ptr<int> alive = m_lifetime;
    // Counters and state are updated before the await, so the engine reads "disconnected" while
    // the clean-up is still running.
    m_callbacks.resetUsageCounters();
    m_callbacks.updateState(QStringLiteral("disconnected"));
    co_await m_callbacks.cleanUp();
    co_return !alive.expired();
}

QCoro::Task<void> LocalOpenVpnStreamHandler::failWith(QString error)
{
    // The error is emitted only after clean-up ends, and only if the handler still exists.
    const bool stillHere = co_await stopAsDisconnected();
    if (stillHere)
        m_callbacks.emitError(error);
}

// Sets the state before usage tracking starts.
void LocalOpenVpnStreamHandler::markConnected()
{
    m_callbacks.updateState(QStringLiteral("connected"));
    m_callbacks.startUsageTracking();
}

} // namespace velmo
