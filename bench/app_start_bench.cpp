// The program as a user starts it, against two baselines started the same way: a bare Qt Widgets
// window of the same size, and a fair one that also loads and sets up what the program cannot
// start without (bench/fair_qt_window.cpp). Each run gives the processor time of all threads up
// to its first painted frame, the wall time to it, the resident memory after 10 s idle, and the
// processor time used over the next 30 s idle. Runs start either from an empty user (fresh
// configuration, data and runtime folders: the language step of the onboarding) or from a user
// signed in to the demo service, whose 320 servers then fill the home; the demo runs inside
// this process on loopback. The cases run interleaved, and the end prints the medians as
// ratios to both baselines beside the goals.
// As root the whole benchmark runs in a network namespace of its own, so that the demo has its
// port to itself; elsewhere the signed-in case is skipped. Without a session bus (none, also
// under a display) the sign-in lives in the encrypted file, for the program as for the
// preparation here.
// Figures differ with the platform plugin; run all under the same one (offscreen when no
// display is set). With --start_only each run ends at its first frame, for quick comparisons of
// the start alone.
#include "core/services/account/account_auth_service.h"
#include "core/services/entry/entry_routing.h"
#include "core/services/privacy/privacy_consent_store.h"
#include "core/utils/build_settings.h"
#include "demo_service.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include "run_repeated.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using namespace velmo;

constexpr auto kStartLimit = 60s;
constexpr auto kIdleBeforeMemory = 10s;
constexpr auto kIdleCpuWindow = 30s;
const QByteArray kFirstFrameLine = "first frame painted";
const char* const kUserFolders[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                    "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};

// Whether runs end at their first frame, without the idle memory and processor figures.
bool& startOnly()
{
    static bool only = false;
    return only;
}

struct Figures {
    double startSeconds = 0;
    // Processor time of all the process's threads up to the first frame: steadier than the
    // wall-clock time on a loaded machine.
    double startCpuMs = 0;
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

// On-processor time of every thread of the process, in nanoseconds, from the scheduler's own
// accounting (finer than the clock ticks of /proc/<pid>/stat).
std::optional<qint64> threadsCpuNanoseconds(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    qint64 total = 0;
    bool any = false;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedule(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (!schedule.open(QIODevice::ReadOnly))
            continue;
        total += schedule.readAll().split(' ').value(0).toLongLong();
        any = true;
    }
    return any ? std::optional(total) : std::nullopt;
}

void pause(std::chrono::milliseconds span)
{
    QThread::msleep(std::size_t(span.count()));
}

// The per-user folders of a user whose home is `home`, made private as a login session's are.
QProcessEnvironment userEnvironment(const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* folder : kUserFolders) {
        const QString path = home + QLatin1Char('/') + QString::fromLatin1(folder);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QString::fromLatin1(folder), path);
    }
    environment.insert(QStringLiteral("HOME"), home);
    return environment;
}

// How far a run goes: the preparation's run idles until the memory figure, so that the program
// has written its caches.
enum class RunUntil { figuresAsked, memory };

std::optional<Figures> measure(const QString& program, const QString& home, QString& failure,
                               RunUntil until = RunUntil::figuresAsked)
{
    QProcessEnvironment environment = userEnvironment(home);
    environment.insert(QStringLiteral("VELMO_HOST_DIAGNOSTICS"), QStringLiteral("1"));
    if (!environment.contains(QStringLiteral("DISPLAY")) &&
        !environment.contains(QStringLiteral("WAYLAND_DISPLAY")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    // Standard error goes to a file, so that a chatty program never waits on a full pipe.
    const QString errors = home + QStringLiteral("/stderr.txt");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(errors);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer sinceStart;
    sinceStart.start();
    // VELMO_START_BENCH_WRAPPER names a tool to run the program under, with its arguments,
    // space-separated: scripts/startup_order profiles the runs this way.
    const QStringList wrapper = qEnvironmentVariable("VELMO_START_BENCH_WRAPPER")
                                    .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (wrapper.isEmpty())
        process.start(program, {});
    else
        process.start(wrapper.first(), wrapper.mid(1) << program);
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
    figures.startCpuMs = double(threadsCpuNanoseconds(process.processId()).value_or(0)) * 1e-6;
    if (startOnly() && until == RunUntil::figuresAsked) {
        process.kill();
        process.waitForFinished();
        return figures;
    }

    pause(kIdleBeforeMemory);
    const auto resident = residentKiB(process.processId());
    const auto cpuBefore = cpuSeconds(process.processId());
    if (until == RunUntil::figuresAsked)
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

bool copyTree(const QString& from, const QString& to)
{
    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), from, to});
    return copy.waitForFinished(60000) && copy.exitStatus() == QProcess::NormalExit &&
           copy.exitCode() == 0;
}

// Loopback up in the network namespace this process has just entered.
bool bringLoopbackUp()
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    ifreq request{};
    std::snprintf(request.ifr_name, IFNAMSIZ, "lo");
    bool up = ::ioctl(socket, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = short(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(socket, SIOCSIFFLAGS, &request) == 0;
    ::close(socket);
    return up;
}

// The program's tunnel device, as its own "create adapter" makes it, in this process's network
// namespace.
bool makeTunnelDevice()
{
    QProcess ip;
    ip.start(QStringLiteral("ip"),
             {QStringLiteral("tuntap"), QStringLiteral("add"), QStringLiteral("dev"),
              QStringLiteral("VelmoVPN-TAP"), QStringLiteral("mode"), QStringLiteral("tun")});
    return ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit &&
           ip.exitCode() == 0;
}

// The demo service on a thread of its own, answering while the benchmark's thread sleeps.
class DemoOnItsThread {
public:
    DemoOnItsThread()
    {
        m_thread.start();
        QObject context;
        context.moveToThread(&m_thread);
        const auto port = quint16(QUrl(QString::fromLatin1(build_settings::kApiBase)).port());
        QMetaObject::invokeMethod(
            &context,
            [this, port] {
                try {
                    m_demo = std::make_unique<demo::DemoService>(port, nullptr);
                } catch (const std::exception& error) {
                    m_failure = QString::fromUtf8(error.what());
                }
            },
            Qt::BlockingQueuedConnection);
    }
    ~DemoOnItsThread()
    {
        QObject context;
        context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &context, [this] { m_demo.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    DemoOnItsThread(const DemoOnItsThread&) = delete;
    DemoOnItsThread& operator=(const DemoOnItsThread&) = delete;

    bool running() const { return m_demo != nullptr; }
    const QString& failure() const { return m_failure; }

private:
    QThread m_thread;
    std::unique_ptr<demo::DemoService> m_demo;
    QString m_failure;
};

// A user signed in to the demo with the privacy step and the story behind them, made once by
// the program's own sign-in and stores and one run of the program, and copied afresh into the
// same folder before each run.
class SignedInUser {
public:
    // Where the program's state goes for each run, and where the prepared state is kept.
    QString home() const { return m_folder.filePath(QStringLiteral("home")); }

    bool prepare(QString& failure)
    {
        // A user who has connected before has the program's tunnel device; without it the
        // home opens over the dialog that offers to make one.
        if (!makeTunnelDevice()) {
            failure = QStringLiteral("could not make the tunnel device VelmoVPN-TAP");
            return false;
        }
        m_demo = std::make_unique<DemoOnItsThread>();
        if (!m_demo->running()) {
            failure = QStringLiteral("the demo service did not start: ") + m_demo->failure();
            return false;
        }
        // This process's own stores read the same folders as the program's.
        const QProcessEnvironment environment = userEnvironment(home());
        for (const char* folder : kUserFolders)
            qputenv(folder, environment.value(QString::fromLatin1(folder)).toUtf8());
        qputenv("HOME", home().toUtf8());
        QCoreApplication::setOrganizationName(QStringLiteral(VELMO_COMPANY_NAME));
        QCoreApplication::setApplicationName(QStringLiteral(VELMO_PRODUCT_NAME));
        try {
            const auto signedIn = test::runTask(AccountAuthService::instance().loginDashboard(
                QString::fromLatin1(demo::kDemoEmail), QString::fromLatin1(demo::kDemoPassword)));
            if (!signedIn.success) {
                failure = QStringLiteral("the demo account did not sign in: ") +
                          signedIn.message.value_or(QString());
                return false;
            }
            test::runTask(PrivacyConsentStore::instance().acceptAll());
            test::runTask(VelmoOnboardingStore::markCompleted());
        } catch (const std::exception& error) {
            failure = QStringLiteral("preparing the signed-in user failed: ") +
                      QString::fromUtf8(error.what());
            return false;
        }
        // One run of the program first, so that its caches (the catalog among them) are
        // those of a user who has used it before.
        if (!measure(QStringLiteral(VELMO_PROGRAM_PATH), home(), failure, RunUntil::memory))
            return false;
        if (!copyTree(home(), prepared())) {
            failure = QStringLiteral("could not keep the prepared user");
            return false;
        }
        return true;
    }

    // The prepared state, in place of what the last run left.
    bool restore() { return QDir(home()).removeRecursively() && copyTree(prepared(), home()); }

private:
    QString prepared() const { return m_folder.filePath(QStringLiteral("prepared")); }

    QTemporaryDir m_folder;
    std::unique_ptr<DemoOnItsThread> m_demo;
};

// Whether the process runs in a network namespace of its own.
bool& ownNetwork()
{
    static bool own = false;
    return own;
}

// Every run's figures by case, for the summary at the end.
std::map<std::string, std::vector<Figures>>& samples()
{
    static std::map<std::string, std::vector<Figures>> all;
    return all;
}

void report(benchmark::State& state, const std::string& name, const std::optional<Figures>& figures,
            const QString& failure)
{
    if (!figures) {
        state.SkipWithError(failure.toUtf8().constData());
        return;
    }
    samples()[name].push_back(*figures);
    state.SetIterationTime(figures->startSeconds);
    state.counters["start_cpu_ms"] = figures->startCpuMs;
    if (startOnly())
        return;
    state.counters["resident_MiB"] = figures->residentMiB;
    state.counters["idle_cpu_percent"] = figures->idleCpuPercent;
}

void startAndIdle(benchmark::State& state, const std::string& name, const char* program)
{
    for (auto _ : state) {
        QTemporaryDir home;
        QString failure;
        report(state, name, measure(QString::fromUtf8(program), home.path(), failure), failure);
    }
}

void startSignedInAndIdle(benchmark::State& state, const std::string& name)
{
    if (!ownNetwork()) {
        state.SkipWithError("needs root, for a network namespace that gives the demo its port");
        return;
    }
    static SignedInUser user;
    static QString prepareFailure;
    static const bool prepared = user.prepare(prepareFailure);
    if (!prepared) {
        state.SkipWithError(prepareFailure.toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const bool restored = user.restore();
        state.ResumeTiming();
        QString failure = QStringLiteral("could not restore the prepared user");
        report(state, name,
               restored ? measure(QStringLiteral(VELMO_PROGRAM_PATH), user.home(), failure)
                        : std::nullopt,
               failure);
    }
}

const char* const kBare = "bareQtWindow";
const char* const kFair = "fairQtWindow";
const char* const kEmpty = "VelmoVPN_empty";
const char* const kSignedIn = "VelmoVPN_signedIn_320servers";

void registerAll()
{
    for (const auto& [name, program] :
         {std::pair{kBare, VELMO_BARE_WINDOW_PATH}, std::pair{kFair, VELMO_FAIR_WINDOW_PATH},
          std::pair{kEmpty, VELMO_PROGRAM_PATH}})
        benchmark::RegisterBenchmark(name, startAndIdle, std::string(name), program)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(kSignedIn, startSignedInAndIdle, std::string(kSignedIn))
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double medianOf(const std::vector<Figures>& runs, double Figures::*field)
{
    std::vector<double> values;
    for (const Figures& run : runs)
        values.push_back(run.*field);
    return median(values);
}

// The program's medians beside both baselines', as ratios, with the goals against the fair one.
void printSummary()
{
    constexpr double kCpuGoal = 1.25;
    constexpr double kResidentGoal = 1.15;
    const auto& all = samples();
    const auto runsOf = [&all](const char* name) -> const std::vector<Figures>* {
        const auto found = all.find(name);
        return found == all.end() || found->second.empty() ? nullptr : &found->second;
    };
    const std::vector<Figures>* bare = runsOf(kBare);
    const std::vector<Figures>* fair = runsOf(kFair);
    std::printf("\nMedians (runs): CPU to first frame (all threads), wall to first frame, "
                "resident after %llds idle\n",
                static_cast<long long>(kIdleBeforeMemory.count()));
    for (const char* name : {kBare, kFair, kEmpty, kSignedIn}) {
        const std::vector<Figures>* runs = runsOf(name);
        if (!runs)
            continue;
        std::printf("  %-30s (%2zu) cpu %7.1f ms  wall %7.1f ms", name, runs->size(),
                    medianOf(*runs, &Figures::startCpuMs),
                    1000 * medianOf(*runs, &Figures::startSeconds));
        if (!startOnly())
            std::printf("  resident %6.1f MiB", medianOf(*runs, &Figures::residentMiB));
        std::printf("\n");
    }
    for (const char* name : {kEmpty, kSignedIn}) {
        const std::vector<Figures>* runs = runsOf(name);
        if (!runs)
            continue;
        for (const auto& [baseName, base] : {std::pair{kBare, bare}, std::pair{kFair, fair}}) {
            if (!base)
                continue;
            const auto ratio = [&](double Figures::*field) {
                return medianOf(*runs, field) / medianOf(*base, field);
            };
            std::printf("  %-30s / %-13s cpu %.2fx  wall %.2fx", name, baseName,
                        ratio(&Figures::startCpuMs), ratio(&Figures::startSeconds));
            if (!startOnly())
                std::printf("  resident %.2fx (%+.1f MiB)", ratio(&Figures::residentMiB),
                            medianOf(*runs, &Figures::residentMiB) -
                                medianOf(*base, &Figures::residentMiB));
            if (base == fair) {
                const bool cpuMet = ratio(&Figures::startCpuMs) <= kCpuGoal;
                std::printf("  goals: cpu <= %.2fx %s", kCpuGoal, cpuMet ? "met" : "NOT met");
                if (!startOnly())
                    std::printf(", resident <= %.2fx %s", kResidentGoal,
                                ratio(&Figures::residentMiB) <= kResidentGoal ? "met" : "NOT met");
            }
            std::printf("\n");
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread starts, so that every thread and child shares the namespace.
    ownNetwork() = ::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0 && bringLoopbackUp();
    // No session bus, for this process and every run alike: an address that leads nowhere, so
    // that with a display set neither Qt nor GLib starts a bus of its own through the X server
    // (one left from another network namespace, or a keyring that waits for a prompt).
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmo-start-bench-no-session-bus");
    std::vector<char*> arguments;
    bool repetitionsGiven = false;
    for (int index = 0; index < argc; ++index) {
        const std::string_view argument(argv[index]);
        repetitionsGiven = repetitionsGiven || argument.starts_with("--benchmark_repetitions");
        if (argument == "--start_only")
            startOnly() = true;
        else
            arguments.push_back(argv[index]);
    }
    // Medians of seven, the cases taking turns, so that a spell of load on a shared machine
    // falls on all of them alike.
    static char repetitions[] = "--benchmark_repetitions=7";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    static char interleaved[] = "--benchmark_enable_random_interleaving=true";
    if (!repetitionsGiven) {
        arguments.push_back(repetitions);
        arguments.push_back(aggregates);
    }
    arguments.push_back(interleaved);
    int count = int(arguments.size());
    QCoreApplication application(count, arguments.data());
    registerAll();
    const int status = runRepeated(count, arguments.data());
    printSummary();
    return status;
}
