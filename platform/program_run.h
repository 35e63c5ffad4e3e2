#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

namespace velmo {

// Runs a system program from its argument vector, never through a shell, and gives its exit
// code: -1 when it could not start, crashed, or ran past `limit` (it is then killed).
QCoro::Task<int> runProgram(QString program, QStringList arguments,
                            std::chrono::milliseconds limit);

struct ProgramOutput {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// The same, keeping what the program wrote; the exit code follows the same rules.
QCoro::Task<ProgramOutput> runProgramForOutput(QString program, QStringList arguments,
                                               std::chrono::milliseconds limit);

} // namespace velmo
