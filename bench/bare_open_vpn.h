#pragma once

// Bare OpenVPN on a test bed's profile, for the connect benchmarks to measure against: from
// starting `openvpn` by hand to its "Initialization Sequence Completed", and from its
// termination signal to its exit. Runs in whatever network namespace the calling thread is in.

#include "support/event_loop_waits.h"
#include "support/open_vpn_test_bed.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace velmo::bench {

inline constexpr char kOpenVpn[] = "/usr/sbin/openvpn";

// Milliseconds to connect and to disconnect; none where the round failed. `exited`: from the
// stop to the exit of the column's own OpenVPN, where it was watched.
struct Round {
    std::optional<qint64> connect;
    std::optional<qint64> disconnect;
    std::optional<qint64> exited;
};

// One bare round with the bed's user/password profile; its files go to `dir`.
inline Round bareOpenVpnRound(const test::OpenVpnTestBed& bed, const QString& dir)
{
    using namespace std::chrono_literals;
    using test::OpenVpnTestBed;
    const QString profile = QDir(dir).filePath(QStringLiteral("bare.ovpn"));
    const QString credentials = QDir(dir).filePath(QStringLiteral("bare-auth.txt"));
    QFile profileFile(profile);
    QFile credentialFile(credentials);
    if (!profileFile.open(QIODevice::WriteOnly) || !credentialFile.open(QIODevice::WriteOnly))
        return {};
    profileFile.write(bed.profile(OpenVpnTestBed::Profile::UserPassword).toUtf8());
    credentialFile.write(QByteArray(OpenVpnTestBed::kUser) + '\n' + OpenVpnTestBed::kPassword +
                         '\n');
    profileFile.close();
    credentialFile.close();

    QProcess openvpn;
    openvpn.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    QObject::connect(&openvpn, &QProcess::readyRead, [&] { output += openvpn.readAll(); });
    Round round;
    QElapsedTimer elapsed;
    elapsed.start();
    openvpn.start(QString::fromLatin1(kOpenVpn),
                  {QStringLiteral("--config"), profile, QStringLiteral("--auth-user-pass"),
                   credentials, QStringLiteral("--dev"), QStringLiteral("VelmoVPN-TAP"),
                   QStringLiteral("--dev-type"), QStringLiteral("tun")});
    const bool connected = test::waitUntil(
                               [&] {
                                   return output.contains("Initialization Sequence Completed") ||
                                          openvpn.state() == QProcess::NotRunning;
                               },
                               60s) &&
                           output.contains("Initialization Sequence Completed");
    if (connected)
        round.connect = elapsed.elapsed();
    elapsed.restart();
    openvpn.terminate();
    if (test::waitUntil([&] { return openvpn.state() == QProcess::NotRunning; }, 15s))
        round.disconnect = round.exited = elapsed.elapsed();
    else
        openvpn.kill();
    openvpn.waitForFinished(5000);
    return round;
}

inline qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace velmo::bench
