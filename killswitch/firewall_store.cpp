#include "firewall_store.h"

#include "checked_firewall_rule.h"
#include "firewall_state_json.h"
#include "platform/bounded_json.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/json.h"

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <system_error>

namespace velmo::killswitch {

namespace {

using nlohmann::json;

// The whole content of the store's file. Faults default to none, and a file without a "faults" key
// reads back that way.
struct Document {
    FirewallState state;
    FirewallStoreFaults faults;
};

// --- JSON form ---------------------------------------------------------------------------

RuleProperty propertyFromKey(const std::string& key)
{
    // Tries every RuleProperty from Name through Description. These are the strings
    // RulePropertyName returns, so a stored refusal round-trips. A key that matches none of them
    // throws, which read() turns into an unreadable file.
    for (int i = 0; i <= static_cast<int>(RuleProperty::Description); ++i) {
        const auto property = static_cast<RuleProperty>(i);
        if (key == RulePropertyName(property))
            return property;
    }
    throw std::runtime_error("unknown rule property " + key);
}

json profilesToJson(const std::set<FirewallProfile>& profiles)
{
    // A std::set iterates in enum order, so profiles always appear as domain, private, public.
    json list = json::array();
    for (const auto profile : profiles)
        list.push_back(FirewallProfileKey(profile));
    return list;
}

std::set<FirewallProfile> profilesFromJson(const json& value)
{
    std::set<FirewallProfile> profiles;
    // A repeated key collapses into one set entry, and an unknown key throws.
    for (const auto& key : value)
        profiles.insert(FirewallProfileFromKey(key.get<std::string>()));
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
    // Every fault key is required once "faults" is present. A missing key throws and makes the
    // whole file unreadable.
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
    json result = FirewallStateToJson(document.state);
    // Faults appear only in stores that tests prepared.
    if (document.faults != FirewallStoreFaults{})
        result["faults"] = faultsToJson(document.faults);
    return result;
}

Document documentFromJson(const json& value)
{
    Document document;
    document.state = FirewallStateFromJson(value);
    // An absent "faults" key means no faults, matching documentToJson, which leaves the key out
    // when all faults are at their defaults.
    if (value.contains("faults"))
        document.faults = faultsFromJson(value.at("faults"));
    return document;
}

// --- The file --------------------------------------------------------------------------------

class FileDescriptor {
public:
    // Owns one descriptor and closes it exactly once, because copying is deleted. A negative value
    // marks a failed open and is never closed.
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
    // The lock lives in a separate file because rename() replaces the store's inode, and a lock
    // taken on the store file itself would stay on the old, replaced file.
    explicit StoreFile(std::filesystem::path path)
        : m_path(std::move(path)), m_lockPath(m_path.string() + ".lock")
    {
    }

    // The folder exists and the lock file opens: the store can work at all.
    bool start() const
    {
        std::error_code error;
        std::filesystem::create_directories(m_path.parent_path(), error);
        // The temporary FileDescriptor closes the lock file again at the end of this expression.
        // This only proves that the lock file can be created or opened. An existing folder is not
        // an error for create_directories.
        return !error && FileDescriptor(openLock()).get() >= 0;
    }

    // Runs work with the file locked, shared for reading or exclusive for a change; nothing
    // when the lock cannot be taken or the file cannot be read.
    template <typename Result>
    std::optional<Result> withDocument(bool exclusive,
                                       const std::function<Result(Document&)>& work) const
    {
        // The lock object lives until this function returns, so work, and any write it performs,
        // runs entirely under the flock. Closing the descriptor releases it.
        const FileDescriptor lock(openLock());
        if (lock.get() < 0 || flockRetrying(lock.get(), exclusive ? LOCK_EX : LOCK_SH) != 0)
            return std::nullopt;
        // A missing store file reads as an empty Document, which is a fresh firewall. Only a read
        // or parse failure gives nothing here.
        auto document = read();
        if (!document)
            return std::nullopt;
        return work(*document);
    }

    bool write(const Document& document) const
    {
        // dump(2) writes the JSON indented by two spaces, followed by a trailing newline.
        const std::string text = documentToJson(document).dump(2) + "\n";
        // mkostemp replaces the six X characters with a unique name in the store's own folder, so
        // the later rename stays within one filesystem.
        std::string temporary = m_path.string() + ".XXXXXX";
        const FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
        if (file.get() < 0)
            return false;
        // mkostemp creates the file readable only by its owner, so the mode is widened to match
        // the lock file's 0644 before the file takes the store's place.
        bool written = ::fchmod(file.get(), 0644) == 0;
        // Short writes continue from the offset already written, and EINTR retries. A zero or
        // failed write ends the loop as a failure.
        for (std::size_t done = 0; written && done < text.size();) {
            const auto count = ::write(file.get(), text.data() + done, text.size() - done);
            if (count < 0 && errno == EINTR)
                continue;
            written = count > 0;
            done += written ? static_cast<std::size_t>(count) : 0;
        }
        // fsync runs before rename so that the name never points at a file whose contents are not
        // yet on disk. Short-circuiting skips the rename after any earlier failure.
        written =
            written && ::fsync(file.get()) == 0 && ::rename(temporary.c_str(), m_path.c_str()) == 0;
        if (!written)
            ::unlink(temporary.c_str());
        return written;
    }

private:
    int openLock() const
    {
        // Read-only access is enough for flock. O_CREAT makes the lock on first use, and
        // O_NOFOLLOW refuses a symbolic link at the lock path.
        return ::open(m_lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    }

    static int flockRetrying(int fd, int operation)
    {
        int result;
        // Retries only when a signal interrupts the wait; any other error is returned to
        // withDocument, which gives up.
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
        // A discarded parse or a top level that is not an object, such as an array, counts as
        // unreadable.
        if (value.is_discarded() || !value.is_object())
            return std::nullopt;
        try {
            // Exceptions from missing or mistyped fields become nothing as well. Because change()
            // then never reaches write(), a damaged file is never overwritten.
            return documentFromJson(value);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    std::filesystem::path m_path;
    std::string m_lockPath;
};

// --- Rules and policy ----------------------------------------------------------------------

// The store refuses the values that its faults name.
class StoredRule final : public CheckedFirewallRule {
public:
    // The faults are copied when the rule is created, so a later setFaults does not affect rules
    // that already exist.
    explicit StoredRule(FirewallStoreFaults faults) : m_faults(std::move(faults)) {}

protected:
    bool accepts(RuleProperty property, const FirewallRuleRecord& changed) const override
    {
        return !m_faults.refusesProperty(changed.name, property);
    }

private:
    FirewallStoreFaults m_faults;
};

class StoredPolicy final : public FirewallPolicy {
public:
    // Holds only a StoreFile for the path, so every call sees the file as it is now, including
    // changes made by other processes.
    explicit StoredPolicy(std::filesystem::path path) : m_file(std::move(path)) {}

    bool setFirewallEnabled(FirewallProfile profile, bool enabled) override
    {
        return change([&](Document& document) {
            // A refused profile returns false before anything is changed, so change() writes
            // nothing.
            if (document.faults.refuseFirewallEnabled.count(profile))
                return false;
            document.state.profile(profile).enabled = enabled;
            return true;
        });
    }

    std::optional<FirewallAction> defaultOutboundAction(FirewallProfile profile) override
    {
        // The result is a nested optional. The outer value is empty when the file cannot be read,
        // and the inner one is empty under the read fault. value_or flattens both cases to
        // nothing.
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
        // The faults are read once, under a shared lock. An unreadable file gives nullptr just as
        // the createRule fault does.
        const auto faults = m_file.withDocument<FirewallStoreFaults>(
            false, [](Document& document) { return document.faults; });
        if (!faults || faults->createRule)
            return nullptr;
        return std::make_unique<StoredRule>(*faults);
    }

    bool addRule(const FirewallRule& rule) override
    {
        // The record is taken before the lock. A name that is already present is not checked, so
        // it is appended again, and removeRule later removes the earliest copy.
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
            // A refusal short-circuits before any removal. A name that is not present yields
            // false, so nothing is written.
            return !FirewallStoreFaults::matches(document.faults.refuseRemove, name) &&
                   document.state.removeRule(name);
        });
    }

    std::optional<std::vector<std::string>> ruleNames() override
    {
        const auto names = m_file.withDocument<std::optional<std::vector<std::string>>>(
            false, [](Document& document) -> std::optional<std::vector<std::string>> {
                if (document.faults.listRules)
                    return std::nullopt;
                return document.state.ruleNames();
            });
        return names.value_or(std::nullopt);
    }

    bool hasRule(const std::string& name) override
    {
        const auto found = m_file.withDocument<bool>(false, [&](Document& document) {
            // The findRule fault makes every lookup answer false, which is the same answer as an
            // unreadable file.
            return !document.faults.findRule && document.state.hasRule(name);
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
    // Checks run in this order: the folder or lock fails, or the start fault is set, which gives
    // StartFailed; the file is unreadable, or the open fault is set, which gives PolicyFailed. For
    // example, a file of invalid JSON with a usable folder gives PolicyFailed.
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
    // A store with no file yet yields a default FirewallState, because read() treats ENOENT as
    // empty.
    const auto state = StoreFile(m_path).withDocument<FirewallState>(
        false, [](Document& document) { return document.state; });
    if (!state)
        throw std::runtime_error("cannot read the firewall store " + m_path.string());
    return *state;
}

void FirewallStore::setFaults(const FirewallStoreFaults& faults)
{
    const StoreFile file(m_path);
    // start() creates the folder first, so faults can be set on a path that has never been used.
    // The read, replace and write all happen under one exclusive lock.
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
