/*
 * Builds the application events and their debug text. Every event passes an optional creation time
 * to the AppEvent base, which stores it as milliseconds since the epoch, and each subclass moves
 * its by-value arguments into members. Each toString renders one line of the form TypeName(field:
 * value, ...), with optional fields going through textOrNull, maps through valueText and flags
 * through boolText. AppEventBus::publish writes this text to the debug trace.
 */
#include "core/events/app_events.h"

#include "core/events/event_text.h"
#include "core/utils/clock.h"

namespace velmo {

// A given time is kept as that instant; a QDateTime one second after the epoch stores 1000.
// Without one, the stamp is the system clock's reading when the event object is built, which can
// be earlier than the moment it is published.
AppEvent::AppEvent(std::optional<QDateTime> createdAt)
    : m_createdAtMs(createdAt ? createdAt->toMSecsSinceEpoch() : Clock::system().nowMs())
{
}

// Strings and maps are taken by value and moved into the members, so a caller passing temporaries
// copies nothing; every constructor below follows the same pattern.
VpnStateChangedEvent::VpnStateChangedEvent(std::optional<QString> previousState, QString newState,
                                           QVariantMap metadata, std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt)), m_previousState(std::move(previousState)),
      m_newState(std::move(newState)), m_metadata(std::move(metadata))
{
}

// Unlike ServerSelectionEvent, this text includes the whole metadata map, so a large map makes a
// long trace line.
QString VpnStateChangedEvent::toString() const
{
    return QStringLiteral("VpnStateChangedEvent(previousState: %1, newState: %2, metadata: %3)")
        .arg(textOrNull(m_previousState), m_newState, valueText(m_metadata));
}

VpnConnectionStartedEvent::VpnConnectionStartedEvent(std::optional<QString> serverId,
                                                     std::optional<QString> serverName,
                                                     QString flowType,
                                                     std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt)), m_serverId(std::move(serverId)),
      m_serverName(std::move(serverName)), m_flowType(std::move(flowType))
{
}

// A single multi-argument arg call fills every marker in one pass, so a server name that itself
// contains something like %2 is inserted literally rather than being substituted again.
QString VpnConnectionStartedEvent::toString() const
{
    return QStringLiteral("VpnConnectionStartedEvent(serverId: %1, serverName: %2, flowType: %3)")
        .arg(textOrNull(m_serverId), textOrNull(m_serverName), m_flowType);
}

VpnConnectionProgressEvent::VpnConnectionProgressEvent(QString connectionId, double progress,
                                                       QString stage,
                                                       std::optional<QString> serverId,
                                                       std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt)), m_connectionId(std::move(connectionId)), m_progress(progress),
      m_stage(std::move(stage)), m_serverId(std::move(serverId))
{
}

// The progress value goes through doubleText because this arg form takes only strings; the stage
// is shown as given.
QString VpnConnectionProgressEvent::toString() const
{
    return QStringLiteral("VpnConnectionProgressEvent(connectionId: %1, progress: %2, stage: %3, "
                          "serverId: %4)")
        .arg(m_connectionId, doubleText(m_progress), m_stage, textOrNull(m_serverId));
}

VpnConnectionCompletedEvent::VpnConnectionCompletedEvent(
    bool success, std::optional<QString> error, std::optional<QString> serverId,
    std::optional<std::chrono::microseconds> duration, std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt)), m_success(success), m_error(std::move(error)),
      m_serverId(std::move(serverId)), m_duration(duration)
{
}

// The duration is optional here and goes through textOrNull, unlike ActionCompletedEvent, whose
// required duration uses durationText, and ConnectionMetricsEvent, which prints whole seconds.
QString VpnConnectionCompletedEvent::toString() const
{
    return QStringLiteral(
               "VpnConnectionCompletedEvent(success: %1, error: %2, serverId: %3, duration: %4)")
        .arg(boolText(m_success), textOrNull(m_error), textOrNull(m_serverId),
             textOrNull(m_duration));
}

// Carries no server id, unlike the connection and switch completion events.
VpnDisconnectionCompletedEvent::VpnDisconnectionCompletedEvent(
    bool success, std::optional<QString> error, std::optional<std::chrono::microseconds> duration,
    std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt)), m_success(success), m_error(std::move(error)),
      m_duration(duration)
{
}

QString VpnDisconnectionCompletedEvent::toString() const
{
    return QStringLiteral("VpnDisconnectionCompletedEvent(success: %1, error: %2, duration: %3)")
        .arg(boolText(m_success), textOrNull(m_error), textOrNull(m_duration));
}

ConnectionMetricsEvent::ConnectionMetricsEvent(qint64 bytesIn, qint64 bytesOut,
                                               std::chrono::microseconds duration,
                                               std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt)), m_bytesIn(bytesIn), m_bytesOut(bytesOut), m_duration(duration)
{
}

QString ConnectionMetricsEvent::toString() const
{
    // duration_cast truncates: 1,999,999 microseconds becomes 1 and prints as 1s, and anything
    // under one second prints as 0s.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_duration);
    // Chained single-argument arg calls each fill the lowest remaining marker. The call order
    // therefore maps bytesIn to %1, bytesOut to %2 and seconds to %3, and reordering the calls
    // would swap the fields.
    return QStringLiteral("ConnectionMetricsEvent(bytesIn: %1, bytesOut: %2, duration: %3s)")
        .arg(m_bytesIn)
        .arg(m_bytesOut)
        .arg(seconds.count());
}

VpnServerSwitchStartedEvent::VpnServerSwitchStartedEvent(std::optional<QString> from, QString to,
                                                         QString toName,
                                                         std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt)), m_from(std::move(from)), m_to(std::move(to)),
      m_toName(std::move(toName))
{
}

QString VpnServerSwitchStartedEvent::toString() const
{
    // from may be absent and goes through textOrNull, while to and toName are required strings.
    return QStringLiteral("VpnServerSwitchStartedEvent(from: %1, to: %2, toName: %3)")
        .arg(textOrNull(m_from), m_to, m_toName);
}

VpnServerSwitchCompletedEvent::VpnServerSwitchCompletedEvent(
    bool success, std::optional<QString> error, std::optional<QString> newServerId,
    std::optional<std::chrono::microseconds> duration, std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt)), m_success(success), m_error(std::move(error)),
      m_newServerId(std::move(newServerId)), m_duration(duration)
{
}

QString VpnServerSwitchCompletedEvent::toString() const
{
    return QStringLiteral("VpnServerSwitchCompletedEvent(success: %1, error: %2, newServerId: %3, "
                          "duration: %4)")
        .arg(boolText(m_success), textOrNull(m_error), textOrNull(m_newServerId),
             textOrNull(m_duration));
}

VpnTunnelSessionExpiredEvent::VpnTunnelSessionExpiredEvent(bool wasConnected, bool isSharedUser,
                                                           bool silentReauthSucceeded,
                                                           QString source,
                                                           std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt)), m_wasConnected(wasConnected), m_isSharedUser(isSharedUser),
      m_silentReauthSucceeded(silentReauthSucceeded), m_source(std::move(source))
{
}

QString VpnTunnelSessionExpiredEvent::toString() const
{
    // All three flags are rendered through boolText, and source is printed as given.
    return QStringLiteral("VpnTunnelSessionExpiredEvent(wasConnected: %1, isSharedUser: %2, "
                          "silentReauthSucceeded: %3, source: %4)")
        .arg(boolText(m_wasConnected), boolText(m_isSharedUser), boolText(m_silentReauthSucceeded),
             m_source);
}

VpnLeakDetectedEvent::VpnLeakDetectedEvent(QStringList leakTypes,
                                           std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt)), m_leakTypes(std::move(leakTypes))
{
}

QString VpnLeakDetectedEvent::toString() const
{
    // The whole list is formatted by listText into the single marker.
    return QStringLiteral("VpnLeakDetectedEvent(leakTypes: %1)").arg(listText(m_leakTypes));
}

UserAuthenticatedEvent::UserAuthenticatedEvent(qint64 userId, QString source,
                                               std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt)), m_userId(userId), m_source(std::move(source))
{
}

QString UserAuthenticatedEvent::toString() const
{
    // QString::number turns the qint64 id into text because the multi-argument arg overload used
    // here accepts strings only.
    return QStringLiteral("UserAuthenticatedEvent(userId: %1, source: %2)")
        .arg(QString::number(m_userId), m_source);
}

TunnelSessionEstablishedEvent::TunnelSessionEstablishedEvent(QString source,
                                                             std::optional<qint64> accountId,
                                                             bool hasConfigToken,
                                                             std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt)), m_source(std::move(source)), m_accountId(accountId),
      m_hasConfigToken(hasConfigToken)
{
}

QString TunnelSessionEstablishedEvent::toString() const
{
    // accountId is an optional qint64 and still goes through textOrNull, so that helper handles
    // numbers as well as strings.
    return QStringLiteral(
               "TunnelSessionEstablishedEvent(source: %1, accountId: %2, hasConfigToken: %3)")
        .arg(m_source, textOrNull(m_accountId), boolText(m_hasConfigToken));
}

UserSignedOutEvent::UserSignedOutEvent(AuthSignOutScope scope, QString source,
                                       std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt)), m_scope(scope), m_source(std::move(source))
{
}

QString UserSignedOutEvent::toString() const
{
    // Qualified with velmo:: because, inside a member named toString, the unqualified name finds
    // only the member, which takes no arguments. The qualified call reaches the namespace function
    // that turns the scope into text.
    return QStringLiteral("UserSignedOutEvent(scope: %1, source: %2)")
        .arg(velmo::toString(m_scope), m_source);
}

ServerSelectionEvent::ServerSelectionEvent(std::optional<QString> from, QString to, QString name,
                                           std::optional<QString> countryCode, QVariantMap metadata,
                                           std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt)), m_from(std::move(from)), m_to(std::move(to)),
      m_name(std::move(name)), m_countryCode(std::move(countryCode)),
      m_metadata(std::move(metadata))
{
}

QString ServerSelectionEvent::toString() const
{
    // Only from, to and name are printed; countryCode and metadata are stored but left out of the
    // trace text.
    return QStringLiteral("ServerSelectionEvent(from: %1, to: %2, name: %3)")
        .arg(textOrNull(m_from), m_to, m_name);
}

// No constructor is defined in this file. The count goes through QString::number and the optional
// source through textOrNull.
QString ServerListUpdatedEvent::toString() const
{
    return QStringLiteral("ServerListUpdatedEvent(serverCount: %1, isRefresh: %2, source: %3)")
        .arg(QString::number(m_serverCount), boolText(m_isRefresh), textOrNull(m_source));
}

ServerListRefreshRequestEvent::ServerListRefreshRequestEvent(QString source, bool forceRefresh,
                                                             QVariantMap metadata,
                                                             std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt)), m_source(std::move(source)), m_forceRefresh(forceRefresh),
      m_metadata(std::move(metadata))
{
}

QString ServerListRefreshRequestEvent::toString() const
{
    // forceRefresh is shown with boolText, and the metadata map is printed in full through
    // valueText.
    return QStringLiteral(
               "ServerListRefreshRequestEvent(source: %1, forceRefresh: %2, metadata: %3)")
        .arg(m_source, boolText(m_forceRefresh), valueText(m_metadata));
}

ServerSelectionRequestEvent::ServerSelectionRequestEvent(QString source, QVariantMap metadata,
                                                         std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt)), m_source(std::move(source)), m_metadata(std::move(metadata))
{
}

QString ServerSelectionRequestEvent::toString() const
{
    return QStringLiteral("ServerSelectionRequestEvent(source: %1, metadata: %2)")
        .arg(m_source, valueText(m_metadata));
}

FavoritesUpdatedEvent::FavoritesUpdatedEvent(QStringList favoriteServerIds, QString source,
                                             std::optional<QString> changedServerId,
                                             std::optional<bool> added,
                                             std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt)), m_favoriteServerIds(std::move(favoriteServerIds)),
      m_source(std::move(source)), m_changedServerId(std::move(changedServerId)), m_added(added)
{
}

QString FavoritesUpdatedEvent::toString() const
{
    // Prints the number of favourite ids, not the ids themselves. changedServerId and the optional
    // bool added both go through textOrNull, so either may show as absent.
    return QStringLiteral(
               "FavoritesUpdatedEvent(count: %1, changedServerId: %2, added: %3, source: %4)")
        .arg(QString::number(m_favoriteServerIds.size()), textOrNull(m_changedServerId),
             textOrNull(m_added), m_source);
}

ActionStartedEvent::ActionStartedEvent(QString actionType, QVariantMap metadata,
                                       std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt)), m_actionType(std::move(actionType)),
      m_metadata(std::move(metadata))
{
}

QString ActionStartedEvent::toString() const
{
    return QStringLiteral("ActionStartedEvent(actionType: %1, metadata: %2)")
        .arg(m_actionType, valueText(m_metadata));
}

ActionCompletedEvent::ActionCompletedEvent(QString actionType, bool success,
                                           std::optional<QString> error,
                                           std::chrono::microseconds duration,
                                           std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt)), m_actionType(std::move(actionType)), m_success(success),
      m_error(std::move(error)), m_duration(duration)
{
}

QString ActionCompletedEvent::toString() const
{
    // Here the duration is required and goes through durationText, while error stays optional.
    return QStringLiteral(
               "ActionCompletedEvent(actionType: %1, success: %2, error: %3, duration: %4)")
        .arg(m_actionType, boolText(m_success), textOrNull(m_error), durationText(m_duration));
}

NavigationRequestEvent::NavigationRequestEvent(QString destination, QVariantMap parameters,
                                               std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt)), m_destination(std::move(destination)),
      m_parameters(std::move(parameters))
{
}

QString NavigationRequestEvent::toString() const
{
    // The parameters map is printed in full through valueText.
    return QStringLiteral("NavigationRequestEvent(destination: %1, parameters: %2)")
        .arg(m_destination, valueText(m_parameters));
}

AppNotificationsChangedEvent::AppNotificationsChangedEvent(std::optional<QDateTime> createdAt)
    : AppEvent(std::move(createdAt))
{
}

QString AppNotificationsChangedEvent::toString() const
{
    // Carries no fields beyond the base timestamp, so this text never changes.
    return QStringLiteral("AppNotificationsChangedEvent()");
}

} // namespace velmo
