/*
 * Tests StableDeviceId::resolve, which gives one device identifier per instance: a trimmed,
 * non-blank machine identifier wins and is copied into the secure store under stable_device_id
 * only when nothing is stored there yet. Without a machine identifier, a stored value serves, else
 * a random version-4 UUID is made and stored. The fixture puts a RecordingSecureStore over an
 * encrypted file store in a temporary folder, so tests can list and fail each read and write, and
 * it counts machine reads. The second part swaps DesktopMachineId's reader with useReader and
 * checks trimming, failure handling and the salted app form.
 */
#include "core/services/auth/stable_device_id.h"
#include "core/services/preview/desktop_machine_id.h"
#include "platform/app_machine_id.h"
#include "platform/encrypted_file_secure_store.h"
#include "platform/linux_machine_id_reader.h"
#include "support/recording_secure_store.h"
#include "support/run_task.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velmo {
namespace {

using test::runTask;

// Completes at once with the given answer, so a reader can be built outside the fixture.
QCoro::Task<std::optional<QString>> answerWith(std::optional<QString> answer)
{
    co_return answer;
}

// A machine-identifier reader with a fixed answer.
StableDeviceId::ReadOsDeviceId answering(std::optional<QString> answer)
{
    // The answer is captured by value, so the reader stays usable after this function returns.
    return [answer] { return answerWith(answer); };
}

class StableDeviceIdTest : public ::testing::Test {
protected:
    // Members are built in declaration order: folder before the backend that takes a path inside
    // it, and deviceId last because its reader uses this fixture's fields.
    StableDeviceIdTest()
        : backend(std::make_shared<test::RecordingSecureStore>(
              std::make_shared<EncryptedFileSecureStore>(folder.filePath("secure")))),
          store(backend), deviceId(store, [this] { return readMachineId(); })
    {
    }

    // Counts every call and can be slowed by readDelay, so tests can see how often and when
    // resolve asks the machine.
    QCoro::Task<std::optional<QString>> readMachineId()
    {
        ++machineIdReads;
        co_await delayFor(readDelay);
        co_return machineId;
    }

    std::optional<QString> storedId()
    {
        return runTask(store.readGeneric(QStringLiteral("stable_device_id")));
    }
    // Clearing the recorded operations after the seed write leaves only what resolve itself does
    // in the list.
    void storeId(const QString& id)
    {
        runTask(store.writeGeneric(QStringLiteral("stable_device_id"), id));
        backend->operations.clear();
    }

    QTemporaryDir folder;
    std::shared_ptr<test::RecordingSecureStore> backend;
    SecureCredentialStore store;
    std::optional<QString> machineId;
    std::chrono::milliseconds readDelay{0};
    int machineIdReads = 0;
    StableDeviceId deviceId;
};

TEST_F(StableDeviceIdTest, PrefersTheMachineIdentifierTrimmedAndKeepsACopy)
{
    // The spaces and newline around the answer must be gone both in the result and in the stored
    // copy.
    machineId = QStringLiteral("  4C4C4544-0042-3510-8051-B4C04F4A4B32 \n");
    EXPECT_EQ(runTask(deviceId.resolve()), "4C4C4544-0042-3510-8051-B4C04F4A4B32");
    EXPECT_EQ(storedId(), "4C4C4544-0042-3510-8051-B4C04F4A4B32");
}

TEST_F(StableDeviceIdTest, AMachineIdentifierWinsButLeavesAnotherStoredOne)
{
    storeId("stored-earlier");
    machineId = QStringLiteral("machine-uuid");
    EXPECT_EQ(runTask(deviceId.resolve()), "machine-uuid");
    // Only a read happens: the machine identifier is returned but does not overwrite the
    // identifier already stored.
    EXPECT_EQ(backend->operations, QStringList{"read:stable_device_id"});
    EXPECT_EQ(storedId(), "stored-earlier");
}

TEST_F(StableDeviceIdTest, WithoutAMachineIdentifierTheStoredOneServes)
{
    storeId("  stored-id ");
    // A missing answer and an all-whitespace answer both count as none, and the stored value comes
    // back trimmed.
    for (const auto& answer : {std::optional<QString>(), std::optional<QString>(" \t ")}) {
        StableDeviceId fresh(store, answering(answer));
        EXPECT_EQ(runTask(fresh.resolve()), "stored-id");
    }
    // Each fresh instance reads the store once, and nothing is written on this path.
    EXPECT_EQ(backend->operations.count("read:stable_device_id"), 2);
    EXPECT_FALSE(backend->operations.join(',').contains("write"));
}

TEST_F(StableDeviceIdTest, MakesOneRandomVersion4IdentifierAndKeepsIt)
{
    const QString made = runTask(deviceId.resolve());

    // Lowercase hex with version nibble 4 and a variant nibble of 8, 9, a or b.
    EXPECT_TRUE(
        QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
            .match(made)
            .hasMatch())
        << made.toStdString();
    EXPECT_EQ(storedId(), made);
    backend->operations.clear();

    // A second resolve on the same instance serves its cached value without touching the store or
    // the machine reader.
    EXPECT_EQ(runTask(deviceId.resolve()), made);
    EXPECT_TRUE(backend->operations.isEmpty());
    EXPECT_EQ(machineIdReads, 1);

    // A new instance with no machine identifier finds the stored one, so the value survives a
    // restart.
    StableDeviceId nextRun(store, answering(std::nullopt));
    EXPECT_EQ(runTask(nextRun.resolve()), made);
}

TEST_F(StableDeviceIdTest, EveryLaterCallServesTheCachedIdentifier)
{
    // Caching holds on both the machine path and the fallback path: four calls give one machine
    // read and one store read.
    for (const auto& machine : {std::optional<QString>(), std::optional<QString>("machine-uuid")}) {
        SCOPED_TRACE(machine.value_or("<none>").toStdString());
        machineId = machine;
        machineIdReads = 0;
        StableDeviceId fresh(store, [this] { return readMachineId(); });
        backend->operations.clear();

        const QString first = runTask(fresh.resolve());
        for (int call = 0; call < 3; ++call)
            EXPECT_EQ(runTask(fresh.resolve()), first);

        EXPECT_EQ(machineIdReads, 1);
        EXPECT_EQ(backend->operations.count("read:stable_device_id"), 1);
    }
}

TEST_F(StableDeviceIdTest, FreshIdentifiersDiffer)
{
    QSet<QString> made;
    // Eight separate stores, so each instance has to make its own identifier; a set of size 8
    // means no two were equal.
    for (int i = 0; i < 8; ++i) {
        QTemporaryDir other;
        SecureCredentialStore otherStore(
            std::make_shared<EncryptedFileSecureStore>(other.filePath("secure")));
        StableDeviceId fresh(otherStore, answering(std::nullopt));
        made.insert(runTask(fresh.resolve()));
    }
    EXPECT_EQ(made.size(), 8);
}

TEST_F(StableDeviceIdTest, AStoreFailureFailsTheFallbackAndIsTriedAgain)
{
    // With no machine identifier, a failing write or read of the fallback throws SecureStoreError
    // and nothing is cached, so each later call starts over, hence three machine reads across the
    // three calls.
    backend->failing = {"write:stable_device_id"};
    EXPECT_THROW(runTask(deviceId.resolve()), SecureStoreError);
    backend->failing = {"read:stable_device_id"};
    EXPECT_THROW(runTask(deviceId.resolve()), SecureStoreError);

    backend->failing.clear();
    const QString made = runTask(deviceId.resolve());
    EXPECT_EQ(storedId(), made);
    EXPECT_EQ(machineIdReads, 3);
}

TEST_F(StableDeviceIdTest, AStoreFailureWhileCopyingTheMachineIdentifierIsIgnored)
{
    machineId = QStringLiteral("machine-uuid");
    // While copying a machine identifier, store errors are swallowed: the machine answer is
    // returned whether the read or the write fails.
    backend->failing = {"read:stable_device_id"};
    EXPECT_EQ(runTask(deviceId.resolve()), "machine-uuid");

    StableDeviceId other(store, answering(QStringLiteral("machine-uuid")));
    backend->failing = {"write:stable_device_id"};
    EXPECT_EQ(runTask(other.resolve()), "machine-uuid");
}

TEST_F(StableDeviceIdTest, CallsBeforeTheFirstEndsShareItsIdentifier)
{
    // The 20 ms delay keeps the first call pending while the second starts; the second shares its
    // result, so the machine is read once and the store written once.
    readDelay = 20ms;
    auto first = deviceId.resolve();
    auto second = deviceId.resolve();
    const QString a = runTask(std::move(first));
    const QString b = runTask(std::move(second));
    EXPECT_EQ(a, b);
    EXPECT_EQ(machineIdReads, 1);
    EXPECT_EQ(backend->operations.count("write:stable_device_id"), 1);
}

// Returns a set answer or throws, so DesktopMachineId's handling of both can be checked.
class FixedMachineIdReader final : public MachineIdReader {
public:
    explicit FixedMachineIdReader(QString answer, bool fail = false)
        : m_answer(std::move(answer)), m_fail(fail)
    {
    }
    QString readMachineId() const override
    {
        if (m_fail)
            throw std::runtime_error("no channel handler");
        return m_answer;
    }

private:
    QString m_answer;
    bool m_fail;
};

class DesktopMachineIdTest : public ::testing::Test {
protected:
    // useReader changes state shared by every later test, so the Linux reader wrapped in the app
    // reader is put back after each one.
    void TearDown() override
    {
        DesktopMachineId::useReader(
            std::make_shared<AppMachineIdReader>(std::make_shared<LinuxMachineIdReader>()));
    }
};

TEST_F(DesktopMachineIdTest, TrimsTheAnswerAndTurnsFailuresIntoNothing)
{
    struct Case {
        QString answer;
        bool fail;
        std::optional<QString> expected;
    };
    // A padded answer comes back trimmed; an empty answer, a blank answer and a throwing reader
    // all become nullopt, and defaultReadOsDeviceId gives the same result.
    for (const auto& c : {Case{"  0123abcd \n", false, "0123abcd"}, Case{"", false, std::nullopt},
                          Case{" \n", false, std::nullopt}, Case{"x", true, std::nullopt}}) {
        DesktopMachineId::useReader(std::make_shared<FixedMachineIdReader>(c.answer, c.fail));
        EXPECT_EQ(runTask(DesktopMachineId::read()), c.expected) << c.answer.toStdString();
        EXPECT_EQ(runTask(StableDeviceId::defaultReadOsDeviceId()), c.expected);
    }
}

TEST_F(DesktopMachineIdTest, ReadsTheMachineIdFileOnLinux)
{
    QTemporaryDir folder;
    QFile file(folder.filePath("machine-id"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    file.close();
    // The Linux reader takes the file path to read; a path with no file gives nullopt rather than
    // an error.
    DesktopMachineId::useReader(std::make_shared<LinuxMachineIdReader>(file.fileName()));
    EXPECT_EQ(runTask(DesktopMachineId::read()), "3d1219c7c4c5404aaa1f6d2a48adfda4");

    DesktopMachineId::useReader(std::make_shared<LinuxMachineIdReader>(folder.filePath("none")));
    EXPECT_EQ(runTask(DesktopMachineId::read()), std::nullopt);
}

TEST_F(DesktopMachineIdTest, GivesOutTheChannelsSaltedFormNeverTheMachinesOwnIdentifier)
{
    QTemporaryDir folder;
    QFile file(folder.filePath("machine-id"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    file.close();
    // Wrapped in AppMachineIdReader, the answer equals appMachineId of the file content, contains
    // no part of the raw value and has an uppercase UUID shape.
    DesktopMachineId::useReader(std::make_shared<AppMachineIdReader>(
        std::make_shared<LinuxMachineIdReader>(file.fileName())));
    const auto answer = runTask(DesktopMachineId::read());
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, appMachineId("3d1219c7c4c5404aaa1f6d2a48adfda4"));
    EXPECT_FALSE(answer->contains("3d1219c7", Qt::CaseInsensitive));
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")
                    .match(*answer)
                    .hasMatch());
}

} // namespace
} // namespace velmo
