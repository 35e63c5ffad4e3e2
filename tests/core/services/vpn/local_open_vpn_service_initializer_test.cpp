/*
 * Checks that LocalOpenVpnServiceInitializer lets a second dispose finish only once the first has.
 * The engine gets an empty file as its program, fixed paths, fake tunnel resolvers whose release
 * waits on a gate, and a program runner that runs nothing. After the first dispose reaches the
 * resolvers, a second dispose stays pending until the gate opens; then both complete and the
 * initializer holds no engine.
 */
#include "core/services/vpn/local_open_vpn_service_initializer.h"
#include "support/fake_tunnel_resolvers.h"
#include "support/open_vpn_test_bed.h"
#include "support/run_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace velmo {
namespace {

using namespace test;

// Reports exit code 0 at once without starting any program.
QCoro::Task<int> exitAtOnce(const QString&, const QStringList&)
{
    co_return 0;
}

// The engine's clean-up gives the tunnel's resolvers back through a gate the test opens, so a
// dispose stays under way until then.
TEST(LocalOpenVpnServiceInitializer, ASecondDisposeWaitsForTheOneUnderWay)
{
    QTemporaryDir programs;
    QTemporaryDir profiles;
    const QString program = programs.filePath(QStringLiteral("fake-openvpn"));
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const auto resolvers = std::make_shared<FakeTunnelResolvers>();
    LocalOpenVpnServiceInitializer initializer([&] {
        LocalOpenVpnServiceOptions options;
        const OpenVpnPaths paths{program, profiles.path()};
        options.resolvePaths = [paths] { return givePaths(paths); };
        options.childSetup = LocalOpenVpnChildSetup{};
        options.tunnelResolvers = resolvers;
        // Nothing of this machine's routes or devices is touched.
        options.programRunner = exitAtOnce;
        return std::make_unique<LocalOpenVpnService>(std::move(options));
    });
    ASSERT_NE(runTask(initializer.ensureInitialized()), nullptr);
    Completer<void> gate;
    resolvers->releaseGate = gate;
    // Clearing the record means the wait below sees only the calls made by the dispose.
    resolvers->calls.clear();

    const Completer<void> first = launch(initializer.dispose());
    ASSERT_TRUE(waitUntil([&] { return !resolvers->calls.isEmpty(); }));
    // The first dispose is now held at the gate.
    const Completer<void> second = launch(initializer.dispose());
    drainEvents();
    // With events drained, the second dispose is still waiting on the first.
    EXPECT_FALSE(second.isCompleted());

    gate.complete();
    ASSERT_TRUE(waitUntil([&] { return first.isCompleted() && second.isCompleted(); }));
    EXPECT_EQ(initializer.engine(), nullptr);
}

} // namespace
} // namespace velmo
