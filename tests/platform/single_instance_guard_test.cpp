#include "platform/single_instance_guard.h"
#include "support/run_task.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using Claim = SingleInstanceGuard::Claim;

// Guards in one runtime folder of the test's own, recording hand-overs and log lines.
class SingleInstanceGuardTest : public ::testing::Test {
protected:
    std::unique_ptr<SingleInstanceGuard> makeGuard(SingleInstanceGuard::Timings timings = {})
    {
        return std::make_unique<SingleInstanceGuard>(
            "velmo_vpn_unique_identifier",
            SingleInstanceGuard::Hooks{[this](const QStringList& args) { handedOver << args; },
                                       [this](const QString& line) { log << line; }},
            folder.path(), timings);
    }
    // Sends raw bytes as a later launch would, then hangs up unless told to stay.
    void sendRaw(const QByteArray& bytes, bool stay = false)
    {
        auto* socket = new QLocalSocket;
        sockets.emplace_back(socket);
        socket->connectToServer(folder.filePath("velmo_vpn_unique_identifier"));
        ASSERT_TRUE(
            test::waitUntil([&] { return socket->state() == QLocalSocket::ConnectedState; }));
        socket->write(bytes);
        ASSERT_TRUE(test::waitUntil([&] { return socket->bytesToWrite() == 0; }));
        if (!stay)
            socket->disconnectFromServer();
    }

    QTemporaryDir folder;
    QList<QStringList> handedOver;
    QStringList log;
    std::vector<std::unique_ptr<QLocalSocket>> sockets;
};

TEST_F(SingleInstanceGuardTest, ALaterLaunchHandsItsArgumentsToTheFirst)
{
    auto first = makeGuard();
    EXPECT_EQ(runTask(first->claim({})), Claim::primary);
    EXPECT_TRUE(first->isListening());
    // Only the user may reach the socket.
    const auto permissions = QFileInfo(first->socketPath()).permissions();
    EXPECT_FALSE(permissions &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));

    auto second = makeGuard();
    const QStringList arguments{"velmovpn://open?x=1", "", "ünïcode"};
    EXPECT_EQ(runTask(second->claim(arguments)), Claim::handedOver);
    EXPECT_FALSE(second->isListening());
    ASSERT_TRUE(test::waitUntil([&] { return !handedOver.isEmpty(); }));
    EXPECT_EQ(handedOver, QList<QStringList>{arguments});
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

TEST_F(SingleInstanceGuardTest, ASocketLeftByADeadInstanceIsTakenOver)
{
    // A bound socket file that nobody listens on, as a killed instance leaves it.
    const QByteArray path = folder.filePath("velmo_vpn_unique_identifier").toUtf8();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(QString::fromUtf8(path)));

    auto guard = makeGuard();
    EXPECT_EQ(runTask(guard->claim({})), Claim::primary);
    EXPECT_TRUE(guard->isListening());
    auto later = makeGuard();
    EXPECT_EQ(runTask(later->claim({"again"})), Claim::handedOver);
    ASSERT_TRUE(test::waitUntil([&] { return !handedOver.isEmpty(); }));
}

TEST_F(SingleInstanceGuardTest, AnythingButAShortListOfTextsIsDroppedAndLogged)
{
    auto guard = makeGuard({.handOverLimit = 200ms});
    ASSERT_EQ(runTask(guard->claim({})), Claim::primary);

    const QByteArray junk[] = {"not json", R"({"args":["a"]})", R"(["a", 1])", "",
                               "[\"" + QByteArray(70 * 1024, 'a') + "\"]"};
    for (const QByteArray& bytes : junk)
        sendRaw(bytes);
    ASSERT_TRUE(test::waitUntil([&] { return log.size() >= 5; })) << log.join('\n').toStdString();
    EXPECT_EQ(log.filter("not a list of texts").size(), 4);
    EXPECT_EQ(log.filter("too long").size(), 1);

    // A peer that never finishes is cut off.
    sendRaw(R"(["half")", true);
    ASSERT_TRUE(test::waitUntil([&] { return log.filter("not complete in time").size() == 1; }));
    EXPECT_TRUE(handedOver.isEmpty());

    // The guard still answers a proper hand-over.
    sendRaw(R"(["fine"])");
    ASSERT_TRUE(test::waitUntil([&] { return !handedOver.isEmpty(); }));
    EXPECT_EQ(handedOver.first(), QStringList{"fine"});
}

} // namespace
} // namespace velmo
