/*
 * Finds the VPN tunnel adapter and describes it as one JSON object. run executes the tapctl binary
 * when BinaryLocator finds one, else the ip program, asking for a detailed JSON address listing,
 * and passes the output to describe. describe picks one link from the listing, then reads its
 * alias from the kernel's per-device directory and its DNS servers from the resolver's per-link
 * state file named by the interface index, both under the roots in TunnelAdapterSources. A failed
 * or empty command gives no result, while an unreadable listing throws.
 */
#include "core/services/vpn/details/tunnel_adapter_query.h"

#include "core/exceptions/platform_errors.h"
#include "core/services/vpn/openvpn/binary_locator.h"
#include "core/services/vpn/leak/leak_ip_address.h"
#include "core/services/vpn/openvpn/local_open_vpn_names.h"
#include "core/utils/client_platform.h"
#include "platform/bounded_json.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace velmo {

namespace {

// A file of the kernel or the resolver is a few lines; anything longer is not one.
constexpr qint64 kMaxStateFileBytes = 64 * 1024;

// A missing or unreadable file gives empty bytes; content past 64 KiB is cut off rather than
// rejected.
QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(kMaxStateFileBytes);
}

// An absent key or a non-string value both give an empty string, so callers treat empty as
// missing.
std::string stringAt(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

QString kindOf(const nlohmann::json& link)
{
    const auto info = link.find("linkinfo");
    if (info == link.end() || !info->is_object())
        return {};
    return QString::fromStdString(stringAt(*info, "info_kind"));
}

// Flags are compared exactly, so a lowercase "up" would not count.
bool hasFlag(const nlohmann::json& link, const char* wanted)
{
    const auto flags = link.find("flags");
    if (flags == link.end() || !flags->is_array())
        return false;
    for (const nlohmann::json& flag : *flags) {
        if (flag.is_string() && flag.get<std::string>() == wanted)
            return true;
    }
    return false;
}

// The words an adapter list shows for a link.
QString statusOf(const nlohmann::json& link)
{
    // No UP gives "Disabled"; UP with LOWER_UP, which the kernel sets when the link has a carrier,
    // gives "Up"; UP alone gives "Disconnected".
    if (!hasFlag(link, "UP"))
        return QStringLiteral("Disabled");
    return hasFlag(link, "LOWER_UP") ? QStringLiteral("Up") : QStringLiteral("Disconnected");
}

QString descriptionOf(const nlohmann::json& link, const QString& name,
                      const TunnelAdapterSources& sources)
{
    // A non-blank alias file wins; otherwise the link kind from linkinfo, which is empty when the
    // listing lacks details.
    const QString alias =
        QString::fromUtf8(readSmallFile(QDir(sources.deviceRoot).filePath(name + "/ifalias")))
            .trimmed();
    return alias.isEmpty() ? kindOf(link) : alias;
}

// Our device by name; else the first whose kind or description names a VPN driver, or whose
// name looks like a VPN's.
const nlohmann::json* chooseLink(const nlohmann::json& links, const TunnelAdapterSources& sources)
{
    static const QRegularExpression describesVpn(
        QStringLiteral("TAP|TUN|OpenVPN|Wintun|WireGuard|DCO|Velmo"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression namedLikeVpn(
        QStringLiteral("TAP|OpenVPN|Wintun|WireGuard|DCO|Velmo|VPN"),
        QRegularExpression::CaseInsensitiveOption);
    // The first pass takes only the exact tunnel device name, so our own device wins even when
    // another VPN-looking link comes earlier in the listing.
    const QString ours = LocalOpenVpnNames::tunnelDevice();
    for (const nlohmann::json& link : links) {
        if (link.is_object() && QString::fromStdString(stringAt(link, "ifname")) == ours)
            return &link;
    }
    // Second pass, in listing order: unnamed links are skipped. The two patterns differ, "TUN"
    // matching only a description and "VPN" only a name; e.g. "tun0" with no alias and kind "tun"
    // matches through its kind.
    for (const nlohmann::json& link : links) {
        if (!link.is_object())
            continue;
        const QString name = QString::fromStdString(stringAt(link, "ifname"));
        if (name.isEmpty())
            continue;
        if (describesVpn.match(descriptionOf(link, name, sources)).hasMatch() ||
            namedLikeVpn.match(name).hasMatch())
            return &link;
    }
    return nullptr;
}

nlohmann::json addressesOf(const nlohmann::json& link)
{
    nlohmann::json ipv4 = nlohmann::json::array();
    nlohmann::json ipv6 = nlohmann::json::array();
    const auto entries = link.find("addr_info");
    // Without addr_info the result is an empty array.
    if (entries == link.end() || !entries->is_array())
        return ipv4;
    for (const nlohmann::json& entry : *entries) {
        if (!entry.is_object())
            continue;
        const std::string family = stringAt(entry, "family");
        const std::string local = stringAt(entry, "local");
        const auto prefix = entry.find("prefixlen");
        if (local.empty() || prefix == entry.end() || !prefix->is_number_integer())
            continue;
        const std::string text = local + "/" + std::to_string(prefix->get<int>());
        if (family == "inet")
            ipv4.push_back(text);
        else if (family == "inet6" && stringAt(entry, "scope") != "link" &&
                 !QString::fromStdString(local).startsWith(QLatin1String("fe80:"),
                                                           Qt::CaseInsensitive))
            ipv6.push_back(text);
    }
    for (const nlohmann::json& text : ipv6)
        ipv4.push_back(text);
    return ipv4;
}

// A server entry may carry a port, an interface and a TLS name: "[addr]:port%ifindex#name".
QString plainAddress(QString entry)
{
    entry = entry.section(QLatin1Char('#'), 0, 0);
    if (entry.startsWith(QLatin1Char('[')))
        entry = entry.mid(1).section(QLatin1Char(']'), 0, 0);
    entry = entry.section(QLatin1Char('%'), 0, 0);
    if (entry.count(QLatin1Char(':')) == 1)
        entry = entry.section(QLatin1Char(':'), 0, 0);
    return entry;
}

} // namespace

TunnelAdapterQuery::TunnelAdapterQuery(TapCommandRunner runner, TunnelAdapterSources sources)
    : m_runner(std::move(runner)), m_sources(std::move(sources))
{
    // An empty runner is replaced by one that runs the program with a 30 s limit.
    if (!m_runner) {
        m_runner = [](const QString& program, const QStringList& arguments) {
            // A safety net only: the caller stops waiting long before.
            return runProgramForOutput(program, arguments, std::chrono::seconds(30));
        };
    }
}

QStringList TunnelAdapterQuery::resolverLinkServers(const QByteArray& content)
{
    QStringList servers;
    // Only lines whose key is exactly SERVERS or DNS count; a line with no key before '=' is
    // skipped. Space-separated entries are reduced by plainAddress, kept only if they read as IPv4
    // or IPv6, and deduplicated in first-seen order.
    for (const QByteArray& rawLine : content.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals);
        if (key != QLatin1String("SERVERS") && key != QLatin1String("DNS"))
            continue;
        for (const QString& entry :
             line.mid(equals + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString address = plainAddress(entry);
            if ((LeakIpAddress::isIpv4(address) || LeakIpAddress::isIpv6(address)) &&
                !servers.contains(address))
                servers.append(address);
        }
    }
    return servers;
}

nlohmann::json TunnelAdapterQuery::describe(const QByteArray& listing,
                                            const TunnelAdapterSources& sources)
{
    // The listing must be a JSON array; anything else throws FormatError, which run passes on to
    // its caller.
    const nlohmann::json links = parseBoundedJson<nlohmann::json>(listing, false);
    if (!links.is_array())
        throw FormatError(QStringLiteral("Unreadable ip output"));
    const nlohmann::json* link = chooseLink(links, sources);
    if (!link)
        return {
            {"platform", kClientPlatform}, {"found", false}, {"reason", "No VPN adapter matched"}};

    const QString name = QString::fromStdString(stringAt(*link, "ifname"));
    nlohmann::json object = {
        {"platform", kClientPlatform},
        {"adapterName", name.toStdString()},
        {"interfaceName", name.toStdString()},
        {"interfaceDescription", descriptionOf(*link, name, sources).toStdString()},
        {"status", statusOf(*link).toStdString()},
        {"addresses", addressesOf(*link)}};
    // mtu is copied as it stands, whatever its JSON type, and left out when absent.
    const auto mtu = link->find("mtu");
    if (mtu != link->end())
        object["mtu"] = *mtu;
    nlohmann::json dnsServers = nlohmann::json::array();
    // Without an integer ifindex, or without a readable resolver file, dnsServers stays an empty
    // array.
    const auto index = link->find("ifindex");
    if (index != link->end() && index->is_number_integer()) {
        const QString file =
            QDir(sources.resolverLinkRoot).filePath(QString::number(index->get<qint64>()));
        for (const QString& server : resolverLinkServers(readSmallFile(file)))
            dnsServers.push_back(server.toStdString());
    }
    object["dnsServers"] = std::move(dnsServers);
    return object;
}

QCoro::Task<std::optional<nlohmann::json>> TunnelAdapterQuery::run()
{
    // Both programs get the same arguments; for ip, "-d" asks for details such as linkinfo and
    // "-j" for JSON output.
    const QString program =
        BinaryLocator::findTapctlBinary().value_or(LocalOpenVpnNames::ipProgram());
    const QStringList arguments{QStringLiteral("-d"), QStringLiteral("-j"), QStringLiteral("addr"),
                                QStringLiteral("show")};
    const ProgramOutput output = co_await m_runner(program, arguments);
    // A nonzero exit or blank output gives nullopt.
    if (output.exitCode != 0)
        co_return std::nullopt;
    const QByteArray listing = output.standardOutput.trimmed();
    if (listing.isEmpty())
        co_return std::nullopt;
    co_return describe(listing, m_sources);
}

} // namespace velmo
