#include "core/utils/logging/app_logger.h"
#include "core/utils/logging/code_unit_pattern.h"
#include "core/utils/logging/log_files.h"
#include "core/utils/logging/log_redactor.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <QCoroTask>

namespace {

using namespace velmo;

// One line of each kind a session writes, about two in five holding something to mask.
const QStringList& sampleLines()
{
    static const QStringList lines = {
        "Connected to de-fra-01, latency 23 ms, protocol udp",
        "Request GET https://api.example.com/api/v1/vpn/servers?page=2&code=abc123 took 120 ms",
        "User jane.doe@example.com signed in from 192.168.1.23",
        "Cache hit for server_list_cache (revision 42), 120 servers in 12 countries",
        "Authorization: Bearer eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxIn0.sig",
        R"(Response {"access_token":"9f8e7d6c","expires_in":3600,"city":"Berlin","countryCode":"DE"})",
        "Tunnel uptime: 01:02:03, bytes in 123456, bytes out 654321",
        "TLS handshake with the service completed in 45 ms",
        "Home screen rebuilt after the settings changed, 3 widgets updated",
        "Settings saved: language en, theme dark, auto-connect off",
        "Server list refreshed: 120 servers, 12 countries, next refresh in 45 minutes",
        "Route added for the tunnel interface, metric 5, gateway fe80::1",
        "Connection state changed from connecting to connected after 1830 ms",
        "Analytics event screen_view sent for the home screen",
        "Update check finished: no newer version available for this platform",
    };
    return lines;
}

// About 1 MB of log text made of the sample lines.
QStringList mixedLogLines()
{
    QStringList lines;
    qsizetype bytes = 0;
    for (int i = 0; bytes < 1024 * 1024; ++i) {
        const QString line = sampleLines()[i % sampleLines().size()] + QString(" #%1").arg(i);
        bytes += line.toUtf8().size() + 1;
        lines << line;
    }
    return lines;
}

qsizetype utf8Size(const QStringList& lines)
{
    qsizetype bytes = 0;
    for (const auto& line : lines)
        bytes += line.toUtf8().size() + 1;
    return bytes;
}

void redactionLineByLine(benchmark::State& state)
{
    const QStringList lines = mixedLogLines();
    for (auto _ : state)
        for (const auto& line : lines)
            benchmark::DoNotOptimize(LogRedactor::sanitize(line));
    state.SetBytesProcessed(state.iterations() * utf8Size(lines));
}
BENCHMARK(redactionLineByLine)->Unit(benchmark::kMillisecond);

void redactionOfOneText(benchmark::State& state)
{
    const QStringList lines = mixedLogLines();
    const QString text = lines.join(u'\n');
    for (auto _ : state)
        benchmark::DoNotOptimize(LogRedactor::sanitize(text));
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
BENCHMARK(redactionOfOneText)->Unit(benchmark::kMillisecond);

// Long texts of one shape, at two sizes: the time must grow with the length, not faster.
QString hexLine(qsizetype length)
{
    std::mt19937 random(42);
    QString text(length, Qt::Uninitialized);
    for (auto& c : text)
        c = QLatin1Char("0123456789abcdef"[random() % 16]);
    return text;
}

QString repeated(QStringView unit, qsizetype length)
{
    QString text;
    text.reserve(length + unit.size());
    while (text.size() < length)
        text += unit;
    return text;
}

QString keyWords(qsizetype length)
{
    return repeated(u"token ", length);
}

QString oneKeyWordRun(qsizetype length)
{
    return repeated(u"token_", length);
}

QString emptySecretFields(qsizetype length)
{
    return repeated(u"token= ", length);
}

QString emailLocalParts(qsizetype length)
{
    return repeated(u"a.", length) + QStringLiteral("@example");
}

QString schemeAndUserInfo(qsizetype length)
{
    return repeated(u"a://", length) + QStringLiteral(" x@");
}

void redactionOfLongText(benchmark::State& state, QString (*shape)(qsizetype))
{
    const QString text = shape(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(LogRedactor::sanitize(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK_CAPTURE(redactionOfLongText, hexLine, hexLine)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(redactionOfLongText, keyWords, keyWords)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(redactionOfLongText, oneKeyWordRun, oneKeyWordRun)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(redactionOfLongText, emptySecretFields, emptySecretFields)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(redactionOfLongText, emailLocalParts, emailLocalParts)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(redactionOfLongText, schemeAndUserInfo, schemeAndUserInfo)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Unit(benchmark::kMillisecond);

// Large texts at 64 KiB, 256 KiB, 1 MiB and 4 MiB: the figure to read is "ns_per_byte",
// which stays flat from one size to the next when the work grows linearly.
constexpr qsizetype kKiB = 1024;

QString logText(qsizetype bytes)
{
    QString text;
    text.reserve(bytes + 256);
    for (int i = 0; text.size() < bytes; ++i)
        text += sampleLines()[i % sampleLines().size()] + QString(" #%1\n").arg(i);
    return text;
}

// A catalog answer as the service sends it: one line, about 170 bytes a server, so 4 MiB is
// some 24,000 servers.
QString serverListBody(qsizetype bytes)
{
    static const char* const places[][4] = {{"Germany", "DE", "Frankfurt", "50.11"},
                                            {"France", "FR", "Paris", "48.85"},
                                            {"Japan", "JP", "Tokyo", "35.68"},
                                            {"Canada", "CA", "Toronto", "43.65"}};
    QString text = QStringLiteral(R"({"data":[)");
    text.reserve(bytes + 256);
    for (int i = 0; text.size() < bytes; ++i) {
        const auto& place = places[i % 4];
        text += QStringLiteral(R"({"id":%1,"name":"%2 #%1","country":"%3","countryCode":"%4",)"
                               R"("city":"%2","ip":"185.%5.%6.%7","load":%8,"lat":%9,"lon":8.68},)")
                    .arg(i)
                    .arg(QLatin1String(place[2]), QLatin1String(place[0]), QLatin1String(place[1]))
                    .arg(i / 65536 % 256)
                    .arg(i / 256 % 256)
                    .arg(i % 256)
                    .arg(i % 100)
                    .arg(QLatin1String(place[3]));
    }
    text += QStringLiteral(R"({}]})");
    return text;
}

void countPerByte(benchmark::State& state, qsizetype bytes)
{
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["ns_per_byte"] =
        benchmark::Counter(double(bytes) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

void largeTextAsOne(benchmark::State& state, QString (*shape)(qsizetype))
{
    const QString text = shape(state.range(0) * kKiB);
    for (auto _ : state)
        benchmark::DoNotOptimize(LogRedactor::sanitize(text));
    countPerByte(state, text.size());
}

void largeTextLineByLine(benchmark::State& state, QString (*shape)(qsizetype))
{
    const QString text = shape(state.range(0) * kKiB);
    const QStringList lines = text.split(u'\n');
    for (auto _ : state)
        for (const auto& line : lines)
            benchmark::DoNotOptimize(LogRedactor::sanitize(line));
    countPerByte(state, text.size());
}

// The baseline: one JIT-compiled PCRE2 search for addresses over the whole text.
void largeTextOnePcre2Pass(benchmark::State& state, QString (*shape)(qsizetype))
{
    const QString text = shape(state.range(0) * kKiB);
    const CodeUnitPattern addresses(QStringLiteral(R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)"), false);
    for (auto _ : state) {
        CodeUnitPattern::Match match;
        qsizetype from = 0;
        int found = 0;
        while (addresses.find(text, from, match)) {
            ++found;
            from = match.end();
        }
        benchmark::DoNotOptimize(found);
    }
    countPerByte(state, text.size());
}

#define VELMO_LARGE_TEXT(function, shape)                                                          \
    BENCHMARK_CAPTURE(function, shape, shape)                                                      \
        ->RangeMultiplier(4)                                                                       \
        ->Range(64, 4096)                                                                          \
        ->Unit(benchmark::kMillisecond)
VELMO_LARGE_TEXT(largeTextOnePcre2Pass, logText);
VELMO_LARGE_TEXT(largeTextAsOne, logText);
VELMO_LARGE_TEXT(largeTextLineByLine, logText);
VELMO_LARGE_TEXT(largeTextOnePcre2Pass, serverListBody);
VELMO_LARGE_TEXT(largeTextAsOne, serverListBody);
#undef VELMO_LARGE_TEXT

// The baseline of a log line: the same 200 bytes with fprintf and fflush.
void fprintfLine(benchmark::State& state)
{
    QTemporaryDir folder;
    FILE* file = std::fopen(QFile::encodeName(folder.filePath("plain.log")).constData(), "a");
    const QByteArray line = QByteArray(200, 'x');
    for (auto _ : state) {
        std::fprintf(file, "%s\n", line.constData());
        std::fflush(file);
    }
    std::fclose(file);
}
BENCHMARK(fprintfLine)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// One 200-byte line through the whole logger: redaction, format, stream and file write. The
// line is in the file when the call returns; no turn of the event loop is needed.
void logLineEndToEnd(benchmark::State& state)
{
    QTemporaryDir folder;
    AppLogger::setFileEnvironment(
        {}, {[&] { return std::optional<QString>(folder.path()); },
             [&]() -> QCoro::Task<QString> { co_return QString(folder.path()); }});
    AppLogger::setFileLoggingEnabled(true);
    QString message = "Server list refreshed from https://api.example.com/api/v1/vpn/servers "
                      "in 182 ms: 120 servers, 12 countries, revision 42, user jane@example.com, ";
    message += QString(200 - message.size(), u'x');
    for (auto _ : state)
        AppLogger::info(message, "cache");
    AppLogger::setFileLoggingEnabled(false);
    AppLogger::setFileEnvironment({}, {});
}
BENCHMARK(logLineEndToEnd)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// The console's report, then each redaction shape's speed against the goal.
class RedactionSpeedReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            const auto bytes = run.counters.find("bytes_per_second");
            if (name.starts_with("redaction") && !run.error_occurred && bytes != run.counters.end())
                m_speeds.emplace_back(name, bytes->second.value / 1e6);
        }
    }

    void Finalize() override
    {
        benchmark::ConsoleReporter::Finalize();
        constexpr double kGoal = 100; // MB/s, 10^6 bytes
        for (const auto& [name, speed] : m_speeds)
            std::printf("%-50s %8.1f MB/s  >= %.0f MB/s: %s\n", name.c_str(), speed, kGoal,
                        speed >= kGoal ? "met" : "NOT met");
    }

private:
    std::vector<std::pair<std::string, double>> m_speeds;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The developer-log copy goes to the console; keep it out of the measurement.
    QLoggingCategory::setFilterRules(QStringLiteral("velmo.app=false"));
    benchmark::Initialize(&argc, argv);
    RedactionSpeedReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
