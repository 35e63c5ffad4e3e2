#include "platform/program_run.h"

#include "platform/signal_wait.h"

#include <QFileInfo>
#include <QProcess>

namespace velmo {

namespace {

// Checks the state first: a process that has already ended sent its signal before the wait.
QCoro::Task<bool> ends(QProcess& process, std::chrono::milliseconds limit)
{
    if (process.state() == QProcess::NotRunning)
        co_return true;
    co_return co_await signalWithin(&process, &QProcess::finished, limit);
}

// Runs a started process to its end, killing it past the limit; its exit code, or -1.
QCoro::Task<int> exitCodeOf(QProcess& process, std::chrono::milliseconds limit)
{
    const bool ended = co_await ends(process, limit);
    if (!ended) {
        process.kill();
        co_await ends(process, std::chrono::seconds(5));
        co_return -1;
    }
    if (process.error() == QProcess::FailedToStart || process.exitStatus() != QProcess::NormalExit)
        co_return -1;
    co_return process.exitCode();
}

} // namespace

QCoro::Task<int> runProgram(QString program, QStringList arguments, std::chrono::milliseconds limit)
{
    if (!QFileInfo(program).isExecutable())
        co_return -1;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    co_return co_await exitCodeOf(process, limit);
}

QCoro::Task<ProgramOutput> runProgramForOutput(QString program, QStringList arguments,
                                               std::chrono::milliseconds limit)
{
    ProgramOutput output;
    if (!QFileInfo(program).isExecutable())
        co_return output;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    output.exitCode = co_await exitCodeOf(process, limit);
    output.standardOutput = process.readAllStandardOutput();
    output.standardError = process.readAllStandardError();
    co_return output;
}

} // namespace velmo
