#include "firewall_store.h"

#include "firewall_values.h"
#include "platform/bounded_json.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <stdexcept>
#include <system_error>

namespace velmo::killswitch {

namespace {

using nlohmann::json;

struct Document {
    FirewallState state;
    FirewallStoreFaults faults;
};

// --- JSON form ---------------------------------------------------------------------------

const char* profileKey(FirewallProfile profile)
{
    switch (profile) {
    case FirewallProfile::Domain:
        return "domain";
    case FirewallProfile::Private:
        return "private";
    case FirewallProfile::Public:
        break;
    }
    return "public";
}

FirewallProfile profileFromKey(const std::string& key)
{
    for (const auto profile : kFirewallProfiles) {
        if (key == profileKey(profile))
            return profile;
    }
    throw std::runtime_error("unknown firewall profile " + key);
}

const char* actionKey(FirewallAction action)
{
    return action == FirewallAction::Block ? "block" : "allow";
}

FirewallAction actionFromKey(const std::string& key)
{
    if (key != "block" && key != "allow")
        throw std::runtime_error("unknown firewall action " + key);
    return key == "block" ? FirewallAction::Block : FirewallAction::Allow;
}

RuleProperty propertyFromKey(const std::string& key)
{
    for (int i = 0; i <= static_cast<int>(RuleProperty::Description); ++i) {
        const auto property = static_cast<RuleProperty>(i);
        if (key == RulePropertyName(property))
            return property;
    }
    throw std::runtime_error("unknown rule property " + key);
}

json ruleToJson(const FirewallRuleRecord& rule)
{
    return {{"name", rule.name},
            {"direction", rule.direction == FirewallDirection::Outbound ? "out" : "in"},
            {"action", actionKey(rule.action)},
            {"enabled", rule.enabled},
            {"profiles", rule.profiles},
            {"program", rule.program},
            {"service", rule.service},
            {"protocol", rule.protocol},
            {"remotePorts", rule.remotePorts},
            {"remoteAddresses", rule.remoteAddresses},
            {"interfaces", rule.interfaces},
            {"interfaceTypes", rule.interfaceTypes},
            {"description", rule.description}};
}

FirewallRuleRecord ruleFromJson(const json& value)
{
    FirewallRuleRecord rule;
    rule.name = value.at("name").get<std::string>();
    const auto direction = value.at("direction").get<std::string>();
    if (direction != "out" && direction != "in")
        throw std::runtime_error("unknown rule direction " + direction);
    rule.direction = direction == "out" ? FirewallDirection::Outbound : FirewallDirection::Inbound;
    rule.action = actionFromKey(value.at("action").get<std::string>());
    rule.enabled = value.at("enabled").get<bool>();
    rule.profiles = value.at("profiles").get<int>();
    rule.program = value.at("program").get<std::string>();
    rule.service = value.at("service").get<std::string>();
    rule.protocol = value.at("protocol").get<int>();
    rule.remotePorts = value.at("remotePorts").get<std::string>();
    rule.remoteAddresses = value.at("remoteAddresses").get<std::string>();
    rule.interfaces = value.at("interfaces").get<std::vector<std::string>>();
    rule.interfaceTypes = value.at("interfaceTypes").get<std::string>();
    rule.description = value.at("description").get<std::string>();
    return rule;
}

json profilesToJson(const std::set<FirewallProfile>& profiles)
{
    json list = json::array();
    for (const auto profile : profiles)
        list.push_back(profileKey(profile));
    return list;
}

std::set<FirewallProfile> profilesFromJson(const json& value)
{
    std::set<FirewallProfile> profiles;
    for (const auto& key : value)
        profiles.insert(profileFromKey(key.get<std::string>()));
    return profiles;
}

json faultsToJson(const FirewallStoreFaults& faults)
{
    json refusals = json::array();
    for (const auto& refusal : faults.refuseProperty)
        refusals.push_back(
            {{"rule", refusal.rule}, {"property", RulePropertyName(refusal.property)}});
    return {{"start", faults.start},
            {"open", faults.open},
            {"createRule", faults.createRule},
            {"listRules", faults.listRules},
            {"findRule", faults.findRule},
            {"refuseAdd", faults.refuseAdd},
            {"refuseRemove", faults.refuseRemove},
            {"refuseProperty", refusals},
            {"refuseDefaultOutboundAction", profilesToJson(faults.refuseDefaultOutboundAction)},
            {"failDefaultOutboundRead", profilesToJson(faults.failDefaultOutboundRead)},
            {"refuseFirewallEnabled", profilesToJson(faults.refuseFirewallEnabled)}};
}

FirewallStoreFaults faultsFromJson(const json& value)
{
    FirewallStoreFaults faults;
    faults.start = value.at("start").get<bool>();
    faults.open = value.at("open").get<bool>();
    faults.createRule = value.at("createRule").get<bool>();
    faults.listRules = value.at("listRules").get<bool>();
    faults.findRule = value.at("findRule").get<bool>();
    faults.refuseAdd = value.at("refuseAdd").get<std::set<std::string>>();
    faults.refuseRemove = value.at("refuseRemove").get<std::set<std::string>>();
    for (const auto& refusal : value.at("refuseProperty"))
        faults.refuseProperty.push_back(
            {refusal.at("rule").get<std::string>(),
             propertyFromKey(refusal.at("property").get<std::string>())});
    faults.refuseDefaultOutboundAction = profilesFromJson(value.at("refuseDefaultOutboundAction"));
    faults.failDefaultOutboundRead = profilesFromJson(value.at("failDefaultOutboundRead"));
    faults.refuseFirewallEnabled = profilesFromJson(value.at("refuseFirewallEnabled"));
    return faults;
}

json documentToJson(const Document& document)
{
    json profiles = json::object();
    for (const auto profile : kFirewallProfiles) {
        const auto& settings = document.state.profile(profile);
        profiles[profileKey(profile)] = {
            {"enabled", settings.enabled},
            {"defaultOutboundAction", actionKey(settings.defaultOutboundAction)}};
    }
    json rules = json::array();
    for (const auto& rule : document.state.rules)
        rules.push_back(ruleToJson(rule));
    json result = {{"profiles", profiles}, {"rules", rules}};
    // Faults appear only in stores that tests prepared.
    if (document.faults != FirewallStoreFaults{})
        result["faults"] = faultsToJson(document.faults);
    return result;
}

Document documentFromJson(const json& value)
{
    Document document;
    for (const auto profile : kFirewallProfiles) {
        const auto& settings = value.at("profiles").at(profileKey(profile));
        document.state.profile(profile).enabled = settings.at("enabled").get<bool>();
        document.state.profile(profile).defaultOutboundAction =
            actionFromKey(settings.at("defaultOutboundAction").get<std::string>());
    }
    for (const auto& rule : value.at("rules"))
        document.state.rules.push_back(ruleFromJson(rule));
    if (value.contains("faults"))
        document.faults = faultsFromJson(value.at("faults"));
    return document;
}

// --- The file --------------------------------------------------------------------------------

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

class StoreFile {
public:
    explicit StoreFile(std::filesystem::path path)
        : m_path(std::move(path)), m_lockPath(m_path.string() + ".lock")
    {
    }

    // The folder exists and the lock file opens: the store can work at all.
    bool start() const
    {
        std::error_code error;
        std::filesystem::create_directories(m_path.parent_path(), error);
        return !error && FileDescriptor(openLock()).get() >= 0;
    }

    // Runs work with the file locked, shared for reading or exclusive for a change; nothing
    // when the lock cannot be taken or the file cannot be read.
    template <typename Result>
    std::optional<Result> withDocument(bool exclusive,
                                       const std::function<Result(Document&)>& work) const
    {
        const FileDescriptor lock(openLock());
        if (lock.get() < 0 || flockRetrying(lock.get(), exclusive ? LOCK_EX : LOCK_SH) != 0)
            return std::nullopt;
        auto document = read();
        if (!document)
            return std::nullopt;
        return work(*document);
    }

    bool write(const Document& document) const
    {
        const std::string text = documentToJson(document).dump(2) + "\n";
        std::string temporary = m_path.string() + ".XXXXXX";
        const FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
        if (file.get() < 0)
            return false;
        bool written = ::fchmod(file.get(), 0644) == 0;
        for (std::size_t done = 0; written && done < text.size();) {
            const auto count = ::write(file.get(), text.data() + done, text.size() - done);
            if (count < 0 && errno == EINTR)
                continue;
            written = count > 0;
            done += written ? static_cast<std::size_t>(count) : 0;
        }
        written =
            written && ::fsync(file.get()) == 0 && ::rename(temporary.c_str(), m_path.c_str()) == 0;
        if (!written)
            ::unlink(temporary.c_str());
        return written;
    }

private:
    int openLock() const
    {
        return ::open(m_lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    }

    static int flockRetrying(int fd, int operation)
    {
        int result;
        do
            result = ::flock(fd, operation);
        while (result != 0 && errno == EINTR);
        return result;
    }

    std::optional<Document> read() const
    {
        const FileDescriptor file(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.get() < 0)
            return errno == ENOENT ? std::optional<Document>(Document{}) : std::nullopt;
        std::string text;
        char buffer[8192];
        while (true) {
            const auto count = ::read(file.get(), buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return std::nullopt;
            if (count == 0)
                break;
            text.append(buffer, static_cast<std::size_t>(count));
        }
        const json value = parseBoundedJson(text, false);
        if (value.is_discarded() || !value.is_object())
            return std::nullopt;
        try {
            return documentFromJson(value);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    std::filesystem::path m_path;
    std::string m_lockPath;
};

// --- Rules and policy ----------------------------------------------------------------------

bool isTcpOrUdp(int protocol)
{
    return protocol == kProtocolTcp || protocol == kProtocolUdp;
}

class StoredRule final : public FirewallRule {
public:
    explicit StoredRule(FirewallStoreFaults faults) : m_faults(std::move(faults)) {}

    bool setName(const std::string& name) override
    {
        return assign(
            RuleProperty::Name, !name.empty(), [&] { m_record.name = name; }, name);
    }
    bool setDirection(FirewallDirection direction) override
    {
        return assign(RuleProperty::Direction, true, [&] { m_record.direction = direction; });
    }
    bool setAction(FirewallAction action) override
    {
        return assign(RuleProperty::Action, true, [&] { m_record.action = action; });
    }
    bool setEnabled(bool enabled) override
    {
        return assign(RuleProperty::Enabled, true, [&] { m_record.enabled = enabled; });
    }
    bool setProfiles(int profiles) override
    {
        const bool valid = profiles == kAllProfiles || (profiles >= 1 && profiles <= 7);
        return assign(RuleProperty::Profiles, valid, [&] { m_record.profiles = profiles; });
    }
    bool setProgram(const std::string& path) override
    {
        // A program is matched by its absolute path.
        const bool valid = path.empty() || path.starts_with('/');
        return assign(RuleProperty::Program, valid, [&] { m_record.program = path; });
    }
    bool setService(const std::string& service) override
    {
        return assign(RuleProperty::Service, true, [&] { m_record.service = service; });
    }
    bool setProtocol(int protocol) override
    {
        // Ports belong to TCP and UDP only, so a rule with ports keeps one of those.
        const bool valid = protocol >= 0 && protocol <= kProtocolAny &&
                           (m_record.remotePorts == kAnyValue || isTcpOrUdp(protocol));
        return assign(RuleProperty::Protocol, valid, [&] { m_record.protocol = protocol; });
    }
    bool setRemotePorts(const std::string& ports) override
    {
        const bool valid = ports == kAnyValue ||
                           (isTcpOrUdp(m_record.protocol) && ParsePortList(ports).has_value());
        return assign(RuleProperty::RemotePorts, valid, [&] { m_record.remotePorts = ports; });
    }
    bool setRemoteAddresses(const std::string& addresses) override
    {
        const bool valid = addresses == kAnyValue || ParseAddressList(addresses).has_value();
        return assign(RuleProperty::RemoteAddresses, valid,
                      [&] { m_record.remoteAddresses = addresses; });
    }
    bool setInterfaces(const std::vector<std::string>& interfaces) override
    {
        bool valid = true;
        for (const auto& name : interfaces)
            valid = valid && !name.empty();
        return assign(RuleProperty::Interfaces, valid, [&] { m_record.interfaces = interfaces; });
    }
    bool setInterfaceTypes(const std::string& types) override
    {
        return assign(RuleProperty::InterfaceTypes, ParseInterfaceTypes(types).has_value(),
                      [&] { m_record.interfaceTypes = types; });
    }
    bool setDescription(const std::string& description) override
    {
        return assign(RuleProperty::Description, true, [&] { m_record.description = description; });
    }

    const FirewallRuleRecord& record() const override { return m_record; }

private:
    template <typename Apply>
    bool assign(RuleProperty property, bool valid, Apply apply,
                const std::optional<std::string>& newName = std::nullopt)
    {
        if (!valid || m_faults.refusesProperty(newName.value_or(m_record.name), property))
            return false;
        apply();
        return true;
    }

    FirewallStoreFaults m_faults;
    FirewallRuleRecord m_record;
};

class StoredPolicy final : public FirewallPolicy {
public:
    explicit StoredPolicy(std::filesystem::path path) : m_file(std::move(path)) {}

    bool setFirewallEnabled(FirewallProfile profile, bool enabled) override
    {
        return change([&](Document& document) {
            if (document.faults.refuseFirewallEnabled.count(profile))
                return false;
            document.state.profile(profile).enabled = enabled;
            return true;
        });
    }

    std::optional<FirewallAction> defaultOutboundAction(FirewallProfile profile) override
    {
        const auto action = m_file.withDocument<std::optional<FirewallAction>>(
            false, [&](Document& document) -> std::optional<FirewallAction> {
                if (document.faults.failDefaultOutboundRead.count(profile))
                    return std::nullopt;
                return document.state.profile(profile).defaultOutboundAction;
            });
        return action.value_or(std::nullopt);
    }

    bool setDefaultOutboundAction(FirewallProfile profile, FirewallAction action) override
    {
        return change([&](Document& document) {
            if (document.faults.refuseDefaultOutboundAction.count(profile))
                return false;
            document.state.profile(profile).defaultOutboundAction = action;
            return true;
        });
    }

    std::unique_ptr<FirewallRule> createRule() override
    {
        const auto faults = m_file.withDocument<FirewallStoreFaults>(
            false, [](Document& document) { return document.faults; });
        if (!faults || faults->createRule)
            return nullptr;
        return std::make_unique<StoredRule>(*faults);
    }

    bool addRule(const FirewallRule& rule) override
    {
        const auto& record = rule.record();
        return change([&](Document& document) {
            if (record.name.empty() ||
                FirewallStoreFaults::matches(document.faults.refuseAdd, record.name))
                return false;
            document.state.rules.push_back(record);
            return true;
        });
    }

    bool removeRule(const std::string& name) override
    {
        return change([&](Document& document) {
            auto& rules = document.state.rules;
            const auto found = std::find_if(rules.begin(), rules.end(),
                                            [&](const auto& rule) { return rule.name == name; });
            if (found == rules.end() ||
                FirewallStoreFaults::matches(document.faults.refuseRemove, name))
                return false;
            rules.erase(found);
            return true;
        });
    }

    std::optional<std::vector<std::string>> ruleNames() override
    {
        const auto names = m_file.withDocument<std::optional<std::vector<std::string>>>(
            false, [](Document& document) -> std::optional<std::vector<std::string>> {
                if (document.faults.listRules)
                    return std::nullopt;
                std::vector<std::string> result;
                for (const auto& rule : document.state.rules)
                    result.push_back(rule.name);
                return result;
            });
        return names.value_or(std::nullopt);
    }

    bool hasRule(const std::string& name) override
    {
        const auto found = m_file.withDocument<bool>(false, [&](Document& document) {
            const auto& rules = document.state.rules;
            return !document.faults.findRule &&
                   std::any_of(rules.begin(), rules.end(),
                               [&](const auto& rule) { return rule.name == name; });
        });
        return found.value_or(false);
    }

private:
    // A change that the store takes is written at once; one it refuses leaves the file alone.
    bool change(const std::function<bool(Document&)>& apply)
    {
        const auto done = m_file.withDocument<bool>(
            true, [&](Document& document) { return apply(document) && m_file.write(document); });
        return done.value_or(false);
    }

    StoreFile m_file;
};

} // namespace

FirewallStore::FirewallStore(std::filesystem::path path) : m_path(std::move(path))
{
}

FirewallOpening FirewallStore::open()
{
    const StoreFile file(m_path);
    if (!file.start())
        return {FirewallOpenStatus::StartFailed, nullptr};
    const auto faults = file.withDocument<FirewallStoreFaults>(
        false, [](Document& document) { return document.faults; });
    if (faults && faults->start)
        return {FirewallOpenStatus::StartFailed, nullptr};
    if (!faults || faults->open)
        return {FirewallOpenStatus::PolicyFailed, nullptr};
    return {FirewallOpenStatus::Opened, std::make_unique<StoredPolicy>(m_path)};
}

FirewallState FirewallStore::state() const
{
    const auto state = StoreFile(m_path).withDocument<FirewallState>(
        false, [](Document& document) { return document.state; });
    if (!state)
        throw std::runtime_error("cannot read the firewall store " + m_path.string());
    return *state;
}

void FirewallStore::setFaults(const FirewallStoreFaults& faults)
{
    const StoreFile file(m_path);
    const bool written = file.start() && file.withDocument<bool>(true,
                                                                 [&](Document& document) {
                                                                     document.faults = faults;
                                                                     return file.write(document);
                                                                 })
                                             .value_or(false);
    if (!written)
        throw std::runtime_error("cannot write the firewall store " + m_path.string());
}

} // namespace velmo::killswitch
