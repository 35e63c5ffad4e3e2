#pragma once

#include "support/account_service_stand_in.h"
#include "support/api_stand_in.h"
#include "support/catalog_service_stand_in.h"
#include "support/favorites_service_stand_in.h"
#include "support/open_vpn_test_bed.h"
#include "support/payouts_service_stand_in.h"
#include "support/profile_service_stand_in.h"
#include "support/promo_service_stand_in.h"
#include "support/referrals_service_stand_in.h"
#include "support/session_lease_stand_in.h"
#include "support/support_service_stand_in.h"
#include "support/tunnel_service_stand_in.h"
#include "support/update_service_stand_in.h"

#include <QDateTime>
#include <QString>

#include "platform/json.h"

#include <functional>
#include <memory>
#include <optional>

namespace velmo::demo {

inline constexpr char kDemoEmail[] = "demo@velmovpn.test";
inline constexpr char kDemoPassword[] = "demo-password";
inline constexpr int kFleetSize = 320;

// The fleet: the catalog's worldwide rows, every one pointing at `address` (the demo's own
// server) on UDP 1194. The same address gives the same rows.
nlohmann::json demoFleet(const QString& address);

// The id a row's profile is asked under: its id, or a partner row's stable key.
QString profileIdOf(const nlohmann::json& row);

// The service on 127.0.0.1:`port` (any free one for 0) with the demo account signed up, the
// fleet, its profiles (each reaching `vpnServer` when there is one), leases, favourites,
// bootstrap, updates, jokes, and the account's support tickets, referral programme, payouts
// and one promotion; in place of the public echo, geolocation and DNS-leak services what the
// demo knows: the server's address, the fleet's first place and the `resolver` its server
// pushes. State lives in memory: what the user does is kept for the demo's life. Throws
// std::runtime_error when the port cannot be had.
class DemoService {
public:
    DemoService(quint16 port, const test::OpenVpnTestBed* vpnServer,
                std::optional<QString> resolver = std::nullopt);
    DemoService(const DemoService&) = delete;
    DemoService& operator=(const DemoService&) = delete;

    QString apiBase() const { return m_api.apiBase(); }
    int fleetSize() const { return int(m_fleet.size()); }
    int countries() const;

    // What the demo starts with.
    static constexpr char kReferralCode[] = "DEMO20";
    static constexpr char kPromotionTitle[] = "Two months free on the yearly plan";

private:
    // Whether a bearer is one the sign-ins handed out and nothing revoked since.
    std::function<bool(const QString&)> signedInBearer();
    void seedSupport(const QDateTime& start);
    void seedReferrals(const QDateTime& start);
    void serveWhereabouts(const QString& exitAddress, const std::optional<QString>& resolver);

    test::ApiStandIn m_api;
    test::AccountServiceStandIn m_accounts;
    test::TunnelServiceStandIn m_tunnels;
    test::CatalogServiceStandIn m_catalog;
    test::ProfileServiceStandIn m_profiles;
    test::SessionLeaseStandIn m_leases;
    test::FavoritesServiceStandIn m_favorites;
    test::UpdateServiceStandIn m_updates;
    test::PromoServiceStandIn m_promos;
    test::SupportServiceStandIn m_support;
    test::PayoutsServiceStandIn m_payouts;
    test::ReferralsServiceStandIn m_referrals;
    nlohmann::json m_fleet;
};

} // namespace velmo::demo
