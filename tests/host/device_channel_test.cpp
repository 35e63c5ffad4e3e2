/*
 * Tests DeviceChannel, which answers getMachineId with an identifier that appMachineId derives
 * from the machine id file rather than with the file's content. The fixture attaches the
 * connection to an engine and points a LinuxMachineIdReader at a file in a temporary folder. Each
 * call waits on the event loop for the reply. The cases cover a stable answer, a different answer
 * for another id, a missing or invalid file, and exact matching of method names.
 */
#include "embedding/engine.h"
#include "embedding/engine_connection.h"
#include "embedding/method_channel.h"
#include "platform/app_machine_id.h"
#include "host/device_channel.h"
#include "platform/linux_machine_id_reader.h"
#include "embedding/encodable_printers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace velmo {
namespace {

// Thirty-two hex digits. Sixteen of them alone appear among the refused contents.
constexpr char kMachineId[] = "0123456789abcdef0123456789abcdef";

class DeviceChannelTest : public ::testing::Test {
protected:
    DeviceChannelTest() { EXPECT_TRUE(EngineConnection::instance().attach(engine.api())); }

    void writeMachineId(const QByteArray& content)
    {
        QFile file(path);
        // Truncate makes each write replace the earlier content, so a test can change the id
        // between calls.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    MethodReply call(const QString& method)
    {
        std::optional<MethodReply> reply;
        MethodChannel(EngineConnection::instance(), DeviceChannel::kName)
            .invokeMethod(method, {}, [&](const MethodReply& answer) { reply = answer; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }));
        return reply.value_or(MethodReply::error("no_reply", {}));
    }

    // The folder is declared first, so the path is built inside it and the folder outlives the
    // channel and engine declared after it.
    QTemporaryDir folder;
    QString path = folder.filePath("machine-id");
    QWidget view;
    Engine engine{&view, nullptr};
    DeviceChannel channel{engine, std::make_shared<LinuxMachineIdReader>(path)};
};

TEST_F(DeviceChannelTest, AnswersTheProgramsOwnIdentifierNeverTheMachineId)
{
    writeMachineId(QByteArray(kMachineId) + "\n");
    const MethodReply first = call("getMachineId");
    ASSERT_EQ(first.kind, MethodReply::Kind::Success);
    const QString identifier = *first.value.get<QString>();
    EXPECT_EQ(identifier, "54263E80-04DB-B649-70FA-63A1DC0DE604");
    // Besides the fixed expected value, the identifier, lowercased and with its dashes removed,
    // must not contain the raw id.
    EXPECT_FALSE(identifier.toLower().remove('-').contains(kMachineId));
    // The same on every call; another machine gets another one.
    EXPECT_EQ(call("getMachineId"), first);
    writeMachineId("fedcba9876543210fedcba9876543210");
    EXPECT_NE(call("getMachineId"), first);
}

TEST_F(DeviceChannelTest, SaysWhenThereIsNoMachineId)
{
    const MethodReply unavailable =
        MethodReply::error("machine_id_unavailable", "Could not read machine UUID");
    // Before any write the file does not exist, and that gives the same error as invalid content.
    EXPECT_EQ(call("getMachineId"), unavailable); // no file
    for (const QByteArray& content : {QByteArray(), QByteArray("uninitialized\n"),
                                      QByteArray("0123456789abcdef"), QByteArray("\n\n")}) {
        writeMachineId(content);
        EXPECT_EQ(call("getMachineId"), unavailable) << content.constData();
    }
}

TEST_F(DeviceChannelTest, AnswersNotImplementedForOtherNames)
{
    writeMachineId(kMachineId);
    // Method names are matched exactly, so a change of case or an added suffix is not implemented.
    for (const char* method : {"getmachineid", "GetMachineId", "getMachineId2", "isElevated"})
        EXPECT_EQ(call(method), MethodReply::notImplemented()) << method;
}

TEST(AppMachineId, IsAUuidOfTheSaltedHash)
{
    EXPECT_EQ(appMachineId(kMachineId), "54263E80-04DB-B649-70FA-63A1DC0DE604");
    // Letter case and surrounding white space do not change it.
    EXPECT_EQ(appMachineId(QString("  %1\n").arg(QString(kMachineId).toUpper())),
              appMachineId(kMachineId));
}

} // namespace
} // namespace velmo
