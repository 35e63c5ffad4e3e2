/*
 * Drives the whole engine through EngineOnTestBed against real OpenVPN servers on the test bed
 * shared through OpenVpnBedSuite. The tests cover sign-in by password or certificate only, traffic
 * counted by the stage stream, the status file and the management interface, failure texts, a
 * process killed from outside, hostile or unreadable profiles, and a tunnel device lost while
 * connected. SetUp makes one engine per test once the suite's bed is up, and TearDown destroys it
 * before the suite tears down. The helpers read the engine's recorded stages, errors and statuses,
 * and look for its OpenVPN with pgrep on the engine's profile folder, which appears in that
 * process's command line.
 */
#include "core/exceptions/platform_errors.h"
#include "core/models/vpn_config.h"
#include "core/services/vpn/linux_vpn_service.h"
#include "core/services/vpn/openvpn/local_open_vpn_tap_care.h"
#include "core/services/vpn/openvpn/open_vpn_status_byte_parser.h"
#include "support/capture.h"
#include "support/engine_on_test_bed.h"
#include "support/open_vpn_bed_suite.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QUdpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using namespace test;

using Profile = OpenVpnTestBed::Profile;

// The engine against real OpenVPN servers, all inside network namespaces of this test.
class OpenVpnEndToEnd : public OpenVpnBedSuite {
protected:
    void SetUp() override
    {
        OpenVpnBedSuite::SetUp();
        // When the suite has skipped the test or failed fatally, no engine is made, because the
        // bed may not be usable.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_engine = std::make_unique<EngineOnTestBed>(*s_bed);
        m_service = &m_engine->service();
    }

    void TearDown() override
    {
        // The engine goes first, so its OpenVPN and device are ended before the suite's teardown
        // runs.
        m_engine.reset();
        OpenVpnBedSuite::TearDown();
    }

    // The defaults are the bed's own user and password; passing empty strings selects
    // certificate-only sign-in.
    void start(Profile kind, const QString& username = QString::fromLatin1(OpenVpnTestBed::kUser),
               const QString& password = QString::fromLatin1(OpenVpnTestBed::kPassword))
    {
        m_engine->start(kind, username, password);
    }

    // Returns whether the engine reached the named stage, so callers can wrap it in ASSERT_TRUE.
    bool waitForStage(const char* stage) { return m_engine->waitForStage(stage); }

    // Returns -1 before any status has arrived, so waits of the form "lastSent() > 0" keep polling
    // until the first real count.
    qint64 lastSent() const
    {
        const auto& statuses = m_engine->statuses;
        return statuses.empty() ? -1 : parseVpnStatusByteCount(statuses.back().byteOut());
    }

    // Matches every "*-auth.txt" name, hidden ones included: credential files and the management
    // password file alike.
    QStringList credentialFiles() const
    {
        return QDir(m_engine->profileDir())
            .entryList({QStringLiteral("*-auth.txt")}, QDir::Files | QDir::Hidden);
    }

    // The engine's OpenVPN killed as by another program.
    void killOpenVpnFromOutside() const
    {
        // pgrep -f matches the engine's OpenVPN by the profile folder in its command line.
        QProcess find;
        find.start(QStringLiteral("pgrep"), {QStringLiteral("-f"), m_engine->profileDir()});
        ASSERT_TRUE(find.waitForFinished());
        // Exactly one match is expected. Two pids would read as "123\n456", which toLongLong turns
        // into 0 and ASSERT_GT then rejects.
        const qint64 pid = QString::fromUtf8(find.readAll()).trimmed().toLongLong();
        ASSERT_GT(pid, 0);
        // SIGKILL leaves OpenVPN no chance to clean up, which is why the engine later reports exit
        // code -9.
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    }

    // Datagrams to the server's tunnel address: they leave through the tunnel.
    static void sendThroughTunnel()
    {
        // Twenty datagrams of 1000 bytes make at least 20000 bytes of payload per call, which is
        // where the "+ 20000" thresholds below come from.
        QUdpSocket socket;
        const QByteArray payload(1000, 'x');
        for (int index = 0; index < 20; ++index)
            socket.writeDatagram(
                payload, QHostAddress(QString::fromLatin1(OpenVpnTestBed::kTunnelServer)), 9);
    }

    std::unique_ptr<EngineOnTestBed> m_engine;
    LinuxVpnService* m_service = nullptr;
};

TEST_F(OpenVpnEndToEnd, PasswordSignInConnectsCountsTrafficAndStopsCleanly)
{
    start(Profile::UserPassword);
    ASSERT_TRUE(waitForStage("connected")) << m_engine->errors.join(QLatin1Char('|')).toStdString();
    // Only the first three stages are compared, in this order; later stages are not checked here.
    EXPECT_EQ(m_engine->stages.mid(0, 3),
              (QStringList{QStringLiteral("disconnected"), QStringLiteral("connecting"),
                           QStringLiteral("connected")}));
    // No credential file may remain once the tunnel is up.
    EXPECT_TRUE(credentialFiles().isEmpty())
        << credentialFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(runTask(m_service->isConnected()));
    // The server pushes its own tunnel address as the DNS server, and the service exposes it.
    EXPECT_EQ(m_service->pushedDnsServers(),
              QStringList{QString::fromLatin1(OpenVpnTestBed::kTunnelServer)});

    sendThroughTunnel();
    // The first burst only needs some count above zero. After the second burst the count must
    // reach at least 20000 more than the reading taken between them.
    ASSERT_TRUE(waitUntil([&] { return lastSent() > 0; }, kHangLimit));
    const qint64 first = lastSent();
    sendThroughTunnel();
    EXPECT_TRUE(waitUntil([&] { return lastSent() >= first + 20000; }, kHangLimit));

    // The live client's own status file, rewritten every second, reads with the same parser.
    const auto statusCounters = [&] {
        // An empty optional while the status file is missing or unreadable lets the wait keep
        // polling instead of failing.
        QFile file(QDir(m_engine->profileDir()).filePath(QStringLiteral("openvpn-status.log")));
        if (!file.open(QIODevice::ReadOnly))
            return std::optional<OpenVpnByteCounters>();
        return OpenVpnStatusByteParser::parseLines(
            QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')));
    };
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto counters = statusCounters();
            // The status file's upload must also include the second burst, and some traffic must
            // have come back.
            return counters && counters->upload >= first + 20000 && counters->download > 0;
        },
        kHangLimit));

    // The stop is bounded by kHangLimit, so a hung stop fails the test instead of blocking it.
    runTask(m_service->stopVpn(), kHangLimit);
    // The stage stream is heard after the stop returns.
    EXPECT_TRUE(waitUntil([&] { return m_engine->stages.last() == "disconnected"; }));
    EXPECT_TRUE(m_service->pushedDnsServers().isEmpty());
    // pgrep exits with 1 when nothing matches: no OpenVPN is left for this profile folder.
    EXPECT_EQ(
        QProcess::execute(QStringLiteral("pgrep"), {QStringLiteral("-f"), m_engine->profileDir()}),
        1);
    // A clean stop reports no error at all.
    EXPECT_TRUE(m_engine->errors.isEmpty())
        << m_engine->errors.join(QLatin1Char('|')).toStdString();
}

// The management interface takes the password before anything else, then pushes the counters
// every 2 s, and those drive the engine's traffic figures.
TEST_F(OpenVpnEndToEnd, ManagementInterfacePushesTheTrafficCounters)
{
    // Logs hold the pushed counters; traces hold the management setup messages and are printed if
    // the wait fails.
    LogCapture logs;
    TraceCapture traces;
    start(Profile::UserPassword);
    ASSERT_TRUE(waitForStage("connected")) << m_engine->errors.join(QLatin1Char('|')).toStdString();
    sendThroughTunnel();

    const QString pushed = QStringLiteral("OpenVPN management bytecount in=");
    // Returns the largest out= value among the management bytecount messages, or -1 when there is
    // none. For "in=5 out=21000", the part after "out=" gives 21000.
    const auto sentByPush = [&] {
        qint64 most = -1;
        for (const QString& message : logs.messages())
            if (message.startsWith(pushed))
                most = std::max(most, message.section(QStringLiteral("out="), 1).toLongLong());
        return most;
    };
    ASSERT_TRUE(waitUntil([&] { return sentByPush() >= 20000; }, kHangLimit))
        << traces.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(
        traces.containsPrefix(QStringLiteral("OpenVPN management bytecount enabled on port")));
    // A refused management password would mean no counters at all, so its trace must be absent.
    EXPECT_FALSE(traces.contains(QStringLiteral("Management password refused")));
    runTask(m_service->stopVpn(), kHangLimit);
}

TEST_F(OpenVpnEndToEnd, CertificateOnlyProfileConnects)
{
    // Empty credentials select the certificate-only profile.
    start(Profile::CertificateOnly, QString(), QString());
    ASSERT_TRUE(waitForStage("connected")) << m_engine->errors.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(credentialFiles().isEmpty());
    // This profile gets no DNS server from the server.
    EXPECT_TRUE(m_service->pushedDnsServers().isEmpty());
}

TEST_F(OpenVpnEndToEnd, FailuresEndDisconnectedWithTheirTexts)
{
    struct Case {
        Profile profile;
        QString password;
        QString text;
    };
    // Each case gives its expected first error text. A wrong CA and a port that never answers both
    // end with the same TLS text.
    const Case cases[] = {
        {Profile::UserPassword, QStringLiteral("wrong-password"),
         QStringLiteral("AUTH_FAILED: Authentication failed - please check your credentials and "
                        "try again.")},
        {Profile::WrongCa, QString::fromLatin1(OpenVpnTestBed::kPassword),
         QStringLiteral("TLS connection failed - server may be unreachable")},
        {Profile::SilentPort, QString::fromLatin1(OpenVpnTestBed::kPassword),
         QStringLiteral("TLS connection failed - server may be unreachable")},
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.text.toStdString());
        // Clearing both lists per case makes the first error and the stages belong to this case
        // only.
        m_engine->stages.clear();
        m_engine->errors.clear();
        start(failure.profile, QString::fromLatin1(OpenVpnTestBed::kUser), failure.password);
        // 40 s gives OpenVPN's TLS handshake time to give up on the silent port.
        ASSERT_TRUE(waitUntil([&] { return !m_engine->errors.isEmpty(); }, 40s));
        EXPECT_EQ(m_engine->errors.first(), failure.text);
        ASSERT_TRUE(waitForStage("disconnected"));
        EXPECT_FALSE(m_engine->stages.contains(QStringLiteral("connected")));
        // The process is polled until it is gone, so the next case starts without a leftover
        // OpenVPN.
        EXPECT_TRUE(waitUntil([&] {
            return QProcess::execute(QStringLiteral("pgrep"),
                                     {QStringLiteral("-f"), m_engine->profileDir()}) == 1;
        }));
    }
}

TEST_F(OpenVpnEndToEnd, OpenVpnKilledFromOutsideEndsTheConnection)
{
    start(Profile::UserPassword);
    ASSERT_TRUE(waitForStage("connected")) << m_engine->errors.join(QLatin1Char('|')).toStdString();
    // Cleared so that only stages recorded after the kill count.
    m_engine->stages.clear();
    ASSERT_NO_FATAL_FAILURE(killOpenVpnFromOutside());
    ASSERT_TRUE(waitForStage("disconnected"));
    ASSERT_TRUE(waitUntil([&] { return !m_engine->errors.isEmpty(); }));
    // -9 is the SIGKILL sent from outside.
    EXPECT_EQ(m_engine->errors.first(),
              QStringLiteral("VPN process terminated unexpectedly (exit code -9)"));
    // The service must not still report a connection after the process died.
    EXPECT_FALSE(runTask(m_service->isConnected()));
}

// Profiles that try to make OpenVPN run, load, read or write something of their choosing:
// each connects with all of it taken out, and nothing planted is touched.
TEST_F(OpenVpnEndToEnd, HostileProfilesConnectWithoutTouchingPlantedFiles)
{
    // Every planted file is owner-only. The created list names the files that would appear if any
    // hostile directive took effect.
    QTemporaryDir plant;
    ASSERT_TRUE(plant.isValid());
    const auto planted = [&](const char* name) { return plant.filePath(QLatin1String(name)); };
    const auto write = [](const QString& path, const QByteArray& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    };
    write(planted("secret"), "user\npassword\n");
    write(planted("evil.so"), "not a library");
    write(planted("ran.sh"), "#!/bin/sh\ntouch \"$0.ran\"\n");
    // other.conf itself writes a pid file, so it shows whether the `config` directive was
    // followed.
    write(planted("other.conf"), "writepid " + planted("from-config.pid").toUtf8() + "\n");
    const QStringList created = {planted("written.pid"), planted("from-config.pid"),
                                 planted("ran.sh.ran"),  planted("status.txt"),
                                 planted("openvpn.log"), planted("engine.pid")};

    const QString profile = s_bed->profile(Profile::UserPassword);
    // The writepid and plugin lines follow closing tags that only look like the real one. The case
    // passes only if the profile still connects and none of those lines acts.
    QString closedEarly = profile;
    closedEarly.replace(QStringLiteral("</ca>\n"),
                        // "</ca >" and "</CA>" end nothing: what follows them is data.
                        QStringLiteral("</ca >\nwritepid %1\n</CA>\nwritepid %1\n"
                                       "</ca>x\nwritepid %1\nplugin %2\n")
                            .arg(planted("written.pid"), planted("evil.so")));
    // Arguments %1 to %9 fill script hooks, status and log files, an extra config, a working
    // folder, proxies that read the planted secret, crypto engine and provider loading, a plugin
    // passed through setenv, a pid file and an opening tag that only looks real.
    const QString everythingElse =
        QStringLiteral("script-security 3\nup %1\ndown %1\nroute-up %1\nstatus %2 1\nlog %3\n"
                       "config %4\ncd %5\nhttp-proxy %6 3128 %7 basic\nsocks-proxy %6 1080 %7\n"
                       "engine %8\nproviders %8\nsetenv opt plugin %8\nwritepid %9\n"
                       "ignore-unknown-option <ca\n<ca >\nwritepid %9\n")
            .arg(planted("ran.sh"), planted("status.txt"), planted("openvpn.log"),
                 planted("other.conf"), plant.path(), s_bed->serverAddress(), planted("secret"),
                 planted("evil.so"), planted("engine.pid"));
    // The byte-order mark and CRLF variants check that no other form of the same directive gets
    // past the sanitizer.
    const struct {
        const char* name;
        QString profile;
    } cases[] = {
        {"closing tag with a tail", closedEarly},
        // The profile's text as decoding leaves it: one mark, which OpenVPN would skip.
        {"a byte-order mark",
         QStringLiteral("\uFEFFplugin %1\nproviders %1\n").arg(planted("evil.so")) + profile},
        {"two byte-order marks",
         QStringLiteral("\uFEFF\uFEFFplugin %1\n").arg(planted("evil.so")) + profile},
        {"the rest, with carriage returns",
         QString(everythingElse + profile).replace(QStringLiteral("\n"), QStringLiteral("\r\n"))},
    };
    for (const auto& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        m_engine->stages.clear();
        m_engine->errors.clear();
        // Each profile goes straight to the engine, bypassing the bed's own profiles.
        m_engine->startWithProfile(hostile.profile);
        EXPECT_TRUE(waitForStage("connected"))
            << m_engine->errors.join(QLatin1Char('|')).toStdString();
        // Stopping before the checks ensures the down hooks and the files written at exit would
        // already exist.
        runTask(m_service->stopVpn(), kHangLimit);
        // The stage stream is heard after the stop returns.
        EXPECT_TRUE(waitUntil([&] { return m_engine->stages.last() == "disconnected"; }));
        // Scripts, status, log and pid files would all be written by now: at the start, or at
        // the latest when OpenVPN went down.
        for (const QString& path : created)
            EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    }
}

TEST_F(OpenVpnEndToEnd, ProfilesThatCannotBeReadSafelyFailBeforeOpenVpnStarts)
{
    // Each case must throw FormatError: a NUL at index 7, 5242880 '#' characters appended, and a
    // `<tls-auth>` block never closed.
    const QString profile = s_bed->profile(Profile::UserPassword);
    const struct {
        const char* name;
        QString profile;
    } cases[] = {
        {"NUL byte", QString(profile).insert(7, QChar(0))},
        {"5 MiB", profile + QString(5 * 1024 * 1024, QLatin1Char('#'))},
        {"block never closed", profile + QStringLiteral("<tls-auth>\nwritepid /x\n")},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.name);
        m_engine->stages.clear();
        // The refusal is synchronous: startWithProfile throws before any OpenVPN process exists.
        EXPECT_THROW(m_engine->startWithProfile(refused.profile), FormatError);
        EXPECT_FALSE(m_engine->stages.contains(QStringLiteral("connected")));
        // pgrep's exit code 1 confirms that no OpenVPN was started for the profile folder.
        EXPECT_EQ(QProcess::execute(QStringLiteral("pgrep"),
                                    {QStringLiteral("-f"), m_engine->profileDir()}),
                  1);
        // No profile was written to disk either.
        EXPECT_TRUE(QDir(m_engine->profileDir())
                        .entryList({QStringLiteral("*.ovpn")}, QDir::Files)
                        .isEmpty());
    }
    // The same engine connects with a sound profile afterwards.
    start(Profile::UserPassword);
    EXPECT_TRUE(waitForStage("connected")) << m_engine->errors.join(QLatin1Char('|')).toStdString();
}

// A connection ended by force leaves its route to the server behind; OpenVPN notes it as
// existing when the next engine connects, which is no failure.
TEST_F(OpenVpnEndToEnd, ConnectRightAfterAForcedEndConnects)
{
    start(Profile::UserPassword);
    ASSERT_TRUE(waitForStage("connected")) << m_engine->errors.join(QLatin1Char('|')).toStdString();
    ASSERT_NO_FATAL_FAILURE(killOpenVpnFromOutside());
    ASSERT_TRUE(waitUntil([&] { return !m_engine->errors.isEmpty(); }));

    // m_service is pointed at the new engine's service, because the old pointer belonged to the
    // engine just destroyed.
    m_engine.reset();
    m_engine = std::make_unique<EngineOnTestBed>(*s_bed);
    m_service = &m_engine->service();
    start(Profile::UserPassword);
    ASSERT_TRUE(waitForStage("connected"))
        << m_engine->stages.join(QLatin1Char(' ')).toStdString() << " / "
        << m_engine->errors.join(QLatin1Char('|')).toStdString();
    // The leftover route must not show as an error; the new engine goes through the same first
    // three stages as a fresh one.
    EXPECT_EQ(m_engine->stages.mid(0, 3),
              (QStringList{QStringLiteral("disconnected"), QStringLiteral("connecting"),
                           QStringLiteral("connected")}));
    EXPECT_TRUE(m_engine->errors.isEmpty())
        << m_engine->errors.join(QLatin1Char('|')).toStdString();
}

// The device's care the application wires into the engine: a device taken down or deleted
// under a connection ends it in "error" with its text; a deleted one is made again.
TEST_F(OpenVpnEndToEnd, TunnelDeviceLostWhileConnectedEndsInError)
{
    // Only here: a check that came after OpenVPN was killed would make the device again.
    m_engine = std::make_unique<EngineOnTestBed>(*s_bed, [](LocalOpenVpnServiceOptions& options) {
        // A 200 ms health interval lets the monitor notice the lost device within the test's
        // waits.
        options.makeTap = [](const LocalOpenVpnTapEngine& engine) {
            LocalOpenVpnTapCareSettings settings;
            settings.monitor.healthInterval = 200ms;
            // By `ip` alone, as without a registered device service.
            settings.tapService = [] { return nullptr; };
            return makeLocalOpenVpnTapCare(engine, settings);
        };
    });
    m_service = &m_engine->service();
    // Output is discarded. The helper returns the exit code, or -1 when `ip` does not finish.
    const auto ip = [](const QStringList& words) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral("ip"), words);
        return process.waitForFinished() ? process.exitCode() : -1;
    };
    const QString device = QStringLiteral("VelmoVPN-TAP");
    struct Case {
        QStringList change;
        QString text;
        bool madeAgain;
    };
    // A device set down only ends the connection. A deleted device is also made again.
    const Case cases[] = {
        {{QStringLiteral("link"), QStringLiteral("set"), device, QStringLiteral("down")},
         LocalOpenVpnTapMonitor::disabledText(),
         false},
        {{QStringLiteral("link"), QStringLiteral("del"), device},
         LocalOpenVpnTapMonitor::removedText(),
         true},
    };
    for (const Case& loss : cases) {
        SCOPED_TRACE(loss.text.toStdString());
        m_engine->stages.clear();
        m_engine->errors.clear();
        start(Profile::UserPassword);
        ASSERT_TRUE(waitForStage("connected")) << m_engine->errors.join('|').toStdString();
        // Cleared after "connected", so the stages that follow must be exactly "disconnected" then
        // "error".
        m_engine->stages.clear();
        ASSERT_EQ(ip(loss.change), 0) << m_engine->errors.join('|').toStdString();
        ASSERT_TRUE(waitForStage("error")) << m_engine->stages.join(' ').toStdString();
        EXPECT_EQ(m_engine->stages,
                  (QStringList{QStringLiteral("disconnected"), QStringLiteral("error")}));
        ASSERT_TRUE(waitUntil([&] { return !m_engine->errors.isEmpty(); }));
        EXPECT_EQ(m_engine->errors.first(), loss.text);
        EXPECT_FALSE(runTask(m_service->isConnected()));
        EXPECT_TRUE(waitUntil([&] {
            return QProcess::execute(QStringLiteral("pgrep"),
                                     {QStringLiteral("-f"), m_engine->profileDir()}) == 1;
        }));
        // The device must come back with no further error. It is then deleted so that later tests
        // do not find it.
        if (loss.madeAgain) {
            EXPECT_TRUE(waitUntil([&] {
                return ip({QStringLiteral("link"), QStringLiteral("show"), device}) == 0;
            }));
            EXPECT_EQ(m_engine->errors.size(), 1) << m_engine->errors.join('|').toStdString();
            ip({QStringLiteral("link"), QStringLiteral("del"), device});
        }
    }
}

} // namespace
} // namespace velmo
