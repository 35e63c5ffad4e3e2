// The program as a user starts it, against a bare Qt Widgets window of the same size started the
// same way: the time from the start of the process to its first painted frame, the resident
// memory after 10 s idle, and the processor time used over the next 30 s idle. Each run starts
// from an empty user (fresh configuration, data and runtime folders: the privacy step).
// Figures differ with the platform plugin; run both under the same one (offscreen when no
// display is set).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "run_repeated.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <vector>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr auto kStartLimit = 60s;
constexpr auto kIdleBeforeMemory = 10s;
constexpr auto kIdleCpuWindow = 30s;
const QByteArray kFirstFrameLine = "first frame painted";

struct Figures {
    double startSeconds = 0;
    double residentMiB = 0;
    double idleCpuPercent = 0;
};

std::optional<qint64> residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return std::nullopt;
}

// User and system time of the process, in seconds.
std::optional<double> cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which may hold spaces, start after its ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    const double ticks = double(fields[11].toLongLong() + fields[12].toLongLong());
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

void pause(std::chrono::milliseconds span)
{
    QThread::msleep(std::size_t(span.count()));
}

std::optional<Figures> measure(const QString& program, QString& failure)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                               "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = home.filePath(QString::fromLatin1(folder));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QString::fromLatin1(folder), path);
    }
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("VELMO_HOST_DIAGNOSTICS"), QStringLiteral("1"));
    if (!environment.contains(QStringLiteral("DISPLAY")) &&
        !environment.contains(QStringLiteral("WAYLAND_DISPLAY")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    // Standard error goes to a file, so that a chatty program never waits on a full pipe.
    const QString errors = home.filePath(QStringLiteral("stderr.txt"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(errors);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer sinceStart;
    sinceStart.start();
    process.start(program, {});
    if (!process.waitForStarted(5000)) {
        failure = QStringLiteral("%1 did not start").arg(program);
        return std::nullopt;
    }
    Figures figures;
    QFile errorText(errors);
    errorText.open(QIODevice::ReadOnly);
    QByteArray seen;
    for (;;) {
        seen += errorText.readAll();
        if (seen.contains(kFirstFrameLine))
            break;
        if (process.state() == QProcess::NotRunning ||
            std::chrono::milliseconds(sinceStart.elapsed()) > kStartLimit) {
            failure = QStringLiteral("%1 painted no frame: %2")
                          .arg(program, QString::fromUtf8(seen.right(400)));
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        pause(1ms);
    }
    figures.startSeconds = double(sinceStart.nsecsElapsed()) * 1e-9;

    pause(kIdleBeforeMemory);
    const auto resident = residentKiB(process.processId());
    const auto cpuBefore = cpuSeconds(process.processId());
    pause(kIdleCpuWindow);
    const auto cpuAfter = cpuSeconds(process.processId());
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    if (!resident || !cpuBefore || !cpuAfter) {
        failure = QStringLiteral("%1 ended while it was measured").arg(program);
        return std::nullopt;
    }
    figures.residentMiB = double(*resident) / 1024.0;
    figures.idleCpuPercent =
        100.0 * (*cpuAfter - *cpuBefore) / std::chrono::duration<double>(kIdleCpuWindow).count();
    return figures;
}

void startAndIdle(benchmark::State& state, const char* program)
{
    for (auto _ : state) {
        QString failure;
        const auto figures = measure(QString::fromUtf8(program), failure);
        if (!figures) {
            state.SkipWithError(failure.toUtf8().constData());
            return;
        }
        state.SetIterationTime(figures->startSeconds);
        state.counters["resident_MiB"] = figures->residentMiB;
        state.counters["idle_cpu_percent"] = figures->idleCpuPercent;
    }
}

void registerAll()
{
    for (const auto& [name, program] : {std::pair{"bareQtWindow", VELMO_BARE_WINDOW_PATH},
                                        std::pair{"VelmoVPN_empty", VELMO_PROGRAM_PATH}})
        benchmark::RegisterBenchmark(name, startAndIdle, program)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    registerAll();
    return runRepeated(argc, argv);
}
