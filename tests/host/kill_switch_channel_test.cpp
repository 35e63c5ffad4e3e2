/*
 * Tests the channel that carries kill-switch method calls from the application side to a
 * KillSwitchOperations object: first over a recording fake, then over the system operations with a
 * firewall store in a temporary folder. Each call leaves through appSide.invokeMethod, and the
 * channel runs the matching operation on a worker thread. The reply comes back through the Qt
 * event loop, so every test pumps the loop with qWaitFor until it arrives. The fake records each
 * operation with its options and thread and counts overlapping runs, and its gate can hold apply
 * to show ordering, a free main loop and what happens when the channel is destroyed. Option
 * reading and result building are also tested directly through readKillSwitchOptions and
 * makeKillSwitchResult.
 */
#include "embedding/engine.h"
#include "embedding/engine_connection.h"
#include "embedding/method_channel.h"
#include "host/kill_switch_arguments.h"
#include "host/kill_switch_channel.h"
#include "host/kill_switch_operations.h"
#include "kill_switch_operation_lock.h"
#include "embedding/encodable_printers.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

namespace velmo {
namespace {

using killswitch::KillSwitchOptions;

// Records what ran, on which thread and how many at once; apply can be held on a gate.
class FakeKillSwitch final : public KillSwitchOperations {
public:
    // Each query records its name and then yields a fixed answer through the comma operator;
    // AnswersEveryMethod expects true, false and true from these three.
    bool isRunningAsAdmin() override { return record("isRunningAsAdmin"), true; }
    bool queryActive() override { return record("queryActive"), false; }
    bool queryStrictBlockActive() override { return record("queryStrictBlockActive"), true; }
    bool applyImmediateBlock(std::string* log) override
    {
        record("applyImmediateBlock");
        *log = "KS: immediate block";
        // The channel turns this bool into an exit code: AnswersEveryMethod expects 0 while it
        // holds and 1 once the test sets it false, with the same log either way.
        return immediateBlockHolds;
    }
    int prepareStrictDisconnect(std::string* log) override
    {
        record("prepareStrictDisconnect");
        *log = "KS: one\nKS: two";
        return 1;
    }
    int prepareReconnect(const KillSwitchOptions& options, std::string* log) override
    {
        record("prepareReconnect", options);
        *log = "KS: reconnect to " + (options.handshakeIps.empty() ? "" : options.handshakeIps[0]);
        return 0;
    }
    // The log is left untouched, so the reply's output is empty, as the disable case expects.
    int disable(std::string*) override { return record("disable"), 0; }
    int apply(const KillSwitchOptions& options, std::string* log) override
    {
        record("apply", options);
        // The run is recorded before the wait, so a test can see apply has started while its reply
        // is still held back.
        if (holdApply)
            gate.wait();
        *log = "KS: path " + options.openVpnPath;
        return 0;
    }

    // The thread is kept only to compare pointers, showing that every operation ran on one thread
    // other than the test's.
    struct Run {
        std::string operation;
        std::optional<KillSwitchOptions> options;
        QThread* thread;
    };
    // Returns a copy taken under the lock, so the test thread can read while the worker thread
    // appends.
    std::vector<Run> runs() const
    {
        std::lock_guard lock(m_mutex);
        return m_runs;
    }

    // Read on the worker thread; tests change it only between calls.
    bool immediateBlockHolds = true;
    // gate must already hold a promise's future before this is set, as both tests that hold apply
    // arrange.
    bool holdApply = false;
    // Runs on the worker thread with each operation.
    std::function<void()> onRun;
    // Shared so the worker's wait and the test's set_value work on the same state.
    std::shared_future<void> gate;
    // The number of records in progress, incremented on entry and decremented on leaving.
    std::atomic<int> atOnce{0};
    // The highest atOnce ever reached; 1 after a burst of queued calls means no two operations
    // overlapped.
    std::atomic<int> mostAtOnce{0};

private:
    void record(const std::string& operation, std::optional<KillSwitchOptions> options = {})
    {
        // The incremented value is this run's view of how many are inside record at once.
        const int now = ++atOnce;
        mostAtOnce = std::max(mostAtOnce.load(), now);
        {
            std::lock_guard lock(m_mutex);
            m_runs.push_back({operation, std::move(options), QThread::currentThread()});
        }
        // Runs on the worker thread, inside the counted window.
        if (onRun)
            onRun();
        // Keeps each run inside the counted window long enough that two overlapping runs would
        // lift mostAtOnce to 2.
        QThread::msleep(5);
        --atOnce;
    }

    mutable std::mutex m_mutex;
    std::vector<Run> m_runs;
};

// The map the channel answers with for operations that give an exit code and a log, e.g.
// {exitCode: 1, output: "KS: one\nKS: two"} for prepareStrictDisconnect.
EncodableValue exitResult(int exitCode, const char* output)
{
    return EncodableMap{{"exitCode", exitCode}, {"output", output}};
}

class KillSwitchChannelTest : public ::testing::Test {
protected:
    // The channel and the application's side both reach the engine through the EngineConnection
    // singleton, so its API is attached first.
    KillSwitchChannelTest() { EXPECT_TRUE(EngineConnection::instance().attach(engine.api())); }

    // Calls from the application's side; the reply arrives through the loop.
    std::shared_ptr<std::optional<MethodReply>> start(const QString& method,
                                                      const EncodableValue& arguments = {})
    {
        // Shared so that the callback can write the answer after start has returned; an empty
        // optional means no answer yet.
        auto reply = std::make_shared<std::optional<MethodReply>>();
        appSide.invokeMethod(method, arguments,
                             [reply](const MethodReply& answer) { *reply = answer; });
        return reply;
    }
    MethodReply call(const QString& method, const EncodableValue& arguments = {})
    {
        const auto reply = start(method, arguments);
        // Runs the event loop for up to 10 s; on a timeout the method name is printed and a
        // "no_reply" error stands in for the answer, so the comparisons that follow fail instead
        // of reading an empty optional.
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->has_value(); }, 10000))
            << qPrintable(method);
        return reply->value_or(MethodReply::error("no_reply", {}));
    }

    QWidget view;
    // Members are built in declaration order, so the engine exists before the channel is built
    // over it, and the channel is registered before appSide opens the same channel name.
    Engine engine{&view, nullptr};
    std::shared_ptr<FakeKillSwitch> fake = std::make_shared<FakeKillSwitch>();
    // Held by unique_ptr so tests can destroy the channel halfway through, or rebuild it over
    // other operations.
    std::unique_ptr<KillSwitchChannel> channel = std::make_unique<KillSwitchChannel>(engine, fake);
    MethodChannel appSide{EngineConnection::instance(), KillSwitchChannel::kName};
};

TEST_F(KillSwitchChannelTest, AnswersEveryMethod)
{
    // Also passed to disable, which still succeeds, and queryActive gets a plain string: arguments
    // are not read for those methods.
    const EncodableValue someMap = EncodableMap{{"handshakeIps", EncodableList{"10.0.0.1"}}};
    const struct {
        const char* method;
        EncodableValue arguments;
        MethodReply reply;
        const char* operation;
    } cases[] = {
        {"isElevated", {}, MethodReply::success(true), "isRunningAsAdmin"},
        {"queryActive", "ignored", MethodReply::success(false), "queryActive"},
        {"queryStrictBlockActive", {}, MethodReply::success(true), "queryStrictBlockActive"},
        {"applyImmediateBlock",
         {},
         MethodReply::success(exitResult(0, "KS: immediate block")),
         "applyImmediateBlock"},
        {"prepareStrictDisconnect",
         {},
         MethodReply::success(exitResult(1, "KS: one\nKS: two")),
         "prepareStrictDisconnect"},
        {"prepareReconnect", someMap,
         MethodReply::success(exitResult(0, "KS: reconnect to 10.0.0.1")), "prepareReconnect"},
        {"disable", someMap, MethodReply::success(exitResult(0, "")), "disable"},
        {"apply", EncodableMap{}, MethodReply::success(exitResult(0, "KS: path ")), "apply"},
    };
    // Each method's reply must match, and its operation must be the last one run.
    for (const auto& testCase : cases) {
        EXPECT_EQ(call(testCase.method, testCase.arguments), testCase.reply) << testCase.method;
        ASSERT_FALSE(fake->runs().empty());
        EXPECT_EQ(fake->runs().back().operation, testCase.operation);
    }
    // Exactly one run per case: no method runs an extra operation.
    EXPECT_EQ(fake->runs().size(), std::size(cases));

    // The log stays the same, and only the exit code turns from 0 to 1.
    fake->immediateBlockHolds = false;
    EXPECT_EQ(call("applyImmediateBlock"),
              MethodReply::success(exitResult(1, "KS: immediate block")));
}

TEST_F(KillSwitchChannelTest, RefusesArgumentsThatAreNoMapAndRunsNothing)
{
    // A list, a null and a string are all refused for the two methods that read options, with the
    // method's name in the message.
    for (const auto& [method, arguments] :
         std::vector<std::pair<QString, EncodableValue>>{{"apply", EncodableList{EncodableMap{}}},
                                                         {"apply", EncodableValue()},
                                                         {"prepareReconnect", "handshakeIps"},
                                                         {"prepareReconnect", EncodableValue()}})
        EXPECT_EQ(call(method, arguments),
                  MethodReply::error("invalid_args", "Expected map arguments for " + method));
    // Refused arguments reach no operation.
    EXPECT_TRUE(fake->runs().empty());
}

TEST_F(KillSwitchChannelTest, RefusesOptionsOfAnotherShapeAndRunsNothing)
{
    // The test program's own path is used as an appExePath that names an existing file.
    const QString app = QCoreApplication::applicationFilePath();
    // This map is accepted as it stands; each refused case below changes exactly one key of it, so
    // the error can name that key.
    const EncodableMap sound = {
        {"handshakeIps", EncodableList{"10.0.0.1", "2001:db8::1"}},
        {"handshakeHosts", EncodableList{"vpn.example.com", "de-1_b.example.", "localhost"}},
        {"handshakePort", 443},
        {"handshakeProto", "udp"},
        {"openVpnPath", "/usr/sbin/openvpn"},
        {"appExePath", app},
    };
    // Copies the accepted map and overwrites one key, leaving the rest untouched.
    const auto with = [&](const char* key, EncodableValue value) {
        EncodableMap arguments = sound;
        arguments[EncodableValue(key)] = std::move(value);
        return arguments;
    };
    // Refused hosts include ones with a space, a leading dash, a semicolon, a newline or a slash,
    // an empty one, a 254-character one, a 64-character label and an empty label, while the
    // accepted map keeps a trailing dot, an underscore and a single-label name. Ports 0 and 65536
    // are refused, and so are paths that are relative, end in a newline, name a folder or have
    // ".absent" appended.
    const struct {
        const char* key;
        EncodableValue value;
    } refused[] = {
        {"handshakeHosts", EncodableList{"vpn.example.com", "vpn example.com"}},
        {"handshakeHosts", EncodableList{"-rf /"}},
        {"handshakeHosts", EncodableList{"a;b.example"}},
        {"handshakeHosts", EncodableList{""}},
        {"handshakeHosts", EncodableList{"vpn.example.com\n"}},
        {"handshakeHosts", EncodableList{"vpn.example.com/x"}},
        {"handshakeHosts", EncodableList{QString(254, QLatin1Char('a'))}},
        {"handshakeHosts", EncodableList{QString(64, QLatin1Char('a')) + ".example"}},
        {"handshakeHosts", EncodableList{"vpn..example"}},
        {"handshakeIps", EncodableList{"10.0.0.1 "}},
        {"handshakeIps", EncodableList{"vpn.example.com"}},
        {"handshakePort", 0},
        {"handshakePort", 65536},
        {"handshakeProto", "icmp"},
        {"handshakeProto", "udp; drop"},
        {"openVpnPath", "usr/sbin/openvpn"},
        {"openVpnPath", "/usr/sbin/openvpn-absent"},
        {"openVpnPath", "/usr/sbin"},
        {"openVpnPath", "/usr/sbin/openvpn\n"},
        {"appExePath", "VelmoVPN"},
        {"appExePath", app + ".absent"},
        {"appExePath", "/"},
    };
    // apply and prepareReconnect run the same checks, and each error reads "Invalid <key> for
    // <method>".
    for (const QString method : {"apply", "prepareReconnect"}) {
        const std::size_t before = fake->runs().size();
        for (const auto& bad : refused)
            EXPECT_EQ(call(method, with(bad.key, bad.value)),
                      MethodReply::error("invalid_args",
                                         QString("Invalid %1 for %2").arg(bad.key, method)))
                << bad.key << " " << testing::PrintToString(bad.value);
        // No refused case reached the fake.
        EXPECT_EQ(fake->runs().size(), before);
        EXPECT_EQ(call(method, sound).kind, MethodReply::Kind::Success);
        // A map holding only an empty openVpnPath is accepted, so an empty path is not checked
        // like the refused ones and the missing keys take defaults.
        EXPECT_EQ(call(method, EncodableMap{{"openVpnPath", ""}}).kind, MethodReply::Kind::Success);
        const auto runs = fake->runs();
        ASSERT_EQ(runs.size(), before + 2);
        // The first accepted run got the hosts exactly as given, trailing dot included.
        EXPECT_EQ(runs.at(before).options->handshakeHosts,
                  (std::vector<std::string>{"vpn.example.com", "de-1_b.example.", "localhost"}));
    }
}

TEST_F(KillSwitchChannelTest, AnswersNotImplementedForOtherNames)
{
    // Names must match exactly: a change of case, a trailing space, an empty name and an unknown
    // name all get notImplemented, and nothing runs.
    for (const char* method : {"Apply", "ISELEVATED", "getMachineId", "", "apply "})
        EXPECT_EQ(call(method, EncodableMap{}), MethodReply::notImplemented()) << method;
    EXPECT_TRUE(fake->runs().empty());
}

TEST_F(KillSwitchChannelTest, RunsCallsOneAtATimeInOrderOffTheMainThread)
{
    // The promise that releases the held apply; until set_value the worker stays inside apply.
    std::promise<void> open;
    fake->gate = open.get_future().share();
    fake->holdApply = true;

    // All three calls are queued before the worker has finished any of them.
    const auto applied = start("apply", EncodableMap{{"openVpnPath", "/usr/sbin/openvpn"}});
    const auto queried = start("queryActive");
    const auto disabled = start("disable");
    // Waits until the worker is inside apply and held there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fake->runs().empty(); }));

    // While the firewall work is held, the main thread's loop goes on.
    bool timerRan = false;
    // A zero-delay timer firing shows the main loop keeps turning while the worker is held.
    QTimer::singleShot(0, [&] { timerRan = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return timerRan; }));
    EXPECT_FALSE(applied->has_value());
    EXPECT_FALSE(queried->has_value());
    // Only apply has started, so the two queued calls are waiting rather than running beside it.
    EXPECT_EQ(fake->runs().size(), 1u);

    open.set_value();
    // disable is the last call queued, so once it has answered the other two have as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return disabled->has_value(); }, 10000));
    EXPECT_EQ(**applied, MethodReply::success(exitResult(0, "KS: path /usr/sbin/openvpn")));
    EXPECT_EQ(**queried, MethodReply::success(false));

    const auto runs = fake->runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].operation, "apply");
    EXPECT_EQ(runs[1].operation, "queryActive");
    EXPECT_EQ(runs[2].operation, "disable");
    // Every run was on the same thread, and that thread is not the test's.
    for (const auto& run : runs) {
        EXPECT_NE(run.thread, QThread::currentThread());
        EXPECT_EQ(run.thread, runs[0].thread);
    }
    // The 5 ms sleep in record would have let overlapping runs push this to 2.
    EXPECT_EQ(fake->mostAtOnce, 1);
}

// Destroying the channel waits for the call being worked on, and calls still without an answer
// later get notImplemented.
TEST_F(KillSwitchChannelTest, AnswersCallsStillWaitingWhenItGoes)
{
    std::promise<void> open;
    fake->gate = open.get_future().share();
    fake->holdApply = true;
    const auto applied = start("apply", EncodableMap{});
    const auto queried = start("queryActive");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fake->runs().empty(); }));

    // Going waits for the call being worked on; another thread lets that call end.
    std::thread opener([&] { open.set_value(); });
    // Blocks until the held apply returns and the worker stops.
    channel.reset();
    opener.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return applied->has_value() && queried->has_value(); }));
    // The replies come through the loop after the channel is gone; even apply, which did run,
    // answers notImplemented.
    EXPECT_EQ(**applied, MethodReply::notImplemented());
    EXPECT_EQ(**queried, MethodReply::notImplemented());
}

// The program ends right after the channel goes: by then its worker thread has ended entirely,
// its thread-exit clean-up (where Qt lets go of what it keeps per thread) included, so nothing
// of it still runs while the program ends.
TEST_F(KillSwitchChannelTest, GoingEndsTheWorkerThreadWithItsExitCleanUp)
{
    // A thread_local of this type is destroyed at the worker's exit; its 50 ms sleep means done
    // turns true late in that exit.
    struct ThreadExitCleanUp {
        std::shared_ptr<std::atomic<bool>> done;
        ~ThreadExitCleanUp()
        {
            // Slow, so that going before the thread has ended could not pass by chance.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            *done = true;
        }
    };
    const auto cleanedUp = std::make_shared<std::atomic<bool>>(false);
    // Runs on the worker thread, so the thread_local belongs to the worker.
    fake->onRun = [cleanedUp] {
        // One per thread, made on the worker's first call.
        thread_local ThreadExitCleanUp cleanUp{cleanedUp};
        (void)cleanUp;
    };
    EXPECT_EQ(call("queryActive"), MethodReply::success(false));

    channel.reset();
    // Read straight after reset with no loop turned, so reset must have waited for the worker's
    // exit, the 50 ms destructor included.
    EXPECT_TRUE(*cleanedUp);
}

// The channel over the kill-switch library itself, on a rule store of the test's own.
// Whether some process or thread waits for an flock on `path` (a "->" line of /proc/locks).
bool isWaitingForLock(const std::filesystem::path& path)
{
    // The lock is found by the file's inode; a path that cannot be stat'ed or an unreadable
    // /proc/locks counts as no waiter.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // /proc/locks shows a file as major:minor:inode, so inode 1234 is searched as ":1234 "; the
    // trailing space keeps it from matching 12345.
    const QByteArray inode = ':' + QByteArray::number(quint64(status.st_ino)) + ' ';
    for (const QByteArray& line : locks.readAll().split('\n'))
        if (line.contains(" -> FLOCK ") && line.contains(inode))
            return true;
    return false;
}

class KillSwitchChannelOverTheLibrary : public KillSwitchChannelTest {
protected:
    // The store variable is set before the channel is rebuilt over the system operations, and it
    // is unset when the test ends.
    KillSwitchChannelOverTheLibrary()
    {
        qputenv("VELMO_FIREWALL_STORE", folder.filePath("firewall.json").toUtf8());
        channel.reset();
        channel = std::make_unique<KillSwitchChannel>(engine, makeSystemKillSwitchOperations());
    }
    ~KillSwitchChannelOverTheLibrary() override { qunsetenv("VELMO_FIREWALL_STORE"); }

    // Gives an empty string when the reply holds no map, so a failed call shows up as a plain
    // mismatch.
    static QString output(const MethodReply& reply)
    {
        const auto* result = reply.value.get<EncodableMap>();
        return result ? *result->at("output").get<QString>() : QString();
    }
    // Gives -1 when the reply holds no map, so a failed call can never pass as exit code 0.
    static std::int32_t exitCode(const MethodReply& reply)
    {
        const auto* result = reply.value.get<EncodableMap>();
        return result ? *result->at("exitCode").get<std::int32_t>() : -1;
    }

    QTemporaryDir folder;
};

TEST_F(KillSwitchChannelOverTheLibrary, WaitsWhileTheHelperProgramChangesTheFirewall)
{
    using killswitch::KillSwitchOperationLock;
    // Holds the lock at its default path exclusively, as another process would while it changes
    // the firewall.
    auto held = std::make_unique<KillSwitchOperationLock>(KillSwitchOperationLock::DefaultPath(),
                                                          KillSwitchOperationLock::Mode::Exclusive);
    const auto operations = makeSystemKillSwitchOperations();
    std::atomic<bool> answered{false};
    std::thread query([&] {
        operations->queryActive();
        answered = true;
    });
    // The query either gets through (a broken lock) or is seen waiting for the lock.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return answered || isWaitingForLock(KillSwitchOperationLock::DefaultPath()); }));
    EXPECT_FALSE(answered);
    // Letting go of the lock must let the waiting query end.
    held.reset();
    query.join();
    EXPECT_TRUE(answered);
}

TEST_F(KillSwitchChannelOverTheLibrary, BlocksQueriesAndLiftsTheFirewall)
{
    // A fresh store in the temporary folder starts with no strict block.
    EXPECT_EQ(call("queryStrictBlockActive"), MethodReply::success(false));

    const MethodReply blocked = call("applyImmediateBlock");
    EXPECT_EQ(exitCode(blocked), 0) << qPrintable(output(blocked));
    EXPECT_TRUE(output(blocked).startsWith("KS: ")) << qPrintable(output(blocked));
    EXPECT_EQ(call("queryStrictBlockActive"), MethodReply::success(true));

    // Extra keys in disable's map are ignored; afterwards neither kind of block is reported.
    const MethodReply disabled = call("disable", EncodableMap{{"ignored", true}});
    EXPECT_EQ(exitCode(disabled), 0) << qPrintable(output(disabled));
    EXPECT_EQ(call("queryStrictBlockActive"), MethodReply::success(false));
    EXPECT_EQ(call("queryActive"), MethodReply::success(false));
}

TEST(KillSwitchArguments, ReadsEachKeyOnlyInItsOwnKind)
{
    // With no keys: port 1194, no IPs and not connected.
    const KillSwitchOptions defaults = readKillSwitchOptions({});
    EXPECT_EQ(defaults.handshakePort, 1194);
    EXPECT_TRUE(defaults.handshakeIps.empty());
    EXPECT_FALSE(defaults.vpnConnected);

    // Non-string list items such as 7 are skipped, unknown keys are ignored and a non-ASCII path
    // is kept as it is.
    const KillSwitchOptions filled = readKillSwitchOptions({
        {"handshakeIps", EncodableList{"10.0.0.1", 7, "2001:db8::1"}},
        {"handshakeHosts", EncodableList{"vpn.example"}},
        {"handshakePort", 443},
        {"handshakeProto", "udp"},
        {"openVpnPath", "/opt/Prüfung/openvpn"},
        {"appExePath", "/opt/velmo/VelmoVPN"},
        {"vpnConnected", true},
        {"handshakeOnly", true},
        {"unknownKey", "ignored"},
    });
    EXPECT_EQ(filled.handshakeIps, (std::vector<std::string>{"10.0.0.1", "2001:db8::1"}));
    EXPECT_EQ(filled.handshakeHosts, (std::vector<std::string>{"vpn.example"}));
    EXPECT_EQ(filled.handshakePort, 443);
    EXPECT_EQ(filled.handshakeProto, "udp");
    EXPECT_EQ(filled.openVpnPath, "/opt/Prüfung/openvpn");
    EXPECT_EQ(filled.appExePath, "/opt/velmo/VelmoVPN");
    EXPECT_TRUE(filled.vpnConnected);
    EXPECT_TRUE(filled.handshakeOnly);

    // A value of the wrong kind leaves that option at its default, not converted.
    const KillSwitchOptions wrongKinds = readKillSwitchOptions({
        {"handshakeIps", "10.0.0.1"},
        {"handshakePort", "443"},
        {"handshakeProto", 17},
        {"vpnConnected", 1},
    });
    EXPECT_TRUE(wrongKinds.handshakeIps.empty());
    EXPECT_EQ(wrongKinds.handshakePort, 1194);
    EXPECT_EQ(wrongKinds.handshakeProto, "");
    EXPECT_FALSE(wrongKinds.vpnConnected);
    // Only a 32-bit int is read as a port: a 64-bit int and a double both leave 1194.
    EXPECT_EQ(readKillSwitchOptions({{"handshakePort", std::int64_t(443)}}).handshakePort, 1194);
    EXPECT_EQ(readKillSwitchOptions({{"handshakePort", 443.0}}).handshakePort, 1194);
}

TEST(KillSwitchArguments, ResultCarriesTheLogAsUtf8)
{
    // A non-ASCII log comes back unchanged as the output string.
    EXPECT_EQ(makeKillSwitchResult(1, "KS: Überprüfung fehlgeschlagen"),
              EncodableValue(
                  EncodableMap{{"exitCode", 1}, {"output", "KS: Überprüfung fehlgeschlagen"}}));
}

} // namespace
} // namespace velmo
