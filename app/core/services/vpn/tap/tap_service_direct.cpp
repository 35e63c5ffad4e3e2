/*
 * Manages the application's own tun device through the `ip` program. Listing runs `ip -j link show
 * type tun` through the plain runner and parses its JSON. Creating and deleting run `ip tuntap`
 * through the change runner and map exit codes and stderr to a TapResult. ensureAdapterReady wraps
 * makeReady, which verifies, creates and re-verifies the device, in the shared automatic-recovery
 * flag of TapAdapterGlobalState. initialize must run first for any change to be attempted, and
 * each successful add or delete is reported to TapDeviceTracking.
 */
#include "core/services/vpn/tap/tap_service_direct.h"

#include "core/services/vpn/openvpn/binary_locator.h"
#include "core/services/vpn/openvpn/local_open_vpn_names.h"
#include "core/services/vpn/tap/tap_adapter_global_state.h"
#include "core/services/vpn/tap/tap_device_tracking.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"
#include "platform/bounded_json.h"

namespace velmo {

namespace {

const QString kSource = QStringLiteral("TapServiceDirect");

// Only an exact match with adapterName counts, so any other name is refused before `ip` is run.
bool isOurs(const QString& name)
{
    return name == TapServiceDirect::adapterName();
}

// The third field stays false here; of the results built in this file, only the permission refusal
// in resultOf sets it.
TapResult notOurs(const QString& name)
{
    return {false,
            QStringLiteral("Adapter \"%1\" is not managed by VelmoVPN and was left untouched")
                .arg(name),
            false};
}

// Used only when `ip` wrote nothing to stderr. For a delete, arguments.value(1) is "del", so exit
// code 1 gets the message that the adapter may already be gone. value() returns an empty string
// when the list is shorter.
QString messageForCode(int code, const QStringList& arguments)
{
    switch (code) {
    case 2:
        return QStringLiteral("TAP operation failed - invalid parameters or adapter not found");
    case -1:
        return QStringLiteral(
            "TAP operation failed - this may be normal during cleanup operations");
    case 1:
        if (arguments.value(1) == QLatin1String("del"))
            return QStringLiteral("Adapter deletion failed - adapter may have already been removed "
                                  "or does not exist");
        return QStringLiteral("TAP operation failed - adapter may not exist or access denied");
    default:
        return QStringLiteral("TAP operation failed with exit code %1").arg(code);
    }
}

// Builds the argument vector for `ip tuntap <action> dev <name> mode tun`; action is "add" or
// "del".
QStringList tuntap(const char* action, const QString& name)
{
    return {QStringLiteral("tuntap"), QLatin1String(action), QStringLiteral("dev"), name,
            QStringLiteral("mode"),   QStringLiteral("tun")};
}

// Returns a copy of the first adapter whose name matches exactly, or nullopt when none matches,
// including when the list is empty.
std::optional<TapAdapter> named(const QList<TapAdapter>& adapters, const QString& name)
{
    for (const TapAdapter& adapter : adapters) {
        if (adapter.name == name)
            return adapter;
    }
    return std::nullopt;
}

} // namespace

// A runner given by the caller serves both the listing and the changes, because m_changeRunner is
// copied from m_runner. Without one, both defaults capture commandLimit by value, and only the
// change runner uses the network right.
TapServiceDirect::TapServiceDirect(TapCommandRunner runner, Timings timings)
    : m_runner(std::move(runner)), m_changeRunner(m_runner), m_timings(timings)
{
    if (m_runner)
        return;
    const auto limit = m_timings.commandLimit;
    m_runner = [limit](const QString& program, const QStringList& arguments) {
        return runProgramForOutput(program, arguments, limit);
    };
    m_changeRunner = [limit](const QString& program, const QStringList& arguments) {
        return runProgramWithNetworkRightForOutput(program, arguments, limit);
    };
}

QString TapServiceDirect::adapterName()
{
    return LocalOpenVpnNames::tunnelDevice();
}

QString TapServiceDirect::elevationRequiredMessage()
{
    return QStringLiteral("Administrator privileges are required to manage the tunnel device: "
                          "run VelmoVPN as root or grant it CAP_NET_ADMIN");
}

QCoro::Task<void> TapServiceDirect::initialize()
{
    // The service counts as initialized only when the binary was found; executeTapctl refuses
    // every change until then.
    m_tapctlPath = BinaryLocator::findTapctlBinary();
    m_isInitialized = m_tapctlPath.has_value();
    if (m_isInitialized)
        debugTrace(QStringLiteral("TAP service initialized with ") + *m_tapctlPath, kSource);
    else
        debugTrace(QStringLiteral("TAP service initialization failed - ip not found"), kSource);
    co_return;
}

QString TapServiceDirect::listingProgram() const
{
    // Listing can still run before or without initialize, by program name alone, while changes
    // need the found path.
    return m_tapctlPath.value_or(LocalOpenVpnNames::ipProgram());
}

QList<TapAdapter> TapServiceDirect::parseAdapterListing(const QByteArray& output)
{
    // Whitespace-only output means no tun devices, not an error.
    const QByteArray text = output.trimmed();
    if (text.isEmpty())
        return {};
    // Output that isn't a JSON array, such as an `ip` error message, is logged and gives an empty
    // list.
    if (!text.startsWith('[')) {
        debugTrace(QStringLiteral("Unexpected ip output format: ") + QString::fromUtf8(text),
                   kSource);
        return {};
    }
    // A parse that gives anything but an array, including a failed parse, is treated like
    // unreadable output.
    const nlohmann::json document = parseBoundedJson<nlohmann::json>(text, false);
    if (!document.is_array()) {
        debugTrace(QStringLiteral("Unreadable ip output: ") + QString::fromUtf8(text), kSource);
        return {};
    }
    QList<TapAdapter> adapters;
    for (const nlohmann::json& element : document) {
        if (!element.is_object())
            continue;
        const auto name = element.find("ifname");
        const auto index = element.find("ifindex");
        // Entries missing a string ifname or an integer ifindex are skipped, not treated as
        // errors.
        if (name == element.end() || !name->is_string() || index == element.end() ||
            !index->is_number_integer())
            continue;
        TapAdapter adapter;
        adapter.name = QString::fromStdString(name->get<std::string>());
        // interfaceGuid holds the interface index as decimal text. For example
        // {"ifname":"tun0","ifindex":7,"flags":["UP"]} gives name "tun0", interfaceGuid "7" and
        // isUp true.
        adapter.interfaceGuid = QString::number(index->get<qint64>());
        const auto flags = element.find("flags");
        if (flags != element.end() && flags->is_array()) {
            for (const nlohmann::json& flag : *flags) {
                // isUp is set when any string flag is exactly "UP"; with no flags array the
                // adapter stays down.
                if (flag.is_string() && flag.get<std::string>() == "UP")
                    adapter.isUp = true;
            }
        }
        if (!adapter.name.isEmpty())
            adapters.append(adapter);
    }
    debugTrace(QStringLiteral("Found %1 tun device(s)").arg(adapters.size()), kSource);
    return adapters;
}

// A failed run and a thrown exception both give an empty list. Callers therefore can't tell a
// failure from having no tun devices.
QCoro::Task<QList<TapAdapter>> TapServiceDirect::listAdapters()
{
    try {
        const QStringList arguments{QStringLiteral("-j"), QStringLiteral("link"),
                                    QStringLiteral("show"), QStringLiteral("type"),
                                    QStringLiteral("tun")};
        const ProgramOutput output = co_await m_runner(listingProgram(), arguments);
        if (output.exitCode != 0) {
            debugTrace(QStringLiteral("Listing tun devices failed: ") +
                           QString::fromUtf8(output.standardError).trimmed(),
                       kSource);
            co_return QList<TapAdapter>{};
        }
        co_return parseAdapterListing(output.standardOutput);
    } catch (const std::exception& error) {
        debugTrace(QStringLiteral("Listing tun devices failed: %1").arg(error.what()), kSource);
        co_return QList<TapAdapter>{};
    }
}

QCoro::Task<TapAdapterStatus> TapServiceDirect::verifyAdapter(QString name)
{
    // A failed listing shows up here as "Adapter not found".
    const QList<TapAdapter> adapters = co_await listAdapters();
    const std::optional<TapAdapter> adapter = named(adapters, name);
    if (!adapter)
        co_return TapAdapterStatus{false, false, QStringLiteral("Adapter not found")};
    co_return TapAdapterStatus{
        true, adapter->isUp,
        QStringLiteral("Adapter found and ") +
            (adapter->isUp ? QStringLiteral("enabled") : QStringLiteral("disabled"))};
}

TapResult TapServiceDirect::resultOf(const ProgramOutput& output, const QStringList& arguments)
{
    // The third field is true only for the permission refusal below.
    if (output.exitCode == 0)
        return {true, QStringLiteral("TAP adapter operation completed successfully"), false};
    const QString error = QString::fromUtf8(output.standardError).trimmed();
    // Without root or CAP_NET_ADMIN the kernel refuses the tun ioctl and the netlink change.
    if (error.contains(QLatin1String("Operation not permitted")) ||
        error.contains(QLatin1String("Permission denied")))
        return {false, elevationRequiredMessage(), true};
    // Stderr text, when present, wins over the generic message for the exit code.
    const QString message = error.isEmpty() ? messageForCode(output.exitCode, arguments) : error;
    debugTrace(QStringLiteral("ip exit code %1: %2").arg(output.exitCode).arg(message), kSource);
    return {false, message, false};
}

QCoro::Task<TapResult> TapServiceDirect::executeTapctl(QStringList arguments)
{
    // Both checks keep an uninitialized service from running anything; the result isn't marked as
    // needing elevation.
    if (!m_isInitialized || !m_tapctlPath)
        co_return TapResult{false, QStringLiteral("TAP service not initialized"), false};
    try {
        // Every change goes through the change runner, never the listing one.
        const ProgramOutput output = co_await m_changeRunner(*m_tapctlPath, arguments);
        co_return resultOf(output, arguments);
    } catch (const std::exception& error) {
        co_return TapResult{false, QStringLiteral("Failed to execute ip: %1").arg(error.what()),
                            false};
    }
}

QCoro::Task<TapResult> TapServiceDirect::createAdapter(QString name)
{
    if (!isOurs(name))
        co_return notOurs(name);
    // Only a successful add is reported to TapDeviceTracking, so a failed add leaves nothing for
    // exit clean-up.
    const TapResult created = co_await executeTapctl(tuntap("add", name));
    if (!created.success)
        co_return created;
    TapDeviceTracking::deviceCreated(name);
    // A new device is down; the adapter is made ready for use, as an installed one is.
    const QStringList bringUp{QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("dev"),
                              name, QStringLiteral("up")};
    const TapResult up = co_await executeTapctl(bringUp);
    // A failed bring-up is only logged: the result is still the add's success, and the device
    // stays tracked.
    if (!up.success)
        debugTrace(QStringLiteral("Bringing up %1 failed: %2").arg(name, up.message), kSource);
    co_return created;
}

QCoro::Task<TapResult> TapServiceDirect::deleteAdapter(QString name)
{
    if (!isOurs(name))
        co_return notOurs(name);
    // The pre-check makes deleting an absent device a success without running `ip`. A failed
    // listing also takes this path.
    const QList<TapAdapter> before = co_await listAdapters();
    if (!named(before, name))
        co_return TapResult{
            true, QStringLiteral("Adapter \"%1\" was already removed or does not exist").arg(name),
            false};
    const TapResult deleted = co_await executeTapctl(tuntap("del", name));
    if (deleted.success) {
        TapDeviceTracking::deviceDeleted(name);
        co_return deleted;
    }
    // After a failed del the device is listed again. If it's gone anyway, the failure is ignored
    // and the deletion is reported as done.
    const QList<TapAdapter> after = co_await listAdapters();
    if (named(after, name))
        co_return deleted;
    TapDeviceTracking::deviceDeleted(name);
    co_return TapResult{true, QStringLiteral("Adapter \"%1\" was successfully deleted").arg(name),
                        false};
}

QCoro::Task<TapResult> TapServiceDirect::ensureAdapterReady()
{
    TapAdapterGlobalState& flags = TapAdapterGlobalState::instance();
    // A manual reinstallation always wins: nothing is attempted and nothing is waited for.
    if (flags.isManualReinstallationInProgress())
        co_return TapResult{
            false,
            QStringLiteral("TAP adapter operation skipped - manual reinstallation in progress"),
            false};
    // A second caller waits once for concurrentRecoveryWait (2 s by default), then gives up if the
    // flag is still set.
    if (flags.isAutomaticRecoveryInProgress()) {
        co_await delayFor(m_timings.concurrentRecoveryWait);
        if (flags.isAutomaticRecoveryInProgress())
            co_return TapResult{false,
                                QStringLiteral("TAP adapter operation skipped - another automatic "
                                               "recovery still in progress"),
                                false};
    }
    // No co_await lies between the last check of the flag and setting it here.
    flags.setAutomaticRecoveryInProgress(true);
    std::exception_ptr failure;
    TapResult result;
    // Any exception is held rather than left to propagate, so the flag is still cleared after
    // releasePause and the exception is rethrown only after that.
    try {
        co_await delayFor(m_timings.claimPause);
        result = co_await makeReady();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await delayFor(m_timings.releasePause);
    flags.setAutomaticRecoveryInProgress(false);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<TapResult> TapServiceDirect::makeReady()
{
    // Being present is enough: makeReady neither checks nor fixes isUp on an existing device.
    const TapAdapterStatus present = co_await verifyAdapter(adapterName());
    if (present.exists)
        co_return TapResult{true, QStringLiteral("TAP adapter is ready for use"), false};
    const TapResult created = co_await createAdapter(adapterName());
    if (!created.success)
        co_return created;
    // The second verify lists afresh, so a device that `ip` reports as added but doesn't list
    // counts as a failure.
    const TapAdapterStatus verified = co_await verifyAdapter(adapterName());
    if (verified.exists)
        co_return TapResult{true, QStringLiteral("TAP adapter created and verified successfully"),
                            false};
    co_return TapResult{false, QStringLiteral("Adapter was created but verification failed"),
                        false};
}

} // namespace velmo
