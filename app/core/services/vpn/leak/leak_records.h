#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/json.h"

#include <optional>

namespace velmo {

// Screens use the index of these values.
enum class LeakType { ipv4, ipv6, dns };
enum class LeakTestStatus { notTested, testing, protected_, leaking, error };

// "ipv4", "ipv6", "dns".
QString nameOf(LeakType type);
QString nameOf(LeakTestStatus status);
// "LeakType.ipv4", "LeakTestStatus.protected", ...
QString toString(LeakType type);
QString toString(LeakTestStatus status);

// One public address that an echo endpoint reported.
struct IpInfo {
    QString ip;
    std::optional<QString> country;
    std::optional<QString> city;
    std::optional<QString> isp;
    std::optional<QString> organization;
    bool isVpnServer = false;
    LeakType type = LeakType::ipv4;

    // Throws FormatError when a key it reads holds something other than text.
    static IpInfo fromJson(const nlohmann::json& object, LeakType family);
    nlohmann::ordered_json toJson() const;
    QString toString() const;

    friend bool operator==(const IpInfo&, const IpInfo&) = default;
};

// One DNS resolver that a DNS-leak endpoint reported.
struct DnsInfo {
    QString server;
    std::optional<QString> country;
    std::optional<QString> isp;
    // One of the tunnel's own DNS servers.
    bool isVpnDns = false;

    // Throws FormatError when a key it reads holds something other than text.
    static DnsInfo fromJson(const nlohmann::json& object);
    nlohmann::ordered_json toJson() const;
    QString toString() const;

    friend bool operator==(const DnsInfo&, const DnsInfo&) = default;
};

// The outcome of one probe.
struct LeakTestResult {
    LeakType type = LeakType::ipv4;
    LeakTestStatus status = LeakTestStatus::notTested;
    QList<IpInfo> detectedIps;
    QList<DnsInfo> detectedDns;
    std::optional<QString> error;

    static LeakTestResult testing(LeakType type);
    static LeakTestResult notTested(LeakType type);
    static LeakTestResult failed(LeakType type, QString error);
    QString toString() const;

    friend bool operator==(const LeakTestResult&, const LeakTestResult&) = default;
};

// The latest outcome of the leak test, as the status screen shows it.
class LeakProtectionStatus {
public:
    LeakProtectionStatus(LeakTestResult ipv4Result, LeakTestResult ipv6Result,
                         LeakTestResult dnsResult, QDateTime lastTestTime, bool isVpnConnected);

    static LeakProtectionStatus initial(QDateTime now);

    // What copyWith replaces; the rest is kept.
    struct Changes {
        std::optional<LeakTestResult> ipv4Result = std::nullopt;
        std::optional<LeakTestResult> ipv6Result = std::nullopt;
        std::optional<LeakTestResult> dnsResult = std::nullopt;
        std::optional<QDateTime> lastTestTime = std::nullopt;
        std::optional<bool> isVpnConnected = std::nullopt;
    };
    LeakProtectionStatus copyWith(const Changes& changes) const;

    const LeakTestResult& ipv4Result() const { return m_ipv4Result; }
    const LeakTestResult& ipv6Result() const { return m_ipv6Result; }
    const LeakTestResult& dnsResult() const { return m_dnsResult; }
    const QDateTime& lastTestTime() const { return m_lastTestTime; }
    bool isVpnConnected() const { return m_isVpnConnected; }

    LeakTestStatus overallStatus() const;
    // The leaking types in the order IPv4, IPv6, DNS.
    QList<LeakType> leakingTypes() const;
    QString toString() const;

private:
    LeakTestResult m_ipv4Result;
    LeakTestResult m_ipv6Result;
    LeakTestResult m_dnsResult;
    QDateTime m_lastTestTime;
    bool m_isVpnConnected = false;
};

} // namespace velmo
