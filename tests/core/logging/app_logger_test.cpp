/*
 * Checks the lines AppLogger formats and where it sends them. A fake clock fixes the time stamp.
 * StreamLines listens on the app and OpenVPN broadcast streams and drains events before it reads,
 * and LogCapture sees the structured entries that observers get. A line carries the time, a source
 * tag, a mark for its category (case is ignored), a mark for its level, and the message with
 * server names, addresses and tokens redacted. Lines in the vpn category about the KS being armed
 * are dropped, and every app line is also copied to the Qt developer log.
 */
#include "core/utils/broadcast_stream.h"
#include "core/utils/logging/app_logger.h"
#include "support/capture.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <ctime>
#include <utility>

namespace velmo {
namespace {

// Collects what a log stream delivers.
class StreamLines {
public:
    // The subscription lasts as long as this object. Members are destroyed in reverse order, so
    // m_lines still exists while m_subscription ends.
    explicit StreamLines(BroadcastStream<QString>& stream)
        : m_subscription(stream.listen([this](const QString& line) { m_lines << line; }))
    {
    }
    // Draining first delivers anything still queued, so the list holds every line written before
    // the call.
    const QStringList& lines()
    {
        test::drainEvents();
        return m_lines;
    }

private:
    QStringList m_lines;
    Subscription m_subscription;
};

class AppLoggerLines : public ::testing::Test {
protected:
    // The fake clock is installed for each test and removed afterwards, so no later test stamps
    // its lines with this fixed time.
    void SetUp() override { AppLogger::setClock(&clock); }
    void TearDown() override { AppLogger::setClock(nullptr); }

    test::FakeClock clock; // 09:05:03.042
    // Both listeners subscribe while the fixture is being built, before the test body writes
    // anything, so no line is missed.
    StreamLines app{AppLogger::appLogStream()};
    StreamLines openVpn{AppLogger::openVpnLogStream()};
};

struct FormatCase {
    const char* name;
    std::function<void()> write;
    QString line;
};

TEST_F(AppLoggerLines, FormatsEachKindOfLine)
{
    const FormatCase cases[] = {
        {"info with a mark", [] { AppLogger::info("Connected to de-fra-01", "vpn"); },
         "[09:05:03.042] [VelmoVPN] 🔌 📣 Connected to [REDACTED_SERVER]"},
        {"mark by lower case", [] { AppLogger::warning("slow", "Network"); },
         "[09:05:03.042] [VelmoVPN] 🌐 ⚠️ slow"},
        {"category without a mark", [] { AppLogger::info("switching", "server_switch"); },
         "[09:05:03.042] [VelmoVPN]  📣 switching"},
        {"error without an error object", [] { AppLogger::error("Failed", "auth"); },
         "[09:05:03.042] [VelmoVPN] 🔐 ❌ Failed"},
        {"error with a redacted error",
         [] { AppLogger::error("Login failed", "auth", QString("bad token=x1 from 10.0.0.7")); },
         "[09:05:03.042] [VelmoVPN] 🔐 ❌ Login failed | Error: bad token= [REDACTED] from "
         "[REDACTED_IP]"},
        {"success", [] { AppLogger::success("Done"); }, "[09:05:03.042] [VelmoVPN] 🌐 ✅ Done"},
        {"system", [] { AppLogger::system("Start"); },
         "[09:05:03.042] [VelmoVPN] ⚙️ 📣 Start"},
        {"performance", [] { AppLogger::performance("12 ms"); },
         "[09:05:03.042] [VelmoVPN] 📊 📣 12 ms"},
        {"cache error", [] { AppLogger::cache("miss", true); },
         "[09:05:03.042] [VelmoVPN] 💾 ❌ miss"},
        {"location, ui, security, connection",
         [] {
             // "UI" gets the same mark that "ui" gets in the other tests, which shows the category
             // lookup ignores case. Each of the four writes adds its own line.
             AppLogger::info("a", "location");
             AppLogger::info("b", "UI");
             AppLogger::info("c", "security");
             AppLogger::info("d", "connection");
         },
         "[09:05:03.042] [VelmoVPN] 🌍 📣 a\n[09:05:03.042] [VelmoVPN] 🎨 📣 b\n"
         "[09:05:03.042] [VelmoVPN] 🔒 📣 c\n[09:05:03.042] [VelmoVPN] 🔄 📣 d"},
    };
    // seen counts the lines already checked, so each row compares only the lines its own write
    // produced. The last row writes four lines and expects them joined by newlines.
    qsizetype seen = 0;
    for (const auto& c : cases) {
        c.write();
        const auto& lines = app.lines();
        EXPECT_EQ(lines.mid(seen).join(u'\n'), c.line) << c.name;
        seen = lines.size();
    }
}

TEST_F(AppLoggerLines, StampsHoursMinutesSecondsAndMillisecondsPadded)
{
    // 23:00:07.005 tests the padding: every field keeps its two digits, and 5 ms prints as 005.
    clock.set(QDateTime(QDate(2026, 1, 2), QTime(23, 0, 7, 5)));
    // An openvpn line has its own tag and no marks. Its address is redacted but the port is kept,
    // and it goes to the OpenVPN stream only.
    AppLogger::openvpn("TLS: Initial packet from [AF_INET]185.1.2.3:1194");
    EXPECT_EQ(openVpn.lines(),
              QStringList{
                  "[23:00:07.005] [OpenVPN] TLS: Initial packet from [AF_INET][REDACTED_IP]:1194"});
    EXPECT_TRUE(app.lines().isEmpty());
}

// The zone's offset is looked up once per quarter hour, so the stamp must still follow a
// change of offset such as the start of summer time.
TEST_F(AppLoggerLines, StampsFollowTheLocalZoneAcrossAChangeOfOffset)
{
    // TZ is saved here and restored at the end so the Berlin zone does not reach later tests.
    // tzset makes the C library read the new value.
    const QByteArray savedZone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    const QDateTime change(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC); // 02:00 becomes 03:00
    // Shifts are in milliseconds around 01:00 UTC. -60001 gives 00:58:59.999 UTC, shown at UTC+1
    // as 01:58:59.999, and -1 is still winter time. 0 already shows 03:00, and 15 minutes later
    // checks the stamp once the cached offset has been looked up again.
    for (const auto& [shift, stamp] :
         {std::pair{-60'001, "[01:58:59.999]"}, std::pair{-1, "[01:59:59.999]"},
          std::pair{0, "[03:00:00.000]"}, std::pair{15 * 60'000, "[03:15:00.000]"}}) {
        clock.set(change.addMSecs(shift).toLocalTime());
        AppLogger::openvpn("tick");
        EXPECT_EQ(openVpn.lines().last(), QString(stamp) + " [OpenVPN] tick") << shift;
    }
    if (savedZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedZone);
    ::tzset();
}

TEST_F(AppLoggerLines, KillSwitchLinesOfTheVpnCategoryAreDropped)
{
    test::LogCapture capture;
    // Leading spaces and the uppercase "VPN" still match the vpn category, and warnings are
    // dropped as well as info lines. Observers receive nothing either.
    AppLogger::info("  Linux KS armed", "VPN");
    AppLogger::warning("Linux KS armed", "vpn");
    EXPECT_TRUE(app.lines().isEmpty());
    EXPECT_TRUE(capture.entries().empty());

    // The same text is kept when it is logged under system or written through vpn().
    AppLogger::info("Linux KS armed", "system");
    AppLogger::vpn("Linux KS armed");
    EXPECT_EQ(app.lines().size(), 2);
}

TEST_F(AppLoggerLines, VpnLineWithTheFlagReachesBothStreams)
{
    // The second argument sends the line to the OpenVPN stream too, in the app format. The third
    // makes it an error line, which here goes to the app stream only.
    AppLogger::vpn("tunnel up", true);
    AppLogger::vpn("tunnel failed", false, true);
    EXPECT_EQ(app.lines(), (QStringList{"[09:05:03.042] [VelmoVPN] 🔌 📣 tunnel up",
                                        "[09:05:03.042] [VelmoVPN] 🔌 ❌ tunnel failed"}));
    EXPECT_EQ(openVpn.lines(), QStringList{"[09:05:03.042] [VelmoVPN] 🔌 📣 tunnel up"});
}

TEST_F(AppLoggerLines, ObserversSeeTheEntryAsGiven)
{
    test::LogCapture capture;
    // Observers get the message without redaction, the category exactly as it was passed, and the
    // error text as a separate field.
    AppLogger::error("Request failed for jane@example.com", "network", QString("timeout"));
    // auth with true is recorded as an error in the auth category.
    AppLogger::auth("denied", true);
    ASSERT_EQ(capture.entries().size(), 2u);
    EXPECT_TRUE(capture.contains("Request failed for jane@example.com"));
    EXPECT_EQ(capture.entries()[0].level, LogLevel::error);
    EXPECT_EQ(capture.entries()[0].category, "network");
    EXPECT_EQ(capture.entries()[0].error, QString("timeout"));
    EXPECT_EQ(capture.entries()[1].category, "auth");
    EXPECT_EQ(capture.entries()[1].level, LogLevel::error);
}

// The developer log gets the finished line, and the stack trace of an error with it.
TEST_F(AppLoggerLines, CopiesEveryLineToTheDeveloperLog)
{
    // qInstallMessageHandler takes a plain function pointer, so the handler cannot capture
    // anything. The lines therefore go into a static list, which is cleared at the start of the
    // test.
    static QStringList developerLines;
    developerLines.clear();
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext& context, const QString& message) {
            // Only the velmo.app category is kept, so other Qt messages during the test are not
            // counted.
            if (QByteArray(context.category) == "velmo.app")
                developerLines << message;
        });
    // The fourth argument is a stack trace, which is appended on a new line after the error. The
    // openvpn line written next must not reach the developer log.
    AppLogger::error("Crash", "ui", QString("boom"), QString("#0 main"));
    AppLogger::openvpn("not copied");
    // The previous handler is put back before the checks, so later tests log as before.
    qInstallMessageHandler(previous);
    EXPECT_EQ(developerLines,
              QStringList{"[09:05:03.042] [VelmoVPN] 🎨 ❌ Crash | Error: boom\n#0 main"});
}

} // namespace
} // namespace velmo
