// The road as a package user runs it: an unprivileged account holding the network right only as
// the program's file capability, on a machine whose /dev/net/tun is open to all as Debian ships
// it. The account makes the tunnel device, connects through a real OpenVPN server in network
// namespaces, cannot make OpenVPN load code of its own, and leaves nothing behind after a kill
// that the next connect does not clear. Root only: it grants the right and takes the account.
#include "road/account_run.h"
#include "support/open_vpn_test_bed.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <unistd.h>

namespace velmo {
namespace {

using namespace test;

constexpr int kTimedRounds = 3;

class PackageUserRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "granting the right and taking an account needs root";
        if (QStandardPaths::findExecutable(QStringLiteral("setcap")).isEmpty())
            GTEST_SKIP() << "setcap (libcap2-bin) is needed";
        m_account = Account::nobody();
        if (!m_account)
            GTEST_SKIP() << "this machine has no account \"nobody\"";
        QString reason;
        m_bed = OpenVpnTestBed::create(reason);
        if (!m_bed)
            GTEST_SKIP() << reason.toStdString();
    }

    // Runs the road client's phase in the bed's client namespace: as the account with the
    // right, or as root.
    AccountRun runPhase(const QString& program, const char* phase, bool asAccount,
                        const QString& home, const QString& profiles)
    {
        AccountRunSetup setup;
        setup.program = program;
        setup.arguments = {
            QStringLiteral("--phase"),         QString::fromLatin1(phase),
            QStringLiteral("--profile"),       m_profile,
            QStringLiteral("--profiles"),      profiles,
            QStringLiteral("--user"),          QString::fromLatin1(OpenVpnTestBed::kUser),
            QStringLiteral("--password"),      QString::fromLatin1(OpenVpnTestBed::kPassword),
            QStringLiteral("--internet"),      QString::fromLatin1(OpenVpnTestBed::kInternet),
            QStringLiteral("--tunnel-server"), m_bed->tunnelServer(),
            QStringLiteral("--marker-plugin"), m_plugin,
            QStringLiteral("--rounds"),        QString::number(kTimedRounds)};
        if (asAccount)
            setup.account = m_account;
        setup.networkNamespace = m_bed->clientSide().fd();
        setup.ownTunNode = true;
        setup.environment.insert(QStringLiteral("HOME"), home);
        return runAs(setup);
    }

    // Copies a file where the account can read it.
    QString reachable(const ReachableCopy& copy, const QString& name, const QByteArray& content)
    {
        const QString path = copy.folder() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        return path;
    }

    std::optional<Account> m_account;
    std::unique_ptr<OpenVpnTestBed> m_bed;
    QString m_profile;
    QString m_plugin;
};

// The checks a run printed that did not hold, and its figures by name.
struct RunReport {
    QStringList failed;
    std::map<std::string, std::vector<qint64>> figures;
};

RunReport reportOf(const AccountRun& run)
{
    RunReport report;
    for (const QByteArray& line : run.output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() >= 3 && words.at(0) == "CHECK" && words.at(2) != "ok")
            report.failed << QString::fromLocal8Bit(line);
        if (words.size() == 3 && words.at(0) == "FIGURE")
            report.figures[words.at(1).toStdString()].push_back(words.at(2).toLongLong());
    }
    return report;
}

// The median of a figure's values; -1 when the run gave none.
long long median(const RunReport& report, const char* name)
{
    const auto found = report.figures.find(name);
    if (found == report.figures.end() || found->second.empty())
        return -1;
    std::vector<qint64> values = found->second;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

TEST_F(PackageUserRoad, ConnectsFromAMissingAdapterAndKeepsTheRightToItself)
{
    const ReachableCopy withRight(QStringLiteral(VELMO_ROAD_CLIENT), true);
    ASSERT_TRUE(withRight.failure().isEmpty()) << withRight.failure().toStdString();
    QFile pluginSource(QStringLiteral(VELMO_MARKER_OPENVPN_PLUGIN));
    ASSERT_TRUE(pluginSource.open(QIODevice::ReadOnly));
    m_profile = reachable(withRight, QStringLiteral("road.ovpn"),
                          m_bed->profile(OpenVpnTestBed::Profile::UserPassword).toUtf8());
    m_plugin = reachable(withRight, QStringLiteral("marker.so"), pluginSource.readAll());

    const AccountFolder home(m_account->uid, m_account->gid);
    ASSERT_TRUE(home.ready());
    const QString profiles = home.path() + QStringLiteral("/profiles");

    const AccountRun first = runPhase(withRight.program(), "first", true, home.path(), profiles);
    const RunReport firstReport = reportOf(first);
    EXPECT_EQ(first.exitCode, 0) << first.output.constData() << first.errors.constData();
    EXPECT_TRUE(firstReport.failed.isEmpty()) << firstReport.failed.join('\n').toStdString();

    const AccountRun second = runPhase(withRight.program(), "second", true, home.path(), profiles);
    const RunReport secondReport = reportOf(second);
    EXPECT_EQ(second.exitCode, 0) << second.output.constData() << second.errors.constData();
    EXPECT_TRUE(secondReport.failed.isEmpty()) << secondReport.failed.join('\n').toStdString();

    // The figures, the account beside root in the same run.
    const AccountRun asUser = runPhase(withRight.program(), "timed", true, home.path(), profiles);
    const AccountFolder rootHome(0, 0);
    const AccountRun asRoot = runPhase(QStringLiteral(VELMO_ROAD_CLIENT), "timed", false,
                                       rootHome.path(), rootHome.path() + "/profiles");
    EXPECT_EQ(asUser.exitCode, 0) << asUser.output.constData() << asUser.errors.constData();
    EXPECT_EQ(asRoot.exitCode, 0) << asRoot.output.constData() << asRoot.errors.constData();
    const RunReport user = reportOf(asUser);
    const RunReport root = reportOf(asRoot);
    std::printf("Connect and disconnect, medians of %d (ms): package user %lld / %lld, "
                "root %lld / %lld\n",
                kTimedRounds, median(user, "connect"), median(user, "disconnect"),
                median(root, "connect"), median(root, "disconnect"));
}

} // namespace
} // namespace velmo
