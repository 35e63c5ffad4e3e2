#pragma once

#include "core/services/vpn/tap/tap_adapter_records.h"
#include "platform/program_run.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace velmo {

// Runs a system program from its argument vector and gives what it wrote.
using TapCommandRunner =
    std::function<QCoro::Task<ProgramOutput>(const QString& program, const QStringList& arguments)>;

struct TapServiceDirectTimings {
    // An `ip` run that takes longer is stuck; it is killed and counts as failed.
    std::chrono::milliseconds commandLimit{std::chrono::seconds(30)};
    // How long a second caller of ensureAdapterReady waits for the first one.
    std::chrono::milliseconds concurrentRecoveryWait{std::chrono::seconds(2)};
    std::chrono::milliseconds claimPause{100};
    std::chrono::milliseconds releasePause{200};
};

// The layer that touches the tunnel device "VelmoVPN-TAP": lists the tun devices with
// `ip -j link`, and makes and removes ours with `ip tuntap`. Only our device is ever made or
// removed; other tun devices are listed but left alone.
class TapServiceDirect {
public:
    using Timings = TapServiceDirectTimings;

    // `runner` runs every `ip`. By default the listing runs plain and the changes with this
    // program's network right.
    explicit TapServiceDirect(TapCommandRunner runner = {}, Timings timings = {});

    static QString adapterName();
    // The message of a refusal for want of root or CAP_NET_ADMIN.
    static QString elevationRequiredMessage();

    // Finds `ip`; never fails.
    QCoro::Task<void> initialize();
    bool isInitialized() const { return m_isInitialized; }
    std::optional<QString> tapctlPath() const { return m_tapctlPath; }

    // The tun devices; empty on any failure.
    QCoro::Task<QList<TapAdapter>> listAdapters();
    QCoro::Task<TapAdapterStatus> verifyAdapter(QString name);
    QCoro::Task<TapResult> createAdapter(QString name);
    QCoro::Task<TapResult> deleteAdapter(QString name);
    // Makes sure our device exists, creating it when missing, under the shared recovery flag.
    QCoro::Task<TapResult> ensureAdapterReady();

    // The devices of `ip -j link` output.
    static QList<TapAdapter> parseAdapterListing(const QByteArray& output);
    // What an `ip` run means; `arguments` are the ones it was given.
    static TapResult resultOf(const ProgramOutput& output, const QStringList& arguments);

private:
    QCoro::Task<TapResult> executeTapctl(QStringList arguments);
    QCoro::Task<TapResult> makeReady();
    QString listingProgram() const;

    TapCommandRunner m_runner;
    TapCommandRunner m_changeRunner;
    Timings m_timings;
    std::optional<QString> m_tapctlPath;
    bool m_isInitialized = false;
};

} // namespace velmo
