/*
 * Builds UnifiedVpnService setups that connect to servers of an OpenVPN test bed. Each setup wires
 * in the given platform, store and lease hooks, plus a profile source. That source's loader pairs
 * the bed's fixed user and password with a profile text chosen per server, and it never downloads
 * a fresh profile. connectOnBed then drives one connection as a guest and turns a thrown exception
 * into a failed result.
 */
#include "support/unified_vpn_on_test_bed.h"

namespace velmo::test {

namespace {

// The config carries the bed's fixed user name and password whatever the server. The profile text
// goes into both the config and the load.
QCoro::Task<VpnConnectLoad> bedProfile(QString profile, Server server)
{
    co_return VpnConnectLoad{VpnConfig(server.name, QString::fromLatin1(OpenVpnTestBed::kUser),
                                       QString::fromLatin1(OpenVpnTestBed::kPassword), profile,
                                       server.id, server.alias, server.country),
                             profile};
}

QCoro::Task<std::optional<QString>> noFreshProfile(QString)
{
    co_return std::nullopt;
}

// The service's setup whose profiles come from `loadForConnect`.
UnifiedVpnService::Setup setupWith(decltype(VpnConnectProfileSource::loadForConnect) loadForConnect,
                                   PlatformVpnService& platform, VpnConnectionStateStore& store,
                                   VpnSessionLeaseHooks& lease)
{
    UnifiedVpnService::Setup setup;
    setup.platform = &platform;
    setup.store = &store;
    setup.lease = &lease;
    VpnConnectProfileSource profiles;
    profiles.loadForConnect = std::move(loadForConnect);
    profiles.downloadFreshProfile = noFreshProfile;
    setup.profiles = profiles;
    // The controller gets no TAP adapter service.
    setup.controllerSetup.hooks.tapAdapterService = [] { return nullptr; };
    return setup;
}

} // namespace

Server bedServer(const QString& id)
{
    Server server;
    server.id = id;
    // Server "1" keeps the bare names, and other ids are appended; "2" gives Test 2 and
    // test-server-2.
    const bool first = id == QStringLiteral("1");
    server.name = first ? QStringLiteral("Test") : QStringLiteral("Test ") + id;
    server.alias = first ? QStringLiteral("test-server") : QStringLiteral("test-server-") + id;
    server.country = QStringLiteral("Testland");
    return server;
}

VpnServer bedVpnServer(const QString& id)
{
    const Server server = bedServer(id);
    VpnServer made;
    made.id = server.id;
    made.name = server.name;
    made.alias = server.alias;
    made.country = server.country;
    made.isActive = true;
    return made;
}

QCoro::Task<ConnectResult> connectOnBed(UnifiedVpnService* service, QString serverId)
{
    const Server server = bedServer(serverId);
    // Any exception from the connect becomes a failed result carrying it, so callers receive
    // failures as values.
    std::exception_ptr failure;
    try {
        co_await service->connectVpn(AuthData::velmoGuest(), server);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return ConnectResult::failed(failure);
    co_return ConnectResult::succeeded();
}

UnifiedVpnService::Setup bedServiceSetup(const OpenVpnTestBed& bed, PlatformVpnService& platform,
                                         VpnConnectionStateStore& store,
                                         VpnSessionLeaseHooks& lease)
{
    const QString passwordProfile = bed.profile(OpenVpnTestBed::Profile::UserPassword);
    const QString certificateProfile = bed.profile(OpenVpnTestBed::Profile::CertificateOnly);
    return setupWith(
        [passwordProfile, certificateProfile](Server server, bool) {
            // Server "2" gets the certificate-only profile; every other id uses the
            // user-and-password one.
            const QString& profile =
                server.id == QStringLiteral("2") ? certificateProfile : passwordProfile;
            return bedProfile(profile, std::move(server));
        },
        platform, store, lease);
}

UnifiedVpnService::Setup bedServiceSetup(const QString& passwordProfile,
                                         PlatformVpnService& platform,
                                         VpnConnectionStateStore& store,
                                         VpnSessionLeaseHooks& lease)
{
    return setupWith(
        [passwordProfile](Server server, bool) {
            return bedProfile(passwordProfile, std::move(server));
        },
        platform, store, lease);
}

} // namespace velmo::test
