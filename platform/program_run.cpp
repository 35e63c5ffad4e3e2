/*
 * Runs system programs under a time limit for the four public runProgram functions, which differ
 * only in whether output is kept and whether the network right is given. Each call first asks
 * refusal whether the program may run. Then prepare gives standard input the null device and, for
 * the network variant, calls giveNetworkRight, and the process is started. exitCodeOf awaits its
 * end through ends, which checks the state before waiting on the finished signal. A refused
 * program is never started: run gives -1, and runForOutput gives -1 with the reason as its error
 * output.
 */
#include "platform/program_run.h"

#include "platform/network_right.h"
#include "platform/signal_wait.h"
#include "platform/trusted_program.h"

#include <QFileInfo>
#include <QProcess>

#include <optional>

namespace velmo {

namespace {

// Which right a started program receives; Network selects the trusted-program check and
// giveNetworkRight.
enum class Right { None, Network };

// Checks the state first: a process that has already ended sent its signal before the wait.
QCoro::Task<bool> ends(QProcess& process, std::chrono::milliseconds limit)
{
    if (process.state() == QProcess::NotRunning)
        co_return true;
    // False when the limit passes or the process object is destroyed first.
    co_return co_await signalWithin(&process, &QProcess::finished, limit);
}

// Runs a started process to its end, killing it past the limit; its exit code, or -1.
QCoro::Task<int> exitCodeOf(QProcess& process, std::chrono::milliseconds limit)
{
    const bool ended = co_await ends(process, limit);
    if (!ended) {
        // A process past its limit is killed, then given up to five seconds to report its end; the
        // result is -1 whether or not that end arrives.
        process.kill();
        co_await ends(process, std::chrono::seconds(5));
        co_return -1;
    }
    // A process that failed to start is already NotRunning, so ends returned true at once and this
    // check turns it into -1; a crash gives CrashExit and also -1.
    if (process.error() == QProcess::FailedToStart || process.exitStatus() != QProcess::NormalExit)
        co_return -1;
    co_return process.exitCode();
}

// Why a program may not be run, or nothing when it may: one given the network right must be a
// trusted program of root; any other must merely be executable.
std::optional<QString> refusal(const QString& program, Right right)
{
    if (right == Right::None)
        return QFileInfo(program).isExecutable() ? std::nullopt : std::make_optional(QString());
    if (const std::optional<QString> reason = TrustedProgram::refusal(program))
        return QStringLiteral("%1 is refused the network right: %2").arg(program, *reason);
    return std::nullopt;
}

void prepare(QProcess& process, Right right)
{
    // A program that reads its input sees the end at once instead of waiting on this program's
    // input.
    process.setStandardInputFile(QProcess::nullDevice());
    if (right == Right::Network)
        giveNetworkRight(process);
}

QCoro::Task<int> run(QString program, QStringList arguments, std::chrono::milliseconds limit,
                     Right right)
{
    if (refusal(program, right))
        co_return -1;
    QProcess process;
    prepare(process, right);
    // A program whose output is not kept writes to the null device, so nothing is buffered for it.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    co_return co_await exitCodeOf(process, limit);
}

QCoro::Task<ProgramOutput> runForOutput(QString program, QStringList arguments,
                                        std::chrono::milliseconds limit, Right right)
{
    ProgramOutput output;
    // A refused program keeps the default exit code -1 of ProgramOutput and carries the reason, in
    // UTF-8, as its error output.
    if (const std::optional<QString> reason = refusal(program, right)) {
        output.standardError = reason->toUtf8();
        co_return output;
    }
    QProcess process;
    prepare(process, right);
    process.start(program, arguments);
    output.exitCode = co_await exitCodeOf(process, limit);
    // Both channels are read only after the end, so all output stays buffered in the QProcess
    // until then; after a kill they hold whatever arrived before it.
    output.standardOutput = process.readAllStandardOutput();
    output.standardError = process.readAllStandardError();
    co_return output;
}

} // namespace

QCoro::Task<int> runProgram(QString program, QStringList arguments, std::chrono::milliseconds limit)
{
    // Both texts are moved into run, whose coroutine frame keeps its own parameters while it is
    // suspended.
    return run(std::move(program), std::move(arguments), limit, Right::None);
}

QCoro::Task<ProgramOutput> runProgramForOutput(QString program, QStringList arguments,
                                               std::chrono::milliseconds limit)
{
    return runForOutput(std::move(program), std::move(arguments), limit, Right::None);
}

QCoro::Task<int> runProgramWithNetworkRight(QString program, QStringList arguments,
                                            std::chrono::milliseconds limit)
{
    return run(std::move(program), std::move(arguments), limit, Right::Network);
}

QCoro::Task<ProgramOutput> runProgramWithNetworkRightForOutput(QString program,
                                                               QStringList arguments,
                                                               std::chrono::milliseconds limit)
{
    return runForOutput(std::move(program), std::move(arguments), limit, Right::Network);
}

} // namespace velmo
